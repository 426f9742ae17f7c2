#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "logic/library/hash_cache.h"
#include "logic/library/hash_pool.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// Reads large files of a shared size whole while a walk still runs, for the duplicate check
// that follows it: on a library of mostly small files the check would otherwise end with a few
// long reads on one core each while every other file is long done.
//
// A file is read once a second file of another identity turns up with the same size, from
// `from` bytes on; later files of that size are read too. Each is read on the check's pool as
// the check would read it (its sample and all of it, so the same bytes give the same digests),
// tested with the host before its first read and after its last, with the stop flag heard
// before every block. What is found stays in memory, under the identity, stamp and size the
// walk saw, until the owner drops it; a read that failed leaves nothing. Used by one thread, the
// walk's calling thread that also runs the check (the backend's executor).
class EarlyDigests {
public:
  struct Services {
    // The pool the files are read on; the owner's thread only.
    std::function<HashPool&()> pool;
    // Whether a file may be read at all (the local tests of the check's first test).
    std::function<bool(const DesktopFileEntry& entry)> readable;
    // The services below are given only the path, identity, stamp and size of an entry.
    // Whether the digests of the file are kept already, so that reading it early would be
    // wasted; nothing while that cannot be told without waiting (and mayWait is false).
    std::function<std::optional<bool>(const DesktopFileEntry& entry, bool mayWait)> kept;
    // Throws unless the host still sees the file with the identity, stamp and size of the
    // entry; called on reading threads, before a file's first read.
    std::function<void(const DesktopFileEntry& entry)> test;
    // Asks the same now and gives the call that waits for the answer and throws as test would.
    std::function<std::function<void()>(const DesktopFileEntry& entry)> testLater;
    // Throws once a stop was asked; any thread.
    std::function<void()> check;
    // Optional: runs before every block as the check's own reads call it (whole: false for
    // the sample); any thread.
    std::function<void(const std::string& path, bool whole)> beforeRead;
  };

  EarlyDigests(std::int64_t from, Services services);
  // drop()
  ~EarlyDigests();
  EarlyDigests(const EarlyDigests&) = delete;
  EarlyDigests& operator=(const EarlyDigests&) = delete;

  // Each entry the walk adds, in its order.
  void found(const DesktopFileEntry& entry);
  // The walk is over: files that waited for the kept digests to be known are read now or not.
  void walkEnded();
  // What was read early of this file under exactly this identity, stamp and size: both digests
  // once its reading ended and the test after it held; only the sample's while the file is
  // still read whole; nothing when the file was not read early, a read or a test failed, or its
  // sample is not in yet (nothing is waited for). Answers once; a whole read still running is
  // then the caller's to adopt(), so that the file is not read again.
  std::optional<KnownDigests> take(const DesktopFileEntry& entry);
  // The whole read of a file take() was asked about and did not answer whole, for the caller
  // to take as its own read of the file (one outcome, the whole file's digest); nothing when
  // there is none or a read of it failed. The caller takes the batch before it drops this
  // object.
  std::shared_ptr<HashPool::Batch> adopt(const DesktopFileEntry& entry);
  // When the first read began (milliseconds since 1970, UTC); none without reads.
  std::optional<std::int64_t> firstRead() const { return firstRead_; }
  // Waits until every read ended and its last test was asked, keeping what they found.
  void finish();
  // Stops what is still read and takes every batch from the pool; nothing is kept. Needed
  // before the pool goes away: a queued job refers to this object.
  void drop();

private:
  struct Read;
  struct SizeSeen {
    std::vector<DesktopFileEntry> waiting;  // seen, not read yet
    std::string firstId;                    // the identity seen first
    bool seen = false;
    bool shared = false;  // another identity has this size
  };

  void consider(const DesktopFileEntry& entry);
  void start(const DesktopFileEntry& entry);
  // Takes the read's batches that are complete (with wait, once they are), the sample's
  // first, and asks its last test once both are.
  void advance(Read& read, bool wait);
  void poll();

  const std::int64_t from_;
  Services services_;
  std::unordered_map<std::int64_t, SizeSeen> sizes_;
  std::vector<DesktopFileEntry> undecided_;                       // kept digests not known yet
  std::unordered_map<std::string, std::unique_ptr<Read>> reads_;  // by identity
  // Reads whose whole batch was handed over: kept until dropped, their jobs refer to them.
  std::vector<std::unique_ptr<Read>> adopted_;
  std::optional<std::int64_t> firstRead_;
  std::size_t sincePoll_ = 0;
  std::atomic<bool> dropped_{false};
};

}  // namespace ondrel
