#include "host/inspect_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace ondrel::host {
namespace {

// What one handed list saw: its preparation, each item's runs and its answers.
struct Record {
  explicit Record(std::size_t count) : items(count) {
    for (auto& runs : items) {
      runs.store(0);
    }
  }
  bool prepared = false;  // plain: items must see it through the pool's ordering alone
  std::atomic<int> prepares{0};
  std::vector<std::atomic<int>> items;
  std::atomic<int> itemsBeforePrepare{0};
  std::atomic<int> dones{0};
  std::promise<void> answered;

  void handTo(InspectPool& pool) {
    pool.hand(
        items.size(),
        [this] {
          prepared = true;
          prepares.fetch_add(1);
        },
        [this](std::size_t i) {
          if (!prepared) {
            itemsBeforePrepare.fetch_add(1);
          }
          items[i].fetch_add(1);
        },
        [this] {
          if (dones.fetch_add(1) == 0) {
            answered.set_value();
          }
        });
  }
  // Every item ran exactly once, or (when the list was dropped) nothing ran at all.
  void expectWholeOrNothing(bool mustBeWhole) const {
    const int ran = dones.load();
    ASSERT_LE(ran, 1);
    if (mustBeWhole) {
      ASSERT_EQ(ran, 1);
    }
    EXPECT_EQ(prepares.load(), ran);
    EXPECT_EQ(itemsBeforePrepare.load(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(items[i].load(), ran) << "item " << i << " of " << items.size();
    }
  }
};

// Lengths around the run size and up to the longest list the wire allows.
const std::size_t kLengths[] = {33, 64, 65, 512, 1, 0, 100, 31, 512, 200, 97, 32};

TEST(InspectPool, ListsInFlightTogetherAreEachPreparedOnceAndAnsweredWhole) {
  for (std::size_t helpers : {1, 3, 7}) {
    SCOPED_TRACE(helpers);
    InspectPool pool(helpers);
    std::vector<std::unique_ptr<Record>> records;
    for (int round = 0; round < 4; ++round) {
      for (std::size_t length : kLengths) {
        records.push_back(std::make_unique<Record>(length));
      }
    }
    // Handed all at once, as the reading thread does while the helpers are still busy.
    for (auto& record : records) {
      record->handTo(pool);
    }
    for (auto& record : records) {
      ASSERT_EQ(record->answered.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    }
    for (auto& record : records) {
      record->expectWholeOrNothing(true);
    }
  }
}

TEST(InspectPool, EndingWithListsQueuedDropsThemWholeAndLeavesNothingRunning) {
  std::vector<std::unique_ptr<Record>> records;
  {
    InspectPool pool(2);
    for (int i = 0; i < 40; ++i) {
      records.push_back(std::make_unique<Record>(300));
      records.back()->handTo(pool);
    }
  }
  // The pool is gone: a list is answered whole or never touched, and the records end here, so
  // a helper still running would use freed memory.
  for (auto& record : records) {
    record->expectWholeOrNothing(false);
  }
  records.clear();
}

}  // namespace
}  // namespace ondrel::host
