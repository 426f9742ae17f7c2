/*
 * Measures found folders on worker threads while the scanning thread goes on looking, and passes
 * what they report through one lock to the caller's callbacks. add() queues a job and wakes a
 * worker, which claims the next number, measures without holding the pool's lock and stores the
 * result under that number; finish() waits until nothing is queued or running. With one thread
 * there are no workers and add() measures in place. A stop travels as a flag: running measurements
 * give up at their next check, and add() and finish() throw.
 */
#include "logic/caches/measure_pool.h"

#include <exception>
#include <utility>

#include "logic/common/desktop_errors.h"

namespace ondrel {

namespace {

// Entries a measuring thread walks between two reports: the callbacks' lock is taken rarely
// enough that the threads do not queue for it, and a stop is still seen within a few
// milliseconds.
constexpr int kEntriesPerReport = 64;

}  // namespace

ScanReports::ScanReports(FolderScanner::OnActivity onActivity, FolderScanner::IsCancelled isCancelled,
                         FolderScanner::OnSkipped onSkipped, FolderScanner::OnBytes onBytes)
    : onActivity_(std::move(onActivity)),
      isCancelled_(std::move(isCancelled)),
      onSkipped_(std::move(onSkipped)),
      onBytes_(std::move(onBytes)) {}

void ScanReports::visit(const std::string& path) {
  if (onActivity_) {
    std::lock_guard lock(mutex_);
    onActivity_(path);
  }
}

bool ScanReports::cancelled() {
  if (stopSeen()) {
    return true;
  }
  if (!isCancelled_) {
    return false;
  }
  std::lock_guard lock(mutex_);
  if (isCancelled_()) {
    // Relaxed order is enough because the flag guards no other data, and it is never set back to
    // false.
    stop_.store(true, std::memory_order_relaxed);
  }
  return stopSeen();
}

void ScanReports::skipped(const std::string& path) {
  if (onSkipped_) {
    std::lock_guard lock(mutex_);
    onSkipped_(path);
  }
}

void ScanReports::measured(std::vector<std::string>& paths, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  if (onActivity_) {
    for (const std::string& path : paths) {
      onActivity_(path);
    }
  }
  paths.clear();
  // The callback receives the running total, not the batch: reports of 10 and then 5 bytes give 10
  // and 15. A batch without bytes does not repeat the total.
  if (bytes > 0) {
    bytes_ += bytes;
    if (onBytes_) {
      onBytes_(bytes_);
    }
  }
  if (isCancelled_ && isCancelled_()) {
    stop_.store(true, std::memory_order_relaxed);
  }
}

MeasurePool::MeasurePool(const FolderScanner& scanner, std::size_t threads, ScanReports& reports)
    : scanner_(scanner), reports_(reports) {
  if (threads > 1) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { serve(); });
    }
  }
}

MeasurePool::~MeasurePool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  // A worker looks at closing_ only between jobs, so the joins below last until the measurements
  // in progress end.
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

std::size_t MeasurePool::add(Job job) {
  if (reports_.stopSeen()) {
    throw FolderScanCancelled();
  }
  std::size_t n = 0;
  {
    std::lock_guard lock(mutex_);
    // Job and empty result are appended under one lock, so a number is valid in both queues.
    jobs_.push_back(std::move(job));
    results_.emplace_back();
    n = jobs_.size() - 1;
    if (threads_.empty()) {
      // No worker will claim this job, so it is marked as taken here; otherwise finish() would
      // wait for it forever.
      next_ = jobs_.size();
    }
  }
  if (threads_.empty()) {
    measureJob(n);
    if (reports_.stopSeen()) {
      throw FolderScanCancelled();
    }
  } else {
    wake_.notify_one();
  }
  return n;
}

std::string MeasurePool::path(std::size_t n) {
  std::lock_guard lock(mutex_);
  return jobs_[n].path;
}

void MeasurePool::finish() {
  {
    std::unique_lock lock(mutex_);
    // Both parts are needed: the last job is already taken while it is still being measured.
    idle_.wait(lock, [this] { return next_ == jobs_.size() && running_ == 0; });
  }
  if (reports_.stopSeen()) {
    throw FolderScanCancelled();
  }
}

void MeasurePool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || next_ < jobs_.size(); });
    if (closing_) {
      return;  // jobs not started are dropped: nobody waits for them any more
    }
    // Claiming the job and raising running_ happen under the same lock, so finish() cannot see the
    // queue empty and nobody running in between. The lock is then released because measureJob()
    // takes it itself.
    const std::size_t n = next_++;
    ++running_;
    lock.unlock();
    measureJob(n);
    lock.lock();
    --running_;
    if (running_ == 0 && next_ == jobs_.size()) {
      idle_.notify_all();
    }
  }
}

void MeasurePool::measureJob(std::size_t n) {
  const Job* job = nullptr;
  {
    std::lock_guard lock(mutex_);
    job = &jobs_[n];  // a deque keeps its elements in place as it grows
  }
  std::vector<std::string> paths;
  std::int64_t bytes = 0;
  int sinceReport = 0;
  auto report = [&] {
    reports_.measured(paths, bytes);
    bytes = 0;
    sinceReport = 0;
  };
  const FolderScanner::Check check = [&] {
    if (++sinceReport >= kEntriesPerReport) {
      report();
    }
    if (reports_.stopSeen()) {
      throw FolderScanCancelled();
    }
  };
  FolderScanner::OnActivity activity;
  if (reports_.wantsPaths()) {
    activity = [&](const std::string& path) { paths.push_back(path); };
  }
  std::optional<GeneratedFolder> result;
  try {
    result = scanner_.measure(job->root, job->path, job->project, job->kind, check, activity,
                              [&](std::int64_t fileBytes) { bytes += fileBytes; });
  } catch (const FolderScanCancelled&) {
    // Seen by the caller through the reports.
  } catch (const std::exception&) {
    // A generated folder that cannot be measured is left out silently.
  }
  // Sends the rest of the last batch: after 150 checks, reports went out at 64 and 128 and 22
  // entries remain. This runs after a failure too, so bytes counted before it stay in the total.
  report();
  std::lock_guard lock(mutex_);
  results_[n] = std::move(result);
}

}  // namespace ondrel
