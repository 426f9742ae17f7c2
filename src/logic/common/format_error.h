#pragma once

#include <stdexcept>
#include <string>

namespace ondrel {

// A saved record that cannot be read. The message is a fixed English text such as
// "Unsupported local data"; nothing of the offending input is echoed back.
class FormatError : public std::runtime_error {
public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ondrel
