/*
 * Reads the allowed files in order on a thread of its own and hands their blocks to one consumer
 * through a ring of slots. The thread adds at the tail a slot for each read that brings bytes and
 * a closing slot for an end or a failure; the consumer takes from the head, so slots arrive in
 * file order. One mutex guards the shared state, and the thread lets go of it for its open and
 * read calls, a span marked by busy_. Each side has its own condition variable and raises a flag
 * while it waits.
 */
#include "logic/library/read_ahead.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace {
constexpr std::size_t kPage = 4096;
}  // namespace

ReadAhead::ReadAhead(std::size_t blockSize, std::size_t blocks)
    : blockSize_(blockSize == 0 ? 1 : blockSize),
      blocks_(blocks < 2 ? 2 : blocks),
      storage_(blockSize_ * blocks_ + kPage),
      slots_(blocks_) {
  // std::align may have to skip up to kPage - 1 bytes to reach a page boundary; the extra page in
  // storage_ pays for that.
  void* start = storage_.data();
  std::size_t space = storage_.size();
  base_ = static_cast<unsigned char*>(std::align(kPage, blockSize_ * blocks_, start, space));
  // Started last, since run works on the other members and needs them set up.
  thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  // finish comes first because it closes the open file; run returns on stopping_ without closing
  // anything.
  finish();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  readerWake_.notify_one();
  thread_.join();
}

void ReadAhead::begin(std::vector<std::string> paths) {
  finish();
  std::lock_guard lock(mutex_);
  paths_ = std::move(paths);
  // With every gate waiting hasWork is false, so no wake is needed here; allow or skip gives it
  // later.
  gates_.assign(paths_.size(), Gate::waiting);
  active_ = true;
}

void ReadAhead::allow(std::size_t file) {
  std::lock_guard lock(mutex_);
  gates_.at(file) = Gate::allowed;
  if (readerWaiting_ && hasWork()) {
    readerWake_.notify_one();
  }
}

void ReadAhead::skip(std::size_t file) {
  std::lock_guard lock(mutex_);
  gates_.at(file) = Gate::skipped;
  if (readerWaiting_ && hasWork()) {
    readerWake_.notify_one();
  }
}

ReadAhead::Block ReadAhead::next(std::size_t file) {
  std::unique_lock lock(mutex_);
  if (!active_ || gates_.at(file) != Gate::allowed) {
    throw std::logic_error("Read ahead: the file is not allowed");
  }
  // The thread reads in order: an earlier file still undecided would hold it forever.
  for (std::size_t earlier = current_; earlier < file; ++earlier) {
    if (gates_[earlier] == Gate::waiting) {
      throw std::logic_error("Read ahead: an earlier file is not decided");
    }
  }
  while (true) {
    while (filled_ > 0 && slots_[head_].file < file) {
      dropHead();
    }
    // The thread is past this file and none of its slots is left, so waiting for one would never
    // end.
    if ((filled_ > 0 && slots_[head_].file > file) || (filled_ == 0 && current_ > file)) {
      throw std::logic_error("Read ahead: the file was read to its end already");
    }
    if (filled_ > 0) {
      const Slot slot = slots_[head_];
      if (slot.kind == SlotKind::data) {
        // The slot stays filled while the consumer uses the block, so the thread cannot overwrite
        // it. Calling next again without release returns the same block.
        return {blockAt(head_), slot.size};
      }
      // A closing slot has no bytes to hand back, so it is dropped here and the caller owes no
      // release for it.
      dropHead();
      switch (slot.kind) {
        case SlotKind::failed:
          throw std::system_error(slot.error, std::generic_category(), "Cannot read " + paths_[file]);
        case SlotKind::notRegular:
          throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                  "Not a regular file: " + paths_[file]);
        default:
          return {};
      }
    }
    consumerWaiting_ = true;
    consumerWake_.wait(lock, [this] { return filled_ > 0; });
    consumerWaiting_ = false;
  }
}

void ReadAhead::release() {
  std::lock_guard lock(mutex_);
  if (filled_ > 0) {
    dropHead();
  }
}

void ReadAhead::dropHead() {
  head_ = (head_ + 1) % blocks_;
  --filled_;
  // Waking the thread for every block would cost the hashing thread a system call each time;
  // once half the ring is free the thread refills it in one go.
  if (readerWaiting_ && freeBlocks() * 2 >= blocks_ && hasWork()) {
    readerWake_.notify_one();
  }
}

void ReadAhead::finish() noexcept {
  std::unique_lock lock(mutex_);
  // From here hasWork is false and no new step starts. A step under way still uses paths_ or a
  // block, so the reset below waits until busy_ is cleared.
  active_ = false;
  consumerWaiting_ = true;
  consumerWake_.wait(lock, [this] { return !busy_; });
  consumerWaiting_ = false;
  closeOpenFile();
  paths_.clear();
  gates_.clear();
  current_ = 0;
  head_ = 0;
  filled_ = 0;
}

void ReadAhead::closeOpenFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool ReadAhead::hasWork() const {
  if (!active_ || current_ >= paths_.size()) {
    return false;
  }
  switch (gates_[current_]) {
    case Gate::waiting:
      return false;
    case Gate::skipped:
      return true;
    default:
      // Opening needs a free slot too, since a failed open pushes one. Only the thread fills
      // slots, so the room seen here is still there when it pushes.
      return freeBlocks() > 0;
  }
}

void ReadAhead::push(const Slot& slot) {
  slots_[(head_ + filled_) % blocks_] = slot;
  ++filled_;
}

void ReadAhead::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!stopping_ && !hasWork()) {
      readerWaiting_ = true;
      readerWake_.wait(lock, [this] { return stopping_ || hasWork(); });
      readerWaiting_ = false;
    }
    if (stopping_) {
      return;
    }
    const std::size_t file = current_;
    if (gates_[file] == Gate::skipped) {
      ++current_;
      continue;
    }
    busy_ = true;
    if (fd_ < 0) {
      const std::string& path = paths_[file];  // stays while busy_: finish waits for it
      lock.unlock();
      Slot failure{file, 0, SlotKind::failed, 0};
      // Opened as the hasher opens a file: no link followed, and without blocking, since a pipe
      // put in the file's place would hold the open until someone writes to it.
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) {
        failure.error = errno;
      } else {
        // Asked of the open descriptor, not the path, so the answer is about the very file that
        // will be read.
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
          ::close(fd);
          fd = -1;
          failure.kind = SlotKind::notRegular;
        } else {
          ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
      }
      lock.lock();
      busy_ = false;
      // finish is waiting: this descriptor never reached fd_, so closeOpenFile would miss it.
      if (!active_) {
        if (fd >= 0) {
          ::close(fd);
        }
      } else if (fd < 0) {
        push(failure);
        ++current_;
      } else {
        fd_ = fd;
        offset_ = 0;
      }
    } else {
      const int fd = fd_;
      // The tail stays put while the lock is off, as dropHead moves head_ up and filled_ down
      // together: with 8 blocks, head 6 and 3 filled give slot 1, and so do head 7 and 2 filled.
      unsigned char* block = blockAt((head_ + filled_) % blocks_);
      const std::int64_t offset = offset_;
      lock.unlock();
      ssize_t got = -1;
      do {
        got = ::pread(fd, block, blockSize_, static_cast<off_t>(offset));
      } while (got < 0 && errno == EINTR);
      const int error = got < 0 ? errno : 0;
      lock.lock();
      busy_ = false;
      if (active_) {
        // A short read is still data; only 0 bytes mean the end. A 10-byte file read with larger
        // blocks gives a data slot of size 10, then an end slot.
        if (got > 0) {
          push({file, static_cast<std::size_t>(got), SlotKind::data, 0});
          offset_ += got;
        } else {
          closeOpenFile();
          push({file, 0, got == 0 ? SlotKind::end : SlotKind::failed, error});
          ++current_;
        }
      }
    }
    // The waiter is either next, for a new slot, or finish, for the cleared busy_.
    if (consumerWaiting_) {
      consumerWake_.notify_one();
    }
  }
}

}  // namespace ondrel
