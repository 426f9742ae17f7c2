/*
 * Keeps one line of progress on the terminal by returning to its start, erasing it and writing it
 * anew. The constructor settles the width once, and drawing then passes through show(), which
 * limits the rate, escapes the text and shortens it to fit. The mutex guards the drawn state and
 * the time estimate, while the time of the last drawing is atomic so that due() can look without
 * the lock.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/text_helpers.h"

namespace ondrel::cli {

ProgressLine::ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {
  struct winsize size {};
  // Terminals that report 20 columns or fewer, or no size at all, keep the default width of 80.
  if (enabled_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
    width_ = size.ws_col;
  }
}

ProgressLine::~ProgressLine() {
  clear();
}

namespace {

constexpr std::int64_t kRedrawNanoseconds = 100'000'000;

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Takes no lock and is only a hint: show() checks the interval again under the mutex, so two
// threads that both get true still draw once.
bool ProgressLine::due() const {
  return enabled_ && steadyNow() - last_.load(std::memory_order_relaxed) >= kRedrawNanoseconds;
}

void ProgressLine::show(const std::string& text, bool force) {
  if (!enabled_) {
    return;
  }
  std::lock_guard lock(mutex_);
  std::int64_t now = steadyNow();
  // After clear() nothing is drawn, so the next text appears at once even within the interval.
  if (!force && drawn_ && now - last_.load() < kRedrawNanoseconds) {
    return;
  }
  last_.store(now);
  drawn_ = true;
  // Carriage return and erase-line: the line is redrawn where it stands.
  // Escaped: a name holding a control character would move the cursor off the line.
  err_ << "\r\033[K" << fit(escapedName(text), width_ - 1) << std::flush;
}

void ProgressLine::clear() {
  if (!enabled_) {
    return;
  }
  std::lock_guard lock(mutex_);
  if (drawn_) {
    err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }
}

std::string ProgressLine::timeLeft(std::int64_t done, std::int64_t total) {
  std::lock_guard lock(mutex_);
  const auto now = TimeLeftEstimate::Clock::now();
  // The estimate starts at the first call of a step and not in startStep(), so time spent before
  // any bytes are counted stays out of it.
  if (!estimating_) {
    estimate_.start(now);
    estimating_ = true;
  }
  estimate_.update(now, done, total);
  return estimate_.text();
}

void ProgressLine::startStep() {
  std::lock_guard lock(mutex_);
  estimating_ = false;
}

std::string ProgressLine::count(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: for 12345 that is before index
    // 2, giving "12,345".
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string ProgressLine::fit(const std::string& text, std::size_t width) {
  // Counted in bytes: a cut may only land between whole UTF-8 sequences.
  if (text.size() <= width || width < 8) {
    return text;
  }
  auto boundary = [&](std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      --at;
    }
    return at;
  };
  // Three bytes go to the dots. With width 79, keep is 76: up to 38 bytes from the start, the rest
  // from the end, where a path has its file name.
  std::size_t keep = width - 3;
  std::size_t head = boundary(keep / 2);
  std::size_t tailStart = boundary(text.size() - (keep - head));
  return text.substr(0, head) + "..." + text.substr(tailStart);
}

}  // namespace ondrel::cli
