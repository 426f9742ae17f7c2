/*
 * Feeds hash results to a blocking caller while later groups are already at work. The constructor
 * and next() call fill(), which cuts the candidates into groups, posts each to the gateway's
 * executor and keeps its future in queued_. next() hands out current_ one outcome at a time and
 * takes the oldest future when that runs out, which keeps the candidates' order.
 */
#include "logic/library/hash_queue.h"

#include <memory>
#include <stdexcept>

namespace ondrel {

std::function<std::vector<HashOutcome>()> hashGroupTask(DesktopLibraryGateway& gateway,
                                                        const std::vector<DesktopFileEntry>& candidates,
                                                        std::size_t first, std::size_t end) {
  std::vector<DesktopFileEntry> group(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                      candidates.begin() + static_cast<std::ptrdiff_t>(end));
  return [gateway = &gateway, group = std::move(group)] { return gateway->hashGroup(group); };
}

HashQueue::HashQueue(DesktopLibraryGateway& gateway, const std::vector<DesktopFileEntry>& candidates)
    : gateway_(gateway), candidates_(candidates) {
  fill();
}

HashQueue::~HashQueue() {
  // Destroying a packaged_task's future does not wait for its task, so the wait is explicit.
  for (std::future<std::vector<HashOutcome>>& group : queued_) {
    group.wait();
  }
}

std::optional<std::string> HashQueue::next() {
  if (taken_ == current_.size()) {
    if (queued_.empty()) {
      throw std::logic_error("no candidate left to hash");
    }
    std::future<std::vector<HashOutcome>> group = std::move(queued_.front());
    queued_.pop_front();
    fill();
    try {
      // answered_ stands at this group's first candidate here, so on failure hashGroupEnd finds
      // the same end that fill() used.
      current_ = group.get();
    } catch (...) {
      // The whole group failed; each of its files answers with that failure.
      current_.assign(hashGroupEnd(candidates_, answered_) - answered_, HashOutcome{{}, std::current_exception()});
    }
    taken_ = 0;
  }
  // Counted before a possible throw: the next call goes on to the following candidate.
  ++answered_;
  HashOutcome& outcome = current_[taken_++];
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  if (outcome.unique) {
    return std::nullopt;
  }
  return std::move(outcome.digest);
}

void HashQueue::fill() {
  while (sent_ < candidates_.size() && queued_.size() <= kHashGroupsQueuedAhead) {
    std::size_t end = hashGroupEnd(candidates_, sent_);
    // A packaged_task can only be moved; the shared pointer makes the posted lambda copyable.
    auto task = std::make_shared<std::packaged_task<std::vector<HashOutcome>()>>(
        hashGroupTask(gateway_, candidates_, sent_, end));
    queued_.push_back(task->get_future());
    gateway_.executor().post([task] { (*task)(); });
    sent_ = end;
  }
}

}  // namespace ondrel
