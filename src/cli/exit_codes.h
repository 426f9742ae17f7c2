#pragma once

namespace ondrel::cli {

// What a script reads from the program's exit status.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;         // the reason is on standard error
inline constexpr int kExitUsage = 2;          // wrong command line
inline constexpr int kExitPartial = 3;        // done in part: items kept, or a walk stopped at its limit
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

}  // namespace ondrel::cli
