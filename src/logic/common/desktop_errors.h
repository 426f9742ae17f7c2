#pragma once

#include <stdexcept>

#include "logic/common/format_error.h"

namespace ondrel {

// FormatError: readable data that breaks one of a record's rules ("Invalid saved folder",
// "Unsupported index", "Index too large"). A missing key or a value of the wrong kind is a
// type error, std::invalid_argument, like everywhere else in the desktop records.

// A scan or measurement that could not go on ("Outside granted location", "Generated directory
// changed", ...).
class FileSystemError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace ondrel
