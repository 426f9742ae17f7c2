#pragma once

// The C entry points the host resolves in the application module (data/app.so).
// Host and module are built together by one toolchain, so the start structure may carry a
// pointer to the host's messenger; the module keeps it for its whole life.

namespace ondrel::channel {
class BinaryMessenger;
}

#define ONDREL_MODULE_ABI_VERSION 1
#define ONDREL_MODULE_VERSION_SYMBOL "ondrel_module_abi_version"
#define ONDREL_MODULE_ENTRY_SYMBOL "ondrel_module_start"

extern "C" {

struct OndrelModuleStart {
  int abiVersion;
  ondrel::channel::BinaryMessenger* messenger;
  // Every command-line argument after the program path, as UTF-8 texts, in order.
  int argumentCount;
  const char* const* arguments;
};

// int ondrel_module_abi_version(void): must answer ONDREL_MODULE_ABI_VERSION.
using OndrelModuleVersionFunction = int (*)();
// void* ondrel_module_start(const OndrelModuleStart*): builds the module's root widget
// (a QWidget*, parentless, owned by the caller) or answers nullptr when it cannot.
using OndrelModuleEntryFunction = void* (*)(const OndrelModuleStart*);

#ifdef ONDREL_MODULE_BUILD
#if defined(_WIN32)
#define ONDREL_MODULE_EXPORT __declspec(dllexport)
#else
#define ONDREL_MODULE_EXPORT __attribute__((visibility("default")))
#endif
ONDREL_MODULE_EXPORT int ondrel_module_abi_version();
ONDREL_MODULE_EXPORT void* ondrel_module_start(const OndrelModuleStart* start);
#endif
}
