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
#include "channel/usable_cores.h"
#include "logic/common/posix_fs.h"
#include "logic/library/parallel_walk.h"
#include "logic/library/walk_items.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace wire = channel::contract;
namespace paths = path_rules::native;
using channel::Value;
using namespace walk_items;

// Folders started ahead of the walk (listed, their questions on the way): the host answers
// about them on its helper threads while this thread builds the entries of the folder before.
// The next few of the stack are started; those waiting deeper in it are kept up to a bound.
constexpr std::size_t kFoldersAhead = 4;
constexpr std::size_t kMostStarted = 16;
// Threads walking at once by default: beyond this the host's answers, not the walk, set the pace.
constexpr std::size_t kMostWalkThreads = 4;

// Threads that walk besides the calling one; none for the one-thread walk, which is also the
// walk of hooks that inspect one item at a time.
std::size_t walkHelpers(const LibraryWalkSetup& setup, const LibraryWalkHooks& hooks) {
  if (!hooks.inspectLater) {
    return 0;
  }
  std::size_t threads = setup.threads != 0 ? setup.threads : std::min(channel::usableCores(), kMostWalkThreads);
  return threads > 1 ? threads : 0;
}

// The walk on the calling thread alone, one folder after the other.
struct Walk {
  explicit Walk(WalkTally& walkTally) : tally(walkTally) {}

  WalkTally& tally;
  const LibraryWalkSetup& setup = tally.setup;
  const LibraryWalkHooks& hooks = tally.hooks;
  std::vector<DesktopFileEntry>& entries = tally.entries;
  std::unordered_set<std::string>& visited = tally.visited;
  std::int64_t& skipped = tally.skipped;
  std::vector<std::string> pending;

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
      appendAsked(start.folder, start.children, 0, std::min(start.children.size(), kInspectTogether), asked);
      start.firstSent = true;
    }
    if (asked.empty()) {
      return;
    }
    std::vector<std::function<Value()>> answers = sendQuestions(hooks, asked);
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
        waiting = sendChildren(hooks, folder, children, first, end);
      }
      upcomingSent = hooks.inspectLater && end < children.size();
      if (upcomingSent) {
        upcoming = sendChildren(hooks, folder, children, end, std::min(children.size(), end + kInspectTogether));
      }
      // Empty when the hooks ask one by one: each child is then inspected in turn below.
      std::vector<InspectAnswer> answers = collectAnswers(waiting);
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
          if (hooks.found && path != &childPaths[i - first]) {
            hooks.found(entries.back());
          }
        }
        if (entries.size() >= setup.entryLimit) {
          return true;
        }
        tally.visit(*path);
      }
    }
    return false;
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
  WalkTally tally(setup, hooks, label);
  Walk walk(tally);
  const std::size_t helpers = walkHelpers(setup, hooks);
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
      bool full =
          helpers > 0 ? walkRootInParallel(tally, start, location.path, helpers) : walk.walkRoot(start, location.path);
      if (full) {
        return tally.result(false);
      }
    }
  }
  hooks.emit(tally.progress);
  return tally.result(true);
}

}  // namespace ondrel
