// ondrel-cli: the three jobs of the application without a window, on the same logic, the same
// native services (in process) and the same saved files.

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/stop_flag.h"

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) must not end the program between a removal and its
  // counting: writes then fail quietly and the run finishes as usual.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ondrel::cli::StopFlag stop;
  ondrel::cli::InterruptWatcher interrupts(stop);
  ondrel::cli::CliIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  ondrel::cli::CliHooks hooks;
  // Every thread is idle and every file saved by then; the kernel frees the memory at once.
  hooks.finished = [](int code) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(code);
  };
  int code = ondrel::cli::runCli(arguments, io, stop, hooks);
  std::cout.flush();
  return code;
}
