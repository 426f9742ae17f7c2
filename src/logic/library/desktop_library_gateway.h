#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel/task_runner.h"
#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// What the library gateway's load answers.
struct DesktopLibrarySetup {
  std::optional<DesktopLibraryScan> scan;
  std::vector<DesktopLocation> locations;
};

// The library's way to the platform. Every operation but cancel() and begin() blocks: run it
// on executor() (the UI awaits it there with runOn). cancel() and begin() only flip the shared
// stop flag and may be called from any thread.
class DesktopLibraryGateway {
public:
  virtual ~DesktopLibraryGateway() = default;

  virtual channel::TaskRunner& executor() = 0;
  // Progress of the walks, published from the executor's thread.
  virtual ScanActivityFeed& activities() = 0;

  // Refreshed locations, and the given scan (or the saved one) without the entries that are no
  // longer authorized.
  virtual DesktopLibrarySetup load(std::optional<DesktopLibraryScan> scan) = 0;
  virtual void save(const DesktopLibraryScan& scan) = 0;
  virtual DesktopLibraryScan scan(const std::string& label) = 0;
  // True when a location of the kind was answered.
  virtual bool grant(const std::string& kind, bool additional) = 0;
  virtual void begin() = 0;
  virtual void cancel() = 0;
  virtual std::string hash(const DesktopFileEntry& entry) = 0;
  // Told about each file of a hashGroup as soon as its outcome is final (on the thread that
  // runs the group): its index in the group and the outcome, which is also in the answer.
  using HashAnswered = std::function<void(std::size_t index, const HashOutcome& outcome)>;
  // hash of each file in order, the results together, each file told to `answered` (when given)
  // as it is done. A gateway may gather the questions to the host and read the files in its own
  // order; this one hashes file by file.
  virtual std::vector<HashOutcome> hashGroup(std::span<const DesktopFileEntry* const> entries,
                                             const HashAnswered& answered) {
    std::vector<HashOutcome> outcomes(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      try {
        outcomes[i].digest = hash(*entries[i]);
      } catch (...) {
        outcomes[i].error = std::current_exception();
      }
      if (answered) {
        answered(i, outcomes[i]);
      }
    }
    return outcomes;
  }
  // Keeps what this gateway's hashGroup learned for the next check (the hash cache in the state
  // folder). A failure is the cache's alone: a caller reports nothing and goes on. This one keeps
  // nothing.
  virtual void saveHashCache() {}
  virtual void trash(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) = 0;
  virtual void deletePermanently(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) = 0;
  virtual bool reveal(const DesktopFileEntry& entry) = 0;
};

}  // namespace ondrel
