#include "host/linux/eligibility.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

// The system's folders: the counterparts of the Windows and program folders. /media holds
// removable media (as does /run/media, covered by /run): the counterpart of the Windows rule
// that only fixed drives are eligible.
constexpr std::array<std::string_view, 18> kSystemFolders = {"/bin",   "/boot",   "/dev",   "/etc", "/lib",  "/lib32",
                                                             "/lib64", "/libx32", "/media", "/opt", "/proc", "/run",
                                                             "/sbin",  "/snap",   "/srv",   "/sys", "/usr",  "/var"};

bool isAtOrInside(std::string_view path, std::string_view folder) {
  return !folder.empty() && (path == folder || paths::isStrictlyInsideNormal(path, folder));
}

}  // namespace

bool isLocalFileSystem(long type) {
  // statfs magic numbers (linux/magic.h and the file systems' own headers). Network and
  // remote file systems, FUSE (sshfs and every other user-space file system: the host cannot
  // tell a local one from a remote one), pseudo file systems, and optical media (the Windows
  // host refuses CD-ROM drives). tmpfs stays eligible outside /run and /dev, which the folder
  // rules refuse already.
  constexpr unsigned long kRefused[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x5346414F,  // AFS
      0x73757245,  // Coda
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x564C,      // NCP
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
      0x20030528,  // OrangeFS
      0x65735546,  // FUSE
      0x65735543,  // FUSE control
      0x9FA0,      // proc
      0x62656572,  // sysfs
      0x1CD1,      // devpts
      0x64626720,  // debugfs
      0x73636673,  // securityfs
      0x27E0EB,    // cgroup
      0x63677270,  // cgroup2
      0x6165676C,  // pstore
      0xCAFE4A11,  // bpf
      0x74726163,  // tracefs
      0x62656570,  // configfs
      0xDE5E81E4,  // efivarfs
      0x958458F6,  // hugetlbfs
      0x19800202,  // mqueue
      0x0187,      // autofs
      0x42494E4D,  // binfmt_misc
      0x6E736673,  // nsfs
      0xF97CFF8C,  // selinuxfs
      0x9660,      // ISO 9660
      0x15013346,  // UDF
  };
  auto value = static_cast<unsigned long>(type) & 0xFFFFFFFFul;
  for (unsigned long refused : kRefused) {
    if (value == refused) {
      return false;
    }
  }
  return true;
}

namespace {

bool isSystemFolder(std::string_view path) {
  for (std::string_view folder : kSystemFolders) {
    if (isAtOrInside(path, folder)) {
      return true;
    }
  }
  return false;
}

// The user's own home folder, in either form, and everything inside it is never a system
// folder, wherever it lies (/var/home on image-based systems). A home that is "/" or a system
// folder itself earns nothing.
bool isInsideOwnHome(const BaseFolders& base, std::string_view p) {
  for (const std::string* home : {&base.home, &base.realHome}) {
    if (!home->empty() && *home != "/" &&
        std::find(kSystemFolders.begin(), kSystemFolders.end(), *home) == kSystemFolders.end() &&
        isAtOrInside(p, *home)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool passesFolderRules(const BaseFolders& base, const std::string& p) {
  // At least one component below "/": the counterpart of "never a drive root".
  if (p.empty() || p == "/") {
    return false;
  }
  // The folder that holds all home folders (the profile parent on Windows) is refused itself;
  // the items inside it are not.
  for (const std::string* home : {&base.home, &base.realHome}) {
    if (!home->empty() && *home != "/" && p == paths::parentPart(*home)) {
      return false;
    }
  }
  if (!isInsideOwnHome(base, p) && isSystemFolder(p)) {
    return false;
  }
  // The user's application data: the XDG data, config, state and cache homes stand for the
  // Windows local and roaming application data (the host's own state folder lies in the data
  // home, as it lies in the local application data on Windows). The home folder itself stays
  // eligible. Asked of both forms of a path in the home folder.
  // The other forms differ from p only where the home folder has two names; every item of a
  // list comes here, so the common case copies nothing.
  const bool twoForms = !base.home.empty() && !base.realHome.empty() && base.home != base.realHome;
  const std::string given = twoForms ? givenHomeForm(base, p) : std::string();
  const std::string real = twoForms ? realHomeForm(base, p) : std::string();
  for (const std::string* folder : {&base.dataHome, &base.configHome, &base.stateHome, &base.cacheHome}) {
    if (isAtOrInside(p, *folder) || (twoForms && (isAtOrInside(given, *folder) || isAtOrInside(real, *folder)))) {
      return false;
    }
  }
  return true;
}

bool isEligiblePath(SystemCalls& sys, const BaseFolders& base, const std::string& path) {
  std::string p = realHomeForm(base, normalizePath(sys, path));
  return passesFolderRules(base, p) && hasPlainLocalAncestry(sys, p);
}

bool hasPlainLocalAncestry(SystemCalls& sys, const std::string& p) {
  PlainLocalItem item = openPlainLocalItem(sys, p);
  FdGuard guard(sys, item.fd);
  return item.plain;
}

PlainLocalItem openPlainLocalItem(SystemCalls& sys, const std::string& p) {
  if (p.empty() || p.front() != '/') {
    return {};
  }
  // Every component up to, not including, "/" must exist and be no link: the counterpart of the
  // reparse-point attribute test on every ancestor. Linux has no system, offline or recall
  // attributes; the file system test below stands for the remote and online-only cases.
  // One walk that refuses every link proves it for all components at once, and no component
  // can be swapped for a link between the tests of two of them.
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = sys.openat2(AT_FDCWD, p.c_str(), &how, sizeof how);
  if (fd < 0) {
    // A link, a missing component or a file where a folder belongs: what the walk below finds.
    if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR) {
      return {};
    }
    // Anything else (a kernel before 5.6, a sandbox that filters the call): one test per
    // component, from the item up.
    for (std::string current = p; current != "/"; current = std::string(paths::parentPart(current))) {
      struct stat status {};
      if (sys.lstat(current.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
        return {};
      }
    }
  }
  FdGuard guard(sys, fd);
  // The counterpart of GetDriveTypeW being DRIVE_FIXED: a local, persistent file system. Asked
  // of the descriptor the link walk returned, so it is the file system of the very item proven
  // free of links, whatever is swapped into the path since. Only without that walk is it asked
  // by path, right after the component tests.
  struct statfs fileSystem {};
  int rc = fd >= 0 ? sys.fstatfs(fd, &fileSystem) : sys.statfs(p.c_str(), &fileSystem);
  if (rc != 0 || !isLocalFileSystem(static_cast<long>(fileSystem.f_type))) {
    return {};
  }
  return {true, guard.release()};
}

}  // namespace ondrel::host
