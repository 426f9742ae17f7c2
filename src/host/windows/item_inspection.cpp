/*
 * Reads the identity, size, attributes and times of one item. inspectItem tests the path's
 * eligibility first, then takes all the data from a single query on one open handle, so the fields
 * describe the same item. toValue turns the result into the map sent over the channel. A refused
 * path and a failed call both give no description.
 */
#include "host/windows/item_inspection.h"

#include <windows.h>

#include "channel/contract.h"
#include "host/windows/win32_paths.h"

namespace ondrel::host {

namespace {

namespace key = channel::contract::key;

std::uint64_t combine(DWORD high, DWORD low) {
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  return (std::uint64_t{high} << 32) | low;
}

std::uint64_t fileTime(const FILETIME& time) {
  return combine(time.dwHighDateTime, time.dwLowDateTime);
}

// 100-nanosecond units since 1601 to milliseconds since 1970.
std::int64_t toUnixMilliseconds(const FILETIME& time) {
  // 116444736000000000 units become 11644473600000 ms, which gives 0, the start of 1970. The cast
  // precedes the subtraction so that earlier times come out negative.
  return static_cast<std::int64_t>(fileTime(time) / 10000) - 11644473600000;
}

}  // namespace

channel::Value ItemDescription::toValue() const {
  return channel::Value::map({
      {key::kFileId, fileId},
      {key::kStamp, stamp},
      {key::kBytes, bytes},
      {key::kFolder, folder},
      {key::kHidden, hidden},
      {key::kCreated, created},
      {key::kModified, modified},
  });
}

std::optional<ItemDescription> inspectItem(const std::wstring& path) {
  if (!isEligiblePath(path)) {
    return std::nullopt;
  }
  // Folders open only with backup semantics; the reparse flag opens a link itself, never its
  // target.
  HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL read = GetFileInformationByHandle(handle, &info);
  // Closed before the result is tested, so no later return leaks the handle.
  CloseHandle(handle);
  if (!read) {
    return std::nullopt;
  }
  // A hard-linked file is shared with some other path: removing it frees nothing and changes
  // what that other path sees.
  if (info.nNumberOfLinks >= 2) {
    return std::nullopt;
  }
  ItemDescription d;
  const std::uint64_t size = combine(info.nFileSizeHigh, info.nFileSizeLow);
  d.fileId = std::to_string(info.dwVolumeSerialNumber) + ":" +
             std::to_string(combine(info.nFileIndexHigh, info.nFileIndexLow));
  // Built on fileId, so two items with equal size, time and attributes still differ in their
  // stamps.
  d.stamp = d.fileId + ":" + std::to_string(fileTime(info.ftLastWriteTime)) + ":" + std::to_string(size) + ":" +
            std::to_string(info.dwFileAttributes);
  d.bytes = static_cast<std::int64_t>(size);
  d.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  d.hidden = (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  d.created = toUnixMilliseconds(info.ftCreationTime);
  d.modified = toUnixMilliseconds(info.ftLastWriteTime);
  return d;
}

}  // namespace ondrel::host
