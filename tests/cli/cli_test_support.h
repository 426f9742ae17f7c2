/*
 * Gives command line tests a throwaway home, two ways to run the tool and a way to compare a
 * folder before and after. An IsolatedHome changes the environment of the whole process, so it has
 * to exist before a run starts and outlive it. One runner calls the command line in process and
 * takes hooks and a stop flag; the other spawns the built program, which inherits the changed
 * environment. Both return a CliRun, so a test checks either kind of run the same way.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/stop_flag.h"

extern char** environ;

#include "support/test_files.h"

namespace ondrel::testing {

// Every item below a folder with its size and modification time, to show that nothing moved.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> items;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // lstat describes a link itself rather than its target, so a dangling link is recorded too.
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    // 12 bytes changed at 100 s and 5 ns give "12:100.5". The nanoseconds are not padded, so the
    // text serves only to test equality.
    items[entry.path().string()] = std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
                                   std::to_string(status.st_mtim.tv_nsec);
  }
  return items;
}

// A home folder of the test's own: HOME and the XDG folders point into a fresh folder under
// $ONDREL_TEST_TMP for the life of the object, so neither the real home nor the real Trash is
// ever touched. The six personal folders exist and are named in user-dirs.dirs.
class IsolatedHome {
public:
  IsolatedHome() {
    const char* base = std::getenv("ONDREL_TEST_TMP");
    std::filesystem::path parent = base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    // mkdtemp has put the real name into pattern. Resolving links here keeps them out of every
    // path built from home.
    root_ = std::filesystem::canonical(pattern).string();
    home = root_ + "/home";
    for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"}) {
      std::filesystem::create_directories(home + "/" + name);
    }
    writeFile(home + "/.config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    set("HOME", home);
    set("XDG_DATA_HOME", home + "/.local/share");
    set("XDG_CONFIG_HOME", home + "/.config");
    set("XDG_CACHE_HOME", home + "/.cache");
    set("XDG_STATE_HOME", home + "/.local/state");
  }
  ~IsolatedHome() {
    // An empty optional means the variable was unset before, which is kept apart from set but
    // empty.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;

  std::string state() const { return home + "/.local/share/Ondrel"; }
  std::string preferences() const { return state() + "/preferences.json"; }
  std::string desktopState() const { return state() + "/desktop-v1.json"; }
  std::string trashFiles() const { return home + "/.local/share/Trash/files"; }

  std::string home;

private:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. Use each
  // name once: values are restored front to back, so a second entry would win over the original.
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct CliRun {
  // Stays -1 when the program could not be spawned.
  int code = -1;
  std::string out;
  std::string err;
};

// The command line run in this process, as main() runs it.
inline CliRun runCli(const std::vector<std::string>& args, const cli::CliHooks& hooks = {},
                     cli::StopFlag* stop = nullptr) {
  std::ostringstream out;
  std::ostringstream err;
  cli::StopFlag ownStop;
  CliRun run;
  run.code = cli::runCli(args, cli::CliIo{out, err, false}, stop != nullptr ? *stop : ownStop, hooks);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The real program as a child process, with this process's environment.
inline CliRun runProgram(const std::vector<std::string>& args) {
  // Output goes to files because a child filling a pipe would block while this process sits in
  // waitpid.
  char outName[] = "/tmp/ondrel-cli-out-XXXXXX";
  char errName[] = "/tmp/ondrel-cli-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<std::string> argv{ONDREL_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  // Pointers are taken only once argv is complete, since growing the vector could move its
  // strings.
  std::vector<char*> pointers;
  for (auto& arg : argv) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  pid_t pid = 0;
  CliRun run;
  if (::posix_spawn(&pid, ONDREL_CLI_PROGRAM, &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 reports 137, as in a shell.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  run.out = readFile(outName);
  run.err = readFile(errName);
  ::unlink(outName);
  ::unlink(errName);
  return run;
}

}  // namespace ondrel::testing
