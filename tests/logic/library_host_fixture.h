#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/linux/system_calls.h"
#include "host/native_services.h"
#include "logic/backend/desktop_backend.h"
#include "logic/desktop_test_support.h"
#include "support/isolated_home_calls.h"

namespace ondrel::testing {

// The real Linux host routines, remembering the arguments of the last removal.
class RecordingPlatform final : public host::HostPlatform {
public:
  explicit RecordingPlatform(host::SystemCalls& calls) : real_(calls) {}

  channel::Value paths() override { return real_.paths(); }
  std::string localStatePath() override { return real_.localStatePath(); }
  std::optional<channel::Value> storage() override { return real_.storage(); }
  std::optional<channel::Value> inspect(const std::string& path) override { return real_.inspect(path); }
  bool inspectsConcurrently() const override { return real_.inspectsConcurrently(); }
  bool reveal(const std::string& path) override { return real_.reveal(path); }
  bool openTool(const std::string& tool) override { return real_.openTool(tool); }
  bool beginRemovalThread() override { return real_.beginRemovalThread(); }
  host::RemovalOutcome performRemoval(const channel::Value& arguments) override {
    lastRemoval = arguments;
    return real_.performRemoval(arguments);
  }
  void endRemovalThread() override { real_.endRemovalThread(); }

  channel::Value lastRemoval;  // written on the removal worker, read after the reply

private:
  host::PosixPlatform real_;
};

// A home folder with the six personal folders, the real Linux native services behind the wire,
// and one desktop backend whose folder picker answers `pick`.
class LibraryHost {
public:
  LibraryHost()
      : temp("library"),
        home(temp / "home"),
        calls((makeHome(temp / "home"), home)),
        platform(calls),
        services(messenger, platform, &hostThread),
        backend(std::make_shared<DesktopBackend>(messenger, [this](const std::string&) { return pick; })) {}
  ~LibraryHost() { backend.reset(); }

  // Grants a folder of the kind through the picker.
  std::optional<DesktopLocation> grant(const std::string& kind, const std::string& folder) {
    pick = folder;
    return backend->grant(kind, true);
  }

  TempFolder temp;
  std::string home;
  IsolatedHomeCalls calls;
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  RecordingPlatform platform;
  host::NativeServices services;
  std::optional<std::string> pick;
  std::shared_ptr<DesktopBackend> backend;

private:
  static void makeHome(const std::string& home) {
    for (const char* name : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"}) {
      makeFolder(home + "/" + name);
    }
    writeFile(home + "/.config/user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
  }
};

}  // namespace ondrel::testing
