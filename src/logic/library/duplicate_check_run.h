#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The candidates one step of a duplicate check went through: [first, end) of the run. Within
// it the files are answered in the order the check reads them, not in this order.
struct DuplicateCheckStep {
  std::size_t first = 0;
  std::size_t end = 0;
};

// The duplicate check of a scan, shared by the library controller and the command line. A
// blocking step object: step() hashes every candidate through the gateway in one pass, so that
// the largest files are read first and the smaller ones fill the other threads until they end,
// and reports each answered file as it comes. The counters and requestStop() may be used from
// any thread while a step runs; every other member belongs to the thread driving the step.
class DuplicateCheckRun {
public:
  explicit DuplicateCheckRun(DesktopLibraryScan scan);

  // Every candidate answered, or stopped.
  bool done() const { return stopped() || next_ >= candidates_.size(); }
  CandidateList candidates() const { return CandidateList(candidates_); }
  std::size_t total() const { return candidates_.size(); }
  // The files answered so far and their sizes (a file a stop ended is not answered), and the
  // sizes of all candidates.
  std::size_t processed() const { return processed_.load(); }
  std::int64_t bytesDone() const { return bytesDone_.load(); }
  std::int64_t bytesTotal() const { return bytesTotal_; }
  // The candidate answered last, if any.
  std::optional<std::size_t> latest() const;
  // Files whose hash failed (not counting the ones a stop ended); final once done().
  std::int64_t failures() const { return failures_; }

  void requestStop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }

  // Hashes every candidate not answered yet (only while !done()), calling `progress` (when
  // given) on the answering thread after each answered file; the counters already hold it. The
  // first step clears the gateway's stop flag. A failure seen after a stop was asked ends the
  // run instead of counting. The step that ends the run saves the gateway's hash cache.
  using Progress = std::function<void()>;
  DuplicateCheckStep step(DesktopLibraryGateway& gateway, const Progress& progress = {});

  // The checked scan: the groups of equal size and digest in first-seen order, the failures
  // added to the skipped count. Nothing unless every candidate was answered without a stop.
  std::optional<DesktopLibraryScan> result() const;

private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  DesktopLibraryScan scan_;
  std::vector<const DesktopFileEntry*> candidates_;  // entries of scan_
  std::size_t next_ = 0;                             // candidates before it went through a step
  bool begun_ = false;
  std::atomic<std::size_t> processed_{0};
  std::atomic<std::int64_t> bytesDone_{0};
  std::atomic<std::size_t> latest_{kNone};
  std::int64_t bytesTotal_ = 0;
  std::int64_t failures_ = 0;
  DigestGroups digests_;  // items: positions in candidates_
  // The paths of grouped candidates, by position, until result() takes them.
  mutable std::vector<std::string> texts_;
  mutable std::optional<DesktopLibraryScan> result_;
  std::atomic<bool> stop_{false};
};

}  // namespace ondrel
