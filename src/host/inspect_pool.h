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

// Answers the items of long list questions ("inspectMany") on helper threads, so the thread
// that reads the questions (the host's UI thread) only queues each list and goes on reading.
// The first helper to take a list prepares it; the others take the next list meanwhile, or
// wait until one is ready. Items are then taken in small runs by as many helpers as the list
// has runs, the oldest list's first, and whichever finishes the last item sends the answer.
// Helpers sleep until a list comes; none spins.
class InspectPool {
public:
  // Items taken at a time by one thread. An item relative to its open folder costs one status
  // query, less than waking a helper: a list of a few dozen (most folders) is answered by the
  // reading thread alone, and longer lists are handed over and spread over as many helpers as
  // they have runs.
  static constexpr std::size_t kItemsPerTake = 32;

  // helpers: at least one.
  explicit InspectPool(std::size_t helpers);
  // Lists no helper has taken yet are dropped: their prepare, items and done never run. A list
  // already taken is finished first.
  ~InspectPool();
  InspectPool(const InspectPool&) = delete;
  InspectPool& operator=(const InspectPool&) = delete;

  std::size_t helpers() const { return threads_.size(); }

  // Queues a list and returns at once. On the pool's threads: prepare() once, before any item;
  // item(i) for every i in [0, count), each once; then done() once, on the thread that finished
  // the last item. item must be safe to run on several threads at once for different i. Lists
  // are taken in the order they were queued.
  void hand(std::size_t count, std::function<void()> prepare, std::function<void(std::size_t)> item,
            std::function<void()> done);

private:
  struct List;

  void serve();
  // Takes and answers runs of the list's items until none is left.
  static void work(List& list);
  // Wakes up to `wanted` sleeping helpers. The mutex is not held.
  void wake(std::size_t wanted);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<List>> lists_;  // not prepared yet, or with items not taken yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ondrel::host
