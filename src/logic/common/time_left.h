#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace ondrel {

// " · about 40 s left" for a run expected to end in that many seconds: whole seconds up to 10,
// steps of 5 up to 90 s, then whole minutes up to 90 minutes, then whole hours. Empty at 5 s
// or less, where the figure would change faster than it can be read.
std::string timeLeftText(double secondsLeft);

// Estimates when a run measured in bytes ends, from the rate of its last few seconds, so that a
// run that speeds up or slows down (a cold file, a busy disk) is followed within seconds. Says
// nothing for the first 2 s of work, while the rate is unknown, or once 5 s or less remain.
// The caller passes the clock, so the estimate is the same on every thread and in tests.
class TimeLeftEstimate {
public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kQuietStart = std::chrono::seconds(2);
  static constexpr Clock::duration kWindow = std::chrono::seconds(5);

  // A new run that starts now: what was seen before is forgotten.
  void start(Clock::time_point now);
  // The latest figures. A total of 0 or less, or below done, means the total is not known.
  void update(Clock::time_point now, std::int64_t done, std::int64_t total);
  // timeLeftText() of the estimate at the last update, or "" while there is none.
  const std::string& text() const { return text_; }

private:
  struct Sample {
    Clock::time_point at;
    std::int64_t done;
  };

  Clock::time_point started_{};
  bool running_ = false;
  std::deque<Sample> samples_;  // oldest first; the oldest one may lie just before the window
  std::string text_;
};

}  // namespace ondrel
