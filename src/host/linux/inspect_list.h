#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_platform.h"
#include "host/linux/inspect_item.h"
#include "host/linux/known_folders.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

// A step run once for all threads of a list, the later ones waiting for its end. Unlike
// std::call_once, whose end costs a wake-up system call every time (one per opened folder, a
// list's largest cost after the status queries), it reaches the system only when a thread
// actually waits.
class OnceStep {
public:
  template <typename Step>
  void run(Step&& step) {
    if (done_.load(std::memory_order_acquire)) {
      return;
    }
    std::lock_guard lock(mutex_);
    if (!done_.load(std::memory_order_relaxed)) {
      step();
      done_.store(true, std::memory_order_release);
    }
  }

private:
  std::mutex mutex_;
  std::atomic<bool> done_{false};
};

// The items of one "inspectMany", grouped by the folder they lie in, in whatever order they are
// asked: a walk asks about a folder and then its children, a duplicate check about files of
// many folders in size order. Each folder of two or more items (or of one, when the folder is
// asked too) is opened once, by the same link-free walk and file system test as every item's
// own ancestry, and each of its children is then described by one status query relative to it.
// A child on another device or at a mount's root, any other item and any failure take the
// whole path test of inspectItem instead, so every answer is the one inspect gives.
class FolderInspectList final : public InspectList {
public:
  FolderInspectList(SystemCalls& sys, std::shared_ptr<const BaseFolders> base, const channel::ValueList& paths);
  ~FolderInspectList() override;
  FolderInspectList(const FolderInspectList&) = delete;
  FolderInspectList& operator=(const FolderInspectList&) = delete;

  std::optional<channel::Value> inspect(std::size_t i) override;
  bool encode(std::size_t i, channel::Bytes& out) override;

private:
  // A folder several items lie in, opened by the first of them that needs it.
  struct Folder {
    std::string path;  // normalised, as inspect reads the items' paths
    OnceStep opened;
    int fd = -1;  // O_PATH, or -1 when its items are inspected alone
    dev_t device = 0;
    struct statx status {};  // kDescribedFields of the folder, when fd is open
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Folder& open(std::size_t folder);
  // The folder every walked path of the list lies in, opened by the same link-free walk when
  // several paths need a walk: their walks start there and go over their own names only.
  int openRoot();
  std::optional<ItemDescription> describe(std::size_t i);
  std::optional<ItemDescription> inspectAlone(const std::string& path);
  // The link walk of inspectItem to path, and the item's status (kDescribedFields); false when
  // either fails, and inspectItem is left to decide.
  bool walkTo(const std::string& path, FdGuard& fd, struct statx& status);
  // The file system test of inspectItem, asked once per mount of the list. fd (whose status
  // is given) is taken to hold the mount open when its mount is new and keepsFd is false.
  bool onLocalMount(FdGuard& fd, const struct statx& status, bool keepsFd);

  SystemCalls& sys_;
  std::shared_ptr<const BaseFolders> base_;
  std::vector<std::string> paths_;     // normalised; empty for items that are no text
  std::vector<std::size_t> folderOf_;  // the folder an item lies in, or kNone
  std::vector<std::size_t> selfOf_;    // the folder an item is itself, or kNone
  std::vector<std::unique_ptr<Folder>> folders_;
  std::string root_;  // empty when the walks start at "/"
  OnceStep rootOpened_;
  int rootFd_ = -1;
  // Mounts whose file system passed the test, each held by a descriptor open on it until the
  // list ends (a folder's own, or one of pins_), so that no other mount can take its id.
  std::mutex mountsMutex_;
  std::vector<std::uint64_t> localMounts_;
  std::vector<int> pins_;
};

}  // namespace ondrel::host
