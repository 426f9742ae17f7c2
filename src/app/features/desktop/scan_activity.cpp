/*
 * Carries scan progress to listeners. ScanActivity::visit() returns a new value and leaves the old
 * one untouched; the feed guards its listeners and closed flag with one mutex.
 */
#include "features/desktop/scan_activity.h"

namespace ondrel {

ScanActivity ScanActivity::visit(const std::string& path) const {
  ScanActivity next;
  next.label = label;
  next.recent.reserve(3);
  next.recent.push_back(path);
  for (const std::string& old : recent) {
    if (next.recent.size() == 3) {
      break;
    }
    // The newest path leads and is not repeated: visiting d after a, b, c gives d, a, b, while
    // visiting b gives b, a, c. The count rises either way.
    if (old != path) {
      next.recent.push_back(old);
    }
  }
  next.count = count + 1;
  return next;
}

int ScanActivityFeed::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  int id = next_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ScanActivityFeed::cancel(int subscription) {
  std::lock_guard lock(mutex_);
  listeners_.erase(subscription);
}

void ScanActivityFeed::publish(const ScanActivity& activity) {
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return;
    }
    for (const auto& entry : listeners_) {
      // Copied under the lock, so a listener cancelled during a publish may still get that
      // activity.
      targets.push_back(entry.second);
    }
  }
  // Called outside the lock, so a listener may cancel itself.
  for (const Listener& listener : targets) {
    listener(activity);
  }
}

void ScanActivityFeed::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  listeners_.clear();
}

bool ScanActivityFeed::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace ondrel
