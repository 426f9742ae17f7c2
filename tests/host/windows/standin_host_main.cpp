// The host program with the stand-in engine in place of the real one, for the tests of the
// program entry: it writes the entry arguments it was started with to the file named by
// ONDREL_STANDIN_REPORT (one per line, UTF-8), closes itself after the first frame, and with
// ONDREL_STANDIN_FAIL=view or =engine gets no view or no engine.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/windows/host_entry.h"
#include "host/windows/win32_platform.h"
#include "standin_engine.h"

namespace {

std::wstring environmentValue(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace ondrel::host;
  testing::StandInOptions options;
  options.closeAfterFirstFrame = true;
  const std::wstring failure = environmentValue(L"ONDREL_STANDIN_FAIL");
  options.noView = failure == L"view";
  options.noEngine = failure == L"engine";

  testing::EventLog log;
  testing::StandInEngine engine(options, log);
  Win32Platform platform;
  const int code = runHost(engine, platform, L"assets", [&log](void*) { log.add("folder picker registered"); });

  const std::wstring report = environmentValue(L"ONDREL_STANDIN_REPORT");
  if (!report.empty()) {
    std::ofstream out(std::filesystem::path(report), std::ios::binary);
    for (const std::string& argument : engine.project().entryArguments) {
      out << argument << '\n';
    }
    for (const std::string& event : log.events()) {
      out << "event: " << event << '\n';
    }
  }
  return code;
}
