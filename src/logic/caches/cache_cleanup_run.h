#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "logic/caches/desktop_gateway.h"
#include "logic/caches/generated_folder.h"

namespace ondrel {

// One folder's outcome in a build-cache cleanup.
struct FolderCleanupStep {
  enum class Result { removed, gone, kept };
  std::string path;
  std::int64_t bytes = 0;
  Result result = Result::kept;
  std::string text;  // why it was not removed; empty when removed
  // Kept: the fresh measurement that now stands for the folder, or none when it could not be
  // measured again; stale says it may not be chosen again before the next scan.
  std::optional<GeneratedFolder> fresh;
  bool stale = false;
};

// The removal of chosen build caches, shared by the Build caches page and the command line.
// A blocking step object: each step() removes one folder through the gateway and must run on
// the backend's executor; the caller redraws (or prints) between steps. A stop takes effect
// between folders: the one being removed is always finished. Only requestStop() may be called
// from another thread.
class CacheCleanupRun {
public:
  static constexpr const char* kIncomplete = "Incomplete scan. Scan this location again.";

  // shown: the list the person sees; selected: the folders chosen from it. Only completely
  // measured folders are removed; the others are kept with kIncomplete.
  CacheCleanupRun(std::vector<GeneratedFolder> shown, const std::vector<GeneratedFolder>& selected, bool permanent);

  const std::vector<GeneratedFolder>& targets() const { return targets_; }
  const std::vector<GeneratedFolder>& incomplete() const { return incomplete_; }
  std::int64_t targetBytes() const;
  bool permanent() const { return permanent_; }

  // "Moving folders to Trash" or "Deleting folders permanently".
  std::string stage() const;
  bool done() const { return stopped() || index_ >= targets_.size(); }
  std::size_t processed() const { return index_; }
  // The folder the next step removes (only while !done()).
  const GeneratedFolder& next() const { return targets_[index_]; }

  void requestStop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }

  FolderCleanupStep step(DesktopGateway& gateway);

  std::int64_t removed() const { return removed_; }
  // Bytes given back, including what deletions that stopped partway removed.
  std::int64_t removedBytes() const { return removedBytes_; }
  // The items to count in the cleanup totals: removed folders, and each folder a deletion
  // stopped partway in.
  std::int64_t recordedItems() const { return removed_ + partlyRemoved_; }
  std::int64_t failed() const { return failed_; }
  std::int64_t gone() const { return gone_; }
  // Folders that were not removed for a reason other than being gone.
  bool partial() const { return failed_ > gone_; }
  // Kept and gone folders in run order.
  const std::vector<FolderCleanupStep>& notRemoved() const { return notRemoved_; }
  // The list to show and save afterwards: removed and gone folders dropped, re-measured ones
  // replaced, largest first.
  std::vector<GeneratedFolder> remaining() const;
  // "2 folders moved to Trash. 1 no longer available; removed from the list."
  std::string summary() const;

  // The text under a folder that was not removed.
  static std::string failureText(const std::exception& error);
  static std::string summaryText(std::int64_t removed, bool permanent, bool stopped, std::int64_t gone,
                                 std::int64_t failed);

private:
  void dropShown(const std::string& path);

  std::vector<GeneratedFolder> shown_;
  std::vector<GeneratedFolder> targets_;
  std::vector<GeneratedFolder> incomplete_;
  bool permanent_;
  std::size_t index_ = 0;
  std::atomic<bool> stop_{false};
  std::int64_t removed_ = 0;
  std::int64_t removedBytes_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t gone_ = 0;
  std::int64_t partlyRemoved_ = 0;
  std::vector<FolderCleanupStep> notRemoved_;
};

}  // namespace ondrel
