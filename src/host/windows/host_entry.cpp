/*
 * Runs the Windows host from start to exit. runHost attaches a console, initialises COM, builds
 * the project from the command line, creates the window and then dispatches messages until the
 * loop ends. The engine and platform are borrowed by reference and must outlive the call.
 */
#include "host/windows/host_entry.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "host/windows/engine_window.h"
#include "host/windows/win32_text.h"

namespace ondrel::host {

namespace {

void reopenOnConsole(FILE* stream, int descriptor) {
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
    _dup2(_fileno(stdout), descriptor);
  }
}

}  // namespace

EngineProject makeEngineProject(const std::wstring& assetsFolderName, std::vector<std::string> entryArguments) {
  const std::wstring data = L"data";
  EngineProject project;
  // Relative paths: an assets folder named "assets" gives "data\assets".
  project.assetsPath = data + L"\\" + assetsFolderName;
  project.icuDataPath = data + L"\\icudtl.dat";
  project.modulePath = data + L"\\app.so";
  project.entryArguments = std::move(entryArguments);
  return project;
}

std::vector<std::string> entryArgumentsFrom(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) {
    return arguments;
  }
  // Starts at 1 because the first entry is the program path.
  for (int i = 1; i < count; ++i) {
    arguments.push_back(toUtf8(split[i]));
  }
  // The array and its strings are one allocation, so a single LocalFree releases them all.
  LocalFree(split);
  return arguments;
}

void attachConsole(UiEngine& engine) {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    // A windows program starts with no standard streams: without this, diagnostics would not
    // reach the console it was started from. Streams redirected by the caller stay as they are.
    const bool reopenOutput = _fileno(stdout) < 0;
    // A negative descriptor means the stream has no output. Both flags are read before either
    // stream is reopened.
    const bool reopenError = _fileno(stderr) < 0;
    if (reopenOutput) {
      reopenOnConsole(stdout, 1);
    }
    if (reopenError) {
      reopenOnConsole(stderr, 2);
    }
    if (reopenOutput || reopenError) {
      std::ios::sync_with_stdio();
      engine.resynchronizeOutputStreams();
    }
    return;
  }
  // AllocConsole is reached only when a debugger is present, through the short-circuit.
  if (!IsDebuggerPresent() || !AllocConsole()) {
    return;
  }
  reopenOnConsole(stdout, 1);
  reopenOnConsole(stderr, 2);
  std::ios::sync_with_stdio();
  engine.resynchronizeOutputStreams();
}

int runHost(UiEngine& engine, HostPlatform& platform, const std::wstring& assetsFolderName,
            FolderPickerRegistration registerFolderPicker) {
  // Comes before the window is created, since an engine may report on stderr why its view failed.
  attachConsole(engine);
  // Not checked: without an apartment only "reveal" fails, and it answers false then.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project = makeEngineProject(assetsFolderName, entryArgumentsFrom(GetCommandLineW()));
  EngineWindow window(engine, platform, std::move(registerFolderPicker), std::move(project));
  if (!window.create(L"Ondrel", POINT{10, 10}, SIZE{1280, 720})) {
    return 1;
  }
  window.setQuitOnClose(true);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with 0 ends the loop in both
  // cases.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  return 0;
}

}  // namespace ondrel::host
