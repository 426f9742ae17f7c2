/*
 * Carries out the host's requests on Windows: reporting folders and disk space, inspecting and
 * revealing items, opening system tools and removing items. Paths arrive as UTF-8, are converted
 * and normalised, and results go back as wire values. A removal runs on a thread bracketed by
 * beginRemovalThread and endRemovalThread; removeItem checks the item, its contents and an
 * optional keeper before it calls the deleter, then looks at the disk to confirm the result.
 * Refusals and failures both come back as false or an empty optional.
 */
#include "host/windows/win32_platform.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "channel/contract.h"
#include "host/windows/item_inspection.h"
#include "host/windows/win32_paths.h"
#include "host/windows/win32_text.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;
using channel::Value;

std::wstring stateFolder() {
  return joinPath(knownFolder(FOLDERID_LocalAppData), toUtf16(wire::kStateFolderName));
}

// Only the two "not found" errors prove absence. Any other failure, such as denied access, counts
// as still there, so a removal is not reported as done on a mere read error.
bool isGone(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Closes the search handle on every way out of checkContents, which returns early from inside its
// loops. FindFirstFileExW reports failure as INVALID_HANDLE_VALUE, not null, hence the test in
// valid().
class FindHandle {
public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (valid()) {
      FindClose(handle_);
    }
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

}  // namespace

Win32Platform::Win32Platform(std::unique_ptr<ShellDeleter> deleter) : deleter_(std::move(deleter)) {
  if (!deleter_) {
    deleter_ = std::make_unique<FileOperationDeleter>();
  }
}

Value Win32Platform::paths() {
  const KNOWNFOLDERID* personal[] = {&FOLDERID_Desktop,  &FOLDERID_Documents, &FOLDERID_Downloads,
                                     &FOLDERID_Pictures, &FOLDERID_Videos,    &FOLDERID_Music};
  channel::ValueList personalPaths;
  // A folder that cannot be resolved stays in the list as empty text.
  for (const KNOWNFOLDERID* id : personal) {
    personalPaths.emplace_back(toUtf8(knownFolder(*id)));
  }
  return Value::map({
      {wire::key::kHome, toUtf8(knownFolder(FOLDERID_Profile))},
      {wire::key::kState, toUtf8(stateFolder())},
      {wire::key::kDownloads, toUtf8(knownFolder(FOLDERID_Downloads))},
      {wire::key::kPersonal, std::move(personalPaths)},
  });
}

std::string Win32Platform::localStatePath() {
  return toUtf8(joinPath(stateFolder(), toUtf16(wire::kLocalStateFileName)));
}

std::optional<Value> Win32Platform::storage() {
  const std::wstring profile = knownFolder(FOLDERID_Profile);
  ULARGE_INTEGER availableToCaller{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER totalFree{};
  // Measures the volume that holds the user's profile. The available figure is the caller's own,
  // which can be lower than the total free space when disk quotas apply.
  if (!GetDiskFreeSpaceExW(profile.c_str(), &availableToCaller, &total, &totalFree)) {
    return std::nullopt;
  }
  return Value::map({
      {wire::key::kCapacity, static_cast<std::int64_t>(total.QuadPart)},
      {wire::key::kAvailable, static_cast<std::int64_t>(availableToCaller.QuadPart)},
      {wire::key::kLabel, wire::kStorageLabel},
  });
}

std::optional<Value> Win32Platform::inspect(const std::string& path) {
  // A path that normalizePath rejects arrives here as the empty path.
  if (auto item = inspectItem(normalizePath(toUtf16(path)))) {
    return item->toValue();
  }
  return std::nullopt;
}

bool Win32Platform::reveal(const std::string& path) {
  const std::wstring p = normalizePath(toUtf16(path));
  if (!isEligiblePath(p)) {
    return false;
  }
  PIDLIST_ABSOLUTE list = ILCreateFromPathW(p.c_str());
  if (list == nullptr) {
    return false;
  }
  // With a count of zero and no child list, the shell takes the list as the item itself, opens its
  // parent folder and selects it there.
  const bool opened = SUCCEEDED(SHOpenFolderAndSelectItems(list, 0, nullptr, 0));
  CoTaskMemFree(list);
  return opened;
}

// The tool name only picks one of four fixed targets. It never becomes part of what ShellExecuteW
// opens, and an unknown name is refused.
bool Win32Platform::openTool(const std::string& tool) {
  std::wstring target;
  if (tool == wire::tool::kStorage) {
    target = L"ms-settings:storagesense";
  } else if (tool == wire::tool::kApps) {
    target = L"ms-settings:appsfeatures";
  } else if (tool == wire::tool::kTrash) {
    target = L"shell:RecycleBinFolder";
  } else if (tool == wire::tool::kDownloads) {
    target = knownFolder(FOLDERID_Downloads);
    if (target.empty()) {
      return false;
    }
  } else {
    return false;
  }
  HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, lower ones
  // are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Win32Platform::beginRemovalThread() {
  // S_FALSE, for a thread that already has such an apartment, counts as success and needs its own
  // CoUninitialize too. After a false result endRemovalThread must not be called, or the COM count
  // goes out of balance.
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void Win32Platform::endRemovalThread() {
  CoUninitialize();
}

// Walks the tree with an explicit stack instead of recursion, so deep nesting cannot exhaust the
// call stack. The first entry that cannot be inspected, or a folder that cannot be listed, fails
// the whole check.
bool Win32Platform::checkContents(const std::wstring& path) const {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;
  }
  long count = 0;
  std::vector<std::wstring> pending{path};
  while (!pending.empty()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW entry{};
    FindHandle find(FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
      return false;
    }
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") {
        continue;
      }
      // The count covers the whole tree, not one folder: entry 500000 still passes and entry
      // 500001 refuses the removal.
      if (++count > kMaxRemovalEntries) {
        return false;
      }
      const std::wstring full = joinPath(folder, name);
      if (!inspectItem(full)) {
        return false;
      }
      // Links and junctions are never entered; inspectItem has refused them already.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        pending.push_back(full);
      }
    } while (FindNextFileW(find.get(), &entry));
    // FindNextFileW returns false both at the end and on an error. Only ERROR_NO_MORE_FILES shows
    // that the listing was complete, and no other call may come between the two.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      return false;
    }
  }
  return true;
}

RemovalOutcome Win32Platform::performRemoval(const Value& arguments) {
  return {removeItem(arguments), {}};
}

// The order matters: every check comes before the deleter is called, and the stamps are compared
// with what is on disk now, not with what was there when the request was made.
bool Win32Platform::removeItem(const Value& arguments) {
  const std::wstring path = normalizePath(toUtf16(arguments.stringAt(wire::key::kPath)));
  const std::wstring root = normalizePath(toUtf16(arguments.stringAt(wire::key::kRoot)));
  // Only the root goes through isEligiblePath here. The path must lie strictly below it, so the
  // root itself cannot be removed.
  if (!isEligiblePath(root) || !isStrictlyInside(path, root)) {
    return false;
  }
  const auto item = inspectItem(path);
  if (!item || item->stamp != arguments.stringAt(wire::key::kStamp)) {
    return false;
  }
  // The host never removes itself or a folder that holds it.
  const std::wstring self = executablePath();
  // The arguments are this way round to ask whether the executable lies inside the path:
  // "C:\Tools" is refused when the host runs from "C:\Tools\app.exe". An unknown executable path
  // refuses as well.
  if (self.empty() || lowercase(path) == lowercase(self) || isStrictlyInside(self, path)) {
    return false;
  }
  if (!checkContents(path)) {
    return false;
  }
  const std::string keeperPath = arguments.stringAt(wire::key::kKeeperPath);
  // The keeper is an item that must still exist, unchanged, when this one goes. Without a keeper
  // path the block is skipped; with one, its root and stamp are tested like the item's, and an
  // equal fileId refuses, so an item cannot serve as its own keeper.
  if (!keeperPath.empty()) {
    const std::wstring keeper = normalizePath(toUtf16(keeperPath));
    const std::wstring keeperRoot = normalizePath(toUtf16(arguments.stringAt(wire::key::kKeeperRoot)));
    if (!isEligiblePath(keeperRoot) || !isStrictlyInside(keeper, keeperRoot)) {
      return false;
    }
    const auto kept = inspectItem(keeper);
    if (!kept || kept->stamp != arguments.stringAt(wire::key::kKeeperStamp) || kept->fileId == item->fileId) {
      return false;
    }
  }
  if (!deleter_->deleteItem(path, arguments.isTrueAt(wire::key::kPermanent))) {
    return false;
  }
  // The deleter's success is not taken as proof; the path itself must no longer be found.
  return isGone(path);
}

}  // namespace ondrel::host
