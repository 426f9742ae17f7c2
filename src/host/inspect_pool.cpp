#include "host/inspect_pool.h"

#include <algorithm>
#include <atomic>

namespace ondrel::host {

struct InspectPool::List {
  enum class Stage { kQueued, kPreparing, kReady };

  std::size_t count = 0;
  std::function<void()> prepare;
  std::function<void(std::size_t)> item;
  std::function<void()> done;
  Stage stage = Stage::kQueued;          // guarded by the pool's mutex
  std::atomic<std::size_t> next{0};      // the first item not taken
  std::atomic<std::size_t> finished{0};  // items answered

  std::size_t runs() const { return (count + kItemsPerTake - 1) / kItemsPerTake; }
  bool allTaken() const { return next.load(std::memory_order_relaxed) >= count; }
};

InspectPool::InspectPool(std::size_t helpers) {
  threads_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    threads_.emplace_back([this] { serve(); });
  }
}

InspectPool::~InspectPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void InspectPool::hand(std::size_t count, std::function<void()> prepare, std::function<void(std::size_t)> item,
                       std::function<void()> done) {
  auto list = std::make_shared<List>();
  list->count = count;
  list->prepare = std::move(prepare);
  list->item = std::move(item);
  list->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    lists_.push_back(std::move(list));
  }
  // One helper prepares it; it wakes the others once there are items to take.
  wake_.notify_one();
}

void InspectPool::wake(std::size_t wanted) {
  if (wanted >= threads_.size()) {
    wake_.notify_all();
    return;
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    wake_.notify_one();
  }
}

void InspectPool::work(List& list) {
  for (;;) {
    std::size_t first = list.next.fetch_add(kItemsPerTake, std::memory_order_relaxed);
    if (first >= list.count) {
      return;
    }
    std::size_t end = std::min(list.count, first + kItemsPerTake);
    for (std::size_t i = first; i < end; ++i) {
      list.item(i);
    }
    // acq_rel: the thread that finishes last sees every other thread's answers.
    if (list.finished.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == list.count) {
      list.done();
      return;
    }
  }
}

void InspectPool::serve() {
  for (;;) {
    std::shared_ptr<List> list;
    bool prepares = false;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        // Lists whose items are all taken leave the queue; their last takers finish them.
        while (!lists_.empty() && lists_.front()->stage == List::Stage::kReady && lists_.front()->allTaken()) {
          lists_.pop_front();
        }
        // The oldest list with work to start: items to take, or a preparation nobody began. A
        // list prepared is answered whole also when the pool ends; one not begun is dropped.
        auto open = std::find_if(lists_.begin(), lists_.end(), [this](const std::shared_ptr<List>& queued) {
          return (queued->stage == List::Stage::kQueued && !stopping_) ||
                 (queued->stage == List::Stage::kReady && !queued->allTaken());
        });
        if (open == lists_.end() && stopping_) {
          return;
        }
        if (open != lists_.end()) {
          list = *open;
          prepares = list->stage == List::Stage::kQueued;
          if (prepares) {
            list->stage = List::Stage::kPreparing;
          }
          break;
        }
        wake_.wait(lock);
      }
    }
    if (prepares) {
      list->prepare();
      {
        std::lock_guard lock(mutex_);
        list->stage = List::Stage::kReady;
      }
      if (list->count == 0) {
        list->done();
        continue;
      }
      // Helpers for the other runs. This thread goes back to the queue, where the oldest list
      // with items left comes first: lists asked together (a duplicate check's rounds) are then
      // answered one after the other, the first soonest, instead of all at once at the end.
      wake(list->runs() - 1);
      continue;
    }
    work(*list);
  }
}

}  // namespace ondrel::host
