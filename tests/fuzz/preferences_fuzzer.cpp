// libFuzzer entry for the "preferences.json" reader: every input is read or refused with an
// exception, and whatever is read writes back to a text that reads as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "logic/local_data/local_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ondrel::LocalData record;
  try {
    record = ondrel::LocalData::fromJsonText(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (ondrel::LocalData::fromJsonText(record.toJsonText()) != record) {
    std::abort();
  }
  return 0;
}
