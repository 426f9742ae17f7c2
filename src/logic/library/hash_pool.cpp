#include "logic/library/hash_pool.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include "channel/usable_cores.h"
#include "logic/library/input_file.h"
#include "logic/library/sha256.h"
#include "logic/library/sha256_lanes.h"

namespace ondrel {

namespace {
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLanes = Sha256Lanes::kLanes;
constexpr std::size_t kHashBlock = Sha256Lanes::kBlock;

// Each lane's chunk starts on a page boundary after a page of its own, the end of which holds
// the part of a block a short read left over, so that it and the next read are hashed as one.
constexpr std::size_t kLaneSpan = kPage + HashPool::kLaneChunk;
constexpr std::size_t kLaneStorage = kLanes * kLaneSpan;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
static_assert(HashPool::kLaneChunk % kHashBlock == 0 && HashPool::kLaneChunk % kPage == 0);

struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// The lanes' buffers, one large page where the system gives one: its small pages would be a
// fault each on first touch, and a fault costs tens of microseconds on a virtual machine.
std::unique_ptr<unsigned char[], FreeBytes> laneStorage() {
  constexpr std::size_t size = (kLaneStorage + kLargePage - 1) / kLargePage * kLargePage;
#ifdef _WIN32
  // Lanes never run there; the block is only made.
  auto* bytes = static_cast<unsigned char*>(std::malloc(size));
#else
  auto* bytes = static_cast<unsigned char*>(std::aligned_alloc(kLargePage, size));
#endif
  if (bytes == nullptr) {
    throw std::bad_alloc();
  }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  ::madvise(bytes, size, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<unsigned char[], FreeBytes>(bytes);
}

// A whole file read on a lane: its job and, once opened, the file and what is read so far.
struct LaneFile {
  HashPool::Batch* batch = nullptr;  // none while the lane is free
  std::size_t index = 0;
  std::optional<InputFile> file;
  unsigned char* chunk = nullptr;  // page-aligned, kLaneChunk bytes
  std::int64_t done = 0;
  // The last chunk's part not hashed yet: whole blocks from `next`, then `rest` bytes of one;
  // ending: the file ends with them.
  const unsigned char* next = nullptr;
  std::size_t blocks = 0;
  std::size_t rest = 0;
  bool ending = false;
};
}  // namespace

namespace {
// A job's file, through the descriptor its sample kept if it was given one. Telling the system to
// read ahead costs a call and helps only a file of several blocks.
InputFile openJob(const HashJob& job, std::optional<InputFile>& given) {
  const bool severalBlocks = !job.sample && job.bytes > static_cast<std::int64_t>(HashPool::kBlockSize);
  const InputFile::Reading reading = severalBlocks ? InputFile::Reading::sequential : InputFile::Reading::sparse;
#ifdef _WIN32
  (void)given;
  return InputFile(job.path, reading);
#else
  return given ? given->reopened(reading) : InputFile(job.path, reading);
#endif
}
}  // namespace

struct HashPool::Worker {
  // The block starts on a page boundary: reading into a buffer 16 bytes past one and hashing it
  // from there ran at ~60 % of the speed, and the heap promises no more than 16. Not cleared:
  // clearing faulted in every page of every worker's block on the thread that makes the pool,
  // one after the other; unwritten, a page is faulted in by the worker whose read first fills
  // it, and a worker that reads only samples touches a page or two.
  std::unique_ptr<unsigned char[]> storage{new unsigned char[kBlockSize + kPage]};
  unsigned char* block = nullptr;
  Sha256 sha;

  // Only where the pool reads on lanes.
  std::unique_ptr<Sha256Lanes> lanes;
  std::unique_ptr<unsigned char[], FreeBytes> laneBytes;
  std::array<LaneFile, kLanes> laneFiles;
  std::size_t busyLanes = 0;

  // withLanes: made here, on the thread that makes the pool, so that a failure to get the
  // memory is that thread's; its pages are touched by the worker that reads into them.
  explicit Worker(bool withLanes) {
    void* start = storage.get();
    std::size_t space = kBlockSize + kPage;
    block = static_cast<unsigned char*>(std::align(kPage, kBlockSize, start, space));
    if (withLanes) {
      lanes = std::make_unique<Sha256Lanes>();
      laneBytes = laneStorage();
      for (std::size_t l = 0; l < kLanes; ++l) {
        laneFiles[l].chunk = laneBytes.get() + l * kLaneSpan + kPage;
      }
    }
  }

  // given: the descriptor the file's sample kept, if any; keep: where this sample leaves its
  // descriptor for the whole read, if it may.
  std::string hash(const HashJob& job, const BeforeBlock& beforeBlock, std::optional<InputFile> given,
                   std::optional<InputFile>* keep) {
    if (beforeBlock) {
      beforeBlock(job);
    }
    InputFile file = openJob(job, given);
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
      if (keep != nullptr && file.size() > static_cast<std::int64_t>(kSampleBlock)) {
        keep->emplace(std::move(file));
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

int HashPool::mostKept() {
#ifdef _WIN32
  return 0;
#else
  static const int most = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return kMostKept;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 4, kMostKept));
  }();
  return most;
#endif
}

std::size_t HashPool::defaultThreads() {
  // The cores this process may use: pinned to two, eight readers would only take turns.
  return std::clamp<std::size_t>(channel::usableCores(), 1, kMostThreads);
}

struct HashPool::Batch {
  Batch(std::vector<HashJob> batchJobs, BeforeBlock before, std::shared_ptr<std::atomic<int>> keptCount)
      : jobs(std::move(batchJobs)),
        beforeBlock(std::move(before)),
        outcomes(jobs.size()),
        remaining(jobs.size()),
        files(jobs.size()),
        keptOpen(std::move(keptCount)) {}
  ~Batch() {
    for (const std::optional<InputFile>& file : files) {
      if (file) {
        keptOpen->fetch_sub(1, std::memory_order_relaxed);
      }
    }
  }

  // The descriptor the job's sample kept, if any, no longer counted as kept: it is the job's
  // from now on and closes with it whatever happens.
  std::optional<InputFile> takeGiven(std::size_t index) {
    std::optional<InputFile> given;
    given.swap(files[index]);
    if (given) {
      keptOpen->fetch_sub(1, std::memory_order_relaxed);
    }
    return given;
  }

  std::vector<HashJob> jobs;
  BeforeBlock beforeBlock;
  std::vector<HashOutcome> outcomes;
  std::size_t remaining;  // jobs without an outcome; under the pool's mutex
  // A sample's descriptor kept for its whole read, or the one a whole job was given; a slot is
  // touched only by the thread running its job and, once the batch is taken, by its caller.
  std::vector<std::optional<InputFile>> files;
  bool keptAny = false;  // under the pool's mutex
  std::shared_ptr<std::atomic<int>> keptOpen;
};

bool HashPool::Later::operator()(const Queued& a, const Queued& b) const {
  // A file held open since its sample goes first, so that few stay open and more samples may
  // keep theirs. A sample decides whether files are read whole at all, so samples go next; then
  // the largest file, so that no long read is left for the end.
  if (a.open != b.open) {
    return b.open;
  }
  if (a.sample != b.sample) {
    return b.sample;
  }
  if (a.bytes != b.bytes) {
    return a.bytes < b.bytes;
  }
  return a.order > b.order;
}

HashPool::HashPool(std::size_t threads) : lanes_(Sha256Lanes::vectorised()) {
  threads = std::clamp<std::size_t>(threads, 1, kMostThreads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<Worker>(lanes_));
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
  auto batch = std::make_shared<Batch>(std::move(jobs), std::move(beforeBlock), keptOpen_);
  if (batch->jobs.empty()) {
    return batch;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < batch->jobs.size() && !keptSamples_.empty(); ++i) {
      const HashJob& job = batch->jobs[i];
      auto kept = job.sample ? keptSamples_.end() : keptSamples_.find(job.path);
      if (kept == keptSamples_.end()) {
        continue;
      }
      // Its sample's batch is taken, so no thread but this one touches its slot.
      if (std::shared_ptr<Batch> sampled = kept->second.batch.lock()) {
        std::optional<InputFile>& file = sampled->files[kept->second.index];
        if (file && sampled->jobs[kept->second.index].bytes == job.bytes) {
          // Still counted: the new batch holds it now.
          batch->files[i] = std::move(file);
          file.reset();
        }
      }
      keptSamples_.erase(kept);
    }
    for (std::size_t i = 0; i < batch->jobs.size(); ++i) {
      queue_.push_back(
          {batch.get(), i, batch->jobs[i].sample, batch->files[i].has_value(), batch->jobs[i].bytes, queuedSoFar_++});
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
    if (threads_.empty() && hasWork(*workers_[0])) {
      step(*workers_[0], lock);
    } else {
      // The rest is being read by helpers, which leave only once their job is done, so nothing
      // of the batch stays open but the descriptors its samples kept.
      finished_.wait(lock);
    }
  }
  if (batch->keptAny) {
    std::erase_if(keptSamples_, [](const auto& kept) { return kept.second.batch.expired(); });
    for (std::size_t i = 0; i < batch->files.size(); ++i) {
      if (batch->files[i]) {
        keptSamples_[batch->jobs[i].path] = {batch, i};
      }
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
    if (threads_.empty() && hasWork(*workers_[0])) {
      step(*workers_[0], lock);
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
  std::optional<InputFile>& file = batch.files[job.index];
  // A sample may keep its descriptor while fewer than mostKept() are kept; its place is taken
  // before the read and given back unless the descriptor stays.
  bool mayKeep = false;
  if (job.sample && job.bytes > static_cast<std::int64_t>(kSampleBlock)) {
    mayKeep = batch.keptOpen->fetch_add(1, std::memory_order_relaxed) < mostKept();
    if (!mayKeep) {
      batch.keptOpen->fetch_sub(1, std::memory_order_relaxed);
    }
  }
  try {
    std::optional<InputFile> given = batch.takeGiven(job.index);
    outcome.digest = worker.hash(batch.jobs[job.index], batch.beforeBlock, std::move(given), mayKeep ? &file : nullptr);
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.digest.clear();
  }
  const bool kept = file.has_value();
  if (mayKeep && !kept) {
    batch.keptOpen->fetch_sub(1, std::memory_order_relaxed);
  }
  lock.lock();
  batch.keptAny = batch.keptAny || kept;
  jobDone(batch);
}

void HashPool::serve(Worker& worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (!stopping_ && !hasWork(worker)) {
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || hasWork(worker); });
      --idle_;
    }
    if (stopping_) {
      return;
    }
    step(worker, lock);
  }
}

bool HashPool::hasWork(const Worker& worker) const {
  return !queue_.empty() || worker.busyLanes > 0;
}

bool HashPool::fitsLane(const Queued& job) const {
  return lanes_ && !job.sample && job.bytes <= kLaneMost;
}

void HashPool::step(Worker& worker, std::unique_lock<std::mutex>& lock) {
  if (!queue_.empty()) {
    // A sample, or a file too large for a lane, is read alone between stretches on the lanes.
    // Lanes start only when this thread can fill enough of them and leave each waiting thread a
    // job; with fewer, one stream at a time is faster.
    const Queued& next = queue_.front();
    if (!fitsLane(next) || (worker.busyLanes == 0 && queue_.size() < idle_ + kFewLanes)) {
      runOne(worker, lock);
      return;
    }
  }
  runLanes(worker, lock);
}

void HashPool::jobDone(Batch& batch) {
  if (--batch.remaining == 0) {
    ++completed_;
    finished_.notify_all();
  }
}

void HashPool::runLanes(Worker& worker, std::unique_lock<std::mutex>& lock) {
  // A free lane takes the next job only while the queue holds one for each waiting thread, so
  // that no thread holds the last jobs while others wait.
  for (LaneFile& lane : worker.laneFiles) {
    if (queue_.size() <= idle_ || !fitsLane(queue_.front())) {
      break;
    }
    if (lane.batch == nullptr) {
      std::pop_heap(queue_.begin(), queue_.end(), Later{});
      lane.batch = queue_.back().batch;
      lane.index = queue_.back().index;
      queue_.pop_back();
      lane.done = 0;
      lane.blocks = 0;
      lane.rest = 0;
      lane.ending = false;
      ++worker.busyLanes;
    }
  }
  lock.unlock();

  // Each lane reads its next chunk as soon as the last is hashed, so that the passes keep every
  // lane busy however the files' ends fall. The lock is taken again once a file ends (to give
  // its outcome and take the next job) or after a chunk per lane, so that samples queued
  // meanwhile are not held up.
  Sha256Lanes& sha = *worker.lanes;
  std::array<bool, kLanes> over{};  // the lane's job has its outcome
  std::size_t reads = 0;
  bool yield = false;
  while (!yield) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      LaneFile& lane = worker.laneFiles[l];
      while (lane.batch != nullptr && !over[l] && lane.blocks == 0) {
        if (!lane.ending && reads == kLanes) {
          yield = true;
          break;
        }
        HashOutcome& outcome = lane.batch->outcomes[lane.index];
        try {
          if (lane.ending) {
            outcome.digest = sha.finishHex(l, lane.next, lane.rest);
            lane.file.reset();
            over[l] = true;
            yield = true;
          } else {
            ++reads;
            readChunk(worker, l);
          }
        } catch (...) {
          lane.file.reset();
          outcome.error = std::current_exception();
          outcome.digest.clear();
          over[l] = true;
          yield = true;
        }
      }
    }
    if (yield) {
      break;
    }
    std::size_t common = 0;
    std::size_t taking = 0;
    for (const LaneFile& lane : worker.laneFiles) {
      if (lane.batch != nullptr && lane.blocks > 0) {
        ++taking;
        common = common == 0 ? lane.blocks : std::min(common, lane.blocks);
      }
    }
    if (taking == 0) {
      break;
    }
    Sha256Lanes::Blocks data{};
    for (std::size_t l = 0; l < kLanes; ++l) {
      LaneFile& lane = worker.laneFiles[l];
      if (lane.batch == nullptr || lane.blocks == 0) {
        continue;
      }
      // With few lanes taking part a pass costs more than hashing each alone.
      const std::size_t blocks = taking < kFewLanes ? lane.blocks : common;
      if (taking < kFewLanes) {
        sha.addBlocksToLane(l, lane.next, blocks);
      } else {
        data[l] = lane.next;
      }
      lane.next += blocks * kHashBlock;
      lane.blocks -= blocks;
    }
    if (taking >= kFewLanes) {
      sha.addBlocks(data, common);
    }
  }

  lock.lock();
  for (std::size_t l = 0; l < kLanes; ++l) {
    LaneFile& lane = worker.laneFiles[l];
    if (over[l]) {
      jobDone(*lane.batch);
      lane.batch = nullptr;
      --worker.busyLanes;
    }
  }
}

void HashPool::readChunk(Worker& worker, std::size_t l) {
  LaneFile& lane = worker.laneFiles[l];
  Batch& batch = *lane.batch;
  const HashJob& job = batch.jobs[lane.index];
  if (!lane.file) {
    std::optional<InputFile> given = batch.takeGiven(lane.index);
    if (batch.beforeBlock) {
      batch.beforeBlock(job);
    }
    lane.file.emplace(openJob(job, given));
    worker.lanes->start(l);
  } else if (batch.beforeBlock) {
    batch.beforeBlock(job);
  }
  // The part of a block the last chunk left goes just before the chunk, to be hashed with it.
  const std::size_t carried = lane.rest;
  if (carried > 0) {
    std::memmove(lane.chunk - carried, lane.next, carried);
  }
  const std::size_t got = lane.file->read(lane.chunk, kLaneChunk);
  lane.done += static_cast<std::int64_t>(got);
  // As read alone: a short read that reaches the size seen at the open is the end, and so is
  // an empty one; a short read before it (a file system that answers in pieces) leaves its part
  // of a block for the next chunk.
  lane.ending = got == 0 || (got < kLaneChunk && lane.done == lane.file->size());
  const std::size_t total = carried + got;
  lane.next = lane.chunk - carried;
  lane.blocks = total / kHashBlock;
  lane.rest = total % kHashBlock;
}

}  // namespace ondrel
