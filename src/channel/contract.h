#pragma once

// The names of the wire between the host and the application module: channels, methods,
// argument and result keys, error codes and the exact texts the user reads (in this platform's
// words).

#include "channel/platform_words.h"

#include <cstddef>

namespace ondrel::channel::contract {

inline constexpr const char* kWindowsChannel = "app.ondrel/windows";
inline constexpr const char* kMediaChannel = "app.ondrel/media";
inline constexpr const char* kSystemChannel = "app.ondrel/system";
inline constexpr const char* kAllChannels[] = {kWindowsChannel, kMediaChannel, kSystemChannel};

namespace method {
inline constexpr const char* kPaths = "paths";
inline constexpr const char* kLocalStatePath = "localStatePath";
inline constexpr const char* kStorage = "storage";
inline constexpr const char* kInspect = "inspect";
// {"paths": [path, ...]} -> [item, ...] in the same order: each item the "inspect" answer, or
// {"error": {"code": ..., "message": ...}} where "inspect" would have refused that path. A host
// that answers not-implemented has no such method; the caller then asks "inspect" path by path.
inline constexpr const char* kInspectMany = "inspectMany";
inline constexpr const char* kRemove = "remove";
inline constexpr const char* kReveal = "reveal";
inline constexpr const char* kOpen = "open";
}  // namespace method

namespace key {
// "paths"
inline constexpr const char* kHome = "home";
inline constexpr const char* kState = "state";
inline constexpr const char* kDownloads = "downloads";
inline constexpr const char* kPersonal = "personal";
// "storage"
inline constexpr const char* kCapacity = "capacity";
inline constexpr const char* kAvailable = "available";
inline constexpr const char* kAllocatable = "allocatable";
inline constexpr const char* kLabel = "label";
// "inspect"
inline constexpr const char* kPath = "path";
inline constexpr const char* kFileId = "fileId";
inline constexpr const char* kStamp = "stamp";
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kFolder = "folder";
inline constexpr const char* kHidden = "hidden";
inline constexpr const char* kCreated = "created";
inline constexpr const char* kModified = "modified";
// "inspectMany"
inline constexpr const char* kPaths = "paths";
inline constexpr const char* kError = "error";
inline constexpr const char* kCode = "code";
inline constexpr const char* kMessage = "message";
// "remove"
inline constexpr const char* kRoot = "root";
inline constexpr const char* kPermanent = "permanent";
inline constexpr const char* kKeeperPath = "keeperPath";
inline constexpr const char* kKeeperStamp = "keeperStamp";
inline constexpr const char* kKeeperRoot = "keeperRoot";
// "open"
inline constexpr const char* kTool = "tool";
// The "details" map of a refused "remove": "reason" always; after a permanent deletion that
// stopped partway, how many of the items went and the bytes of the files among them.
inline constexpr const char* kReason = "reason";
inline constexpr const char* kRemovedItems = "removedItems";
inline constexpr const char* kItems = "items";
inline constexpr const char* kRemovedBytes = "removedBytes";
}  // namespace key

namespace tool {
inline constexpr const char* kStorage = "storage";
inline constexpr const char* kApps = "apps";
inline constexpr const char* kTrash = "trash";
inline constexpr const char* kDownloads = "downloads";
}  // namespace tool

inline constexpr int kPersonalFolderCount = 6;
// The most paths one "inspectMany" takes; a longer list is refused whole ("access").
inline constexpr std::size_t kInspectManyLimit = 4096;
inline constexpr const char* kStorageLabel = platform::kWords.storageLabel;
inline constexpr const char* kStateFolderName = "Ondrel";
inline constexpr const char* kLocalStateFileName = "preferences.json";

namespace code {
inline constexpr const char* kStorage = "storage";
inline constexpr const char* kAccess = "access";
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kChanged = "changed";
inline constexpr const char* kDenied = "denied";
inline constexpr const char* kCancelled = "cancelled";
}  // namespace code

namespace message {
inline constexpr const char* kStorage = platform::kWords.storageUnreadable;
inline constexpr const char* kAccess = "This item is protected, linked, online-only or unavailable.";
inline constexpr const char* kBusy = "Finish the current cleanup first.";
inline constexpr const char* kUnavailable = platform::kWords.removalRefused;
// The module's own text when "remove" succeeds with anything but true.
inline constexpr const char* kNotRemoved = platform::kWords.notRemoved;
}  // namespace message

// Why a "remove" was refused, sent in the error's details next to the fixed message, so the
// person can act on it. The module shows them after its own sentence.
namespace reason {
inline constexpr const char* kNotFound = "not found";
inline constexpr const char* kChanged = "changed since it was reviewed";
inline constexpr const char* kMountInside = "a mount point is inside";
inline constexpr const char* kFolderNotWritable = "a folder inside cannot be written";
inline constexpr const char* kNoTrash = platform::kWords.binMissing;
// Followed by what is wrong with the bin's folder ("it is a link", ...).
inline constexpr const char* kTrashUnusable = platform::kWords.binUnusable;
inline constexpr const char* kKeeperGone = "the kept copy is gone";
inline constexpr const char* kKeeperChanged = "the kept copy changed or is the same file";
inline constexpr const char* kNotInside = "not inside its granted folder";
inline constexpr const char* kNotEligible = "protected, linked, online-only or not local";
inline constexpr const char* kHoldsProgram = "it holds this program";
inline constexpr const char* kUnusualItemInside = "a link, a hard-linked file or a special file is inside";
inline constexpr const char* kUnreadableInside = "a folder inside cannot be read";
inline constexpr const char* kTooManyItems = "more than 500000 items inside";
inline constexpr const char* kPartlyDeleted = "partly deleted";
inline constexpr const char* kFailed = "the system refused the removal";
}  // namespace reason

}  // namespace ondrel::channel::contract
