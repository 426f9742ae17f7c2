#include "logic/common/scan_activity.h"

#include <algorithm>

namespace ondrel {

ScanActivity ScanActivity::visit(const std::string& path) const {
  ScanActivity next = *this;
  next.advance(path);
  return next;
}

void ScanActivity::advance(const std::string& path) {
  // A new path in a full list takes the buffer of the oldest: walks advance once per item, and
  // their paths are too long to be copied without an allocation.
  if (recent.size() == 3 && std::find(recent.begin(), recent.end(), path) == recent.end()) {
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    recent.front().assign(path);
    ++count;
    return;
  }
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > 3) {
    recent.resize(3);
  }
  ++count;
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
