/*
 * Sends the questions of a duplicate check to the host in rounds and turns each answer into one
 * outcome per file. ask() splits and sends the questions; rounds asked ahead are queued for a
 * comparing thread, the others wait until take() wants them. Either thread may compare a queued
 * round, and the round's atomic state decides which one does. Outcomes are written before the
 * state becomes compared and read only after that, which is what lets outcomes_ go without a lock
 * of its own.
 */
#include "logic/backend/host_test_rounds.h"

#include <algorithm>
#include <utility>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/library/fresh_pages.h"

namespace ondrel {

namespace wire = channel::contract;
using channel::ChannelError;
using channel::Value;

// Only a view of the entries and a reference to the flag are kept, so both must outlive this
// object. Indexes given to ask(), take() and answered() are positions in that view.
HostTestRounds::HostTestRounds(HostFiles& native, std::atomic<bool>& noInspectMany,
                               std::span<const DesktopFileEntry* const> entries, Check check)
    : native_(native),
      noInspectMany_(noInspectMany),
      entries_(entries),
      check_(check),
      roundOf_(freshVector<Round*>(entries.size())),
      outcomes_(freshVector<std::exception_ptr>(entries.size())) {}

HostTestRounds::~HostTestRounds() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the comparing thread cannot test its wait condition, miss the
    // change and then sleep through the notification.
    closing_ = true;
  }
  asked_.notify_one();
  if (thread_.joinable()) {
    // A round being compared waits for its answer, which the host always gives.
    thread_.join();
  }
}

void HostTestRounds::ask(const std::vector<std::size_t>& files, bool ahead) {
  // The host answers lists up to its limit; a longer one goes in several.
  for (std::size_t first = 0; first < files.size(); first += wire::kInspectManyLimit) {
    // Half-open ranges: were the limit 100, 250 files would go as 0 to 100, 100 to 200 and 200 to
    // 250. An empty list asks nothing.
    const std::size_t end = std::min(files.size(), first + wire::kInspectManyLimit);
    askRound({files.begin() + static_cast<std::ptrdiff_t>(first), files.begin() + static_cast<std::ptrdiff_t>(end)},
             ahead);
  }
}

void HostTestRounds::askRound(std::vector<std::size_t> files, bool ahead) {
  auto round = std::make_unique<Round>();
  if (files.size() > 1 && !noInspectMany_) {
    // The walk's texts, not copies of them: a round holds hundreds.
    std::vector<const std::string*> paths;
    paths.reserve(files.size());
    for (std::size_t i : files) {
      paths.push_back(&entries_[i]->path);
    }
    round->list.emplace(native_.startInspectMany(std::span<const std::string* const>(paths)));
  } else {
    round->singles.reserve(files.size());
    for (std::size_t i : files) {
      round->singles.push_back(native_.startInspect(entries_[i]->path));
    }
  }
  for (std::size_t i : files) {
    // The Round lives on the heap, so this pointer stays valid when the unique_ptr is moved and
    // when the vectors holding it grow. A file asked again simply points to the later round, while
    // the earlier one stays owned.
    roundOf_[i] = round.get();
  }
  round->files = std::move(files);
  // Single questions are rare (one file, or a host without lists): they are compared here too.
  if (!ahead || !round->list) {
    ownRounds_.push_back(std::move(round));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The round must be completely filled before it is pushed: from here on the comparing thread
    // may pick it up.
    rounds_.push_back(std::move(round));
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { comparing(); });
  }
  asked_.notify_one();
}

// The file must have been asked before, since its round is used without a null check. If no thread
// has begun the round, the caller claims it and compares it here, which may block on the host.
std::exception_ptr HostTestRounds::take(std::size_t file) {
  Round& round = *roundOf_[file];
  // The acquire load pairs with the release store in compare(), so a round seen as compared has
  // its outcomes visible too.
  if (round.state.load(std::memory_order_acquire) != Round::compared) {
    Round::State expected = Round::asked;
    // Moving the state from asked to comparing succeeds for one thread only, so a round's answers
    // are never consumed twice.
    if (round.state.compare_exchange_strong(expected, Round::comparing, std::memory_order_acquire)) {
      compare(round);
    } else {
      std::unique_lock lock(mutex_);
      // The other thread won the round. It may already have finished, which the condition checks
      // before sleeping.
      compared_.wait(lock, [&] { return round.state.load(std::memory_order_acquire) == Round::compared; });
    }
  }
  return outcomes_[file];
}

bool HostTestRounds::answered(std::size_t file) const {
  const Round* round = roundOf_[file];
  if (round == nullptr || round->state.load(std::memory_order_acquire) == Round::compared) {
    return true;
  }
  // A list's answer may be taken by the comparing thread meanwhile, which leaves ready() true; its
  // single questions, should the host have no lists, are only asked there: they are waited for.
  if (round->list) {
    return round->list->ready();
  }
  return std::all_of(round->singles.begin(), round->singles.end(),
                     [](const channel::PendingCall& call) { return call.ready(); });
}

void HostTestRounds::comparing() {
  while (true) {
    Round* round = nullptr;
    {
      std::unique_lock lock(mutex_);
      // Closing is tested first after the wait, so rounds still queued at destruction are left
      // uncompared.
      asked_.wait(lock, [&] { return closing_ || next_ < rounds_.size(); });
      if (closing_) {
        return;
      }
      // The pointer is read under the lock because a push by the asking thread may reallocate the
      // vector; the Round itself does not move. The position advances even if take() has already
      // claimed this round, in which case the exchange below fails and the loop goes on.
      round = rounds_[next_++].get();
    }
    Round::State expected = Round::asked;
    if (round->state.compare_exchange_strong(expected, Round::comparing, std::memory_order_acquire)) {
      compare(*round);
    }
  }
}

// Ends with the state at compared whether or not compareList() throws, since a take() waiting on
// the round would otherwise never wake. A failure of the round as a whole becomes the outcome of
// each of its files.
void HostTestRounds::compare(Round& round) {
  try {
    compareList(round);
  } catch (...) {
    for (std::size_t i : round.files) {
      outcomes_[i] = std::current_exception();
    }
  }
  {
    // The store happens under the mutex so that it cannot fall between a waiter's check of the
    // state and its going to sleep.
    std::lock_guard lock(mutex_);
    round.state.store(Round::compared, std::memory_order_release);
  }
  compared_.notify_all();
}

// Waits for the list answer if there is one and falls back to single questions when the host does
// not implement lists. Other failures of the list call leave through the exception and are handled
// in compare().
void HostTestRounds::compareList(Round& round) {
  const std::size_t count = round.files.size();
  if (round.list) {
    Value answer;
    try {
      answer = round.list->wait();
    } catch (const channel::NotImplementedError&) {
      // A host without lists gets the same questions one by one, and no list again.
      noInspectMany_ = true;
      for (std::size_t i : round.files) {
        round.singles.push_back(native_.startInspect(entries_[i]->path));
      }
    }
    // No single questions means that the list was answered. After the fallback there are some,
    // because a list is only sent for more than one file.
    if (round.singles.empty()) {
      // Items are matched to files by position alone, so an answer of another length cannot be
      // assigned and fails the whole round.
      if (!answer.isList() || answer.asList().size() != count) {
        throw ChannelError(wire::code::kAccess, wire::message::kAccess);
      }
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = round.files[k];
        Value& item = answer.asList()[k];
        // Caught per item: if the second of three files fails its check, the first and third still
        // get their own outcomes.
        try {
          if (const Value* error = item.find(wire::key::kError)) {
            throw ChannelError(error->stringAt(wire::key::kCode), error->stringAt(wire::key::kMessage));
          }
          check_(*entries_[i], std::move(item));
          // Cleared explicitly, because a file asked again may still hold the failure of an
          // earlier round.
          outcomes_[i] = nullptr;
        } catch (...) {
          outcomes_[i] = std::current_exception();
        }
      }
      return;
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = round.files[k];
    try {
      // singles[k] belongs to files[k]: both asking loops add the questions in the order of the
      // files.
      check_(*entries_[i], round.singles[k].wait());
      outcomes_[i] = nullptr;
    } catch (...) {
      outcomes_[i] = std::current_exception();
    }
  }
}

}  // namespace ondrel
