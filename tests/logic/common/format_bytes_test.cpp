/*
 * Pins the exact texts of formatBytes, which counts in steps of 1024 (KiB, MiB, TiB), and of
 * formatStorageBytes, which counts in steps of 1000 (KB, MB, TB), and the ArgumentError both throw
 * for a negative count.
 */
#include "logic/common/format_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "logic/common/argument_error.h"

namespace ondrel {
namespace {

struct FormatCase {
  bool storage;
  std::int64_t bytes;
  const char* text;
};

TEST(FormatBytes, TextsOfTheTable) {
  // The unit is picked before rounding: 999950 is 999.95 KB and shows as 1000.0 KB, not as 1.0 MB.
  const FormatCase cases[] = {
      {false, 0, "0 B"},
      {false, 1023, "1023 B"},
      {false, 1024, "1.0 KiB"},
      {false, 1536, "1.5 KiB"},
      {false, 1048576, "1.0 MiB"},
      {false, 52428800, "50.0 MiB"},
      {false, std::int64_t{1} << 50, "1024.0 TiB"},
      {false, 1280, "1.3 KiB"},  // an exact tie rounds up; printf alone gives 1.2
      {true, 999, "999 B"},
      {true, 1000, "1.0 KB"},
      {true, 52428800, "52.4 MB"},
      {true, 999950, "1000.0 KB"},
      {true, 1000000000000000, "1000.0 TB"},
      {true, 1250, "1.3 KB"},
      {true, 1249, "1.2 KB"},
      {true, 2000000, "2.0 MB"},
      {false, INT64_MAX, "8388608.0 TiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.storage ? formatStorageBytes(c.bytes) : formatBytes(c.bytes), c.text) << c.bytes;
  }
}

TEST(FormatBytes, NegativeCountIsAnArgumentError) {
  for (auto* format : {&formatBytes, &formatStorageBytes}) {
    try {
      format(-1);
      // FAIL returns from the test, so if the first formatter does not throw, the second is not
      // tried.
      FAIL() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name, "bytes");
      EXPECT_EQ(e.message, "Must be nonnegative");
    }
  }
}

}  // namespace
}  // namespace ondrel
