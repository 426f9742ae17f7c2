#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "channel/method_channel.h"
#include "channel/value.h"
#include "logic/library/library_scan.h"
#include "logic/wire/host_files.h"

namespace ondrel {

// The host's tests of the files of one duplicate check, asked in rounds (one "inspectMany" each
// where the host has it) and compared with what the walk saw on a thread of their own, so that
// the thread asking the next rounds and taking the answers spends nothing on decoding them. A
// round not yet begun there when its answers are wanted is compared by the thread that wants
// them, so neither waits on the other while there is work. Belongs to one thread (the one that
// asks and takes); the comparing thread is joined before this is gone.
class HostTestRounds {
public:
  // Throws a ChannelError of its own when the host's answer differs from what the walk saw.
  using Check = channel::Value (*)(const DesktopFileEntry& entry, channel::Value info);

  HostTestRounds(HostFiles& native, std::atomic<bool>& noInspectMany, std::span<const DesktopFileEntry* const> entries,
                 Check check);
  ~HostTestRounds();
  HostTestRounds(const HostTestRounds&) = delete;
  HostTestRounds& operator=(const HostTestRounds&) = delete;

  // Asks the host about these files (indexes into entries) now. A file asked again is answered by
  // its newest round. Answers wanted at once (`ahead` false: taken right after asking) are
  // compared by the thread that takes them; handing them over would only add a wake-up.
  void ask(const std::vector<std::size_t>& files, bool ahead);
  // The outcome of the newest question about the file: nothing when the host's answer matched,
  // else the failure of the test. Waits until its round is compared.
  std::exception_ptr take(std::size_t file);
  // Whether take() would find the host's answer about the file in (or nothing to wait for):
  // rounds are answered in any order, and one held up must not hold up the rest.
  bool answered(std::size_t file) const;

private:
  struct Round {
    std::vector<std::size_t> files;
    std::optional<channel::PendingCall> list;  // one question for all, when asked together
    std::vector<channel::PendingCall> singles;
    enum State { asked, comparing, compared };
    std::atomic<State> state{asked};
  };

  void askRound(std::vector<std::size_t> files, bool ahead);
  void compare(Round& round);
  void compareList(Round& round);
  void comparing();

  HostFiles& native_;
  std::atomic<bool>& noInspectMany_;
  std::span<const DesktopFileEntry* const> entries_;
  Check check_;
  std::vector<Round*> roundOf_;               // per file, the round that asked it last
  std::vector<std::exception_ptr> outcomes_;  // per file; written by whichever thread compares
  std::mutex mutex_;                          // guards rounds_, next_, closing_
  std::condition_variable asked_;
  std::condition_variable compared_;
  std::vector<std::unique_ptr<Round>> rounds_;     // those asked ahead, for the comparing thread
  std::vector<std::unique_ptr<Round>> ownRounds_;  // the others, compared by the taking thread
  std::size_t next_ = 0;                           // the first round the comparing thread has not looked at
  bool closing_ = false;
  std::thread thread_;  // started with the first round asked ahead
};

}  // namespace ondrel
