// Measuring one generated folder and re-checking it before removal.
//
// The walk opens every directory relative to its parent's descriptor, never following a link:
// a directory swapped for a link while the walk runs fails to open and makes the measurement
// incomplete, which is at least as safe as resolving links and comparing paths. Each entry's
// status is read exactly once.
//
// The walk never enters a mount, and a folder with one at or below it is incomplete (so it can
// never be selected for removal). Mounts are told by mount id: a bind mount of a folder of the
// same file system keeps the device number.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <vector>

#include "logic/caches/folder_scanner.h"
#include "logic/common/content_hash.h"
#include "logic/common/desktop_errors.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace rules = path_rules::native;

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// A directory still to be listed: its path relative to the measured folder, opened later from
// its parent's descriptor (kept open only while children of it are pending).
struct PendingDirectory {
  std::shared_ptr<Descriptor> parent;  // null for the measured folder itself
  std::string name;
  std::string rel;
};

std::int64_t microseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

std::int64_t microseconds(const statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

constexpr unsigned kStatusMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_MNT_ID;

// Whether a status read with kStatusMask shows an item on the given mount and not the root of
// a mount of its own. False where the kernel cannot tell.
bool onMount(const struct statx& status, std::uint64_t mountId) {
  return (status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id == mountId &&
         (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

const char* typeName(mode_t mode) {
  if (S_ISREG(mode)) {
    return "file";
  }
  if (S_ISDIR(mode)) {
    return "directory";
  }
  if (S_ISSOCK(mode)) {
    return "unixDomainSock";
  }
  if (S_ISFIFO(mode)) {
    return "pipe";
  }
  // Devices and anything else have no type name of their own.
  return "notFound";
}

void addNumber(Fnv1aUtf16& hash, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  hash.add(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::string readLinkAt(int dirfd, const char* name, std::int64_t size) {
  std::string target(static_cast<std::size_t>(size > 0 ? size : 256), '\0');
  for (;;) {
    ssize_t n = readlinkat(dirfd, name, target.data(), target.size());
    if (n < 0) {
      throw std::system_error(errno, std::generic_category(), "readlink");
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // the link changed size meanwhile
  }
}

std::string makeStamp(std::uint32_t hash, std::int64_t files, std::int64_t bytes, std::int64_t modified) {
  return std::to_string(hash) + ":" + std::to_string(files) + ":" + std::to_string(bytes) + ":" +
         std::to_string(modified);
}

}  // namespace

GeneratedFolder FolderScanner::measure(const std::string& root, const std::string& path, const std::string& project,
                                       const std::string& kind, const Check& check, const OnActivity& activity,
                                       const OnFileBytes& onFileBytes) const {
  const std::string full = posix_fs::absolute(path);
  // Opening with O_DIRECTORY | O_NOFOLLOW is the own-type check: it fails for anything but a
  // folder of its own.
  if (!rules::isStrictlyInside(full, root) || !posix_fs::resolvesToItself(full)) {
    throw FileSystemError("Generated directory changed");
  }
  auto top = std::make_shared<Descriptor>(open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top->get() < 0) {
    throw FileSystemError("Generated directory changed");
  }

  std::int64_t entries = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::uint32_t hash = 0;
  bool complete = true;

  std::vector<char> listing(65536);
  std::vector<PendingDirectory> work;
  // The folder's own mount: a folder that is a mount itself is not walked at all.
  struct statx topStatus {};
  std::uint64_t mountId = 0;
  if (statx(top->get(), "", AT_EMPTY_PATH, kStatusMask, &topStatus) == 0 && (topStatus.stx_mask & STATX_MNT_ID) != 0 &&
      (topStatus.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0) {
    mountId = topStatus.stx_mnt_id;
    work.push_back(PendingDirectory{nullptr, {}, {}});
  } else {
    complete = false;
  }
  bool limitReached = false;
  while (!work.empty() && !limitReached) {
    if (check) {
      check();
    }
    PendingDirectory current = std::move(work.back());
    work.pop_back();

    int fd = current.parent
                 ? openat(current.parent->get(), current.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                 : dup(top->get());
    current.parent.reset();
    if (fd < 0) {
      // Gone, unreadable, or no longer a directory of its own (a link was swapped in).
      if (check) {
        check();
      }
      complete = false;
      continue;
    }
    auto self = std::make_shared<Descriptor>(fd);
    const std::string prefix = current.rel.empty() ? std::string() : current.rel + "/";
    // Read with getdents64 straight from the descriptor: no extra status read of the directory.
    bool stopDirectory = false;
    while (!stopDirectory) {
      const ssize_t length = getdents64(fd, listing.data(), listing.size());
      if (length <= 0) {
        if (length < 0) {
          if (check) {
            check();
          }
          complete = false;
        }
        break;
      }
      for (ssize_t offset = 0; offset < length && !stopDirectory;) {
        const auto* entry = reinterpret_cast<const dirent64*>(listing.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
          continue;
        }
        if (check) {
          check();
        }
        const std::string rel = prefix + name;
        if (activity) {
          activity(rules::join(full, rel));
        }
        if (++entries > limits_.entriesPerFolder) {
          complete = false;
          limitReached = true;
          stopDirectory = true;
          break;
        }
        struct statx st;
        if (statx(fd, name, AT_SYMLINK_NOFOLLOW, kStatusMask, &st) != 0) {
          if (check) {
            check();
          }
          complete = false;
          stopDirectory = true;
          break;
        }
        Fnv1aUtf16 key;
        key.add(rel);
        if (S_ISLNK(st.stx_mode)) {
          std::string target;
          try {
            target = readLinkAt(fd, name, static_cast<std::int64_t>(st.stx_size));
          } catch (const std::system_error&) {
            if (check) {
              check();
            }
            complete = false;
            stopDirectory = true;
            break;
          }
          key.add("|link|");
          key.add(target);
          ++files;
        } else {
          key.add("|");
          key.add(typeName(st.stx_mode));
          key.add("|");
          addNumber(key, static_cast<std::int64_t>(st.stx_size));
          key.add("|");
          addNumber(key, microseconds(st.stx_mtime));
          key.add("|");
          addNumber(key, microseconds(st.stx_ctime));
          if (S_ISDIR(st.stx_mode)) {
            if (onMount(st, mountId)) {
              work.push_back(PendingDirectory{self, name, rel});
            } else {
              // A mount point (what is seen is the mounted folder): counted, never entered.
              complete = false;
            }
          } else if (S_ISREG(st.stx_mode)) {
            bytes += static_cast<std::int64_t>(st.stx_size);
            ++files;
            if (onFileBytes) {
              onFileBytes(static_cast<std::int64_t>(st.stx_size));
            }
          }
        }
        hash += key.value();
      }
    }
  }
  work.clear();

  if (!posix_fs::resolvesToItself(full)) {
    throw FileSystemError("Folder changed during measurement");
  }
  struct stat own;
  if (lstat(full.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) {
    throw FileSystemError("Folder changed during measurement");
  }

  GeneratedFolder folder;
  folder.root = root;
  folder.path = full;
  folder.project = project;
  folder.kind = kind;
  folder.bytes = bytes;
  folder.files = files;
  folder.stamp = makeStamp(hash, files, bytes, microseconds(own.st_mtim));
  folder.complete = complete;
  return folder;
}

GeneratedFolder FolderScanner::reviewForRemoval(const GeneratedFolder& folder) const {
  if (!folder.complete) {
    throw FolderRemovalException("Incomplete scan. Scan this location again.");
  }
  try {
    const posix_fs::EntryType type = posix_fs::ownType(folder.path);
    if (type == posix_fs::EntryType::notFound) {
      throw FolderRemovalException("No longer available at this location.", std::nullopt, true);
    }
    if (type == posix_fs::EntryType::directory && allowed(folder)) {
      GeneratedFolder fresh = measure(folder.root, folder.path, folder.project, folder.kind, [] {});
      if (fresh.complete) {
        return fresh;
      }
      throw FolderRemovalException("Some contents could not be checked. Review folder access.", std::move(fresh));
    }
    throw FolderRemovalException("Folder access or location changed. Scan again.");
  } catch (const FolderRemovalException&) {
    throw;
  } catch (const std::exception&) {
    throw FolderRemovalException("Could not verify this folder. Check access and scan again.");
  }
}

}  // namespace ondrel
