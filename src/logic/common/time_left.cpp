#include "logic/common/time_left.h"

#include <cmath>

namespace ondrel {

std::string timeLeftText(double secondsLeft) {
  if (!(secondsLeft > 5) || !std::isfinite(secondsLeft)) {
    return {};
  }
  auto about = [](long long value, const char* unit) {
    return " · about " + std::to_string(value) + " " + unit + " left";
  };
  if (secondsLeft <= 90) {
    auto seconds = static_cast<long long>(std::ceil(secondsLeft));
    if (seconds > 10) {
      seconds = (seconds + 2) / 5 * 5;
    }
    return about(seconds, "s");
  }
  const double minutes = secondsLeft / 60;
  if (minutes <= 90) {
    return about(std::max(2LL, std::llround(minutes)), "min");
  }
  return about(std::max(2LL, std::llround(minutes / 60)), "h");
}

void TimeLeftEstimate::start(Clock::time_point now) {
  started_ = now;
  running_ = true;
  samples_.clear();
  text_.clear();
}

void TimeLeftEstimate::update(Clock::time_point now, std::int64_t done, std::int64_t total) {
  if (!running_) {
    start(now);
  }
  if (!samples_.empty() && (now < samples_.back().at || done < samples_.back().done)) {
    samples_.clear();  // the clock or the figures went back: a new run in all but name
  }
  samples_.push_back(Sample{now, done});
  // Keep one sample at or before the window's start, so the rate always spans the window.
  while (samples_.size() > 2 && samples_[1].at <= now - kWindow) {
    samples_.pop_front();
  }
  text_.clear();
  if (now - started_ < kQuietStart || total <= 0 || done > total) {
    return;
  }
  const Sample& oldest = samples_.front();
  const double span = std::chrono::duration<double>(now - oldest.at).count();
  const auto gained = done - oldest.done;
  if (span < 0.5 || gained <= 0) {
    return;  // no rate yet, or the run stands still: no honest figure
  }
  const double rate = static_cast<double>(gained) / span;
  text_ = timeLeftText(static_cast<double>(total - done) / rate);
}

}  // namespace ondrel
