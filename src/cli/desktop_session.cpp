/*
 * Turns the folders of a command line into a desktop backend and the library gateway over it.
 * Without folders the backend reads the saved state. With folders each one passes through
 * locationFor, and those left after repeats are dropped become the granted locations of a state
 * held in memory. Failures on that way are rethrown as CommandFailure, with the text that
 * describeFailure picks.
 */
#include "cli/desktop_session.h"

#include <nlohmann/json.hpp>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "cli/state_files.h"
#include "logic/common/posix_fs.h"
#include "logic/wire/host_files.h"
#include "paths/path_rules.h"

namespace ondrel::cli {

namespace wire = channel::contract;
namespace rules = path_rules::native;

std::string describeFailure(const std::exception& error) {
  // The pointer form of the cast answers null for other types instead of throwing, so they fall
  // through to what().
  if (const auto* channelError = dynamic_cast<const channel::ChannelError*>(&error)) {
    return channelError->message;
  }
  return error.what();
}

DesktopLocation locationFor(channel::BinaryMessenger& messenger, const std::string& given, const std::string& home,
                            LocationRole role) {
  // The same checks as granting a folder in the application: the host must see a folder.
  std::string absolute = posix_fs::absolute(given);
  channel::Value info;
  try {
    info = HostFiles(messenger).inspect(absolute);
  } catch (const std::exception& error) {
    throw CommandFailure(given + ": " + describeFailure(error));
  }
  if (!info.isTrueAt(wire::key::kFolder)) {
    throw CommandFailure(given + ": " + DesktopLocation::kNotALocalFolder);
  }
  std::string path;
  try {
    // Links are resolved before the home test and before the id is made, so two spellings of one
    // folder end in the same path and the same id.
    path = rules::normalize(posix_fs::resolve(absolute));
  } catch (const std::exception& error) {
    throw CommandFailure(given + ": " + error.what());
  }
  const bool isHome = isHomeFolder(path, home);
  DesktopLocation location;
  location.kind = isHome ? DesktopLocation::kDeveloper
                         : (role == LocationRole::caches ? DesktopLocation::kProjects : DesktopLocation::kFiles);
  location.path = path;
  // The id joins kind and path: /srv/code given for caches becomes "projects:/srv/code", and given
  // for files "files:/srv/code". The constructor finds repeats by it.
  location.id = location.kind + ":" + path;
  location.available = true;
  return location;
}

DesktopSession::DesktopSession(channel::BinaryMessenger& messenger, const std::vector<std::string>& paths,
                               LocationRole role, std::shared_ptr<StateFileSystem> files, bool readOnly) {
  // The command line never shows a folder picker.
  auto noPicker = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // readOnly matters only on this branch: with folders given, the state is in memory and the saved
  // file is not written anyway.
  if (paths.empty()) {
    if (readOnly) {
      files = std::make_shared<ReadOnlyStateFiles>(files);
    }
    backend_ = std::make_shared<DesktopBackend>(messenger, noPicker, files);
    library_ = std::make_unique<LibraryGateway>(backend_);
    return;
  }
  temporary_ = true;
  std::string home;
  try {
    home = HostFiles(messenger).paths().stringAt(wire::key::kHome);
  } catch (const std::exception& error) {
    throw CommandFailure(describeFailure(error));
  }
  nlohmann::ordered_json locations = nlohmann::ordered_json::array();
  for (const auto& given : paths) {
    DesktopLocation location = locationFor(messenger, given, home, role);
    // A folder named twice, or once directly and once through a link, is granted once, and the
    // order of the command line is kept.
    bool repeated = false;
    for (const auto& seen : given_) {
      repeated = repeated || seen.id == location.id;
    }
    if (!repeated) {
      given_.push_back(location);
      locations.push_back(location.toJson());
    }
  }
  // No folders, scan time or library are filled in, so this run starts without results of an
  // earlier one.
  nlohmann::ordered_json state = {{"version", 1},
                                  {"locations", locations},
                                  {"folders", nlohmann::ordered_json::array()},
                                  {"scannedAt", nullptr},
                                  {"library", nullptr}};
  backend_ = std::make_shared<DesktopBackend>(messenger, noPicker, std::make_shared<SessionStateFiles>(state.dump()));
  // Digests of files read are no results of this run: they serve every later comparison, so
  // they are kept in the real state folder.
  backend_->setHashCacheFiles(files);
  library_ = std::make_unique<LibraryGateway>(backend_);
}

DesktopSession::~DesktopSession() = default;

}  // namespace ondrel::cli
