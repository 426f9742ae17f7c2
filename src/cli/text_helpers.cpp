/*
 * Turns times, counts and names into the text that the terminal output shows. Times are rounded
 * down to the unit needed, and names are rewritten byte by byte so that control characters and
 * broken UTF-8 become visible escapes.
 */
#include "cli/text_helpers.h"

#include <algorithm>
#include <ctime>

#include "channel/utf8.h"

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

// Flooring also holds before 1970: one microsecond before the epoch gives -1, where a plain
// duration_cast would give 0.
std::int64_t millisecondsOf(Microseconds time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

Microseconds now() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

namespace {

// Always three digits, so a digit that follows in the name cannot be read as part of the escape:
// 0x1B becomes \033.
void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string escapedName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      const std::size_t length = channel::utf8SequenceLength(name, i);
      // C1 controls (U+0080 to U+009F) move the cursor as C0 ones do.
      const bool control = length == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
      // A length of 0 marks a byte that starts no valid sequence; it is escaped alone and the scan
      // resumes at the next byte. A C1 control is escaped whole: U+0085 becomes \302\205, while
      // U+00A0 passes unchanged.
      if (length == 0 || control) {
        for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
          appendOctal(out, static_cast<unsigned char>(name[i + k]));
        }
        i += std::max<std::size_t>(length, 1);
      } else {
        out.append(name, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      // Doubled so that a name holding a backslash and an n differs from one holding a line break.
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          appendOctal(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

// Only exactly 1 takes the singular: 0 gives "0 folders" and 1200 gives "1,200 folders".
std::string counted(std::int64_t n, const std::string& one, const std::string& many) {
  return ProgressLine::count(n) + " " + (n == 1 ? one : many);
}

}  // namespace ondrel::cli
