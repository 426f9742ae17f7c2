#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logic/library/library_duplicates.h"

namespace ondrel {

// One file to read for a duplicate check: the whole file, or only a sample of it (its first
// block, and its last block too when it is large) that tells most equal-sized files apart.
struct HashJob {
  std::string path;
  std::int64_t bytes = 0;  // the size the file was scanned with
  bool sample = false;
};

// Reads and hashes files on a few threads at once. Each thread streams one file at a time
// through its own page-aligned buffer, reused from file to file. A file is opened only inside
// digest(), as the single-file hasher opens it (no link followed, without blocking, regular
// files only), and closed before digest() returns. With one thread everything runs on the
// caller's thread and no other thread exists.
class HashPool {
public:
  static constexpr std::size_t kMostThreads = 8;
  static constexpr std::size_t kBlockSize = 128 * 1024;
  static constexpr std::size_t kSampleBlock = 4096;
  // A sample of a file from this size on also takes its last block: large files made by the
  // same program often share their first one.
  static constexpr std::int64_t kSampleTailFrom = 4 * 1024 * 1024;

  // The number of cores, at most kMostThreads.
  static std::size_t defaultThreads();

  // threads is clamped to 1..kMostThreads.
  explicit HashPool(std::size_t threads);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  std::size_t threads() const { return workers_.size(); }

  // The digest of each job, in the jobs' order (the largest files are read first); a failure
  // stays with its job. beforeBlock runs
  // on the thread that reads (so it must be safe on any thread) before a job's file is opened
  // and before each further block, and may throw to stop that job. One caller at a time.
  using BeforeBlock = std::function<void(const HashJob&)>;
  std::vector<HashOutcome> digest(const std::vector<HashJob>& jobs, const BeforeBlock& beforeBlock);

private:
  struct Worker;

  void serve(Worker& worker);
  void work(Worker& worker);

  std::vector<std::unique_ptr<Worker>> workers_;  // [0] is the caller's
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::vector<HashJob>* jobs_ = nullptr;
  const std::vector<std::size_t>* order_ = nullptr;  // job indexes, largest file first
  std::vector<HashOutcome>* outcomes_ = nullptr;
  const BeforeBlock* beforeBlock_ = nullptr;
  std::size_t next_ = 0;        // the next job to take
  std::size_t generation_ = 0;  // one more for each digest()
  std::size_t working_ = 0;     // helper threads still inside this generation
  bool stopping_ = false;
};

}  // namespace ondrel
