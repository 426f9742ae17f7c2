/*
 * Answers questions about paths through direct system calls and reports failures as
 * std::system_error built from errno. Type checks use lstat and so describe a link itself, while
 * resolve goes through realpath and follows links. Listing a folder reads raw directory records
 * into a buffer kept per thread, and asks for a child's status only when its record carries no
 * type.
 */
#include "logic/common/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "paths/path_rules.h"

namespace ondrel::posix_fs {

namespace {

// Reads errno, so it must be called before another call can overwrite the cause.
[[noreturn]] void fail(const char* what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryType::file;
  }
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISLNK(mode)) {
    return EntryType::link;
  }
  if (S_ISSOCK(mode)) {
    return EntryType::socket;
  }
  if (S_ISFIFO(mode)) {
    return EntryType::pipe;
  }
  return EntryType::other;
}

// No value means the file system left the type out and the caller must ask for the status; devices
// fall to other, as in typeOfMode.
std::optional<EntryType> typeOfDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::file;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::link;
    case DT_SOCK:
      return EntryType::socket;
    case DT_FIFO:
      return EntryType::pipe;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return EntryType::other;
  }
}

constexpr std::size_t kListingBuffer = 32 * 1024;

// The calling thread's buffer for directory records, made on its first listing. Not a buffer in
// the thread's own storage: every thread of the process, listing or not, would get one cleared
// when it starts, eight pages faulted in each.
char* listingBuffer() {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) {
    buffer.reset(new char[kListingBuffer]);
  }
  return buffer.get();
}

}  // namespace

EntryType ownType(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent is not a folder: "/a/file.txt/b" is reported as notFound, like a
    // missing name.
    if (errno == ENOENT || errno == ENOTDIR) {
      return EntryType::notFound;
    }
    fail("Cannot read the status of", path);
  }
  return typeOfMode(st.st_mode);
}

// A link to a regular file gives false, and so does a failed lstat, whatever the cause.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolve(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    fail("Cannot resolve", path);
  }
  return path_rules::posix::normalize(resolved.get());
}

bool resolvesToItself(const std::string& path) {
  try {
    // Compares text, so a relative path gives false even when no link is involved.
    return resolve(path) == path;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string absolute(const std::string& path) {
  if (path_rules::posix::isAbsolute(path)) {
    return path_rules::posix::normalize(path);
  }
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    fail("Cannot read the current folder for", path);
  }
  return path_rules::posix::normalize(path_rules::posix::join(buffer, path));
}

std::vector<Child> list(const std::string& folder) {
  // O_NOFOLLOW guards the last component only; links among the parents are still followed.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fail("Cannot open", folder);
  }
  // The directory's records read straight into one buffer per thread: a directory stream would
  // cost a heap buffer and two more system calls per folder, and the walk lists every folder.
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};
  char* buffer = listingBuffer();
  std::vector<Child> children;
  for (;;) {
    ssize_t size = getdents64(fd, buffer, kListingBuffer);
    if (size < 0) {
      fail("Cannot list", folder);
    }
    if (size == 0) {
      break;
    }
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length, and stepping on before the "." check keeps the continue from
      // reading the same record forever.
      at += entry->d_reclen;
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") {
        continue;
      }
      std::optional<EntryType> type = typeOfDirent(entry->d_type);
      if (!type) {
        struct stat st;
        // Looked up relative to the open folder; a child deleted since its record was read makes
        // the whole listing throw.
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          fail("Cannot read the status of", path_rules::posix::join(folder, name));
        }
        type = typeOfMode(st.st_mode);
      }
      // The name is copied because the next getdents64 overwrites the buffer it points into.
      children.push_back(Child{std::string(name), *type});
    }
  }
  return children;
}

std::string currentExecutable() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    return {};
  }
  // readlink writes no terminating zero, so the length bounds the text.
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace ondrel::posix_fs
