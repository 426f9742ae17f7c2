/*
 * Turns a list of chosen paths into a run that removes one file per step. The request is vetted
 * against the scan, and keepers are found for duplicates, before a run exists; the run then holds
 * its own copy of the scan, so later steps can rely on what was checked. Each step hands one entry
 * to the gateway and records the result, and the summary is worded from those records.
 */
#include "logic/library/file_removal_run.h"

#include "channel/channel_error.h"
#include "channel/platform_words.h"
#include "logic/library/library_duplicates.h"
#include "logic/wire/host_files.h"

namespace ondrel {
namespace {

// Keeps first occurrences in order: a, b, a gives a, b. insert copies the path before the move
// empties it.
std::vector<std::string> distinct(std::vector<std::string> paths) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  for (std::string& path : paths) {
    if (seen.insert(path).second) {
      kept.push_back(std::move(path));
    }
  }
  return kept;
}

}  // namespace

FileRemovalRun::FileRemovalRun(DesktopLibraryScan scan, std::vector<std::string> paths,
                               std::map<std::string, DesktopFileEntry> keepers, bool permanent)
    : scan_(std::move(scan)), paths_(std::move(paths)), keepers_(std::move(keepers)), permanent_(permanent) {}

FileRemovalRun::Start FileRemovalRun::start(const DesktopLibraryScan& scan, std::vector<std::string> paths,
                                            bool duplicates, bool permanent) {
  // Repeats go before the limit is tested, so 1,001 paths with one repeated count as 1,000 and
  // pass.
  paths = distinct(std::move(paths));
  if (paths.empty()) {
    return {};
  }
  if (paths.size() > kItemsPerCleanup) {
    return {nullptr, kTooMany};
  }
  for (const std::string& path : paths) {
    const DesktopFileEntry* entry = scan.find(path);
    if (entry == nullptr || !entry->canTrash || !entry->complete) {
      return {};
    }
  }
  std::map<std::string, DesktopFileEntry> keepers;
  if (duplicates) {
    KeeperChoice choice = findKeepers(scan, paths);
    if (choice.refusal) {
      return {nullptr, std::move(choice.refusal)};
    }
    keepers = std::move(choice.keepers);
  }
  return {std::unique_ptr<FileRemovalRun>(new FileRemovalRun(scan, std::move(paths), std::move(keepers), permanent)),
          std::nullopt};
}

std::string FileRemovalRun::stage() const {
  return permanent_ ? "Deleting selections permanently" : std::string("Moving selections to ") + platform::kWords.bin;
}

FileRemovalStep FileRemovalRun::step(DesktopLibraryGateway& gateway) {
  // Stands outside the try, so what begin throws reaches the caller and is not recorded against a
  // file.
  if (!begun_) {
    begun_ = true;
    gateway.begin();
  }
  const std::string& path = paths_.at(index_);
  // The dereference holds because start found every path in this same scan, and removals are noted
  // in removed_ while scan_ stays as it was.
  const DesktopFileEntry entry = *scan_.find(path);
  FileRemovalStep outcome{path, entry.bytes, false, std::nullopt};
  std::optional<DesktopFileEntry> keeper;
  if (auto it = keepers_.find(path); it != keepers_.end()) {
    keeper = it->second;
  }
  try {
    if (permanent_) {
      gateway.deletePermanently(entry, keeper);
    } else {
      gateway.trash(entry, keeper);
    }
    outcome.removed = true;
    removed_.insert(path);
    removedBytes_ += entry.bytes;
  } catch (const std::exception& error) {
    // A throw after a stop request leaves the step neither removed nor failed; a removal that
    // still succeeds is counted as usual.
    if (!stopped()) {
      outcome.failure = failureText(error);
      failures_[path] = *outcome.failure;
    }
  }
  ++index_;
  return outcome;
}

std::string FileRemovalRun::summary(bool saveFailed) const {
  return removalMessage(removed_.size(), permanent_, stopped(), failures_.size(), saveFailed);
}

std::string FileRemovalRun::failureText(const std::exception& error) {
  const std::string inFileManager = platform::kWords.inFileManager;
  if (const auto* channelError = dynamic_cast<const channel::ChannelError*>(&error)) {
    if (channelError->message.empty()) {
      return "Could not move this item. Try " + inFileManager + ".";
    }
    return messageWithReason(*channelError);
  }
  return "Item changed or access is unavailable. Try " + inFileManager + " or refresh the scan.";
}

}  // namespace ondrel
