#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "logic/library/desktop_library_gateway.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// The candidates of a run in check order: entries of its scan, not copies.
class CandidateList {
public:
  explicit CandidateList(const std::vector<const DesktopFileEntry*>& list) : list_(&list) {}
  std::size_t size() const { return list_->size(); }
  const DesktopFileEntry& operator[](std::size_t index) const { return *(*list_)[index]; }

private:
  const std::vector<const DesktopFileEntry*>* list_;
};

// The files one step of a duplicate check answered: candidates [first, end) of the run.
struct DuplicateCheckStep {
  std::size_t first = 0;
  std::size_t end = 0;
};

// The duplicate check of a scan, shared by the library controller and the command line. A
// blocking step object: each step() hashes the next group of candidates through the gateway
// (every candidate of a size in one group, see hashGroupEnd) and keeps their digests; the
// caller redraws (or prints) between steps. Only requestStop() may be called from another
// thread; every other member belongs to the thread driving the steps, one step at a time.
class DuplicateCheckRun {
public:
  explicit DuplicateCheckRun(DesktopLibraryScan scan, HashGroupLimits limits = {});

  // Every candidate answered, or stopped.
  bool done() const { return stopped() || next_ >= candidates_.size(); }
  CandidateList candidates() const { return CandidateList(candidates_); }
  std::size_t processed() const { return next_; }
  std::size_t total() const { return candidates_.size(); }
  // The candidates' sizes: of the files answered so far, and of all of them.
  std::int64_t bytesDone() const { return bytesDone_; }
  std::int64_t bytesTotal() const { return bytesTotal_; }
  // Files whose hash failed (not counting the ones a stop ended).
  std::int64_t failures() const { return failures_; }

  void requestStop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }

  // Hashes the next group (only while !done()). The first step clears the gateway's stop flag.
  // A failure seen after a stop was asked ends the run instead of counting. The step that ends
  // the run (its last group, or a stop seen during it) saves the gateway's hash cache.
  DuplicateCheckStep step(DesktopLibraryGateway& gateway);

  // The checked scan: the groups of equal size and digest in first-seen order, the failures
  // added to the skipped count. Nothing unless every candidate was answered without a stop.
  std::optional<DesktopLibraryScan> result() const;

private:
  DesktopLibraryScan scan_;
  HashGroupLimits limits_;
  std::vector<const DesktopFileEntry*> candidates_;  // entries of scan_
  std::size_t next_ = 0;
  bool begun_ = false;
  std::int64_t bytesDone_ = 0;
  std::int64_t bytesTotal_ = 0;
  std::int64_t failures_ = 0;
  DigestGroups digests_;
  std::atomic<bool> stop_{false};
};

}  // namespace ondrel
