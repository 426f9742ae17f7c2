#include "logic/library/walk_items.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "channel/contract.h"
#include "channel/utf8.h"
#include "logic/caches/folder_kinds.h"
#include "logic/common/large_pages.h"
#include "paths/path_rules.h"

namespace ondrel::walk_items {

namespace {

namespace wire = channel::contract;
namespace paths = path_rules::native;
using channel::Value;

// Folders of tools and systems that hold no files of the person's own; the build caches inside
// projects (every kind's folder name) are left out as well.
constexpr std::array<std::string_view, 6> kExcludedNames = {".git",    ".svn",         "node_modules",
                                                            "appdata", "$recycle.bin", "system volume information"};
constexpr std::int64_t kPublishEvery = 24;
constexpr auto kPublishInterval = std::chrono::milliseconds(150);

char lowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text, folded to lower case, is lower (already in lower case). Runs for every child of
// every folder, so it folds as it compares instead of making a lower-case copy.
bool equalsFolded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerChar(text[i]) != lower[i]) {
      return false;
    }
  }
  return true;
}

bool endsWithFolded(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && equalsFolded(text.substr(text.size() - lower.size()), lower);
}

const Value& required(const Value* value, const char* key) {
  if (value == nullptr) {
    throw std::invalid_argument(std::string("\"inspect\" answered without \"") + key + "\"");
  }
  return *value;
}

std::int64_t integerAt(const Value* found, const char* key) {
  const Value& value = required(found, key);
  if (!value.isInt()) {
    throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
  }
  return value.asInt();
}

// The text, moved out of the answer: the walk reads each answer once.
std::string takeTextAt(Value* found, const char* key) {
  if (found == nullptr || !found->isString()) {
    required(found, key);
    throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  }
  return std::move(found->asString());
}

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

bool leftOut(const std::string& name) {
  if (name.empty() || name.front() == '.') {
    return true;
  }
  auto folded = [&](std::string_view lower) { return equalsFolded(name, lower); };
  if (std::any_of(kExcludedNames.begin(), kExcludedNames.end(), folded)) {
    return true;
  }
  // The kinds' folder names in lower case, made once.
  static const std::vector<std::string> kProjectFolders = [] {
    std::vector<std::string> names;
    for (const folder_kind::Kind& kind : folder_kind::kKinds) {
      std::string_view folder = folder_kind::projectFolderName(kind);
      if (!folder.empty()) {
        names.push_back(lowerAscii(folder));
      }
    }
    return names;
  }();
  return std::any_of(kProjectFolders.begin(), kProjectFolders.end(), folded);
}

// Whether the listing holds a name that makes a Flutter, Gradle or Xcode project root: without
// one, every project test answers false. Compared without regard to case, so that no root is
// missed where the file system ignores it.
bool mayBeProject(const std::vector<posix_fs::Child>& children) {
  constexpr std::array<std::string_view, 5> kMarkers = {"pubspec.yaml", "settings.gradle", "settings.gradle.kts",
                                                        "build.gradle", "build.gradle.kts"};
  for (const posix_fs::Child& child : children) {
    auto folded = [&](std::string_view lower) { return equalsFolded(child.name, lower); };
    if (std::any_of(kMarkers.begin(), kMarkers.end(), folded) || endsWithFolded(child.name, ".xcodeproj") ||
        endsWithFolded(child.name, ".xcworkspace")) {
      return true;
    }
  }
  return false;
}

bool inspected(const posix_fs::Child& child) {
  return !leftOut(child.name) && child.type != posix_fs::EntryType::link && channel::isValidUtf8(child.name);
}

bool isCancelled(const channel::ChannelError& error) {
  return error.code == wire::code::kCancelled;
}

InspectFields::InspectFields(Value& info) {
  if (!info.isMap()) {
    return;
  }
  // Not a structured binding: clang before 16 cannot capture one in the lambda below.
  for (auto& field : info.asMap()) {
    const auto& key = field.first;
    Value& value = field.second;
    if (!key.isString()) {
      continue;
    }
    const std::string& name = key.asString();
    auto take = [&](auto*& slot, const char* wanted) {
      if (slot == nullptr && name == wanted) {
        slot = &value;
      }
    };
    take(bytes, wire::key::kBytes);
    take(fileId, wire::key::kFileId);
    take(stamp, wire::key::kStamp);
    take(created, wire::key::kCreated);
    take(modified, wire::key::kModified);
    take(folder, wire::key::kFolder);
    take(hidden, wire::key::kHidden);
  }
}

DesktopFileEntry buildEntry(const std::string& root, std::string&& path, std::string&& name, InspectFields& fields,
                            const std::vector<DesktopLocation>& locations, const std::string& downloads) {
  DesktopFileEntry entry;
  entry.root = root;
  entry.bytes = integerAt(fields.bytes, wire::key::kBytes);
  entry.fileId = takeTextAt(fields.fileId, wire::key::kFileId);
  entry.identity = entry.fileId;
  entry.stamp = takeTextAt(fields.stamp, wire::key::kStamp);
  entry.created = LibraryTime(std::chrono::milliseconds(integerAt(fields.created, wire::key::kCreated)));
  entry.modified = LibraryTime(std::chrono::milliseconds(integerAt(fields.modified, wire::key::kModified)));
  bool inDownloads = !downloads.empty() && paths::isStrictlyInside(path, downloads);
  for (const DesktopLocation& location : locations) {
    if (inDownloads) {
      break;
    }
    inDownloads = location.kind == DesktopLocation::kDownloads && paths::isStrictlyInside(path, location.path);
  }
  entry.area = inDownloads ? "downloads" : "files";
  entry.path = std::move(path);
  entry.name = std::move(name);
  return entry;
}

std::vector<std::function<Value()>> sendQuestions(const LibraryWalkHooks& hooks,
                                                  const std::vector<std::string>& asked) {
  if (hooks.inspectManyLater && asked.size() > 1) {
    std::vector<std::function<Value()>> together = hooks.inspectManyLater(asked);
    if (together.size() == asked.size()) {
      return together;
    }
  }
  std::vector<std::function<Value()>> waiting;
  waiting.reserve(asked.size());
  for (const std::string& path : asked) {
    waiting.push_back(hooks.inspectLater(path));
  }
  return waiting;
}

void appendAsked(const std::string& folder, const std::vector<posix_fs::Child>& children, std::size_t first,
                 std::size_t end, std::vector<std::string>& asked) {
  for (std::size_t i = first; i < end; ++i) {
    if (inspected(children[i])) {
      asked.push_back(paths::join(folder, children[i].name));
    }
  }
}

std::vector<std::function<Value()>> sendChildren(const LibraryWalkHooks& hooks, const std::string& folder,
                                                 const std::vector<posix_fs::Child>& children, std::size_t first,
                                                 std::size_t end) {
  std::vector<std::string> asked;
  return sendChildren(hooks, folder, children, first, end, asked);
}

std::vector<std::function<Value()>> sendChildren(const LibraryWalkHooks& hooks, const std::string& folder,
                                                 const std::vector<posix_fs::Child>& children, std::size_t first,
                                                 std::size_t end, std::vector<std::string>& asked) {
  asked.clear();
  asked.reserve(end - first);
  appendAsked(folder, children, first, end, asked);
  return sendQuestions(hooks, asked);
}

std::vector<InspectAnswer> collectAnswers(std::vector<std::function<Value()>>& waiting) {
  std::vector<InspectAnswer> answers(waiting.size());
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    try {
      answers[i].info = waiting[i]();
    } catch (...) {
      answers[i].error = std::current_exception();
    }
  }
  return answers;
}

WalkTally::WalkTally(const LibraryWalkSetup& walkSetup, const LibraryWalkHooks& walkHooks, const std::string& label)
    : setup(walkSetup), hooks(walkHooks), progress{label, {}, 0} {
  // Room for every entry the walk may keep, reserved and not touched: growing by doubling moved
  // each entry about twice and faulted in twice the pages, the largest cost of the walk's thread.
  // Pages are backed only as entries are written, so a small library costs only address space.
  entries.reserve(largePageElements(std::min(setup.entryLimit, kLibraryEntryLimit), sizeof(DesktopFileEntry)));
  preferLargePages(entries.data(), entries.capacity() * sizeof(DesktopFileEntry));
}

void WalkTally::visit(const std::string& path) {
  progress.advance(path);
  ++visits;
  Clock::time_point now = Clock::now();
  if (visits % kPublishEvery == 0 || now - lastPublished >= kPublishInterval) {
    hooks.emit(progress);
    lastPublished = now;
  }
}

DesktopLibraryScan WalkTally::result(bool complete) {
  auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return DesktopLibraryScan(std::move(entries), {}, now, false, skipped, complete);
}

}  // namespace ondrel::walk_items
