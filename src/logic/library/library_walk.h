#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "channel/value.h"
#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// What one library walk starts from: the refreshed locations and the kept native "paths".
struct LibraryWalkSetup {
  std::vector<DesktopLocation> locations;
  std::vector<std::string> personal;  // the six personal folders; empty texts are skipped
  std::string downloads;              // the user's Downloads folder
  std::size_t entryLimit = kLibraryEntryLimit;
  // Threads that walk folders at once, besides the calling one, which puts their findings
  // together in order; 0 for the usable cores (at most 4), 1 for the walk on the calling thread
  // alone. The result is the same whatever the count.
  std::size_t threads = 0;
};

// The backend's services the walk runs on. emit is called on the calling thread only; with
// inspectLater and more than one thread, check, isProject, inspectLater and inspectManyLater
// are called from several threads at once, and each call that waits for an answer on the thread
// it was given to.
struct LibraryWalkHooks {
  // The native "inspect" answer; throws on refusal.
  std::function<channel::Value(const std::string& path)> inspect;
  // A Flutter, Gradle or Xcode project root (tested in this order); failures answer false.
  std::function<bool(const std::string& folder)> isProject;
  // Throws channel::ChannelError "cancelled" when a stop was asked.
  std::function<void()> check;
  std::function<void(const ScanActivity& activity)> emit;
  // Optional: sends "inspect" now and gives the call that waits for its answer (or throws). The
  // walk then has a folder's children asked about together, so the host answers them back to
  // back, and lists a folder while the host answers about it. Without it every item is
  // inspected alone, in turn.
  std::function<std::function<channel::Value()>(const std::string& path)> inspectLater;
  // Optional, with inspectLater: asks about all paths in one question now and gives, for each
  // path in order, the call that waits for its answer (or throws as inspect would). An empty
  // list when the host cannot answer in one question: the walk then uses inspectLater.
  std::function<std::vector<std::function<channel::Value()>>(const std::vector<std::string>& paths)> inspectManyLater;
  // Optional: told about each entry as it is added to the result, in the result's order, on
  // the calling thread (so that large files can be read while the walk goes on).
  std::function<void(const DesktopFileEntry& entry)> found = {};
};

// Turns every ordinary file under the available "developer", "files" and "downloads" locations
// into an entry. Hidden items, links and failed inspections are counted as skipped; project
// folders, excluded names and dot-names are left out silently. Ends with complete false at the
// entry limit; a stop ends it with the "cancelled" error and no result.
DesktopLibraryScan walkLibrary(const LibraryWalkSetup& setup, const LibraryWalkHooks& hooks, const std::string& label);

// An entry built from the "inspect" answer of a file; throws when a value is missing or of the
// wrong kind. area is "downloads" inside any "downloads" location or the Downloads folder.
DesktopFileEntry libraryEntry(const std::string& root, const std::string& path, const channel::Value& info,
                              const std::vector<DesktopLocation>& locations, const std::string& downloads);

// The key under which the walk remembers a visited folder: the normalised path, case-folded
// where the platform compares paths without regard to case.
std::string visitedKey(const std::string& folder);

}  // namespace ondrel
