#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "logic/library/desktop_library_gateway.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_scan.h"

namespace ondrel {

// Groups of hashes waiting on the gateway's executor beyond the one being answered: the executor
// goes straight from one group to the next instead of waiting for its caller in between, and a
// stop still ends the check after these few groups have failed at their next test.
inline constexpr std::size_t kHashGroupsQueuedAhead = 2;

// The work of hashing candidates [first, end) as one group on the gateway's executor.
std::function<std::vector<HashOutcome>()> hashGroupTask(DesktopLibraryGateway& gateway,
                                                        const std::vector<DesktopFileEntry>& candidates,
                                                        std::size_t first, std::size_t end);

// The candidates' digests, hashed one after the other in groups on the gateway's executor and
// answered in order to a caller that blocks (the command line, the benchmark). The UI awaits
// the same groups with its own coroutine.
class HashQueue {
public:
  // candidates must outlive the queue.
  HashQueue(DesktopLibraryGateway& gateway, const std::vector<DesktopFileEntry>& candidates);
  // Waits for the groups still queued: they use the gateway. After a stop they end at once.
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  // The next candidate's digest; nothing when it is unique (no other candidate can hold the
  // same contents); or the exception its hash threw.
  std::optional<std::string> next();

private:
  void fill();

  DesktopLibraryGateway& gateway_;
  const std::vector<DesktopFileEntry>& candidates_;
  std::size_t sent_ = 0;
  std::deque<std::future<std::vector<HashOutcome>>> queued_;
  std::vector<HashOutcome> current_;
  std::size_t taken_ = 0;     // of current_
  std::size_t answered_ = 0;  // of all candidates
};

}  // namespace ondrel
