#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ondrel {

// The progress value shared by the build-cache scan and the library walk. Immutable: visit()
// makes a new value.
struct ScanActivity {
  std::string label;                // the walk that produced it; "" for the build-cache scan
  std::vector<std::string> recent;  // at most 3, newest first, no repeats
  std::int64_t count = 0;

  ScanActivity visit(const std::string& path) const;
  // The same step in place: the walk takes it once per item.
  void advance(const std::string& path);

  friend bool operator==(const ScanActivity&, const ScanActivity&) = default;
};

// A broadcast feed of activity values. Listeners are called on the publishing thread;
// publishing after close() is skipped.
class ScanActivityFeed {
public:
  using Listener = std::function<void(const ScanActivity&)>;

  int listen(Listener listener);
  void cancel(int subscription);
  void publish(const ScanActivity& activity);
  void close();
  bool closed() const;

private:
  mutable std::mutex mutex_;
  std::map<int, Listener> listeners_;
  int next_ = 0;
  bool closed_ = false;
};

}  // namespace ondrel
