// The module's entry points, resolved by the host after it loaded data/app.so.

#define ONDREL_MODULE_BUILD
#include <QtCore/QtGlobal>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "app/app.h"
#include "channel/module_entry.h"

// Lets the host compare versions before it hands over a start block.
extern "C" Q_DECL_EXPORT int ondrel_module_abi_version() {
  return ONDREL_MODULE_ABI_VERSION;
}

extern "C" Q_DECL_EXPORT void* ondrel_module_start(const OndrelModuleStart* start) {
  // The version is tested before the other fields are used, and a null result tells the host that
  // nothing was started.
  if (start == nullptr || start->abiVersion != ONDREL_MODULE_ABI_VERSION || start->messenger == nullptr) {
    return nullptr;
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < start->argumentCount; ++i) {
    // A null entry becomes an empty string, so the arguments after it keep their positions.
    arguments.emplace_back(start->arguments[i] != nullptr ? start->arguments[i] : "");
  }
  return ondrel::startModule(*start->messenger, std::move(arguments));
}
