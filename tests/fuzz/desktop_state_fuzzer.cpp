// libFuzzer entry for the "desktop-v1.json" reader: the input is the state file a backend finds
// at its start, in a home folder of the fuzzer's own, with the Linux native services in
// process. Every input is read or refused with an exception; a record that is read writes back
// to a file that the next backend reads as well.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "logic/backend/desktop_backend.h"
#include "support/isolated_home_calls.h"

namespace {

using namespace ondrel;

// The host of every run: made once, as starting the services costs more than one input.
struct Host {
  Host()
      : home(makeHome()),
        calls(home),
        platform(calls),
        services(std::make_unique<host::NativeServices>(messenger, platform, &hostThread)) {}

  static std::string makeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    std::filesystem::create_directories(pattern + "/.local/share/Ondrel");
    return pattern;
  }

  std::string stateFile() const { return home + "/.local/share/Ondrel/" + DesktopBackend::kStateFileName; }

  std::string home;
  testing::IsolatedHomeCalls calls;
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  host::PosixPlatform platform;
  std::unique_ptr<host::NativeServices> services;
};

Host& theHost() {
  static Host* host = new Host();  // never destroyed: the services outlive every run
  return *host;
}

bool readsBack(Host& host) {
  auto backend = std::make_shared<DesktopBackend>(host.messenger, [](const std::string&) { return std::nullopt; });
  try {
    backend->initialize();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host& host = theHost();
  {
    std::ofstream file(host.stateFile(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto backend = std::make_shared<DesktopBackend>(host.messenger, [](const std::string&) { return std::nullopt; });
  try {
    backend->initialize();
    backend->persist();
  } catch (const std::exception&) {
    return 0;
  }
  if (!readsBack(host)) {
    std::abort();
  }
  return 0;
}
