#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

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

  channel::Value toValue() const;
};

// The description of the item name inside the folder dirFd (AT_FDCWD for a path; an empty name
// for the item dirFd holds itself), without following a link, and without the eligibility test;
// fullPath names it for "hidden".
std::optional<ItemDescription> describeItem(SystemCalls& sys, int dirFd, const char* name, const std::string& fullPath);

// The description of the item at a path normalised by the caller (as normalizePath gives it:
// the folder rules read the text as it is), without following a link, or nothing:
// when the path is not eligible, cannot be read, is neither a regular file nor a folder, or is
// a regular file with two or more hard links.
std::optional<ItemDescription> inspectItem(SystemCalls& sys, const BaseFolders& base, const std::string& path);

}  // namespace ondrel::host
