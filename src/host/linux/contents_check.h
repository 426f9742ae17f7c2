#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/linux/known_folders.h"

namespace ondrel::host {

class SystemCalls;

// The most entries below a folder that the host checks before it gives up.
inline constexpr std::size_t kMaxContentEntries = 500000;

// What the check found: no refusal (nullptr) or its reason (a text of the wire's reasons), and
// how many items would go, the folder itself included.
struct ContentsVerdict {
  const char* refusal = nullptr;
  std::int64_t items = 0;
};

// Whether everything at and below path may go with it: at most kMaxContentEntries entries, each
// one an ordinary item by inspectItem, no mount at or below path (told by mount id, so a bind
// mount of the same file system counts too), and every subfolder readable. For a permanent
// removal also, before anything is deleted, what would make it stop halfway: a folder the user
// cannot write or search (path's own folder included) and an immutable or append-only item.
ContentsVerdict reviewContents(SystemCalls& sys, const BaseFolders& base, const std::string& path, bool permanent);

// reviewContents without the permanent-removal checks, as a yes or no.
bool checkContents(SystemCalls& sys, const BaseFolders& base, const std::string& path);

}  // namespace ondrel::host
