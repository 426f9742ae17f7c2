#include "cli/text_helpers.h"

#include <ctime>

#include "cli/progress_line.h"

namespace ondrel::cli {

std::string localTime(Microseconds time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm parts{};
  if (::localtime_r(&seconds, &parts) == nullptr) {
    return "?";
  }
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

std::int64_t millisecondsOf(Microseconds time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

Microseconds now() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::string counted(std::int64_t n, const std::string& one, const std::string& many) {
  return ProgressLine::count(n) + " " + (n == 1 ? one : many);
}

}  // namespace ondrel::cli
