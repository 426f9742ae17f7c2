// A stand-in module for host tests: writes the entry arguments it receives, one per line, to
// the file named by the first argument, and shows an empty view.

#define ONDREL_MODULE_BUILD
#include <QtWidgets/QWidget>

#include <fstream>

#include "channel/module_entry.h"

extern "C" Q_DECL_EXPORT int ondrel_module_abi_version() {
  return RECORDING_MODULE_VERSION;
}

extern "C" Q_DECL_EXPORT void* ondrel_module_start(const OndrelModuleStart* start) {
  if (start->argumentCount > 0) {
    std::ofstream out(start->arguments[0], std::ios::binary);
    for (int i = 0; i < start->argumentCount; ++i) {
      out << start->arguments[i] << '\n';
    }
  }
  return new QWidget;
}
