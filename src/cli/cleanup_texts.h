#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace ondrel::cli {

// The texts of the application's cleanup runs, word for word, so that a person reads the same
// outcome in the window and on the command line.

// The text shown under a build-cache folder that was not removed.
std::string folderFailureText(const std::exception& error);

// "2 folders moved to Recycle Bin. 1 no longer available; removed from the list."
std::string folderCleanupSummary(std::int64_t removed, bool permanent, bool stopped, std::int64_t gone,
                                 std::int64_t failed);

// The failure text of one library file that was not removed.
std::string fileFailureText(const std::exception& error);

}  // namespace ondrel::cli
