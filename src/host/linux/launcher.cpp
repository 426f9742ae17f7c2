/*
 * Finds programs on the search path and runs them as children of the host. Callers pass a full
 * path as the first argument, since spawn does no search of its own. A started child has to be
 * waited for, and the two ways of starting differ in who does it: one leaves it to a background
 * thread, the other polls until the child ends or its time is up.
 */
#include "host/linux/launcher.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

std::string findProgram(SystemCalls& sys, const std::string& name) {
  const char* variable = sys.getenv("PATH");
  std::string searchPath = variable != nullptr && variable[0] != '\0' ? variable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b" the start goes 0, 3, 6, and 6 is past the size of 5, so the loop ends after the
  // last entry.
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) {
      end = searchPath.size();
    }
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    // Only absolute entries: a relative one would depend on the current folder.
    if (folder.empty() || folder.front() != '/') {
      continue;
    }
    std::string candidate = paths::join(folder, name);
    struct stat status {};
    // A folder can pass the X_OK test too, so only a regular file counts; stat follows links, so a
    // link to a program is found.
    if (sys.stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        sys.access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

bool startDetached(SystemCalls& sys, const std::vector<std::string>& argv) {
  pid_t pid = 0;
  if (sys.spawn(argv, &pid) != 0) {
    return false;
  }
  // Reaps the program whenever it ends, so it never lingers as a zombie. Calls the system
  // directly: the thread may outlive every object of the host.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool runWithTimeout(SystemCalls& sys, const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  pid_t pid = 0;
  if (sys.spawn(argv, &pid) != 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the program still runs. Asking before the deadline test means that
    // even a zero timeout gets one look.
    pid_t done = sys.waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (done < 0 && errno != EINTR) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      sys.kill(pid, SIGKILL);
      while (sys.waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace ondrel::host
