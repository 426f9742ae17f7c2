/*
 * Takes a command line from parsing to an exit code. Help and version are answered before a
 * HostSession is created, so they work without one; the other commands share a CommandContext and
 * are run by the switch. Exceptions from a command end here as one line on the error stream and
 * the failure code.
 */
#include "cli/cli.h"

#include "cli/command_context.h"
#include "cli/desktop_session.h"
#include "cli/exit_codes.h"

namespace ondrel::cli {

int runCli(const std::vector<std::string>& argv, CliIo io, StopFlag& stop, const CliHooks& hooks) {
  Arguments args;
  try {
    args = parseArguments(argv);
  } catch (const UsageError& error) {
    // The space belongs to the topic, so an empty one gives 'ondrel-cli --help' and "caches" gives
    // 'ondrel-cli caches --help'.
    std::string topic = error.topic.empty() ? "" : error.topic + " ";
    io.err << "ondrel-cli: " << error.what() << "\nTry 'ondrel-cli " << topic << "--help'.\n";
    return kExitUsage;
  }
  if (args.command == CommandKind::help) {
    io.out << helpText(args.helpTopic);
    return kExitDone;
  }
  if (args.command == CommandKind::version) {
    io.out << "ondrel-cli " << kVersion << '\n';
    return kExitDone;
  }

  // Declared outside the try block, because the handlers below clear the line before they print.
  ProgressLine progress(io.err, io.errIsTerminal && !args.quiet);
  try {
    HostSession host;
    std::shared_ptr<StateFileSystem> stateFiles = hooks.stateFiles;
    // The callback refers to locals of this function, so it must not be called after runCli
    // returns.
    if (!stateFiles) {
      // Called on the thread that saves while the main thread waits for it.
      stateFiles = defaultStateFileSystem([&io, &progress, &args] {
        if (!args.quiet) {
          progress.clear();
          io.err << "Waiting for another Ondrel to finish saving\u2026\n";
        }
      });
    }
    CommandContext context{args, io, stop, hooks, host, progress, stateFiles};
    // Names each CommandKind and has no default, so a compiler can warn when a new command is not
    // handled.
    switch (args.command) {
      case CommandKind::status:
        return runStatus(context);
      case CommandKind::caches:
        return runCaches(context);
      case CommandKind::files:
        return runFiles(context);
      case CommandKind::cleanCaches:
        return runCleanCaches(context);
      case CommandKind::cleanDuplicates:
        return runCleanDuplicates(context);
      case CommandKind::help:
      case CommandKind::version:
        break;
    }
  } catch (const CommandFailure& failure) {
    // This handler has to stay ahead of the general one: its text is printed as it is, without
    // describeFailure.
    progress.clear();
    io.err << "ondrel-cli: " << failure.what() << '\n';
    return kExitFailed;
  } catch (const std::exception& error) {
    progress.clear();
    io.err << "ondrel-cli: " << describeFailure(error) << '\n';
    return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace ondrel::cli
