#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channel/value.h"

namespace ondrel::host {

// What the host knows about one item: its identity on its volume and a stamp that changes
// whenever the item is written, resized or has its attributes changed.
struct ItemDescription {
  std::string fileId;  // volume serial ":" file index
  std::string stamp;   // fileId ":" last write file time ":" size ":" attributes
  std::int64_t bytes = 0;
  bool folder = false;
  bool hidden = false;
  std::int64_t created = 0;  // milliseconds since 1970 (UTC)
  std::int64_t modified = 0;

  // The "inspect" map, keys in wire order.
  channel::Value toValue() const;
};

// The description of an eligible item that opens without following links and has a single
// link; nothing otherwise. The path is already normalised.
std::optional<ItemDescription> inspectItem(const std::wstring& path);

}  // namespace ondrel::host
