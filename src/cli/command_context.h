#pragma once

#include <memory>
#include <set>
#include <string>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "cli/host_session.h"
#include "cli/progress_line.h"
#include "cli/stop_flag.h"

namespace ondrel::cli {

// What every command gets: its arguments, the streams, the stop flag and the host.
struct CommandContext {
  const Arguments& args;
  CliIo io;
  StopFlag& stop;
  const CliHooks& hooks;
  HostSession& host;
  ProgressLine& progress;
  // The saved state files ("preferences.json", "desktop-v1.json"), shared by every save.
  std::shared_ptr<StateFileSystem> stateFiles;
  std::set<std::string> warned{};

  // A remark for the person at the terminal (standard error); silent with --quiet.
  void note(const std::string& text) {
    if (!args.quiet) {
      progress.clear();
      io.err << text << '\n';
    }
  }
  // A failure or warning; always printed, but only once: a run that saves twice and fails
  // twice has one thing to say.
  void warn(const std::string& text) {
    if (!warned.insert(text).second) {
      return;
    }
    progress.clear();
    io.err << "ondrel-cli: " << text << '\n';
  }
};

int runStatus(CommandContext& context);
int runCaches(CommandContext& context);
int runFiles(CommandContext& context);
int runCleanCaches(CommandContext& context);
int runCleanDuplicates(CommandContext& context);

}  // namespace ondrel::cli
