#include "logic/library/library_walk.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/utf8.h"
#include "logic/caches/folder_kinds.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace wire = channel::contract;
namespace paths = path_rules::native;
using channel::Value;
using Clock = std::chrono::steady_clock;

// Folders of tools and systems that hold no files of the person's own; the build caches inside
// projects (every kind's folder name) are left out as well.
constexpr std::array<std::string_view, 6> kExcludedNames = {".git",    ".svn",         "node_modules",
                                                            "appdata", "$recycle.bin", "system volume information"};
constexpr std::int64_t kPublishEvery = 24;
constexpr auto kPublishInterval = std::chrono::milliseconds(150);
// Children asked about together: enough to keep the host busy, few enough that a stop is
// heard soon and the answers waiting in memory stay small.
constexpr std::size_t kInspectTogether = 128;
// Folders started ahead of the walk (listed, their questions on the way): the host answers
// about them on its helper threads while this thread builds the entries of the folder before.
// The next few of the stack are started; those waiting deeper in it are kept up to a bound.
constexpr std::size_t kFoldersAhead = 4;
constexpr std::size_t kMostStarted = 16;

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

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

// One answer of several inspections asked together: the description, or what inspect threw.
struct InspectAnswer {
  Value info;
  std::exception_ptr error;
};

bool isCancelled(const channel::ChannelError& error) {
  return error.code == wire::code::kCancelled;
}

// The values of an "inspect" answer the walk reads, found in one pass over the map (the first
// of a repeated key, as Value::find gives); nullptr where absent or when the answer is no map.
struct InspectFields {
  const Value* bytes = nullptr;
  Value* fileId = nullptr;
  Value* stamp = nullptr;
  const Value* created = nullptr;
  const Value* modified = nullptr;
  const Value* folder = nullptr;
  const Value* hidden = nullptr;

  InspectFields() = default;
  explicit InspectFields(Value& info) {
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

  static bool isTrue(const Value* value) { return value != nullptr && value->isBool() && value->asBool(); }
};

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

// An entry from the fields of a file's answer; throws when a value is missing or of the wrong
// kind. Its texts are moved out of the answer, and path and name are taken only once nothing
// can throw any more.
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

struct Walk {
  const LibraryWalkSetup& setup;
  const LibraryWalkHooks& hooks;
  std::vector<DesktopFileEntry> entries;
  std::unordered_set<std::string> visited;
  std::vector<std::string> pending;
  std::int64_t skipped = 0;
  ScanActivity progress;
  std::int64_t visits = 0;
  Clock::time_point lastPublished = Clock::now();

  // Records the child on the progress value and publishes it now and then.
  void visit(const std::string& path) {
    progress.advance(path);
    ++visits;
    Clock::time_point now = Clock::now();
    if (visits % kPublishEvery == 0 || now - lastPublished >= kPublishInterval) {
      hooks.emit(progress);
      lastPublished = now;
    }
  }

  DesktopLibraryScan result(bool complete) {
    auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return DesktopLibraryScan(std::move(entries), {}, now, false, skipped, complete);
  }

  // What is known of a folder before its children are handled: the host's answer about it (on
  // its way), its listing, and the questions about its first children, sent as early as the
  // listing allows. Questions about a folder that turns out to be no folder or a project root
  // are answered in vain; only read-only tests are ever asked.
  struct FolderStart {
    std::string folder;
    std::function<Value()> answer;  // empty: asked when needed
    bool listed = false;
    std::vector<posix_fs::Child> children;
    std::exception_ptr unlisted;
    std::vector<std::function<Value()>> firstAnswers;  // for the first group of children
    bool firstSent = false;
  };
  // Folders started before their turn, sent while the folder before them is finished.
  std::vector<FolderStart> ahead;

  void listInto(FolderStart& start) {
    try {
      start.children = posix_fs::list(start.folder);
    } catch (const std::exception&) {
      start.unlisted = std::current_exception();
    }
    start.listed = true;
  }

  FolderStart begin(const std::string& folder) {
    std::vector<FolderStart> starts(1);
    starts.front().folder = folder;
    beginTogether(starts);
    return std::move(starts.front());
  }

  // Lists the folders and sends the questions about them and their first children, those of
  // all folders in one list where the host has it, so that it answers them back to back. A
  // folder that may be a project root waits for its test before its children are asked, and
  // its own question goes alone. Each folder's question leads its children's and is answered
  // before any of theirs is used, as when it was asked alone.
  void beginTogether(std::vector<FolderStart>& starts) {
    if (!hooks.inspectLater) {
      return;
    }
    std::vector<std::string> asked;
    std::vector<std::size_t> firstAsked(starts.size(), 0);
    for (std::size_t s = 0; s < starts.size(); ++s) {
      FolderStart& start = starts[s];
      if (!start.listed) {
        listInto(start);
      }
      if (start.unlisted || mayBeProject(start.children)) {
        start.answer = hooks.inspectLater(start.folder);
        continue;
      }
      firstAsked[s] = asked.size();
      asked.push_back(start.folder);
      std::size_t end = std::min(start.children.size(), kInspectTogether);
      for (std::size_t i = 0; i < end; ++i) {
        if (inspected(start.children[i])) {
          asked.push_back(paths::join(start.folder, start.children[i].name));
        }
      }
      start.firstSent = true;
    }
    if (asked.empty()) {
      return;
    }
    std::vector<std::function<Value()>> answers = send(asked);
    for (std::size_t s = 0; s < starts.size(); ++s) {
      FolderStart& start = starts[s];
      if (!start.firstSent) {
        continue;
      }
      std::size_t first = firstAsked[s];
      std::size_t end = s + 1 < starts.size() ? nextAsked(starts, firstAsked, s + 1, asked.size()) : asked.size();
      start.answer = std::move(answers[first]);
      start.firstAnswers.assign(std::make_move_iterator(answers.begin() + static_cast<std::ptrdiff_t>(first + 1)),
                                std::make_move_iterator(answers.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }

  // Where the questions of the first folder from s on that sent any begin.
  static std::size_t nextAsked(const std::vector<FolderStart>& starts, const std::vector<std::size_t>& firstAsked,
                               std::size_t s, std::size_t total) {
    for (; s < starts.size(); ++s) {
      if (starts[s].firstSent) {
        return firstAsked[s];
      }
    }
    return total;
  }

  bool started(const std::string& folder) const {
    return std::any_of(ahead.begin(), ahead.end(), [&](const FolderStart& start) { return start.folder == folder; });
  }

  // Starts the folders that will be walked next: the newest pending folders not yet visited.
  void startNext() {
    if (!hooks.inspectLater) {
      return;
    }
    std::vector<FolderStart> starts;
    std::size_t looked = 0;
    for (auto it = pending.rbegin();
         it != pending.rend() && looked < kFoldersAhead && ahead.size() + starts.size() < kMostStarted;
         ++it, ++looked) {
      if (visited.count(visitedKey(*it)) == 0 && !started(*it) &&
          std::none_of(starts.begin(), starts.end(), [&](const FolderStart& s) { return s.folder == *it; })) {
        starts.emplace_back().folder = *it;
      }
    }
    for (FolderStart& start : starts) {
      listInto(start);
    }
    // The folder walked after the next one is most often the next one's last subfolder (the
    // newest pending folder goes first): started as well, its answers are there when its turn
    // comes instead of being asked for then.
    if (!pending.empty() && ahead.size() + starts.size() < kMostStarted) {
      std::string after = predictedAfter(pending.back(), starts);
      if (!after.empty() && visited.count(visitedKey(after)) == 0 && !started(after) &&
          std::none_of(starts.begin(), starts.end(), [&](const FolderStart& s) { return s.folder == after; })) {
        FolderStart& start = starts.emplace_back();
        start.folder = std::move(after);
        listInto(start);
      }
    }
    beginTogether(starts);
    for (FolderStart& start : starts) {
      ahead.push_back(std::move(start));
    }
  }

  // The last child of a started folder whose listing says it is a folder the walk would enter,
  // or the empty text.
  std::string predictedAfter(const std::string& folder, const std::vector<FolderStart>& starts) const {
    const FolderStart* next = nullptr;
    for (const std::vector<FolderStart>* list : {&starts, &ahead}) {
      for (const FolderStart& start : *list) {
        if (start.folder == folder) {
          next = &start;
        }
      }
    }
    if (next == nullptr || !next->listed || next->unlisted || mayBeProject(next->children)) {
      return {};
    }
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) {
      if (child->type == posix_fs::EntryType::directory && inspected(*child)) {
        return paths::join(folder, child->name);
      }
    }
    return {};
  }

  FolderStart takeStart(const std::string& folder) {
    for (auto it = ahead.begin(); it != ahead.end(); ++it) {
      if (it->folder == folder) {
        FolderStart start = std::move(*it);
        ahead.erase(it);
        return start;
      }
    }
    return begin(folder);
  }

  // What the first pass found out about one child.
  // link also stands for a name that is not UTF-8: neither is followed, both count as skipped.
  enum class Seen { leftOut, link, failed, hidden, folder, file, other };

  // Walks the folder's children; true when the entry limit was reached.
  bool walkFolder(const std::string& folder, const std::string& root) {
    FolderStart start = takeStart(folder);
    Value info = start.answer ? start.answer() : hooks.inspect(folder);
    if (!info.isTrueAt(wire::key::kFolder)) {
      ++skipped;
      return false;
    }
    if (!start.listed) {
      listInto(start);
    }
    // Listed before the project test: a folder without any of a project's marker names needs
    // no test, and most folders are no project. The verdicts are those of testing first.
    if (start.unlisted) {
      if (hooks.isProject(folder)) {
        return false;
      }
      std::rethrow_exception(start.unlisted);
    }
    if (mayBeProject(start.children) && hooks.isProject(folder)) {
      return false;
    }
    const std::vector<posix_fs::Child>& children = start.children;
    // The questions about the group after the one being read, sent before its answers are read,
    // so that the host answers them meanwhile.
    std::vector<std::function<Value()>> upcoming;
    bool upcomingSent = false;
    for (std::size_t first = 0; first < children.size(); first += kInspectTogether) {
      std::size_t end = std::min(children.size(), first + kInspectTogether);
      std::vector<std::function<Value()>> waiting;
      if (first == 0 && start.firstSent) {
        waiting = std::move(start.firstAnswers);
      } else if (upcomingSent) {
        waiting = std::move(upcoming);
      } else if (hooks.inspectLater) {
        waiting = sendChildren(folder, children, first, end);
      }
      upcomingSent = hooks.inspectLater && end < children.size();
      if (upcomingSent) {
        upcoming = sendChildren(folder, children, end, std::min(children.size(), end + kInspectTogether));
      }
      // Empty when the hooks ask one by one: each child is then inspected in turn below.
      std::vector<InspectAnswer> answers = collect(waiting);
      // First the answers: the stop request, and the folders pushed, so that the next folder is
      // known and can be started before this one's entries are built.
      std::vector<Seen> seen(end - first, Seen::leftOut);
      std::vector<std::string> childPaths(end - first);
      std::vector<InspectAnswer> infos(end - first);
      std::vector<InspectFields> fields(end - first);
      std::size_t next = 0;
      for (std::size_t i = first; i < end; ++i) {
        const posix_fs::Child& child = children[i];
        hooks.check();
        Seen& kind = seen[i - first];
        if (!inspected(child)) {
          kind = !leftOut(child.name) ? Seen::link : Seen::leftOut;
          continue;
        }
        const std::string& path = childPaths[i - first] = paths::join(folder, child.name);
        InspectAnswer& answer = infos[i - first];
        if (answers.empty()) {
          try {
            answer.info = hooks.inspect(path);
          } catch (...) {
            answer.error = std::current_exception();
          }
        } else {
          answer = std::move(answers[next++]);
        }
        if (answer.error) {
          try {
            std::rethrow_exception(answer.error);
          } catch (const channel::ChannelError& error) {
            if (isCancelled(error)) {
              throw;
            }
          } catch (...) {
          }
          kind = Seen::failed;
          continue;
        }
        // The answer stays where it is (infos is not resized), so its fields may point into it.
        InspectFields& found = fields[i - first] = InspectFields(answer.info);
        if (InspectFields::isTrue(found.hidden)) {
          kind = Seen::hidden;
        } else if (InspectFields::isTrue(found.folder)) {
          kind = Seen::folder;
          pending.push_back(path);
        } else {
          kind = child.type == posix_fs::EntryType::file ? Seen::file : Seen::other;
        }
      }
      if (end == children.size()) {
        startNext();
      }
      for (std::size_t i = first; i < end; ++i) {
        Seen kind = seen[i - first];
        if (kind == Seen::leftOut) {
          continue;
        }
        if (kind == Seen::link || kind == Seen::hidden) {
          ++skipped;
          continue;
        }
        const std::string* path = &childPaths[i - first];
        if (kind == Seen::failed) {
          ++skipped;
        } else if (kind == Seen::file) {
          try {
            // The child's name is the entry's name: the walk joined it to a folder itself.
            entries.push_back(buildEntry(root, std::move(childPaths[i - first]), std::string(children[i].name),
                                         fields[i - first], setup.locations, setup.downloads));
            path = &entries.back().path;
          } catch (const std::exception&) {
            ++skipped;
          }
        }
        if (entries.size() >= setup.entryLimit) {
          return true;
        }
        visit(*path);
      }
    }
    return false;
  }

  // Children that are neither left out nor links get an "inspect"; a name that is not UTF-8
  // is not asked about (the host refuses it, and no entry could hold it).
  static bool inspected(const posix_fs::Child& child) {
    return !leftOut(child.name) && child.type != posix_fs::EntryType::link && channel::isValidUtf8(child.name);
  }

  // Questions about children [first, end), sent now and answered later.
  std::vector<std::function<Value()>> sendChildren(const std::string& folder,
                                                   const std::vector<posix_fs::Child>& children, std::size_t first,
                                                   std::size_t end) const {
    std::vector<std::string> asked;
    asked.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
      if (inspected(children[i])) {
        asked.push_back(paths::join(folder, children[i].name));
      }
    }
    return send(asked);
  }

  // The questions sent now, in one list where the host has it, else one by one.
  std::vector<std::function<Value()>> send(const std::vector<std::string>& asked) const {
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

  static std::vector<InspectAnswer> collect(std::vector<std::function<Value()>>& waiting) {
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

  // Walks one root; true when the entry limit was reached.
  bool walkRoot(const std::string& start, const std::string& root) {
    pending.push_back(start);
    while (!pending.empty()) {
      hooks.check();
      std::string folder = std::move(pending.back());
      pending.pop_back();
      if (!visited.insert(visitedKey(folder)).second) {
        continue;
      }
      try {
        if (walkFolder(folder, root)) {
          return true;
        }
      } catch (const channel::ChannelError& error) {
        if (isCancelled(error)) {
          throw;
        }
        ++skipped;
      } catch (const std::exception&) {
        ++skipped;
      }
    }
    return false;
  }
};

}  // namespace

std::string visitedKey(const std::string& folder) {
#ifdef _WIN32
  return lowerAscii(paths::normalize(folder));
#else
  // Photos and photos are two folders here.
  return paths::normalize(folder);
#endif
}

DesktopFileEntry libraryEntry(const std::string& root, const std::string& path, const Value& info,
                              const std::vector<DesktopLocation>& locations, const std::string& downloads) {
  Value answer = info;
  InspectFields fields(answer);
  return buildEntry(root, std::string(path), paths::lastName(path), fields, locations, downloads);
}

DesktopLibraryScan walkLibrary(const LibraryWalkSetup& setup, const LibraryWalkHooks& hooks, const std::string& label) {
  Walk walk{setup, hooks, {}, {}, {}, 0, ScanActivity{label, {}, 0}, 0, Clock::now(), {}};
  // Room for every entry the walk may keep, reserved and not touched: growing by doubling moved
  // each entry about twice and faulted in twice the pages, the largest cost of the walk's thread.
  // Pages are backed only as entries are written, so a small library costs only address space.
  walk.entries.reserve(std::min(setup.entryLimit, kLibraryEntryLimit));
  for (const DesktopLocation& location : setup.locations) {
    bool walked = location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kFiles ||
                  location.kind == DesktopLocation::kDownloads;
    if (!location.available || !walked) {
      continue;
    }
    std::vector<std::string> roots;
    if (location.kind == DesktopLocation::kDeveloper) {
      for (const std::string& folder : setup.personal) {
        if (!folder.empty() && (paths::same(folder, location.path) || paths::isStrictlyInside(folder, location.path))) {
          roots.push_back(folder);
        }
      }
    } else {
      roots.push_back(location.path);
    }
    for (const std::string& start : roots) {
      if (walk.walkRoot(start, location.path)) {
        return walk.result(false);
      }
    }
  }
  hooks.emit(walk.progress);
  return walk.result(true);
}

}  // namespace ondrel
