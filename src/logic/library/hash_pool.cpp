#include "logic/library/hash_pool.h"

#include <algorithm>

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
  std::size_t seen = 0;  // the last generation this worker joined

  Worker() {
    void* start = storage.data();
    std::size_t space = storage.size();
    block = static_cast<unsigned char*>(std::align(kPage, kBlockSize, start, space));
  }

  std::string hash(const HashJob& job, const BeforeBlock& beforeBlock) {
    if (beforeBlock) {
      beforeBlock(job);
    }
    InputFile file(job.path);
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
    while (true) {
      std::size_t got = file.read(block, kBlockSize);
      if (got == 0) {
        break;
      }
      sha.add(block, got);
      if (beforeBlock) {
        beforeBlock(job);
      }
    }
    return sha.finishHex();
  }
};

std::size_t HashPool::defaultThreads() {
  std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMostThreads);
}

HashPool::HashPool(std::size_t threads) {
  threads = std::clamp<std::size_t>(threads, 1, kMostThreads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<Worker>());
  }
  for (std::size_t i = 1; i < threads; ++i) {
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

std::vector<HashOutcome> HashPool::digest(const std::vector<HashJob>& jobs, const BeforeBlock& beforeBlock) {
  std::vector<HashOutcome> outcomes(jobs.size());
  if (jobs.empty()) {
    return outcomes;
  }
  // Largest first: a large file taken last would keep one thread reading while the others wait.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].bytes > jobs[b].bytes; });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_ = &jobs;
    order_ = &order;
    outcomes_ = &outcomes;
    beforeBlock_ = &beforeBlock;
    next_ = 0;
    ++generation_;
    working_ = threads_.size();
  }
  if (!threads_.empty()) {
    wake_.notify_all();
  }
  work(*workers_[0]);
  std::unique_lock<std::mutex> lock(mutex_);
  // The helpers leave only once no job is left and theirs is done, so nothing stays open.
  finished_.wait(lock, [this] { return working_ == 0; });
  jobs_ = nullptr;
  order_ = nullptr;
  outcomes_ = nullptr;
  beforeBlock_ = nullptr;
  return outcomes;
}

void HashPool::serve(Worker& worker) {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != worker.seen; });
      if (stopping_) {
        return;
      }
      worker.seen = generation_;
    }
    work(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --working_;
    }
    finished_.notify_one();
  }
}

void HashPool::work(Worker& worker) {
  while (true) {
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= jobs_->size()) {
        return;
      }
      index = (*order_)[next_++];
    }
    HashOutcome& outcome = (*outcomes_)[index];
    try {
      outcome.digest = worker.hash((*jobs_)[index], *beforeBlock_);
    } catch (...) {
      outcome.error = std::current_exception();
      outcome.digest.clear();
    }
  }
}

}  // namespace ondrel
