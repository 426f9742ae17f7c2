#include "logic/library/early_digests.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "channel/channel_error.h"
#include "channel/contract.h"

namespace ondrel {

namespace {

// Entries between two looks at the reads in flight: often enough that a read's last test is
// asked soon after it ended, rarely enough that the walk does not feel it.
constexpr std::size_t kPollEvery = 64;

std::int64_t millisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct EarlyDigests::Read {
  explicit Read(const DesktopFileEntry& seen) : entry(seen) {}

  const DesktopFileEntry entry;
  // Apart, so that the sample (which the pool reads before any whole file) is known while
  // the whole file is still read.
  std::shared_ptr<HashPool::Batch> sampleBatch;  // until taken
  std::shared_ptr<HashPool::Batch> wholeBatch;   // until taken or handed over
  std::optional<HashOutcome> sample;
  std::optional<HashOutcome> whole;
  std::function<void()> lastTest;  // asked once both reads ended
  bool failed = false;
  bool claimed = false;  // take() was asked: the whole read is the caller's to adopt

  // The first test, asked by whichever job begins first; the other job waits for it.
  std::mutex testing;
  bool tested = false;
  std::exception_ptr testFailed;
  std::atomic<bool> begun[2] = {false, false};
};

EarlyDigests::EarlyDigests(std::int64_t from, Services services) : from_(from), services_(std::move(services)) {}

EarlyDigests::~EarlyDigests() {
  drop();
}

void EarlyDigests::found(const DesktopFileEntry& entry) {
  if (++sincePoll_ >= kPollEvery) {
    sincePoll_ = 0;
    poll();
  }
  if (entry.bytes < from_ || dropped_ || !services_.readable(entry)) {
    return;
  }
  // What a read and its tests use, and no more: a library of large files of distinct sizes
  // keeps one of these per file.
  DesktopFileEntry slim;
  slim.path = entry.path;
  slim.fileId = entry.fileId;
  slim.stamp = entry.stamp;
  slim.bytes = entry.bytes;
  SizeSeen& size = sizes_[entry.bytes];
  if (!size.seen) {
    size.seen = true;
    size.firstId = entry.fileId;
  } else if (entry.fileId != size.firstId) {
    size.shared = true;
  }
  size.waiting.push_back(std::move(slim));
  if (size.shared) {
    for (const DesktopFileEntry& waiting : size.waiting) {
      consider(waiting);
    }
    size.waiting.clear();
  }
}

void EarlyDigests::walkEnded() {
  std::vector<DesktopFileEntry> undecided = std::move(undecided_);
  undecided_.clear();
  for (const DesktopFileEntry& entry : undecided) {
    if (services_.kept(entry, true) == false) {
      start(entry);
    }
  }
  poll();
}

void EarlyDigests::consider(const DesktopFileEntry& entry) {
  std::optional<bool> kept = services_.kept(entry, false);
  if (!kept) {
    undecided_.push_back(entry);
  } else if (!*kept) {
    start(entry);
  }
}

void EarlyDigests::start(const DesktopFileEntry& entry) {
  if (dropped_ || reads_.contains(entry.fileId)) {
    return;
  }
  HashPool& pool = services_.pool();
  // On one thread nothing reads before the check takes a batch: an early read would only
  // read files the check might have told apart by their samples.
  if (pool.threads() < 2) {
    return;
  }
  auto read = std::make_unique<Read>(entry);
  if (!firstRead_) {
    firstRead_ = millisecondsNow();
  }
  Read* reading = read.get();  // lives until its batches are taken (reads_, adopted_)
  HashPool::BeforeBlock beforeBlock = [this, reading](const HashJob& job) {
    if (dropped_) {
      throw channel::ChannelError(channel::contract::code::kCancelled, "Stopped.");
    }
    services_.check();
    if (!reading->begun[job.sample ? 0 : 1].exchange(true)) {
      std::lock_guard<std::mutex> lock(reading->testing);
      if (!reading->tested) {
        reading->tested = true;
        try {
          services_.test(reading->entry);
        } catch (...) {
          reading->testFailed = std::current_exception();
        }
      }
      if (reading->testFailed) {
        std::rethrow_exception(reading->testFailed);
      }
    }
    if (services_.beforeRead) {
      services_.beforeRead(job.path, !job.sample);
    }
  };
  read->sampleBatch = pool.submit({{entry.path, entry.bytes, true}}, beforeBlock);
  read->wholeBatch = pool.submit({{entry.path, entry.bytes, false}}, beforeBlock);
  reads_.emplace(entry.fileId, std::move(read));
}

void EarlyDigests::advance(Read& read, bool wait) {
  HashPool& pool = services_.pool();
  // The whole read is taken only after the sample: until then it can still be handed over.
  for (auto [batch, into] : {std::pair(&read.sampleBatch, &read.sample), std::pair(&read.wholeBatch, &read.whole)}) {
    if (!*batch) {
      continue;
    }
    if (!wait && !pool.ready(**batch)) {
      break;
    }
    *into = std::move(pool.take(*batch).front());
    batch->reset();
    read.failed = read.failed || (*into)->error != nullptr;
  }
  if (read.sample && read.whole && !read.failed && !read.lastTest && !dropped_) {
    try {
      read.lastTest = services_.testLater(read.entry);
    } catch (...) {
      read.failed = true;
    }
  }
}

void EarlyDigests::poll() {
  if (!undecided_.empty()) {
    std::vector<DesktopFileEntry> undecided = std::move(undecided_);
    undecided_.clear();
    for (const DesktopFileEntry& entry : undecided) {
      consider(entry);
    }
  }
  for (auto& [id, read] : reads_) {
    advance(*read, false);
  }
}

std::optional<KnownDigests> EarlyDigests::take(const DesktopFileEntry& entry) {
  auto it = reads_.find(entry.fileId);
  if (it == reads_.end() || it->second->claimed || it->second->entry.stamp != entry.stamp ||
      it->second->entry.bytes != entry.bytes) {
    return std::nullopt;
  }
  Read& read = *it->second;
  // Its whole read is the caller's from here on, whatever this answers (adopt), and nothing is
  // waited for: a sample still queued behind long reads is read by the caller itself.
  read.claimed = true;
  advance(read, false);
  std::optional<Digest> sample = read.failed || !read.sample ? std::nullopt : digestFromHex(read.sample->digest);
  if (!sample || read.wholeBatch) {
    return sample ? std::optional<KnownDigests>(KnownDigests{*sample, std::nullopt}) : std::nullopt;
  }
  std::unique_ptr<Read> done = std::move(it->second);
  reads_.erase(it);
  if (!done->lastTest) {
    return std::nullopt;
  }
  try {
    done->lastTest();
  } catch (...) {
    return std::nullopt;
  }
  std::optional<Digest> whole = digestFromHex(done->whole->digest);
  if (!whole) {
    return std::nullopt;
  }
  return KnownDigests{*sample, whole};
}

std::shared_ptr<HashPool::Batch> EarlyDigests::adopt(const DesktopFileEntry& entry) {
  auto it = reads_.find(entry.fileId);
  if (it == reads_.end() || !it->second->claimed || it->second->failed || !it->second->wholeBatch) {
    return nullptr;
  }
  std::shared_ptr<HashPool::Batch> batch = std::move(it->second->wholeBatch);
  adopted_.push_back(std::move(it->second));
  reads_.erase(it);
  return batch;
}

void EarlyDigests::finish() {
  walkEnded();
  for (auto& [id, read] : reads_) {
    advance(*read, true);
  }
}

void EarlyDigests::drop() {
  dropped_ = true;
  auto takeAll = [this](Read& read) {
    for (std::shared_ptr<HashPool::Batch>* batch : {&read.sampleBatch, &read.wholeBatch}) {
      if (*batch) {
        services_.pool().take(*batch);
        batch->reset();
      }
    }
  };
  for (auto& [id, read] : reads_) {
    takeAll(*read);
  }
  // A read whose whole file the caller adopted may still have its sample in flight: the batch
  // must be taken before the read is gone, or the pool's helper reads through freed memory.
  for (const std::unique_ptr<Read>& read : adopted_) {
    takeAll(*read);
  }
  reads_.clear();
  adopted_.clear();
  sizes_.clear();
  undecided_.clear();
}

}  // namespace ondrel
