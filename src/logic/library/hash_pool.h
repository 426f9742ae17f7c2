#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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
// through its own page-aligned buffer, reused from file to file. A file is opened only while its
// job runs, as the single-file hasher opens it (no link followed, without blocking, regular
// files only), and closed before the job's outcome is given, with one exception: a file larger
// than its sample stays open with its sample's batch (at most mostKept() at a time), and a
// whole job of the same path and size submitted after that batch is taken, while the batch is
// still held, reads through that descriptor instead of opening the file again. That is the very
// file the sample read, whatever its name names meanwhile; the caller's tests after the last
// read see any change of the name. Whatever is not claimed closes with its batch. Jobs are
// handed over in batches; the helper threads take queued jobs as they come, samples before whole
// files and the largest file first, so a long file starts early instead of holding up the end.
// Where the processor hashes sixteen streams in one pass, a thread with enough whole files
// queued reads up to sixteen at once, chunk by chunk through buffers of its own, with the same
// rules per file. With one thread no other thread exists, and the caller's thread reads while it
// waits for a batch; with more, that many helpers read and the caller's thread only waits.
class HashPool {
public:
  static constexpr std::size_t kMostThreads = 8;
  static constexpr std::size_t kBlockSize = 128 * 1024;
  static constexpr std::size_t kSampleBlock = 4096;
  // A sample of a file from this size on also takes its last block: large files made by the
  // same program often share their first one.
  static constexpr std::int64_t kSampleTailFrom = 4 * 1024 * 1024;
  // Sampled files held open for their whole read at most: about two rounds of samples, and
  // never more than a quarter of the descriptors this process may have open.
  static constexpr int kMostKept = 1024;
  // Where the processor hashes sixteen streams in one pass, a thread reads up to sixteen whole
  // files at once, this much of each at a time: sixteen of them stay in the core's own cache
  // between the read and the hash.
  static constexpr std::size_t kLaneChunk = 64 * 1024;
  // A pass costs the same however few lanes take part, so a file in a lane advances at a
  // sixteenth of the pass's speed while the lanes are full: a larger file is read alone (one
  // stream at the speed of the processor's SHA instructions) so that it does not end last.
  static constexpr std::int64_t kLaneMost = 4 * 1024 * 1024;
  // Lanes start only when a thread can fill at least this many, and with fewer holding data
  // each is hashed alone: a pass with fewer is slower than one stream at a time.
  static constexpr std::size_t kFewLanes = 7;
  static int mostKept();

  // The number of cores this process may use, at most kMostThreads.
  static std::size_t defaultThreads();

  // threads is clamped to 1..kMostThreads.
  explicit HashPool(std::size_t threads);
  // Every batch must have been taken: a queued job's beforeBlock may refer to its caller.
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  std::size_t threads() const { return workers_.size(); }

  // beforeBlock runs on the thread that reads (so it must be safe on any thread) before a job's
  // file is opened and before each further block, and may throw to stop that job.
  using BeforeBlock = std::function<void(const HashJob&)>;
  struct Batch;
  // Queues the jobs; helper threads start on them at once. Every batch is taken once, by the
  // one thread that hands batches to this pool. A whole job takes the descriptor its path's
  // sample kept, when that sample's batch was taken and is still held.
  std::shared_ptr<Batch> submit(std::vector<HashJob> jobs, BeforeBlock beforeBlock);
  // True once every job of the batch has its outcome.
  bool ready(const Batch& batch);
  // The digest of each job, in the jobs' order; a failure stays with its job. Waits for the
  // batch, reading queued jobs (of any batch) on the calling thread meanwhile when there is no
  // helper.
  std::vector<HashOutcome> take(const std::shared_ptr<Batch>& batch);
  // How many batches have had their last outcome so far; with waitPast, a caller that holds
  // several batches takes each as soon as it is complete, in any order.
  std::uint64_t completed();
  // Returns once more than `seen` batches are complete, reading queued jobs (of any batch) on
  // the calling thread meanwhile when there is no helper.
  void waitPast(std::uint64_t seen);
  // submit and take.
  std::vector<HashOutcome> digest(const std::vector<HashJob>& jobs, const BeforeBlock& beforeBlock);

private:
  struct Worker;
  struct Queued {
    Batch* batch = nullptr;
    std::size_t index = 0;
    bool sample = false;
    bool open = false;  // reads through a descriptor its sample kept
    std::int64_t bytes = 0;
    std::uint64_t order = 0;  // ties go to the job queued first
  };
  struct Later {
    bool operator()(const Queued& a, const Queued& b) const;
  };

  struct KeptSample {
    std::weak_ptr<Batch> batch;
    std::size_t index = 0;
  };

  void serve(Worker& worker);
  // Whether the worker has anything to do: a queued job, or files it reads on lanes.
  bool hasWork(const Worker& worker) const;
  // One step of the worker's work: one queued job read alone, or a stretch of reading on its
  // lanes after taking queued jobs into free ones. Called with lock held, returns with it held.
  void step(Worker& worker, std::unique_lock<std::mutex>& lock);
  // Runs one queued job; called with lock held, returns with it held.
  void runOne(Worker& worker, std::unique_lock<std::mutex>& lock);
  // Whether a queued job may be read on a lane.
  bool fitsLane(const Queued& job) const;
  // Takes queued whole jobs into the worker's free lanes while that leaves each waiting helper
  // one, and reads and hashes on them until a file ends or each lane read a chunk; called with
  // lock held, returns with it held.
  void runLanes(Worker& worker, std::unique_lock<std::mutex>& lock);
  // The next chunk of the file on lane l, opened first when it is not yet.
  void readChunk(Worker& worker, std::size_t l);
  // The outcome of a job read on a lane is in: counts it under the lock.
  void jobDone(Batch& batch);

  std::vector<std::unique_ptr<Worker>> workers_;  // with one thread, the caller's
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<Queued> queue_;  // a heap under Later
  std::uint64_t queuedSoFar_ = 0;
  std::uint64_t completed_ = 0;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // helpers waiting for work
  const bool lanes_;      // whole files are read on lanes where they fit
  // Samples of taken batches whose files are still open, by path; shared with the batches,
  // which close what is left of theirs.
  std::unordered_map<std::string, KeptSample> keptSamples_;
  std::shared_ptr<std::atomic<int>> keptOpen_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ondrel
