/*
 * Removes chosen folders one at a time and keeps the counts, the list shown and the messages in
 * step with what happened. The constructor sorts the selection into targets and incomplete
 * folders; each step() then takes the next target, calls the gateway and records success or the
 * kind of failure. Once the steps end, remaining() and summary() give the list and the sentence to
 * show.
 */
#include "logic/caches/cache_cleanup_run.h"

#include <algorithm>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/platform_words.h"
#include "logic/wire/host_files.h"

namespace ondrel {

namespace code = channel::contract::code;

CacheCleanupRun::CacheCleanupRun(std::vector<GeneratedFolder> shown, const std::vector<GeneratedFolder>& selected,
                                 bool permanent)
    : shown_(std::move(shown)), permanent_(permanent) {
  for (const auto& folder : selected) {
    (folder.complete ? targets_ : incomplete_).push_back(folder);
  }
}

std::int64_t CacheCleanupRun::targetBytes() const {
  std::int64_t bytes = 0;
  for (const auto& folder : targets_) {
    bytes += folder.bytes;
  }
  return bytes;
}

std::string CacheCleanupRun::stage() const {
  return permanent_ ? "Deleting folders permanently" : std::string("Moving folders to ") + platform::kWords.bin;
}

void CacheCleanupRun::dropShown(const std::string& path) {
  shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [&](const auto& f) { return f.path == path; }),
               shown_.end());
}

// Call only while done() is false: past the last target, at() throws before the try block. A
// removal that fails with a standard exception is returned as an outcome instead of being thrown.
FolderCleanupStep CacheCleanupRun::step(DesktopGateway& gateway) {
  const GeneratedFolder folder = targets_.at(index_);
  // Advanced before the removal, so a folder that fails is not tried again and processed() counts
  // it.
  ++index_;
  FolderCleanupStep outcome{folder.path, folder.bytes, FolderCleanupStep::Result::removed, {}, std::nullopt, false};
  try {
    if (permanent_) {
      gateway.deletePermanently(folder);
    } else {
      gateway.trash(folder);
    }
    ++removed_;
    removedBytes_ += folder.bytes;
    dropShown(folder.path);
    return outcome;
  } catch (const std::exception& error) {
    ++failed_;
    outcome.result = FolderCleanupStep::Result::kept;
    outcome.text = failureText(error);
    // Null for other kinds of exception. Those count as failed and leave the folder's entry in the
    // shown list unchanged.
    const auto* refused = dynamic_cast<const FolderRemovalException*>(&error);
    // A removal may fail after deleting part of the folder. If 30 of 100 bytes went, removedBytes_
    // grows by 30 and partlyRemoved_ by one, while removed_ stays the same.
    if (refused != nullptr && refused->removedBytes > 0) {
      removedBytes_ += refused->removedBytes;
      ++partlyRemoved_;
    }
    if (refused != nullptr && refused->gone) {
      // A gone folder is counted in failed_ as well, so failed_ minus gone_ is the number of
      // folders really kept.
      ++gone_;
      outcome.result = FolderCleanupStep::Result::gone;
      dropShown(folder.path);
    } else if (refused != nullptr && refused->folder) {
      outcome.fresh = refused->folder;
      for (auto& entry : shown_) {
        if (entry.path == folder.path) {
          // The new measurement replaces the old entry, so the remaining list shows the size the
          // folder has after the failed removal.
          entry = *refused->folder;
        }
      }
    } else if (refused != nullptr) {
      // Refused with no new measurement: the shown entry keeps its old figures, and the flag marks
      // them as outdated.
      outcome.stale = true;
    }
  }
  // Reached only after a failure, as a successful removal has already returned.
  notRemoved_.push_back(outcome);
  return outcome;
}

std::vector<GeneratedFolder> CacheCleanupRun::remaining() const {
  std::vector<GeneratedFolder> folders = shown_;
  // Sorted again because a replaced measurement may have changed a folder's place; folders of
  // equal size keep their order.
  std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  return folders;
}

std::string CacheCleanupRun::summary() const {
  return summaryText(removed_, permanent_, stopped(), gone_, failed_);
}

// The most specific source wins: a removal refusal brings its own message, then known channel
// codes get fixed texts, then a channel message that is not empty is used. Everything else gets
// the general sentence.
std::string CacheCleanupRun::failureText(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const FolderRemovalException*>(&error)) {
    return refused->message;
  }
  if (const auto* channelError = dynamic_cast<const channel::ChannelError*>(&error)) {
    if (channelError->code == code::kAccess || channelError->code == code::kDenied) {
      return "Permission denied. Check folder access.";
    }
    if (channelError->code == code::kBusy) {
      return "Another operation is running. Try again when it finishes.";
    }
    if (!channelError->message.empty()) {
      return messageWithReason(*channelError);
    }
  }
  return "Could not remove this folder. Check access and try again.";
}

std::string CacheCleanupRun::summaryText(std::int64_t removed, bool permanent, bool stopped, std::int64_t gone,
                                         std::int64_t failed) {
  std::string text =
      std::to_string(removed) + " folders " +
      (permanent ? std::string("permanently deleted") : std::string("moved to ") + platform::kWords.bin) + ".";
  if (stopped) {
    text += " Cleanup stopped; remaining folders were kept.";
  }
  if (gone >= 1) {
    text += " " + std::to_string(gone) + " no longer available; removed from the list.";
  }
  // With failed 3 and gone 1, the text reports one folder as no longer available and two as not
  // removed.
  if (failed > gone) {
    text += " " + std::to_string(failed - gone) + " not removed. See the details below.";
  }
  return text;
}

}  // namespace ondrel
