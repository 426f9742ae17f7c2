#include "logic/common/format_bytes.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "logic/common/argument_error.h"

namespace ondrel {
namespace {

using UnitNames = std::array<const char*, 5>;

std::string formatWithBase(std::int64_t bytes, double base, const UnitNames& units) {
  if (bytes < 0) {
    throw ArgumentError("Must be nonnegative", "bytes");
  }
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The unit is fixed before rounding: 999950 bytes read "1000.0 KB", never "1.0 MB".
  while (value >= base && unit < units.size() - 1) {
    value /= base;
    ++unit;
  }
  char text[64];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), units[0]);
  } else {
    // printf rounds the exact binary value correctly but sends exact ties to even; ties must
    // round up. value * 10 is exact in long double (53 + 4 bits), so a tie is seen exactly.
    long double tenths = static_cast<long double>(value) * 10.0L;
    long double whole = std::floor(tenths);
    if (tenths - whole == 0.5L) {
      value = static_cast<double>(whole + 1.0L) / 10.0;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  }
  return text;
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
  return formatWithBase(bytes, 1024.0, {"B", "KiB", "MiB", "GiB", "TiB"});
}

std::string formatStorageBytes(std::int64_t bytes) {
  return formatWithBase(bytes, 1000.0, {"B", "KB", "MB", "GB", "TB"});
}

}  // namespace ondrel
