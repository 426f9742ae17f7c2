#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "logic/library/desktop_library_gateway.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// The most files one removal run takes: a person reviews what is removed, and a larger
// selection is refused by the pages and split into several runs by the command line.
inline constexpr std::size_t kItemsPerCleanup = 1000;

// One file's outcome in a removal run.
struct FileRemovalStep {
  std::string path;
  std::int64_t bytes = 0;
  bool removed = false;
  std::optional<std::string> failure;  // the text shown under the file; none when stopped
};

// The removal of chosen library files, shared by the library controller and the command line.
// A blocking step object: each step() removes one file through the gateway and must run on the
// gateway's executor; the caller redraws (or prints) between steps. Only requestStop() may be
// called from another thread; every other member belongs to the thread driving the steps.
class FileRemovalRun {
public:
  // What start() answers: the run, or nothing with the message that refuses the request (no
  // message when there is nothing to do or a path is not removable).
  struct Start {
    std::unique_ptr<FileRemovalRun> run;
    std::optional<std::string> refusal;
  };

  static constexpr const char* kTooMany = "Select up to 1,000 items per cleanup.";

  // Checks the request against the scan: repeated paths count once, at most kItemsPerCleanup,
  // every path a complete entry that may be removed, and, for duplicates, a copy kept in
  // every group.
  static Start start(const DesktopLibraryScan& scan, std::vector<std::string> paths, bool duplicates, bool permanent);

  // "Moving selections to Trash" or "Deleting selections permanently".
  std::string stage() const;
  bool done() const { return stopped() || index_ >= paths_.size(); }
  std::size_t processed() const { return index_; }
  std::size_t total() const { return paths_.size(); }
  // The path the next step removes (only while !done()).
  const std::string& nextPath() const { return paths_[index_]; }

  void requestStop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }

  // Removes the next file. A failure is kept with its text unless a stop was asked meanwhile.
  FileRemovalStep step(DesktopLibraryGateway& gateway);

  const std::unordered_set<std::string>& removed() const { return removed_; }
  std::int64_t removedBytes() const { return removedBytes_; }
  const std::map<std::string, std::string>& failures() const { return failures_; }
  bool permanent() const { return permanent_; }
  // The scan without the removed files: what the caller saves.
  DesktopLibraryScan remaining() const { return scan_.without(removed_); }
  // "3 moved to Trash." with its tails.
  std::string summary(bool saveFailed) const;

  // The text under a file that was not removed.
  static std::string failureText(const std::exception& error);

private:
  FileRemovalRun(DesktopLibraryScan scan, std::vector<std::string> paths,
                 std::map<std::string, DesktopFileEntry> keepers, bool permanent);

  DesktopLibraryScan scan_;
  std::vector<std::string> paths_;
  std::map<std::string, DesktopFileEntry> keepers_;
  bool permanent_;
  std::size_t index_ = 0;
  bool begun_ = false;
  std::atomic<bool> stop_{false};
  std::unordered_set<std::string> removed_;
  std::int64_t removedBytes_ = 0;
  std::map<std::string, std::string> failures_;
};

}  // namespace ondrel
