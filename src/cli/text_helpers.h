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

// "1 folder", "2 folders"
std::string counted(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace ondrel::cli
