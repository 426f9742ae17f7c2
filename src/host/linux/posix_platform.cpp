#include "host/linux/posix_platform.h"

#include "channel/contract.h"
#include "host/linux/desktop_tools.h"
#include "host/linux/guarded_removal.h"
#include "host/linux/inspect_item.h"
#include "host/linux/inspect_list.h"
#include "host/linux/known_folders.h"
#include "host/linux/path_text.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;
using channel::Value;

// Paths leave as UTF-8; one that has no UTF-8 form is sent as the empty text.
Value pathText(const std::string& path) {
  return Value(isValidUtf8(path) ? path : std::string());
}

}  // namespace

Value PosixPlatform::paths() {
  // Read on every call, like the Windows known folders: nothing is cached.
  BaseFolders base = readBaseFolders(sys_);
  std::vector<std::string> personal = personalFolders(sys_, base);
  channel::ValueList personalList;
  // The module works with the real forms: its own checks resolve links and compare.
  for (auto& folder : personal) {
    folder = realHomeForm(base, folder);
    personalList.push_back(pathText(folder));
  }
  const std::string& home = base.realHome.empty() ? base.home : base.realHome;
  return Value::map({{wire::key::kHome, pathText(home)},
                     {wire::key::kState, pathText(stateFolder(base))},
                     {wire::key::kDownloads, pathText(personal[2])},
                     {wire::key::kPersonal, Value(std::move(personalList))}});
}

std::string PosixPlatform::localStatePath() {
  std::string path = paths::join(stateFolder(readBaseFolders(sys_)), wire::kLocalStateFileName);
  return isValidUtf8(path) ? path : std::string();
}

std::optional<Value> PosixPlatform::storage() {
  // The volume of the home folder; an unresolved home folder fails the query.
  BaseFolders base = readBaseFolders(sys_);
  struct statvfs volume {};
  if (base.home.empty() || sys_.statvfs(base.home.c_str(), &volume) != 0) {
    return std::nullopt;
  }
  auto capacity = static_cast<std::int64_t>(volume.f_blocks * volume.f_frsize);
  // f_bavail: the blocks an unprivileged user may fill, the counterpart of the bytes free to the
  // caller (the blocks reserved for root are left out).
  auto available = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize);
  return Value::map(
      {{wire::key::kCapacity, capacity}, {wire::key::kAvailable, available}, {wire::key::kLabel, wire::kStorageLabel}});
}

std::optional<Value> PosixPlatform::inspect(const std::string& path) {
  auto base = baseFolders_.read(sys_);
  auto item = inspectItem(sys_, *base, realHomeForm(*base, normalizePath(sys_, path)));
  if (!item) {
    return std::nullopt;
  }
  return std::move(*item).toValue();
}

std::unique_ptr<InspectList> PosixPlatform::prepareInspectList(const channel::ValueList& paths) {
  return std::make_unique<FolderInspectList>(sys_, baseFolders_.read(sys_), paths);
}

bool PosixPlatform::reveal(const std::string& path) {
  return revealItem(sys_, readBaseFolders(sys_), path);
}

bool PosixPlatform::openTool(const std::string& tool) {
  return host::openTool(sys_, readBaseFolders(sys_), tool);
}

RemovalOutcome PosixPlatform::performRemoval(const Value& arguments) {
  return host::performRemoval(sys_, arguments);
}

}  // namespace ondrel::host
