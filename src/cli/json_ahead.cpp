#include "cli/json_ahead.h"

#include <system_error>
#include <utility>

namespace ondrel::cli {

JsonAhead::JsonAhead(DesktopLibraryScan scan, std::size_t limit) : scan_(std::move(scan)) {
  try {
    thread_ = std::thread([this, limit] {
      try {
        head_ = scan_.jsonHead(limit, &cancel_);
      } catch (...) {
        // Nothing made ahead: the writer makes all of it after the check, as without a head, and
        // a failure (no memory, a text the JSON writer refuses) comes from it as it always has.
        head_ = {};
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the text is made when it is written.
  }
}

JsonAhead::~JsonAhead() {
  cancel_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
}

DesktopLibraryScan::JsonHead JsonAhead::take() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return std::move(head_);
}

}  // namespace ondrel::cli
