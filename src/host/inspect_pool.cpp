#include "host/inspect_pool.h"

#include <algorithm>
#include <atomic>

namespace ondrel::host {

struct InspectPool::List {
  std::size_t count = 0;
  std::function<void(std::size_t)> item;
  std::function<void()> done;
  std::atomic<std::size_t> next{0};      // the first item not taken
  std::atomic<std::size_t> finished{0};  // items answered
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

void InspectPool::run(std::size_t count, std::function<void(std::size_t)> item, std::function<void()> done) {
  auto list = std::make_shared<List>();
  list->count = count;
  list->item = std::move(item);
  list->done = std::move(done);
  if (count == 0) {
    list->done();
    return;
  }
  // The caller takes runs too: the helpers needed are those for the runs beyond its first.
  std::size_t runs = (count + kItemsPerTake - 1) / kItemsPerTake;
  std::size_t woken = std::min(threads_.size(), runs - 1);
  if (woken > 0) {
    {
      std::lock_guard lock(mutex_);
      lists_.push_back(list);
    }
    if (woken == threads_.size()) {
      wake_.notify_all();
    } else {
      for (std::size_t i = 0; i < woken; ++i) {
        wake_.notify_one();
      }
    }
  }
  work(*list);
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
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        // Lists whose items are all taken leave the queue; their last takers finish them.
        while (!lists_.empty() && lists_.front()->next.load(std::memory_order_relaxed) >= lists_.front()->count) {
          lists_.pop_front();
        }
        if (stopping_) {
          return;
        }
        if (!lists_.empty()) {
          list = lists_.front();
          break;
        }
        wake_.wait(lock);
      }
    }
    work(*list);
  }
}

}  // namespace ondrel::host
