#pragma once

#include <string>
#include <vector>

class QWidget;

namespace ondrel::channel {
class BinaryMessenger;
}

namespace ondrel {

// Builds the application root for the host: reads what must be known before the first frame
// and answers the parentless root widget, owned by the caller.
QWidget* startModule(channel::BinaryMessenger& messenger, std::vector<std::string> arguments);

}  // namespace ondrel
