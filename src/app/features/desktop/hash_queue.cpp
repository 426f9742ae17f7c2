/*
 * Keeps a bounded number of hash tasks on the gateway's executor and hands out their results in
 * candidate order. The constructor fills the queue and next() refills it, so sent_ equals taken_
 * plus the queued futures.
 */
#include "features/desktop/hash_queue.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ondrel {

HashQueue::HashQueue(DesktopLibraryGateway& gateway, const std::vector<DesktopFileEntry>& candidates, std::size_t ahead)
    : gateway_(gateway), candidates_(candidates), ahead_(std::max<std::size_t>(ahead, 1)) {
  fill();
}

HashQueue::~HashQueue() {
  for (std::future<std::string>& hash : queued_) {
    hash.wait();
  }
}

std::string HashQueue::next() {
  if (queued_.empty()) {
    throw std::logic_error("no candidate left to hash");
  }
  std::future<std::string> hash = std::move(queued_.front());
  queued_.pop_front();
  ++taken_;
  // Refilled before waiting, so the executor has work while the caller blocks.
  fill();
  return hash.get();
}

void HashQueue::fill() {
  while (sent_ < candidates_.size() && queued_.size() < ahead_) {
    // A packaged_task cannot be copied; sharing it lets the posted lambda be copied.
    auto task = std::make_shared<std::packaged_task<std::string()>>(
        [gateway = &gateway_, candidate = candidates_[sent_]] { return gateway->hash(candidate); });
    queued_.push_back(task->get_future());
    gateway_.executor().post([task] { (*task)(); });
    ++sent_;
  }
}

}  // namespace ondrel
