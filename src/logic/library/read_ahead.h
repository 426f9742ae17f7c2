#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondrel {

// Reads a run of files, one after another, into a ring of blocks on a thread of its own, so that
// opening the next files and copying their blocks out of the page cache overlap hashing: the
// copy alone costs about an eighth of the hashing, and on one thread the two add up.
//
// A file is opened only once the consumer allows it (after its test), and never when it is
// skipped. Files are opened as the hasher opens them: no link followed, without blocking, and
// only a regular file is read. The thread closes each file at its end; finish closes the one
// still open.
//
// One consumer thread uses it: begin, allow or skip each file, next/release through the files in
// order, then finish (also on every way out).
class ReadAhead {
public:
  struct Block {
    const unsigned char* data = nullptr;
    std::size_t size = 0;  // 0: the end of the file
  };

  // blocks >= 2; each block starts on a page boundary.
  ReadAhead(std::size_t blockSize, std::size_t blocks);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Ends any earlier run and starts this one.
  void begin(std::vector<std::string> paths);
  // The file may be opened and read from now on.
  void allow(std::size_t file);
  // The file is passed over; it is never opened.
  void skip(std::size_t file);
  // The next block of an allowed file, in order, waiting for it; what is left of earlier files is
  // dropped. Throws std::system_error when the file could not be opened or read (after the
  // blocks before the failure) or is not a regular file.
  Block next(std::size_t file);
  // Hands the block last returned by next back for reuse.
  void release();
  // Stops the run: returns once the thread is idle and no file of the run is open.
  void finish() noexcept;

private:
  enum class Gate : unsigned char { waiting, allowed, skipped };
  enum class SlotKind : unsigned char { data, end, failed, notRegular };
  struct Slot {
    std::size_t file = 0;
    std::size_t size = 0;
    SlotKind kind = SlotKind::data;
    int error = 0;
  };

  void run();
  bool hasWork() const;
  void push(const Slot& slot);
  void dropHead();
  void closeOpenFile();
  std::size_t freeBlocks() const { return blocks_ - filled_; }
  unsigned char* blockAt(std::size_t index) { return base_ + index * blockSize_; }

  const std::size_t blockSize_;
  const std::size_t blocks_;
  std::vector<unsigned char> storage_;
  unsigned char* base_ = nullptr;
  std::vector<Slot> slots_;

  std::mutex mutex_;
  std::condition_variable readerWake_;
  std::condition_variable consumerWake_;
  std::vector<std::string> paths_;
  std::vector<Gate> gates_;
  bool active_ = false;
  std::size_t current_ = 0;  // the file the thread reads or opens next
  int fd_ = -1;              // current_'s descriptor, once open
  std::int64_t offset_ = 0;
  std::size_t head_ = 0;  // the oldest filled slot
  std::size_t filled_ = 0;
  bool busy_ = false;  // the thread works outside the lock
  bool readerWaiting_ = false;
  bool consumerWaiting_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ondrel
