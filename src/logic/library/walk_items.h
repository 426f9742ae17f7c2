#pragma once

// What the one-thread and the parallel library walk share: which children are asked about,
// how an answer becomes an entry, and the tally of entries, skipped items and progress.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "channel/channel_error.h"
#include "channel/value.h"
#include "logic/common/posix_fs.h"
#include "logic/library/library_walk.h"

namespace ondrel::walk_items {

// Children asked about together: enough to keep the host busy, few enough that a stop is
// heard soon and the answers waiting in memory stay small.
inline constexpr std::size_t kInspectTogether = 128;

std::string lowerAscii(std::string_view text);

// Dot-names, the folders of tools and systems, and the build caches inside projects.
bool leftOut(const std::string& name);

// Whether the listing holds a name that makes a Flutter, Gradle or Xcode project root: without
// one, every project test answers false.
bool mayBeProject(const std::vector<posix_fs::Child>& children);

// Children that are neither left out nor links get an "inspect"; a name that is not UTF-8
// is not asked about (the host refuses it, and no entry could hold it).
bool inspected(const posix_fs::Child& child);

bool isCancelled(const channel::ChannelError& error);

// One answer of several inspections asked together: the description, or what inspect threw.
struct InspectAnswer {
  channel::Value info;
  std::exception_ptr error;
};

// The values of an "inspect" answer the walk reads, found in one pass over the map (the first
// of a repeated key, as Value::find gives); nullptr where absent or when the answer is no map.
struct InspectFields {
  const channel::Value* bytes = nullptr;
  channel::Value* fileId = nullptr;
  channel::Value* stamp = nullptr;
  const channel::Value* created = nullptr;
  const channel::Value* modified = nullptr;
  const channel::Value* folder = nullptr;
  const channel::Value* hidden = nullptr;

  InspectFields() = default;
  explicit InspectFields(channel::Value& info);

  static bool isTrue(const channel::Value* value) { return value != nullptr && value->isBool() && value->asBool(); }
};

// An entry from the fields of a file's answer; throws when a value is missing or of the wrong
// kind. Its texts are moved out of the answer, and path and name are taken only once nothing
// can throw any more.
DesktopFileEntry buildEntry(const std::string& root, std::string&& path, std::string&& name, InspectFields& fields,
                            const std::vector<DesktopLocation>& locations, const std::string& downloads);

// The questions sent now, in one list where the host has it, else one by one.
std::vector<std::function<channel::Value()>> sendQuestions(const LibraryWalkHooks& hooks,
                                                           const std::vector<std::string>& asked);

// Adds the paths of the inspected children [first, end) of folder to asked.
void appendAsked(const std::string& folder, const std::vector<posix_fs::Child>& children, std::size_t first,
                 std::size_t end, std::vector<std::string>& asked);

// Questions about the inspected children [first, end) of folder, sent now and answered later.
std::vector<std::function<channel::Value()>> sendChildren(const LibraryWalkHooks& hooks, const std::string& folder,
                                                          const std::vector<posix_fs::Child>& children,
                                                          std::size_t first, std::size_t end);
// The same, leaving in asked the paths asked about, one for each question in order.
std::vector<std::function<channel::Value()>> sendChildren(const LibraryWalkHooks& hooks, const std::string& folder,
                                                          const std::vector<posix_fs::Child>& children,
                                                          std::size_t first, std::size_t end,
                                                          std::vector<std::string>& asked);

// Waits for every answer in turn, keeping each failure with its question.
std::vector<InspectAnswer> collectAnswers(std::vector<std::function<channel::Value()>>& waiting);

// What a walk has found so far. Used by one thread only: the one that called walkLibrary.
struct WalkTally {
  using Clock = std::chrono::steady_clock;

  WalkTally(const LibraryWalkSetup& walkSetup, const LibraryWalkHooks& walkHooks, const std::string& label);

  const LibraryWalkSetup& setup;
  const LibraryWalkHooks& hooks;
  std::vector<DesktopFileEntry> entries;
  std::unordered_set<std::string> visited;
  std::int64_t skipped = 0;
  ScanActivity progress;
  std::int64_t visits = 0;
  Clock::time_point lastPublished = Clock::now();

  // Records the child on the progress value and publishes it now and then.
  void visit(const std::string& path);
  bool full() const { return entries.size() >= setup.entryLimit; }
  DesktopLibraryScan result(bool complete);
};

}  // namespace ondrel::walk_items
