#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "logic/library/library_scan.h"

namespace ondrel::cli {

// The entries' part of a record's JSON, made on a thread of its own while the duplicate check
// runs: the check keeps the walk's entries as they are, so their text can be ready before the
// groups are known. The thread is stopped and joined when the object goes, on every path.
class JsonAhead {
public:
  // Held back to this much text: the rest is made when it is written, as without a head, so a
  // library of 100,000 entries (some 40 MB of JSON) does not hold a second copy of most of its
  // record in memory while the check runs. 16 MiB takes in some 40,000 entries.
  static constexpr std::size_t kLimit = 16 * 1024 * 1024;

  // Below this many usable cores the check keeps every core busy: nothing to gain.
  static constexpr std::size_t kFewestCores = 4;

  explicit JsonAhead(DesktopLibraryScan scan, std::size_t limit = kLimit);
  ~JsonAhead();
  JsonAhead(const JsonAhead&) = delete;
  JsonAhead& operator=(const JsonAhead&) = delete;

  // Waits for the text and hands it over; an empty head (which writeJson does not use) when the
  // thread could not be started.
  DesktopLibraryScan::JsonHead take();

private:
  DesktopLibraryScan scan_;
  std::atomic<bool> cancel_{false};
  DesktopLibraryScan::JsonHead head_;
  std::thread thread_;
};

}  // namespace ondrel::cli
