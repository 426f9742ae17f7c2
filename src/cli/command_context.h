#pragma once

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

  // A remark for the person at the terminal (standard error); silent with --quiet.
  void note(const std::string& text) {
    if (!args.quiet) {
      progress.clear();
      io.err << text << '\n';
    }
  }
  // A failure or warning; always printed.
  void warn(const std::string& text) {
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
