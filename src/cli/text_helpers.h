#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ondrel::cli {

using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

// "2026-12-17 10:20" in the local time zone.
std::string localTime(Microseconds time);
// Milliseconds since 1970, rounded down, as the saved files write times.
std::int64_t millisecondsOf(Microseconds time);
Microseconds now();

// A name as text output shows it, escaped as `ls -b` does: control characters (C0, DEL and C1)
// as \n, \t and the like or octal \ooo, bytes that are not UTF-8 as octal, and the backslash
// doubled. A crafted name can then neither start a line of its own nor move the cursor.
std::string escapedName(const std::string& name);

// "1 folder", "2 folders"
std::string counted(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace ondrel::cli
