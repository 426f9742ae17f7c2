#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "channel/codec.h"
#include "channel/value.h"

namespace ondrel::host {

// How a removal ended: removed, or refused with details for the "unavailable" reply (null, or
// a map whose "reason" says why, Linux only so far).
struct RemovalOutcome {
  bool removed = false;
  channel::Value details;
};

// The items of one "inspectMany", prepared together so that what they share (their folder,
// say) is looked up once. Each answer is the one inspect would give for the same path.
class InspectList {
public:
  virtual ~InspectList() = default;
  // The description of item i (a text of the list it was prepared for); safe on several threads
  // at once for different items when the platform inspects concurrently.
  virtual std::optional<channel::Value> inspect(std::size_t i) = 0;
  // The same description appended to out as the codec writes it; false (nothing appended) where
  // inspect gives nothing. A list of thousands is answered without a Value per item.
  virtual bool encode(std::size_t i, channel::Bytes& out) {
    std::optional<channel::Value> description = inspect(i);
    if (!description) {
      return false;
    }
    channel::Encoder(out).value(*description);
    return true;
  }
};

// The system calls behind the native services, one implementation per operating system.
// Paths arrive and leave as UTF-8 texts; each implementation converts them strictly.
class HostPlatform {
public:
  virtual ~HostPlatform() = default;

  // The "paths" map: "home", "state", "downloads", "personal" (always six items).
  virtual channel::Value paths() = 0;
  // The local data file: the state folder joined with "preferences.json".
  virtual std::string localStatePath() = 0;
  // The "storage" map, or nothing when the capacity query failed.
  virtual std::optional<channel::Value> storage() = 0;
  // The item description of "inspect", or nothing when the item is not eligible or readable.
  virtual std::optional<channel::Value> inspect(const std::string& path) = 0;
  // The items of paths prepared as one list; items that are no text are never asked about. The
  // list is kept alive until every item is answered. By default every item is inspected alone.
  virtual std::unique_ptr<InspectList> prepareInspectList(const channel::ValueList& paths);
  // Whether inspect may run on several threads at once: the items of one "inspectMany" are then
  // answered on the host's helper threads.
  virtual bool inspectsConcurrently() const { return false; }
  // Whether the file manager was opened at the item.
  virtual bool reveal(const std::string& path) = 0;
  // Whether the tool was opened; unknown tools answer false.
  virtual bool openTool(const std::string& tool) = 0;

  // Worker thread only: prepares the thread for a removal (false refuses the removal), then
  // every check and the removal itself, then the thread's clean-up.
  virtual bool beginRemovalThread() { return true; }
  virtual RemovalOutcome performRemoval(const channel::Value& arguments) = 0;
  virtual void endRemovalThread() {}
};

namespace detail {

class SeparateInspections final : public InspectList {
public:
  SeparateInspections(HostPlatform& platform, const channel::ValueList& paths) : platform_(platform), paths_(paths) {}
  std::optional<channel::Value> inspect(std::size_t i) override { return platform_.inspect(paths_[i].asString()); }

private:
  HostPlatform& platform_;
  const channel::ValueList& paths_;
};

}  // namespace detail

inline std::unique_ptr<InspectList> HostPlatform::prepareInspectList(const channel::ValueList& paths) {
  return std::make_unique<detail::SeparateInspections>(*this, paths);
}

}  // namespace ondrel::host
