#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "logic/common/time_left.h"

namespace ondrel::cli {

// One line of progress on standard error, redrawn in place at most every 100 ms. Draws
// nothing when it is disabled (standard error is not a terminal, or --quiet), so scripts and
// logs see only results. Safe to update from the engines' threads.
class ProgressLine {
public:
  ProgressLine(std::ostream& err, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // The columns a line may take.
  std::size_t width() const { return width_; }
  // Whether show() would draw now: callers on hot paths ask first and build no text otherwise.
  bool due() const;
  // Redraws when the last drawing is old enough, or always with force.
  void show(const std::string& text, bool force = false);
  // Erases the line, so that results and messages start on a clean line.
  void clear();
  // The time left of the running step, from its bytes done and to do (0: not known), in the
  // words of the progress panel: " · about 40 s left", or "" while there is no honest figure.
  // A step's first call starts its clock; startStep() begins the next step.
  std::string timeLeft(std::int64_t done, std::int64_t total);
  void startStep();

  // "12,345"
  static std::string count(std::int64_t n);
  // The path shortened in the middle to fit width characters.
  static std::string fit(const std::string& text, std::size_t width);

private:
  std::ostream& err_;
  bool enabled_;
  bool drawn_ = false;
  std::size_t width_ = 80;
  // When the line was last drawn, in steady-clock nanoseconds.
  std::atomic<std::int64_t> last_{0};
  std::mutex mutex_;
  TimeLeftEstimate estimate_;
  bool estimating_ = false;
};

}  // namespace ondrel::cli
