#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <cstdint>

namespace ondrel::bench {

// Measures how long the UI thread's event loop goes without serving a short timer. A tick is
// asked for every intervalMs; any gap beyond that is time the thread spent on something else,
// which is what a user feels as a frozen window. Start it before the work, read worstMs() after.
class UiStallProbe final : public QObject {
public:
  explicit UiStallProbe(int intervalMs = 5, QObject* parent = nullptr) : QObject(parent), intervalMs_(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs_);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }

  void start() {
    worstNs_ = 0;
    ticks_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void stop() {
    tick();
    timer_.stop();
  }

  // The longest time between two served ticks, less the interval asked for.
  double worstMs() const { return static_cast<double>(worstNs_) / 1e6; }
  std::int64_t ticks() const { return ticks_; }

private:
  void tick() {
    std::int64_t now = clock_.nsecsElapsed();
    std::int64_t gap = now - last_ - static_cast<std::int64_t>(intervalMs_) * 1000000;
    worstNs_ = std::max(worstNs_, gap);
    last_ = now;
    ++ticks_;
  }

  int intervalMs_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::int64_t last_ = 0;
  std::int64_t worstNs_ = 0;
  std::int64_t ticks_ = 0;
};

}  // namespace ondrel::bench
