#pragma once

#include <cstdint>
#include <string>

namespace ondrel {

// Sizes of files and folders, in binary units: "0 B", "1.5 KiB", "50.0 MiB", up to TiB.
// A negative count raises ArgumentError("Must be nonnegative", "bytes").
std::string formatBytes(std::int64_t bytes);

// Volume figures, in decimal units as Windows reports them: "999 B", "52.4 MB", up to TB.
std::string formatStorageBytes(std::int64_t bytes);

}  // namespace ondrel
