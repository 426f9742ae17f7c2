#include "host/linux/desktop_tools.h"

#include <chrono>
#include <initializer_list>
#include <vector>

#include "channel/contract.h"
#include "host/linux/eligibility.h"
#include "host/linux/launcher.h"
#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

namespace wire = channel::contract;

// The file manager answers on the session bus within this time or counts as absent; "reveal"
// runs on the UI thread, so the wait stays short. D-Bus activation of a file manager that is
// not running yet fits within it on ordinary machines.
constexpr std::chrono::milliseconds kFileManagerTimeout{2000};

std::string fileUri(const std::string& path) {
  return "file://" + percentEncodePath(path);
}

// org.freedesktop.FileManager1 (ShowItems selects items, ShowFolders opens folders), called
// through dbus-send with an argument vector. The URI is percent-encoded, so it holds no comma
// that dbus-send would read as an array separator.
bool callFileManager(SystemCalls& sys, const char* method, const std::string& uri) {
  std::string program = findProgram(sys, "dbus-send");
  if (program.empty()) {
    return false;
  }
  const auto timeout = std::to_string(kFileManagerTimeout.count());
  return runWithTimeout(sys,
                        {program, "--session", "--print-reply", "--reply-timeout=" + timeout,
                         "--dest=org.freedesktop.FileManager1", "--type=method_call", "/org/freedesktop/FileManager1",
                         std::string("org.freedesktop.FileManager1.") + method, "array:string:" + uri, "string:"},
                        kFileManagerTimeout + std::chrono::milliseconds(500));
}

// A folder or the Trash in the file manager; where no file manager answers on the bus, the
// desktop's opener for the URI, started without waiting.
bool showFolder(SystemCalls& sys, const std::string& uri) {
  if (callFileManager(sys, "ShowFolders", uri)) {
    return true;
  }
  if (std::string opener = findProgram(sys, "xdg-open"); !opener.empty()) {
    return startDetached(sys, {opener, uri});
  }
  if (std::string gio = findProgram(sys, "gio"); !gio.empty()) {
    return startDetached(sys, {gio, "open", uri});
  }
  return false;
}

// The first installed program of a list, started without waiting.
bool startFirstInstalled(SystemCalls& sys, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::string program = findProgram(sys, name); !program.empty()) {
      return startDetached(sys, {program});
    }
  }
  return false;
}

}  // namespace

bool revealItem(SystemCalls& sys, const BaseFolders& base, const std::string& path) {
  std::string p = normalizePath(sys, path);
  if (!isEligiblePath(sys, base, p)) {
    return false;
  }
  return callFileManager(sys, "ShowItems", fileUri(p));
}

bool openTool(SystemCalls& sys, const BaseFolders& base, const std::string& tool) {
  if (tool == wire::tool::kTrash) {
    return showFolder(sys, "trash:///");
  }
  if (tool == wire::tool::kDownloads) {
    std::string downloads = userFolder(sys, base, UserFolder::Downloads);
    return !downloads.empty() && showFolder(sys, fileUri(downloads));
  }
  // The counterparts of Storage settings and installed apps: the desktop's disk-usage analyser
  // and software centre, whichever is installed.
  if (tool == wire::tool::kStorage) {
    return startFirstInstalled(sys, {"baobab", "filelight", "qdirstat", "k4dirstat"});
  }
  if (tool == wire::tool::kApps) {
    return startFirstInstalled(sys, {"gnome-software", "plasma-discover", "pamac-manager", "mintinstall"});
  }
  return false;
}

}  // namespace ondrel::host
