#include "logic/library/duplicate_check_run.h"

#include "logic/library/fresh_pages.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ondrel {

namespace {

// Files told final are grouped, and their paths' texts made, on a thread of their own: the thread
// that tells them also asks the host and takes its answers, and the whole check waits for it; with
// every digest kept, grouping was a fifth of its work per file. Files are handed over in
// batches: taking the lock for each file made the two threads contend, and a wake-up costs more
// than grouping a file, so the thread is woken only when it waits, and then takes every batch
// handed over since.
class GroupingThread {
public:
  struct Told {
    std::size_t candidate = 0;
    Digest digest{};
  };

  explicit GroupingThread(std::function<void(const Told&)> group) : group_(std::move(group)) {}
  ~GroupingThread() {
    try {
      finish();
    } catch (...) {
      // Only a step that failed already ends without finish(); its groups are taken back.
    }
  }
  GroupingThread(const GroupingThread&) = delete;
  GroupingThread& operator=(const GroupingThread&) = delete;

  // On one thread only, the one telling the files.
  void hand(const Told& told) {
    batch_.push_back(told);
    if (batch_.size() >= kBatch) {
      handBatch();
    }
  }

  // Every file handed over is grouped once this returns; what grouping threw is thrown here.
  // Called after the last hand(), by a thread that sees all it did.
  void finish() {
    if (!batch_.empty()) {
      handBatch();
    }
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) {
      thread_.join();
    }
    if (failure_) {
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
  }

private:
  static constexpr std::size_t kBatch = 64;

  void handBatch() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      pending_.insert(pending_.end(), batch_.begin(), batch_.end());
      wake = waiting_;
      waiting_ = false;
    }
    batch_.clear();
    // Started with the first batch: a check that groups nothing starts no thread.
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { serve(); });
    } else if (wake) {
      ready_.notify_one();
    }
  }

  void serve() {
    std::vector<Told> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        while (pending_.empty() && !ended_) {
          waiting_ = true;
          ready_.wait(lock);
        }
        waiting_ = false;
        if (pending_.empty()) {
          return;
        }
        batch.swap(pending_);
      }
      try {
        for (const Told& told : batch) {
          group_(told);
        }
      } catch (...) {
        if (!failure_) {
          failure_ = std::current_exception();
        }
      }
      batch.clear();
    }
  }

  std::function<void(const Told&)> group_;
  std::vector<Told> batch_;  // the telling thread's own
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Told> pending_;   // guarded by mutex_
  bool waiting_ = false;        // guarded by mutex_: the thread sleeps until woken
  bool ended_ = false;          // guarded by mutex_
  std::exception_ptr failure_;  // the thread's own until it is joined
  std::thread thread_;
};

}  // namespace

DuplicateCheckRun::DuplicateCheckRun(DesktopLibraryScan scan)
    : scan_(std::move(scan)), candidates_(duplicateCandidateList(scan_)) {
  for (const DesktopFileEntry* candidate : candidates_) {
    bytesTotal_ += candidate->bytes;
  }
}

std::optional<std::size_t> DuplicateCheckRun::latest() const {
  std::size_t index = latest_.load();
  if (index == kNone) {
    return std::nullopt;
  }
  return index;
}

DuplicateCheckStep DuplicateCheckRun::step(DesktopLibraryGateway& gateway, const Progress& progress) {
  if (done()) {
    throw std::logic_error("the duplicate check has ended");
  }
  if (!begun_) {
    // A stop asked before this point is this run's own flag, which begin() leaves alone.
    gateway.begin();
    begun_ = true;
  }
  DuplicateCheckStep step{next_, candidates_.size()};
  // A file is grouped as soon as it is told final, while the gateway still waits on the host for
  // others, and the text of its path is made there too: after the last answer only the files
  // never told are left. Should the whole pass fail, what it told is taken back.
  const DigestGroups before = digests_;
  std::vector<bool> grouped(step.end - step.first);
  auto group = [&](std::size_t candidate, const Digest& digest) {
    if (texts_.size() < candidates_.size()) {
      reserveFresh(texts_, candidates_.size());
      texts_.resize(candidates_.size());
    }
    digests_.addItem(candidates_[candidate]->bytes, digest, candidate);
    texts_[candidate] = candidates_[candidate]->path;
  };
  // Until it ends, only this thread touches digests_ and texts_.
  GroupingThread grouping([&](const GroupingThread::Told& told) { group(told.candidate, told.digest); });
  auto answered = [&](std::size_t index, const HashOutcome& outcome) {
    if (outcome.error && stopped()) {
      return;
    }
    const std::size_t candidate = step.first + index;
    if (!outcome.error && !outcome.unique && !grouped[index]) {
      if (std::optional<Digest> digest = digestFromHex(outcome.digest)) {
        grouping.hand({candidate, *digest});
        grouped[index] = true;
      }
    }
    bytesDone_ += candidates_[candidate]->bytes;
    latest_ = candidate;
    ++processed_;
    if (progress) {
      progress();
    }
  };
  std::vector<HashOutcome> outcomes;
  try {
    outcomes = gateway.hashGroup(
        std::span<const DesktopFileEntry* const>(candidates_).subspan(step.first, step.end - step.first), answered);
    grouping.finish();
  } catch (...) {
    // The whole pass failed: each of its files fails with it.
    std::exception_ptr failure = std::current_exception();
    try {
      grouping.finish();
    } catch (...) {
      // What grouping threw fails with the pass.
    }
    outcomes.assign(step.end - step.first, HashOutcome{{}, failure});
    digests_ = before;
    grouped.assign(grouped.size(), false);
  }
  for (std::size_t i = step.first; i < step.end; ++i) {
    HashOutcome& outcome = outcomes[i - step.first];
    if (outcome.error && stopped()) {
      break;
    }
    if (outcome.unique || grouped[i - step.first]) {
      // No other candidate holds its contents, or it is grouped already.
    } else if (std::optional<Digest> digest = outcome.error ? std::nullopt : digestFromHex(outcome.digest)) {
      group(i, *digest);
    } else {
      ++failures_;
    }
    ++next_;
  }
  step.end = next_;
  if (next_ == candidates_.size()) {
    // Every file is answered, also those a gateway left untold.
    processed_ = candidates_.size();
    bytesDone_ = bytesTotal_;
  }
  if (done()) {
    // What this check read serves the next one, even when it was stopped; a cache that cannot
    // be saved costs the next check some reading and this one nothing.
    try {
      gateway.saveHashCache();
    } catch (const std::exception&) {
    }
  }
  return step;
}

std::optional<DesktopLibraryScan> DuplicateCheckRun::result() const {
  if (stopped() || next_ < candidates_.size()) {
    return std::nullopt;
  }
  if (!result_) {
    // The texts made while the check ran are handed over, once.
    std::vector<DesktopLibraryScan::Group> groups;
    for (const std::vector<std::size_t>& items : digests_.itemGroups()) {
      DesktopLibraryScan::Group& group = groups.emplace_back();
      group.reserve(items.size());
      for (std::size_t item : items) {
        group.push_back(std::move(texts_[item]));
      }
    }
    texts_.clear();
    result_ =
        scan_.copy({.groups = std::move(groups), .duplicatesChecked = true, .skipped = scan_.skipped() + failures_});
  }
  return result_;
}

}  // namespace ondrel
