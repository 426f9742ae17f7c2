#include "logic/library/hash_pool.h"

#include <algorithm>
#include <utility>

#include "channel/usable_cores.h"
#include "logic/library/input_file.h"
#include "logic/library/sha256.h"

namespace ondrel {

namespace {
constexpr std::size_t kPage = 4096;
}  // namespace

struct HashPool::Worker {
  // The block starts on a page boundary: reading into a buffer 16 bytes past one and hashing it
  // from there ran at ~60 % of the speed, and the heap promises no more than 16.
  std::vector<unsigned char> storage = std::vector<unsigned char>(kBlockSize + kPage);
  unsigned char* block = nullptr;
  Sha256 sha;

  Worker() {
    void* start = storage.data();
    std::size_t space = storage.size();
    block = static_cast<unsigned char*>(std::align(kPage, kBlockSize, start, space));
  }

  std::string hash(const HashJob& job, const BeforeBlock& beforeBlock) {
    if (beforeBlock) {
      beforeBlock(job);
    }
    // Telling the system to read ahead costs a call and helps only a file of several blocks.
    const bool severalBlocks = !job.sample && job.bytes > static_cast<std::int64_t>(kBlockSize);
    InputFile file(job.path, severalBlocks ? InputFile::Reading::sequential : InputFile::Reading::sparse);
    sha.start();
    if (job.sample) {
      std::size_t got = file.read(block, kSampleBlock);
      sha.add(block, got);
      if (job.bytes >= kSampleTailFrom) {
        if (beforeBlock) {
          beforeBlock(job);
        }
        got = file.readAt(job.bytes - static_cast<std::int64_t>(kSampleBlock), block, kSampleBlock);
        sha.add(block, got);
      }
      return sha.finishHex();
    }
    std::int64_t done = 0;
    while (true) {
      std::size_t got = file.read(block, kBlockSize);
      if (got == 0) {
        break;
      }
      sha.add(block, got);
      done += static_cast<std::int64_t>(got);
      // A short read that reaches the size seen at the open is the end; the read that would
      // answer 0 is saved. A file that grew meanwhile fails its last test, which sees the size.
      if (got < kBlockSize && done == file.size()) {
        break;
      }
      if (beforeBlock) {
        beforeBlock(job);
      }
    }
    return sha.finishHex();
  }
};

std::size_t HashPool::defaultThreads() {
  // The cores this process may use: pinned to two, eight readers would only take turns.
  return std::clamp<std::size_t>(channel::usableCores(), 1, kMostThreads);
}

struct HashPool::Batch {
  Batch(std::vector<HashJob> batchJobs, BeforeBlock before)
      : jobs(std::move(batchJobs)), beforeBlock(std::move(before)), outcomes(jobs.size()), remaining(jobs.size()) {}

  std::vector<HashJob> jobs;
  BeforeBlock beforeBlock;
  std::vector<HashOutcome> outcomes;
  std::size_t remaining;  // jobs without an outcome; under the pool's mutex
};

bool HashPool::Later::operator()(const Queued& a, const Queued& b) const {
  // A sample decides whether files are read whole at all, so samples go first; then the
  // largest file, so that no long read is left for the end.
  if (a.sample != b.sample) {
    return b.sample;
  }
  if (a.bytes != b.bytes) {
    return a.bytes < b.bytes;
  }
  return a.order > b.order;
}

HashPool::HashPool(std::size_t threads) {
  threads = std::clamp<std::size_t>(threads, 1, kMostThreads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<Worker>());
  }
  // With helpers, the caller only hands out batches and takes them: a caller reading a long
  // file would leave the files read meanwhile unanswered until it ends.
  for (std::size_t i = 0; threads > 1 && i < threads; ++i) {
    threads_.emplace_back([this, worker = workers_[i].get()] { serve(*worker); });
  }
}

HashPool::~HashPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

std::shared_ptr<HashPool::Batch> HashPool::submit(std::vector<HashJob> jobs, BeforeBlock beforeBlock) {
  auto batch = std::make_shared<Batch>(std::move(jobs), std::move(beforeBlock));
  if (batch->jobs.empty()) {
    return batch;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < batch->jobs.size(); ++i) {
      queue_.push_back({batch.get(), i, batch->jobs[i].sample, batch->jobs[i].bytes, queuedSoFar_++});
      std::push_heap(queue_.begin(), queue_.end(), Later{});
    }
  }
  // Waking a helper that finds nothing to do costs as much as the work of a small batch.
  if (batch->jobs.size() >= threads_.size()) {
    wake_.notify_all();
  } else {
    for (std::size_t i = 0; i < batch->jobs.size(); ++i) {
      wake_.notify_one();
    }
  }
  return batch;
}

bool HashPool::ready(const Batch& batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  return batch.remaining == 0;
}

std::vector<HashOutcome> HashPool::take(const std::shared_ptr<Batch>& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch->remaining > 0) {
    if (threads_.empty() && !queue_.empty()) {
      runOne(*workers_[0], lock);
    } else {
      // The rest is being read by helpers, which leave only once their job is done, so nothing
      // of the batch stays open.
      finished_.wait(lock);
    }
  }
  return std::move(batch->outcomes);
}

std::uint64_t HashPool::completed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completed_;
}

void HashPool::waitPast(std::uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (completed_ <= seen) {
    if (threads_.empty() && !queue_.empty()) {
      runOne(*workers_[0], lock);
    } else {
      finished_.wait(lock);
    }
  }
}

std::vector<HashOutcome> HashPool::digest(const std::vector<HashJob>& jobs, const BeforeBlock& beforeBlock) {
  return take(submit(jobs, beforeBlock));
}

void HashPool::runOne(Worker& worker, std::unique_lock<std::mutex>& lock) {
  std::pop_heap(queue_.begin(), queue_.end(), Later{});
  Queued job = queue_.back();
  queue_.pop_back();
  lock.unlock();
  Batch& batch = *job.batch;
  HashOutcome& outcome = batch.outcomes[job.index];
  try {
    outcome.digest = worker.hash(batch.jobs[job.index], batch.beforeBlock);
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.digest.clear();
  }
  lock.lock();
  if (--batch.remaining == 0) {
    ++completed_;
    finished_.notify_all();
  }
}

void HashPool::serve(Worker& worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    runOne(worker, lock);
  }
}

}  // namespace ondrel
