#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/messenger.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/library_gateway.h"
#include "logic/common/desktop_location.h"

namespace ondrel::cli {

// Which job the folders of the command line are given for: the home folder always becomes the
// "developer" location; any other folder a "projects" (build caches) or "files" (library) one.
enum class LocationRole { caches, files };

// The failure of a command, with the text for standard error; the program exits with code 1.
class CommandFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The desktop backend of one run. Without folders on the command line it is the saved state
// ("desktop-v1.json"), read-only when asked. With folders, the backend starts from a state
// that holds only those folders as granted locations and lives in memory: the same backend
// code with every check runs, and nothing is saved.
class DesktopSession {
public:
  // files: the layer of the saved state file.
  DesktopSession(channel::BinaryMessenger& messenger, const std::vector<std::string>& paths, LocationRole role,
                 std::shared_ptr<StateFileSystem> files, bool readOnly = false);
  ~DesktopSession();

  DesktopBackend& backend() { return *backend_; }
  // The library's gateway over the same backend, as the application's library controller uses.
  LibraryGateway& library() { return *library_; }
  // Folders were given on the command line: results are for this run only.
  bool temporary() const { return temporary_; }
  const std::vector<DesktopLocation>& givenLocations() const { return given_; }

private:
  std::vector<DesktopLocation> given_;
  bool temporary_ = false;
  std::shared_ptr<DesktopBackend> backend_;
  std::unique_ptr<LibraryGateway> library_;
};

// The location for one folder of the command line: made absolute, asked to the host with
// "inspect" (it must answer a folder), links resolved, kind by role. CommandFailure
// otherwise, naming the folder.
DesktopLocation locationFor(channel::BinaryMessenger& messenger, const std::string& given, const std::string& home,
                            LocationRole role);

// The text a failure reads: the message of the application's own errors, else what().
std::string describeFailure(const std::exception& error);

}  // namespace ondrel::cli
