/*
 * Turns removal errors and counts into the sentences a person reads after a cleanup. The two
 * failure functions look at the exception's dynamic type, from the most specific to a general
 * fallback, and share withReason to append the host's explanation to a channel error's message.
 * They return a text for any std::exception, so a caller need not sort errors first.
 */
#include "cli/cleanup_texts.h"

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/caches/generated_folder.h"
#include "logic/common/platform_words.h"
#include "logic/wire/host_files.h"

namespace ondrel::cli {

namespace code = channel::contract::code;

namespace {

// The host's own words on why, after the fixed message.
std::string withReason(const std::string& message, const channel::ChannelError& error) {
  // With the message "Could not move." and the reason "disk full" this gives "Could not move.
  // Reason: disk full."; without a reason the message stays as it is.
  const std::string reason = removalReason(error);
  return reason.empty() ? message : message + " Reason: " + reason + ".";
}

}  // namespace

std::string folderFailureText(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const FolderRemovalException*>(&error)) {
    return refused->message;
  }
  if (const auto* channelError = dynamic_cast<const channel::ChannelError*>(&error)) {
    // The code is tested before the message, so access and busy errors get these fixed texts even
    // when they carry words of their own. A channel error with another code and an empty message
    // falls through to the last line.
    if (channelError->code == code::kAccess || channelError->code == code::kDenied) {
      return "Permission denied. Check folder access.";
    }
    if (channelError->code == code::kBusy) {
      return "Another operation is running. Try again when it finishes.";
    }
    if (!channelError->message.empty()) {
      return withReason(channelError->message, *channelError);
    }
  }
  return "Could not remove this folder. Check access and try again.";
}

std::string folderCleanupSummary(std::int64_t removed, bool permanent, bool stopped, std::int64_t gone,
                                 std::int64_t failed) {
  std::string text = std::to_string(removed) + " folders " +
                     (permanent ? std::string("permanently deleted") : std::string("moved to ") + desktopBinName) + ".";
  if (stopped) {
    text += " Cleanup stopped; remaining folders were kept.";
  }
  if (gone >= 1) {
    text += " " + std::to_string(gone) + " no longer available; removed from the list.";
  }
  // `failed` includes the folders that are gone, so they are subtracted to avoid naming them
  // twice: gone 1 and failed 3 give "1 no longer available" and "2 not removed".
  if (failed > gone) {
    text += " " + std::to_string(failed - gone) + " not removed. See the details below.";
  }
  return text;
}

std::string fileFailureText(const std::exception& error) {
  if (const auto* channelError = dynamic_cast<const channel::ChannelError*>(&error)) {
    // Unlike for folders, no code is singled out here.
    return channelError->message.empty() ? "Could not move this item. Try File Explorer."
                                         : withReason(channelError->message, *channelError);
  }
  return "Item changed or access is unavailable. Try File Explorer or refresh the scan.";
}

}  // namespace ondrel::cli
