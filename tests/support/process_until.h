#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

#include <functional>

namespace ondrel::testing {

// Runs the event loop (deferred deletions included) until done() holds, and says whether it does.
// The generous default limit only ends a test that would never get there, so a loaded machine
// fails nothing; a short explicit limit lets a test give the loop a moment when nothing should
// happen.
inline bool processUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return done();
}

}  // namespace ondrel::testing
