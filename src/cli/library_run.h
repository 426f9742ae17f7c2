#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/desktop_session.h"
#include "logic/library/library_scan.h"

namespace ondrel::cli {

// The library operations of the application's controller, one after the other, with
// progress on the terminal. Each answers nothing when the run was stopped.

// A walk of the available "developer", "files" and "downloads" locations; from the saved
// locations the new scan keeps the still-valid groups of the previous one and is saved.
std::optional<DesktopLibraryScan> walkFiles(CommandContext& context, DesktopSession& session);

// The duplicate check: candidates of equal size hashed one after the other with SHA-256,
// groups of equal digests; saved when the scan came from the saved locations.
std::optional<DesktopLibraryScan> compareFiles(CommandContext& context, DesktopSession& session,
                                               const DesktopLibraryScan& scan);

// What a walk that stopped at its limit of files says.
std::string partialWalkText(std::int64_t limit);

// The copy the library page keeps of a group by default: a copy that cannot go to the Recycle
// Bin first, then the oldest created, then the first path in text order.
std::string defaultKeeper(const DesktopLibraryScan::Group& group, const DesktopLibraryScan& scan);

// The extra copies the library page selects: every removable copy but the keeper of each
// group, up to the limit of one cleanup. `more` is set to the number left out by the limit.
std::vector<std::string> selectExtras(const DesktopLibraryScan& scan, std::size_t& more);

inline constexpr std::size_t kItemsPerCleanup = 1000;

}  // namespace ondrel::cli
