#pragma once

#include <string>
#include <vector>

#include "host/host_platform.h"
#include "host/windows/ui_engine.h"

namespace ondrel::host {

// Every argument after the program path, converted strictly to UTF-8 (an argument that cannot
// be converted becomes the empty text), in order; empty when the line cannot be split.
std::vector<std::string> entryArgumentsFrom(const wchar_t* commandLine);

// Diagnostics go to the console of the parent process; a new console is made only for a
// debugger, never for a start from Explorer.
void attachConsole(UiEngine& engine);

// The whole program: console, COM, the project and its arguments, the window, the message
// loop. Returns the exit code: 0 after a normal close, 1 when the window or the engine's view
// could not be created.
int runHost(UiEngine& engine, HostPlatform& platform, const std::wstring& assetsFolderName,
            FolderPickerRegistration registerFolderPicker);

}  // namespace ondrel::host
