#include "logic/library/duplicate_check_run.h"

#include "logic/library/fresh_pages.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace ondrel {

DuplicateCheckRun::DuplicateCheckRun(DesktopLibraryScan scan)
    : scan_(std::move(scan)), candidates_(duplicateCandidateList(scan_)) {
  for (const DesktopFileEntry* candidate : candidates_) {
    bytesTotal_ += candidate->bytes;
  }
}

std::optional<std::size_t> DuplicateCheckRun::latest() const {
  std::size_t index = latest_.load();
  if (index == kNone) {
    return std::nullopt;
  }
  return index;
}

DuplicateCheckStep DuplicateCheckRun::step(DesktopLibraryGateway& gateway, const Progress& progress) {
  if (done()) {
    throw std::logic_error("the duplicate check has ended");
  }
  if (!begun_) {
    // A stop asked before this point is this run's own flag, which begin() leaves alone.
    gateway.begin();
    begun_ = true;
  }
  DuplicateCheckStep step{next_, candidates_.size()};
  // A file is grouped as soon as it is told final, while the gateway still waits on the host for
  // others, and the text of its path is made there too: after the last answer only the files
  // never told are left. Should the whole pass fail, what it told is taken back.
  const DigestGroups before = digests_;
  std::vector<bool> grouped(step.end - step.first);
  auto group = [&](std::size_t candidate, const HashOutcome& outcome) {
    if (texts_.size() < candidates_.size()) {
      reserveFresh(texts_, candidates_.size());
      texts_.resize(candidates_.size());
    }
    digests_.addItem(candidates_[candidate]->bytes, outcome.digest, candidate);
    texts_[candidate] = candidates_[candidate]->path;
  };
  auto answered = [&](std::size_t index, const HashOutcome& outcome) {
    if (outcome.error && stopped()) {
      return;
    }
    const std::size_t candidate = step.first + index;
    if (!outcome.error && !outcome.unique && isSha256Hex(outcome.digest) && !grouped[index]) {
      group(candidate, outcome);
      grouped[index] = true;
    }
    bytesDone_ += candidates_[candidate]->bytes;
    latest_ = candidate;
    ++processed_;
    if (progress) {
      progress();
    }
  };
  std::vector<HashOutcome> outcomes;
  try {
    outcomes = gateway.hashGroup(
        std::span<const DesktopFileEntry* const>(candidates_).subspan(step.first, step.end - step.first), answered);
  } catch (...) {
    // The whole pass failed: each of its files fails with it.
    outcomes.assign(step.end - step.first, HashOutcome{{}, std::current_exception()});
    digests_ = before;
    grouped.assign(grouped.size(), false);
  }
  for (std::size_t i = step.first; i < step.end; ++i) {
    HashOutcome& outcome = outcomes[i - step.first];
    if (outcome.error && stopped()) {
      break;
    }
    if (outcome.unique || grouped[i - step.first]) {
      // No other candidate holds its contents, or it is grouped already.
    } else if (!outcome.error && isSha256Hex(outcome.digest)) {
      group(i, outcome);
    } else {
      ++failures_;
    }
    ++next_;
  }
  step.end = next_;
  if (next_ == candidates_.size()) {
    // Every file is answered, also those a gateway left untold.
    processed_ = candidates_.size();
    bytesDone_ = bytesTotal_;
  }
  if (done()) {
    // What this check read serves the next one, even when it was stopped; a cache that cannot
    // be saved costs the next check some reading and this one nothing.
    try {
      gateway.saveHashCache();
    } catch (const std::exception&) {
    }
  }
  return step;
}

std::optional<DesktopLibraryScan> DuplicateCheckRun::result() const {
  if (stopped() || next_ < candidates_.size()) {
    return std::nullopt;
  }
  if (!result_) {
    // The texts made while the check ran are handed over, once.
    std::vector<DesktopLibraryScan::Group> groups;
    for (const std::vector<std::size_t>& items : digests_.itemGroups()) {
      DesktopLibraryScan::Group& group = groups.emplace_back();
      group.reserve(items.size());
      for (std::size_t item : items) {
        group.push_back(std::move(texts_[item]));
      }
    }
    texts_.clear();
    result_ =
        scan_.copy({.groups = std::move(groups), .duplicatesChecked = true, .skipped = scan_.skipped() + failures_});
  }
  return result_;
}

}  // namespace ondrel
