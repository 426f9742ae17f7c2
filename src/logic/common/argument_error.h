#pragma once

#include <stdexcept>
#include <string>

namespace ondrel {

// A broken invariant of an in-memory value: a programming fault of the caller, never a
// condition the user can cause. `name` is the offending argument, when there is one.
class ArgumentError : public std::invalid_argument {
public:
  explicit ArgumentError(std::string message_, std::string name_ = {})
      : std::invalid_argument(message_), name(std::move(name_)), message(std::move(message_)) {}

  std::string name;
  std::string message;
};

}  // namespace ondrel
