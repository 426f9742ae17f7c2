#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "channel/codec.h"
#include "channel/value.h"
#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// What the host knows of one item: the "inspect" description plus the raw identity that the
// removal compares against the item it finally removes.
struct ItemDescription {
  std::string fileId;
  std::string stamp;
  std::int64_t bytes = 0;
  bool folder = false;
  bool hidden = false;
  std::int64_t created = 0;
  std::int64_t modified = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // The mount the item lies on (0 when the kernel cannot tell), and whether the item is the
  // root of a mount itself: a same-file-system bind mount keeps the device number, so only
  // these tell a mount apart.
  std::uint64_t mountId = 0;
  bool mountRoot = false;
  // Immutable or append-only: nothing can be unlinked from (or as) such an item.
  bool locked = false;

  // The "inspect" answer; takes the texts rather than copying them.
  channel::Value toValue() &&;
  // The same answer written by the codec: the bytes toValue's map encodes to.
  void encode(channel::Encoder& out) const;
};

// The description of the item name inside the folder dirFd (AT_FDCWD for a path; an empty name
// for the item dirFd holds itself), without following a link, and without the eligibility test;
// fullPath names it for "hidden".
std::optional<ItemDescription> describeItem(SystemCalls& sys, int dirFd, const char* name, const std::string& fullPath);

// What describeItem asks statx for.
inline constexpr unsigned kDescribedFields = STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID;

// The description of an item from its status (asked for kDescribedFields, links not followed),
// by the same rules as describeItem; fullPath names it for "hidden".
std::optional<ItemDescription> describeStatus(const struct statx& status, const std::string& fullPath);

// The description of the item at a path normalised by the caller (as normalizePath gives it:
// the folder rules read the text as it is), without following a link, or nothing:
// when the path is not eligible, cannot be read, is neither a regular file nor a folder, or is
// a regular file with two or more hard links.
std::optional<ItemDescription> inspectItem(SystemCalls& sys, const BaseFolders& base, const std::string& path);

// The mount of the item name in dirFd (an empty name for dirFd itself), links not followed;
// nothing when the kernel cannot tell.
std::optional<std::uint64_t> mountIdOf(SystemCalls& sys, int dirFd, const char* name);

}  // namespace ondrel::host
