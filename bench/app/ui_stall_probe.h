#pragma once

#include <time.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <cstdint>

namespace ondrel::bench {

// The processor time the calling thread has used, in nanoseconds.
inline std::int64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Measures how long the UI thread's event loop goes without serving a short timer. A tick is
// asked for every intervalMs; any gap beyond that is time the thread spent on something else,
// which is what a user feels as a frozen window. Start it before the work, read worstMs() after.
// worstCpuMs() tells how much of the worst gap this thread spent running: on a loaded machine a
// gap much longer than its time on the processor is the scheduler's, not the program's work.
class UiStallProbe final : public QObject {
public:
  explicit UiStallProbe(int intervalMs = 5, QObject* parent = nullptr) : QObject(parent), intervalMs_(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs_);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }

  void start() {
    worstNs_ = 0;
    worstCpuNs_ = 0;
    ticks_ = 0;
    clock_.start();
    last_ = 0;
    lastCpu_ = threadCpuNs();
    timer_.start();
  }
  void stop() {
    tick();
    timer_.stop();
  }

  // The longest time between two served ticks, less the interval asked for.
  double worstMs() const { return static_cast<double>(worstNs_) / 1e6; }
  // The time this thread ran during that longest gap.
  double worstCpuMs() const { return static_cast<double>(worstCpuNs_) / 1e6; }
  std::int64_t ticks() const { return ticks_; }

private:
  void tick() {
    std::int64_t now = clock_.nsecsElapsed();
    std::int64_t cpu = threadCpuNs();
    std::int64_t gap = now - last_ - static_cast<std::int64_t>(intervalMs_) * 1000000;
    if (gap > worstNs_) {
      worstNs_ = gap;
      worstCpuNs_ = cpu - lastCpu_;
    }
    last_ = now;
    lastCpu_ = cpu;
    ++ticks_;
  }

  int intervalMs_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::int64_t last_ = 0;
  std::int64_t worstNs_ = 0;
  std::int64_t lastCpu_ = 0;
  std::int64_t worstCpuNs_ = 0;
  std::int64_t ticks_ = 0;
};

}  // namespace ondrel::bench
