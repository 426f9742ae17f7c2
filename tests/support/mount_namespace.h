#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_files.h"

extern char** environ;

namespace ondrel::testing {

// Tests that mount file systems run in a child process of their own, inside a private mount
// namespace (`unshare -m`): every mount they make vanishes with the child and is never seen by
// the rest of the machine or by the other tests running at the same time.
struct MountNamespaceRun {
  bool inside = false;   // this process is the child: run the test body
  bool skipped = false;  // namespaces are not allowed here, or the child skipped
  bool passed = false;
  std::string output;
};

namespace detail {

inline constexpr const char* kMountNamespaceTest = "ONDREL_MOUNT_NAMESPACE_TEST";

inline int runWithOutput(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment,
                         std::string& output) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    envText.emplace_back(*e);
  }
  envText.insert(envText.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> env;
  for (auto& e : envText) {
    env.push_back(e.data());
  }
  env.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);
  char name[] = "/tmp/ondrel-mount-namespace-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  output = readFile(name);
  ::unlink(name);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace detail

// In the parent: runs the current test again in the child and tells how it went. In the child:
// answers `inside`.
inline MountNamespaceRun runInPrivateMountNamespace() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  MountNamespaceRun run;
  const char* marker = std::getenv(detail::kMountNamespaceTest);
  if (marker != nullptr && name == marker) {
    run.inside = true;
    return run;
  }
  std::string probe;
  if (::geteuid() != 0 || detail::runWithOutput({"unshare", "-m", "true"}, {}, probe) != 0) {
    run.skipped = true;
    run.output = "private mount namespaces are not allowed here (unshare -m failed): " + probe;
    return run;
  }
  char self[4096] = {};
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    throw std::runtime_error("cannot find the test program");
  }
  int code = detail::runWithOutput(
      {"unshare", "-m", "--propagation", "private", "--", self, "--gtest_filter=" + name, "--gtest_color=no"},
      {std::string(detail::kMountNamespaceTest) + "=" + name}, run.output);
  run.passed = code == 0;
  run.skipped = run.passed && run.output.find("[  SKIPPED ]") != std::string::npos;
  return run;
}

// A mount made in the child, detached again when it goes out of scope (declare it after the
// temporary folder it lies in, so the folder is cleaned up without the mount in the way).
class Mount {
public:
  static Mount tmpfs(const std::string& at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
      throw std::runtime_error("mount tmpfs at " + at + ": " + std::strerror(errno));
    }
    return Mount(at);
  }
  static Mount bind(const std::string& from, const std::string& at) {
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      throw std::runtime_error("bind mount " + from + " at " + at + ": " + std::strerror(errno));
    }
    return Mount(at);
  }
  Mount(Mount&& other) noexcept : at_(std::move(other.at_)) { other.at_.clear(); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  Mount& operator=(Mount&&) = delete;
  ~Mount() {
    if (!at_.empty()) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }

private:
  explicit Mount(std::string at) : at_(std::move(at)) {}
  std::string at_;
};

}  // namespace ondrel::testing

// The first statement of a test whose body mounts: the body then runs only in the child, in a
// private mount namespace; the parent reports the child's outcome, or skips where namespaces
// are refused.
#define ONDREL_IN_PRIVATE_MOUNT_NAMESPACE()                                                                 \
  do {                                                                                                      \
    const ::ondrel::testing::MountNamespaceRun ondrelRun = ::ondrel::testing::runInPrivateMountNamespace(); \
    if (!ondrelRun.inside) {                                                                                \
      if (ondrelRun.skipped) {                                                                              \
        GTEST_SKIP() << ondrelRun.output;                                                                   \
      }                                                                                                     \
      EXPECT_TRUE(ondrelRun.passed) << "in the private mount namespace:\n" << ondrelRun.output;             \
      return;                                                                                               \
    }                                                                                                       \
  } while (false)
