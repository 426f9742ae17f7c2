#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace ondrel::host {

// Every system call the Linux services make, behind one interface so that tests (which run as
// root) can inject the failures that permissions, full disks or huge folders would cause.
// The default implementation calls the system; a test overrides only the calls it disturbs.
// Each call keeps the system's contract: -1 or nullptr with errno set on failure.
class SystemCalls {
public:
  virtual ~SystemCalls() = default;

  virtual const char* getenv(const char* name);
  // The home folder from the user database, or the empty text.
  virtual std::string passwordHome();
  virtual std::string currentFolder();
  // The running executable's path, or the empty text.
  virtual std::string executablePath();
  virtual uid_t getuid();

  virtual int lstat(const char* path, struct stat* out);
  virtual int stat(const char* path, struct stat* out);
  virtual int statx(int dirFd, const char* path, int flags, unsigned mask, struct statx* out);
  virtual int statfs(const char* path, struct statfs* out);
  virtual int fstatfs(int fd, struct statfs* out);
  virtual int statvfs(const char* path, struct statvfs* out);
  virtual int access(const char* path, int mode);
  // faccessat(2): whether this user may use the entry name of dirFd in mode (flags as there).
  virtual int faccessat(int dirFd, const char* path, int mode, int flags);
  // The path with every link resolved, or the empty text.
  virtual std::string realPath(const std::string& path);

  virtual int openat(int dirFd, const char* path, int flags, mode_t mode = 0);
  // openat2(2) (Linux 5.6 and later): one path walk under how's resolve rules. ENOSYS where the
  // kernel or a sandbox lacks it.
  virtual int openat2(int dirFd, const char* path, const struct open_how* how, size_t size);
  virtual int close(int fd);
  virtual int fstat(int fd, struct stat* out);
  virtual int fstatat(int dirFd, const char* path, struct stat* out, int flags);
  virtual ssize_t write(int fd, const void* data, size_t size);

  // Takes ownership of fd; closedir closes it.
  virtual DIR* fdopendir(int fd);
  virtual struct dirent* readdir(DIR* dir);
  virtual int closedir(DIR* dir);

  virtual int mkdirat(int dirFd, const char* path, mode_t mode);
  virtual int unlinkat(int dirFd, const char* path, int flags);
  virtual int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags);

  // Starts argv[0] (a full path) in a new session with its standard streams on /dev/null.
  // Returns 0 and the process id, or an error number.
  virtual int spawn(const std::vector<std::string>& argv, pid_t* pid);
  virtual pid_t waitpid(pid_t pid, int* status, int options);
  virtual int kill(pid_t pid, int signal);
};

// The process-wide implementation that calls the system.
SystemCalls& realSystemCalls();

// Closes a descriptor when it goes out of scope.
class FdGuard {
public:
  FdGuard(SystemCalls& sys, int fd) : sys_(sys), fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) {
      sys_.close(fd_);
    }
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) {
      sys_.close(fd_);
    }
    fd_ = fd;
  }

private:
  SystemCalls& sys_;
  int fd_;
};

}  // namespace ondrel::host
