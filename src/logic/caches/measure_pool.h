#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logic/caches/folder_scanner.h"

namespace ondrel {

// The caller's callbacks of one scan, handed out one at a time whichever thread calls: the
// callers keep plain counters and lists, as they did when everything ran on their thread. A
// stop seen once is remembered, so the measuring threads can ask a flag between entries and
// the callback only now and then.
class ScanReports {
public:
  ScanReports(FolderScanner::OnActivity onActivity, FolderScanner::IsCancelled isCancelled,
              FolderScanner::OnSkipped onSkipped, FolderScanner::OnBytes onBytes);

  void visit(const std::string& path);
  bool cancelled();
  void skipped(const std::string& path);
  // Paths visited and file bytes counted by a measuring thread since its last report.
  void measured(std::vector<std::string>& paths, std::int64_t bytes);

  bool stopSeen() const { return stop_.load(std::memory_order_relaxed); }
  bool wantsPaths() const { return static_cast<bool>(onActivity_); }

private:
  std::mutex mutex_;
  FolderScanner::OnActivity onActivity_;
  FolderScanner::IsCancelled isCancelled_;
  FolderScanner::OnSkipped onSkipped_;
  FolderScanner::OnBytes onBytes_;
  std::int64_t bytes_ = 0;
  std::atomic<bool> stop_{false};
};

// Measures the generated folders a scan finds while the scan goes on looking: each folder on
// the first free thread, at most `threads` at once. With one thread every folder is measured
// in add(), on the caller's thread, and no other thread exists. A measurement that fails is
// left out (an empty result), as one-at-a-time measuring leaves it out.
class MeasurePool {
public:
  struct Job {
    std::string root;
    std::string path;
    std::string project;
    std::string kind;
  };

  MeasurePool(const FolderScanner& scanner, std::size_t threads, ScanReports& reports);
  ~MeasurePool();
  MeasurePool(const MeasurePool&) = delete;
  MeasurePool& operator=(const MeasurePool&) = delete;

  // The job's number, for result(). Throws FolderScanCancelled once a stop was seen.
  std::size_t add(Job job);
  // Waits for every job added so far. Throws FolderScanCancelled when a stop was seen.
  void finish();
  // The folder job n measures.
  std::string path(std::size_t n);
  // After finish(): the measurement of job n, or none when it failed.
  const std::optional<GeneratedFolder>& result(std::size_t n) const { return results_[n]; }

private:
  void serve();
  void measureJob(std::size_t n);

  const FolderScanner& scanner_;
  ScanReports& reports_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;  // a deque: growing it leaves the jobs being measured where they are
  std::deque<std::optional<GeneratedFolder>> results_;
  std::size_t next_ = 0;     // the next job to take
  std::size_t running_ = 0;  // jobs being measured
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ondrel
