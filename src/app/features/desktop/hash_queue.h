#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "features/desktop/desktop_library_gateway.h"
#include "features/desktop/desktop_library_scan.h"

namespace ondrel {

// How many hashes wait on the gateway's executor ahead of the one being answered: the executor
// goes straight from one file to the next instead of waiting for its caller in between, and a
// stop still ends the check after at most this many quick refusals.
inline constexpr std::size_t kHashesQueuedAhead = 16;

// The candidates' digests, hashed one after the other on the gateway's executor and answered
// in order to a caller that blocks (the command line, the benchmark). The UI awaits the same
// queue of tasks with its own coroutine.
class HashQueue {
public:
  // candidates must outlive the queue.
  HashQueue(DesktopLibraryGateway& gateway, const std::vector<DesktopFileEntry>& candidates,
            std::size_t ahead = kHashesQueuedAhead);
  // Waits for the hashes still queued: they use the gateway. After a stop they end at once.
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  // True while a candidate is left to answer.
  bool more() const { return taken_ < candidates_.size(); }
  // The next candidate's digest, or the exception its hash threw.
  std::string next();

private:
  void fill();

  DesktopLibraryGateway& gateway_;
  const std::vector<DesktopFileEntry>& candidates_;
  std::size_t ahead_;
  std::size_t sent_ = 0;
  std::size_t taken_ = 0;
  std::deque<std::future<std::string>> queued_;
};

}  // namespace ondrel
