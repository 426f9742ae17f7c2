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

// The duplicate check (DuplicateCheckRun): groups of equal size and SHA-256 digest; saved when
// the scan came from the saved locations.
std::optional<DesktopLibraryScan> compareFiles(CommandContext& context, DesktopSession& session,
                                               const DesktopLibraryScan& scan);

// What a walk that stopped at its limit of files says.
std::string partialWalkText(std::int64_t limit);

}  // namespace ondrel::cli
