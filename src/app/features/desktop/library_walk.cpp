/*
 * Walks the granted locations and gathers their files into a library scan, learning about each
 * path through the hooks. walkLibrary() picks the start folders and runs one Walk over all of
 * them; walkRoot() takes folders off a stack, and walkFolder() lists one, stacks its subfolders
 * and turns files into entries through libraryEntry(). Visited folders, the skip count and the
 * entry limit are shared by all roots. A failure on one path is counted and the walk goes on, but
 * a cancelled ChannelError passes through and leaves no result.
 */
#include "features/desktop/library_walk.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "features/desktop/path_rules.h"
#include "features/desktop/posix_fs.h"

namespace ondrel {

namespace {

namespace wire = channel::contract;
namespace paths = path_rules::native;
using channel::Value;
using Clock = std::chrono::steady_clock;

// Must stay lower case: leftOut() lowers the name before comparing. Whole names are matched, so
// "Build" is left out and "build2" is not.
constexpr std::array<std::string_view, 9> kExcludedNames = {".git",    ".svn",         ".dart_tool",
                                                            ".gradle", "node_modules", "build",
                                                            "appdata", "$recycle.bin", "system volume information"};
constexpr std::int64_t kPublishEvery = 24;
constexpr auto kPublishInterval = std::chrono::milliseconds(150);
// Children asked about together: enough to keep the host busy, few enough that a stop is
// heard soon and the answers waiting in memory stay small.
constexpr std::size_t kInspectTogether = 128;

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  // Only A to Z change; the bytes of other UTF-8 characters stay as they are.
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
  std::string lower = lowerAscii(name);
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), lower) != kExcludedNames.end();
}

// Whether the listing holds a name that makes a Flutter, Gradle or Xcode project root: without
// one, every project test answers false. Compared without regard to case, so that no root is
// missed where the file system ignores it.
bool mayBeProject(const std::vector<posix_fs::Child>& children) {
  constexpr std::array<std::string_view, 5> kMarkers = {"pubspec.yaml", "settings.gradle", "settings.gradle.kts",
                                                        "build.gradle", "build.gradle.kts"};
  for (const posix_fs::Child& child : children) {
    std::string lower = lowerAscii(child.name);
    if (std::find(kMarkers.begin(), kMarkers.end(), lower) != kMarkers.end() || lower.ends_with(".xcodeproj") ||
        lower.ends_with(".xcworkspace")) {
      return true;
    }
  }
  return false;
}

bool isCancelled(const channel::ChannelError& error) {
  return error.code == wire::code::kCancelled;
}

// A missing or wrongly typed field throws invalid_argument, which walkFolder() catches and counts
// as one skipped child instead of ending the walk.
const Value& required(const Value& info, const char* key) {
  const Value* value = info.find(key);
  if (value == nullptr) {
    throw std::invalid_argument(std::string("\"inspect\" answered without \"") + key + "\"");
  }
  return *value;
}

std::int64_t integerAt(const Value& info, const char* key) {
  const Value& value = required(info, key);
  if (!value.isInt()) {
    throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
  }
  return value.asInt();
}

std::string textAt(const Value& info, const char* key) {
  const Value& value = required(info, key);
  if (!value.isString()) {
    throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  }
  return value.asString();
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
  // A steady clock, so that setting the system time cannot hold back or hurry the progress
  // reports.
  Clock::time_point lastPublished = Clock::now();

  // Records the child on the progress value and publishes it now and then.
  void visit(const std::string& path) {
    progress.advance(path);
    ++visits;
    Clock::time_point now = Clock::now();
    // Whichever comes first: the 24th, 48th and so on visit, or the first visit at least 150 ms
    // after the last report. A slow folder thus still shows progress, and a fast one does not
    // flood the listener.
    if (visits % kPublishEvery == 0 || now - lastPublished >= kPublishInterval) {
      hooks.emit(progress);
      lastPublished = now;
    }
  }

  DesktopLibraryScan result(bool complete) {
    auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Moves the entries out, so a Walk can give its result only once.
    return DesktopLibraryScan(std::move(entries), {}, now, false, skipped, complete);
  }

  // Walks the folder's children; true when the entry limit was reached.
  bool walkFolder(const std::string& folder, const std::string& root) {
    // The folder is listed while the host answers about it; the listing counts only once the
    // answer says "folder", so the verdicts are those of asking first.
    std::function<Value()> answer;
    if (hooks.inspectLater) {
      answer = hooks.inspectLater(folder);
    }
    std::vector<posix_fs::Child> children;
    std::exception_ptr unlisted;
    auto listFolder = [&] {
      try {
        children = posix_fs::list(folder);
      } catch (const std::exception&) {
        // Kept instead of thrown, because the host's answer is still to be collected and decides
        // first: a path that is no folder counts as skipped whatever the listing did.
        unlisted = std::current_exception();
      }
    };
    if (answer) {
      listFolder();
    }
    Value info = answer ? answer() : hooks.inspect(folder);
    if (!info.isTrueAt(wire::key::kFolder)) {
      ++skipped;
      return false;
    }
    if (!answer) {
      listFolder();
    }
    // Listed before the project test: a folder without any of a project's marker names needs
    // no test, and most folders are no project. The verdicts are those of testing first.
    if (unlisted) {
      // Without a listing the marker names are unknown, so the project test has to be asked. A
      // project is passed over uncounted; otherwise the listing error goes to walkRoot(), which
      // counts the folder as skipped.
      if (hooks.isProject(folder)) {
        return false;
      }
      std::rethrow_exception(unlisted);
    }
    if (mayBeProject(children) && hooks.isProject(folder)) {
      return false;
    }
    // With 300 children the batches hold 128, 128 and 44.
    for (std::size_t first = 0; first < children.size(); first += kInspectTogether) {
      std::size_t end = std::min(children.size(), first + kInspectTogether);
      std::vector<InspectAnswer> answers = inspectChildren(folder, children, first, end);
      // Indexes the answers, not the children: it moves on only for children that inspected()
      // accepts. For "a", ".b", a link and "d", only "a" and "d" were asked about, so "d" takes
      // the second answer. This needs inspectAll to answer every path in the order asked.
      std::size_t next = 0;
      for (std::size_t i = first; i < end; ++i) {
        const posix_fs::Child& child = children[i];
        // Inside walkFolder() a stop must arrive as a ChannelError with the cancelled code;
        // another std::exception would be counted as a skipped folder by walkRoot().
        hooks.check();
        if (!inspected(child)) {
          // Links are never followed, so they cannot lead the walk out of the root or into a loop.
          // They count as skipped, while names that are left out do not.
          if (child.type == posix_fs::EntryType::link && !leftOut(child.name)) {
            ++skipped;
          }
          continue;
        }
        std::string path = paths::join(folder, child.name);
        try {
          Value childInfo = answers.empty() ? hooks.inspect(path) : takeAnswer(answers[next++]);
          if (childInfo.isTrueAt(wire::key::kHidden)) {
            ++skipped;
            continue;
          }
          if (childInfo.isTrueAt(wire::key::kFolder)) {
            // Only stacked here; walkRoot() tests it against the visited set when its turn comes.
            pending.push_back(path);
          } else if (child.type == posix_fs::EntryType::file) {
            entries.push_back(libraryEntry(root, path, childInfo, setup.locations, setup.downloads));
          }
        } catch (const channel::ChannelError& error) {
          if (isCancelled(error)) {
            throw;
          }
          ++skipped;
        } catch (const std::exception&) {
          ++skipped;
        }
        // Tested after each inspected child that is not hidden. Reaching the limit ends the whole
        // walk and marks the scan incomplete, even if no further file would have followed.
        if (entries.size() >= setup.entryLimit) {
          return true;
        }
        visit(path);
      }
    }
    return false;
  }

  // Children that are neither left out nor links get an "inspect".
  static bool inspected(const posix_fs::Child& child) {
    // Used both to choose the paths to ask about and to match the answers to children; the two
    // uses must agree, or answers would go to the wrong files.
    return !leftOut(child.name) && child.type != posix_fs::EntryType::link;
  }

  // The answers for children [first, end) asked together, or none when the hooks ask one by one.
  std::vector<InspectAnswer> inspectChildren(const std::string& folder, const std::vector<posix_fs::Child>& children,
                                             std::size_t first, std::size_t end) const {
    if (!hooks.inspectAll) {
      return {};
    }
    std::vector<std::string> asked;
    for (std::size_t i = first; i < end; ++i) {
      if (inspected(children[i])) {
        asked.push_back(paths::join(folder, children[i].name));
      }
    }
    return asked.empty() ? std::vector<InspectAnswer>{} : hooks.inspectAll(asked);
  }

  static Value takeAnswer(InspectAnswer& answer) {
    // Rethrown inside the caller's try block, so an error in a batch is treated just like one from
    // a single inspect.
    if (answer.error) {
      std::rethrow_exception(answer.error);
    }
    return std::move(answer.info);
  }

  // Walks one root; true when the entry limit was reached.
  bool walkRoot(const std::string& start, const std::string& root) {
    pending.push_back(start);
    while (!pending.empty()) {
      hooks.check();
      // The last folder stacked is walked first, which goes deep before wide and needs no
      // recursion, however deep the tree is.
      std::string folder = std::move(pending.back());
      pending.pop_back();
      // The set lasts across roots: where granted locations overlap, a folder is walked once and
      // its files belong to the root that reached it first. The repeat is not counted as skipped.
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
  DesktopFileEntry entry;
  entry.root = root;
  entry.path = path;
  entry.name = paths::lastName(path);
  entry.bytes = integerAt(info, wire::key::kBytes);
  entry.fileId = textAt(info, wire::key::kFileId);
  // The identity starts out as the host's file id.
  entry.identity = entry.fileId;
  entry.stamp = textAt(info, wire::key::kStamp);
  entry.created = LibraryTime(std::chrono::milliseconds(integerAt(info, wire::key::kCreated)));
  entry.modified = LibraryTime(std::chrono::milliseconds(integerAt(info, wire::key::kModified)));
  // Strictly inside, so the downloads folder itself does not match. The configured path is tried
  // first, then each granted downloads location until one holds the file.
  bool inDownloads = !downloads.empty() && paths::isStrictlyInside(path, downloads);
  for (const DesktopLocation& location : locations) {
    if (inDownloads) {
      break;
    }
    inDownloads = location.kind == DesktopLocation::kDownloads && paths::isStrictlyInside(path, location.path);
  }
  entry.area = inDownloads ? "downloads" : "files";
  return entry;
}

DesktopLibraryScan walkLibrary(const LibraryWalkSetup& setup, const LibraryWalkHooks& hooks, const std::string& label) {
  Walk walk{setup, hooks, {}, {}, {}, 0, ScanActivity{label, {}, 0}, 0, Clock::now()};
  for (const DesktopLocation& location : setup.locations) {
    bool walked = location.kind == DesktopLocation::kDeveloper || location.kind == DesktopLocation::kFiles ||
                  location.kind == DesktopLocation::kDownloads;
    if (!location.available || !walked) {
      continue;
    }
    std::vector<std::string> roots;
    // A developer location is not walked whole: only the personal folders equal to it or inside it
    // are. For "/home/u" with personal folders "/home/u/Pictures" and "/srv/x", only the first is
    // a start. Its entries still carry "/home/u" as their root.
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
  // Reports the visits made since the last regular report, so that the final count is shown.
  hooks.emit(walk.progress);
  return walk.result(true);
}

}  // namespace ondrel
