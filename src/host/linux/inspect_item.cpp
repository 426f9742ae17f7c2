#include "host/linux/inspect_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <string_view>

#include "channel/contract.h"
#include "host/linux/eligibility.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;

std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// tv_nsec is never negative, so this is the floor also before 1970.
std::int64_t milliseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Appends the digits std::to_string would give, without a string of their own.
template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

channel::Value ItemDescription::toValue() && {
  // Built in place: a map from an initialiser list would copy every entry once more.
  channel::ValueMap map;
  map.reserve(7);
  map.emplace_back(wire::key::kFileId, std::move(fileId));
  map.emplace_back(wire::key::kStamp, std::move(stamp));
  map.emplace_back(wire::key::kBytes, bytes);
  map.emplace_back(wire::key::kFolder, folder);
  map.emplace_back(wire::key::kHidden, hidden);
  map.emplace_back(wire::key::kCreated, created);
  map.emplace_back(wire::key::kModified, modified);
  return channel::Value(std::move(map));
}

void ItemDescription::encode(channel::Encoder& out) const {
  // The keys in toValue's order: equal maps are equal in their order too.
  out.mapHeader(7);
  out.text(wire::key::kFileId);
  out.text(fileId);
  out.text(wire::key::kStamp);
  out.text(stamp);
  out.text(wire::key::kBytes);
  out.integer(bytes);
  out.text(wire::key::kFolder);
  out.boolean(folder);
  out.text(wire::key::kHidden);
  out.boolean(hidden);
  out.text(wire::key::kCreated);
  out.integer(created);
  out.text(wire::key::kModified);
  out.integer(modified);
}

std::optional<ItemDescription> inspectItem(SystemCalls& sys, const BaseFolders& base, const std::string& path) {
  if (!passesFolderRules(base, path)) {
    return std::nullopt;
  }
  PlainLocalItem item = openPlainLocalItem(sys, path);
  FdGuard guard(sys, item.fd);
  if (!item.plain) {
    return std::nullopt;
  }
  // The descriptor holds the very item whose path was proven free of links; a link swapped into
  // the path since cannot lead the description elsewhere.
  if (item.fd >= 0) {
    return describeItem(sys, item.fd, "", path);
  }
  return describeItem(sys, AT_FDCWD, path.c_str(), path);
}

std::optional<std::uint64_t> mountIdOf(SystemCalls& sys, int dirFd, const char* name) {
  struct statx status {};
  int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (sys.statx(dirFd, name, flags, STATX_MNT_ID, &status) != 0 || (status.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return status.stx_mnt_id;
}

std::optional<ItemDescription> describeItem(SystemCalls& sys, int dirFd, const char* name, const std::string& path) {
  struct statx status {};
  int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (sys.statx(dirFd, name, flags, kDescribedFields, &status) != 0) {
    return std::nullopt;
  }
  return describeStatus(status, path);
}

std::optional<ItemDescription> describeStatus(const struct statx& status, const std::string& path) {
  // Links, devices, sockets and FIFOs are refused like Windows reparse points: the host never
  // removes or reports anything but plain files and folders.
  bool folder = S_ISDIR(status.stx_mode);
  if (!folder && !S_ISREG(status.stx_mode)) {
    return std::nullopt;
  }
  if (!folder && status.stx_nlink >= 2) {
    return std::nullopt;
  }
  ItemDescription d;
  d.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  d.inode = status.stx_ino;
  d.mountId = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
  d.mountRoot = (status.stx_attributes_mask & status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  d.locked = (status.stx_attributes_mask & status.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  // Device and inode stand for the volume serial number and file index.
  appendNumber(d.fileId, d.device);
  d.fileId += ':';
  appendNumber(d.fileId, d.inode);
  // The Windows stamp (id, last write time, size, attributes) plus the status-change time: on
  // Linux a change of permissions, of the link count or of the name shows only there, and the
  // mode stands for the attribute bits. Times in nanoseconds since 1970, not Windows file time.
  d.stamp.reserve(d.fileId.size() + 80);
  d.stamp = d.fileId;
  d.stamp += ':';
  appendNumber(d.stamp, nanoseconds(status.stx_mtime));
  d.stamp += ':';
  appendNumber(d.stamp, status.stx_size);
  d.stamp += ':';
  appendNumber(d.stamp, status.stx_mode);
  d.stamp += ':';
  appendNumber(d.stamp, nanoseconds(status.stx_ctime));
  // Folders report 0 bytes, as on Windows.
  d.bytes = folder ? 0 : static_cast<std::int64_t>(status.stx_size);
  d.folder = folder;
  // Linux has no hidden attribute: a name beginning with "." is hidden by convention.
  size_t slash = path.rfind('/');
  d.hidden = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with('.');
  // Not every file system records a birth time; then the last modification stands in for it.
  d.modified = milliseconds(status.stx_mtime);
  d.created = (status.stx_mask & STATX_BTIME) != 0 ? milliseconds(status.stx_btime) : d.modified;
  return d;
}

}  // namespace ondrel::host
