/*
 * Carries the host's requests to the operating system, one method for each call, so that callers
 * depend on an object and not on the C functions. The plain forwarding methods leave the result
 * and errno as the system set them. Methods that return a string give the empty text on failure,
 * and spawn returns the error number itself. Only spawn does real preparation: it builds the
 * argument vector, file actions and attributes for the child.
 */
#include "host/linux/system_calls.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

// POSIX leaves this declaration to the program. spawn passes it on, so children inherit the host's
// environment.
extern char** environ;

namespace ondrel::host {

const char* SystemCalls::getenv(const char* name) {
  return std::getenv(name);
}

std::string SystemCalls::passwordHome() {
  // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then. An entry too
  // large for the buffer makes the lookup fail, which yields the empty text.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry is no error for getpwuid_r: it returns 0 and leaves found null, so
  // both are tested. pw_dir points into buffer and is copied out by the return below.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string SystemCalls::currentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    return {};
  }
  return buffer.data();
}

std::string SystemCalls::executablePath() {
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long target without an error and adds no NUL. A completely filled buffer may
  // therefore hold a cut path and is refused, and the string is built from the length.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
    return {};
  }
  return std::string(buffer.data(), static_cast<size_t>(n));
}

uid_t SystemCalls::getuid() {
  return ::getuid();
}

int SystemCalls::lstat(const char* path, struct stat* out) {
  return ::lstat(path, out);
}
int SystemCalls::stat(const char* path, struct stat* out) {
  return ::stat(path, out);
}
int SystemCalls::statx(int dirFd, const char* path, int flags, unsigned mask, struct statx* out) {
  return ::statx(dirFd, path, flags, mask, out);
}
int SystemCalls::statfs(const char* path, struct statfs* out) {
  return ::statfs(path, out);
}
int SystemCalls::fstatfs(int fd, struct statfs* out) {
  return ::fstatfs(fd, out);
}
int SystemCalls::statvfs(const char* path, struct statvfs* out) {
  return ::statvfs(path, out);
}
int SystemCalls::access(const char* path, int mode) {
  return ::access(path, mode);
}
int SystemCalls::faccessat(int dirFd, const char* path, int mode, int flags) {
  return ::faccessat(dirFd, path, mode, flags);
}
std::string SystemCalls::realPath(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}
int SystemCalls::openat(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}
// syscall gives -1 and sets errno on failure, just as a wrapper would. size tells the kernel which
// form of open_how the caller was built with.
int SystemCalls::openat2(int dirFd, const char* path, const struct open_how* how, size_t size) {
  // glibc 2.36 has no wrapper.
  return static_cast<int>(::syscall(SYS_openat2, dirFd, path, how, size));
}
int SystemCalls::close(int fd) {
  return ::close(fd);
}
int SystemCalls::fstat(int fd, struct stat* out) {
  return ::fstat(fd, out);
}
int SystemCalls::fstatat(int dirFd, const char* path, struct stat* out, int flags) {
  return ::fstatat(dirFd, path, out, flags);
}
ssize_t SystemCalls::write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
// On success the stream owns fd, and closedir closes it; on failure fd stays open and the caller
// must close it.
DIR* SystemCalls::fdopendir(int fd) {
  return ::fdopendir(fd);
}
// Null means either the end or a failure. To tell them apart, a caller sets errno to 0 before the
// call and looks at it afterwards.
struct dirent* SystemCalls::readdir(DIR* dir) {
  return ::readdir(dir);
}
int SystemCalls::closedir(DIR* dir) {
  return ::closedir(dir);
}
int SystemCalls::mkdirat(int dirFd, const char* path, mode_t mode) {
  return ::mkdirat(dirFd, path, mode);
}
int SystemCalls::unlinkat(int dirFd, const char* path, int flags) {
  return ::unlinkat(dirFd, path, flags);
}
// With flags 0 an existing target is replaced; RENAME_NOREPLACE makes the call fail with EEXIST
// instead.
int SystemCalls::renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) {
  return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

// Returns 0 or an error number, not -1 with errno. After 0 the caller has a child to wait for.
int SystemCalls::spawn(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty()) {
    return EINVAL;
  }
  std::vector<char*> args;
  for (const auto& a : argv) {
    // The pointers borrow the strings of argv, which outlive this call. The cast only meets the
    // signature of posix_spawn, which does not change them.
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
    return rc;
  }
  if (int rc = ::posix_spawnattr_init(&attributes); rc != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  // The program reads end of file from its input, and its output is dropped, so it never touches
  // the streams of the host.
  for (int fd : {0, 1, 2}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // A new session: the program outlives the host and never gets the host's terminal signals.
  // Signals the host ignores or blocks are restored to their defaults in the program.
  sigset_t none;
  sigset_t all;
  // The empty set becomes the signal mask, so nothing starts blocked; the full set names the
  // signals to reset. Each takes effect only through its flag in setflags.
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // posix_spawn, not posix_spawnp: the caller has found the program already, and the argument
  // vector goes to it unchanged, never through a shell.
  int rc = ::posix_spawn(pid, args[0], &actions, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

pid_t SystemCalls::waitpid(pid_t pid, int* status, int options) {
  return ::waitpid(pid, status, options);
}

// A pid of 0 or below addresses process groups rather than one process, so pass an id that spawn
// gave.
int SystemCalls::kill(pid_t pid, int signal) {
  return ::kill(pid, signal);
}

SystemCalls& realSystemCalls() {
  // Built on first use, which C++ makes thread-safe, and shared by all callers.
  static SystemCalls calls;
  return calls;
}

}  // namespace ondrel::host
