#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "logic/caches/generated_folder.h"
#include "logic/common/state_file_system.h"
#include "logic/library/library_scan.h"

namespace ondrel::cli {

class StopFlag;

struct CliIo {
  std::ostream& out;  // results only
  std::ostream& err;  // progress, notes and failures
  bool errIsTerminal = false;
};

// Points where a test can change the world between the scan and the removal.
struct CliHooks {
  // After the build-cache scan of `clean caches`, before the first folder is removed.
  std::function<void(const std::vector<GeneratedFolder>& found)> afterCacheScan;
  // After the walk of `files`, before its duplicate check.
  std::function<void(const DesktopLibraryScan& walked)> afterWalk;
  // After the duplicate check of `clean duplicates`, before the first file is removed.
  std::function<void(const DesktopLibraryScan& scan)> afterDuplicateCheck;
  // The file layer of the saved state files, in place of the real one (to make a save fail).
  std::shared_ptr<StateFileSystem> stateFiles;
  // Once `files` has written its results and saved all it saves, before what it holds is freed,
  // with its exit code. The program ends there: taking a large library's record apart only
  // delays the exit that whoever reads the output waits for.
  std::function<void(int code)> finished;
};

// Runs one command line (without the program name) and answers the exit code. Nothing is
// written to the streams but through io; the stop flag is the run's Ctrl-C.
int runCli(const std::vector<std::string>& argv, CliIo io, StopFlag& stop, const CliHooks& hooks = {});

}  // namespace ondrel::cli
