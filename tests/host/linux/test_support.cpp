/*
 * Supplies what the Linux host tests share: temporary folders, system calls that answer from a
 * test's own environment, a disguise for one folder's file system type, and small file and process
 * helpers. The call classes pass through to the real system and change only the answer a test
 * cares about. A folder must be marked before its type is reported differently.
 */
#include "test_support.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/linux/eligibility.h"

extern char** environ;

namespace ondrel::host::test {

namespace {

bool usableBase(const std::string& folder) {
  // Only the system folder rules matter here: the test's own home is elsewhere.
  BaseFolders none;
  return isEligiblePath(realSystemCalls(), none, folder);
}

}  // namespace

TempFolder::TempFolder() {
  const char* configured = std::getenv("ONDREL_TEST_TMP");
  // Only an absolute path is accepted; unset, empty or relative falls back to /tmp.
  std::string base = configured != nullptr && configured[0] == '/' ? configured : "/tmp";
  // The folder is created first because canonical throws for a missing path. Resolving links lets
  // the rules judge the real location.
  std::filesystem::create_directories(base);
  base = std::filesystem::canonical(base).string();
  if (!usableBase(base)) {
    base = "/tmp";
  }
  // mkdtemp needs the six X at the end and overwrites them in place, so pattern then holds the
  // real name.
  std::string pattern = base + "/posix-host-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed under " + base);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports instead of throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

IsolatedCalls::IsolatedCalls(std::map<std::string, std::string> environment) : environment_(std::move(environment)) {
  // PATH is the one variable taken over from the real environment, and only when the test gave
  // none.
  if (!environment_.count("PATH")) {
    const char* path = std::getenv("PATH");
    environment_["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  }
}

// A variable missing from the map looks unset. The pointer refers into the map and holds until
// that entry changes.
const char* IsolatedCalls::getenv(const char* name) {
  auto found = environment_.find(name);
  return found == environment_.end() ? nullptr : found->second.c_str();
}

void RemoteFolderCalls::markRemote(const std::string& folder, long type) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    throw std::runtime_error("no folder " + folder);
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  type_ = type;
}

void RemoteFolderCalls::report(const struct stat& status, struct statfs* out) const {
  // Type 0 means no folder was marked.
  if (type_ != 0 && status.st_dev == device_ && status.st_ino == inode_) {
    out->f_type = type_;
  }
}

int RemoteFolderCalls::statfs(const char* path, struct statfs* out) {
  // The real call fills in the other fields; only f_type is replaced afterwards.
  int rc = SystemCalls::statfs(path, out);
  struct stat status {};
  if (rc == 0 && ::stat(path, &status) == 0) {
    report(status, out);
  }
  return rc;
}

int RemoteFolderCalls::fstatfs(int fd, struct statfs* out) {
  int rc = SystemCalls::fstatfs(fd, out);
  struct stat status {};
  if (rc == 0 && ::fstat(fd, &status) == 0) {
    report(status, out);
  }
  return rc;
}

void makeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

bool exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling link exists too.
  return ::lstat(path.c_str(), &status) == 0;
}

std::string runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    envText.emplace_back(*e);
  }
  envText.insert(envText.end(), environment.begin(), environment.end());
  // Pointers are collected only once envText is complete, since growing it could move the strings.
  std::vector<char*> env;
  for (auto& e : envText) {
    env.push_back(e.data());
  }
  env.push_back(nullptr);
  std::vector<std::string> argText(argv);
  std::vector<char*> args;
  for (auto& a : argText) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n = 0;
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // otherwise block forever.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(pipeFds[0]);
  if (rc != 0) {
    throw std::runtime_error("could not start " + argv[0]);
  }
  return out;
}

}  // namespace ondrel::host::test
