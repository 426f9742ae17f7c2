#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrel::host {

// Answers the items of one list question ("inspectMany") on several threads at once: the
// calling thread and a few helpers take items in small runs until none is left, and whichever
// thread finishes the last item sends the answer. The caller returns once every item is taken,
// not finished, so the next question is read while the helpers end this one. Helpers sleep
// until a list comes; none spins.
class InspectPool {
public:
  // Items taken at a time by one thread. An item relative to its open folder costs one status
  // query, less than waking a helper: a list of a few dozen (most folders) is answered by the
  // caller alone, and longer lists are spread over as many helpers as they have runs.
  static constexpr std::size_t kItemsPerTake = 32;

  // helpers: threads besides the caller's; none answers every list on the caller's thread.
  explicit InspectPool(std::size_t helpers);
  // Lists not finished are dropped: their done never runs.
  ~InspectPool();
  InspectPool(const InspectPool&) = delete;
  InspectPool& operator=(const InspectPool&) = delete;

  std::size_t helpers() const { return threads_.size(); }

  // Runs item(i) for every i in [0, count), each once, on any of the pool's threads or the
  // caller's, then done() once on the thread that finished the last one. item must be safe to
  // run on several threads at once for different i.
  void run(std::size_t count, std::function<void(std::size_t)> item, std::function<void()> done);

private:
  struct List;

  void serve();
  // Takes and answers runs of the list's items until none is left.
  static void work(List& list);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<List>> lists_;  // with items not taken yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ondrel::host
