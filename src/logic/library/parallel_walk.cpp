#include "logic/library/parallel_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "channel/contract.h"

namespace ondrel::walk_items {

namespace {

namespace wire = channel::contract;
using channel::Value;

// The bound on what the helper threads found ahead of the folder the result needs next, in
// children and subfolders: past it they wait, and the calling thread walks the folders it
// needs itself. About 10 MiB of entries.
constexpr std::size_t kMostHeld = 32768;
// Folders a helper takes at once, those needed soonest: their questions go to the host in one list,
// which it answers on several threads, and each folder is handed over as soon as it is read.
// Every list costs each side a wake-up; four at a time made some 5,500 context switches in a
// walk of 4,000 folders on two CPUs, eight about a fifth fewer.
constexpr std::size_t kFoldersTogether = 8;
// Children a helper reads before it wakes the calling thread for a folder of its list that is
// done: about two groups of questions.
constexpr std::size_t kReadBeforeWaking = 2 * kInspectTogether;

// What the one-thread walk does with one child, in listing order.
enum class Step : std::uint8_t {
  skipped,  // a hidden item or a link: one more skipped item
  failed,   // an inspection or an entry that failed: one more skipped item, and a visited child
  entry,    // the next entry: a visited child
  counted,  // a folder or another item: a visited child
};

// One group of children asked about together: the subfolders it puts on the stack and, after
// them, what each child adds.
struct GroupOutcome {
  std::vector<std::string> subfolders;    // in the order they are put on the stack
  std::vector<Step> steps;                // one for each child that is not left out
  std::vector<std::string> paths;         // one for each failed or counted step
  std::vector<DesktopFileEntry> entries;  // one for each entry step
};

// What walking one folder found, applied by the calling thread in the folder's turn.
struct FolderOutcome {
  std::vector<GroupOutcome> groups;
  bool notFolder = false;    // the host says it is no folder (any more): one skipped item
  std::exception_ptr error;  // what ended the folder after its groups, as the one-thread walk throws it

  std::size_t weight() const {
    std::size_t total = 1;
    for (const GroupOutcome& group : groups) {
      total += group.steps.size() + group.subfolders.size();
    }
    return total;
  }
};

// Where a folder comes in the one-thread walk: one number for each folder on the way down from
// the root, smaller for the subfolder pushed later, which is walked first. The walk reaches
// folders in the order of these lists compared element by element, a folder before those below.
using Order = std::vector<std::uint32_t>;

// The walk of one root: helper threads take the folders the result needs soonest from a shared
// queue, and the calling thread takes each folder's outcome in its turn, walking a folder itself
// when no helper has started it.
class RootWalk {
public:
  RootWalk(const WalkTally& tally, const std::string& root, std::size_t helpers)
      : hooks_(tally.hooks), setup_(tally.setup), visitedBefore_(tally.visited), root_(root) {
    try {
      for (std::size_t i = 0; i < helpers; ++i) {
        threads_.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // Fewer helpers: the calling thread walks whatever none of them has started.
    }
  }

  RootWalk(const RootWalk&) = delete;
  RootWalk& operator=(const RootWalk&) = delete;
  ~RootWalk() { close(); }

  // Stops the helpers after the folder each is reading and waits for them.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      closingFlag_.store(true, std::memory_order_relaxed);
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
    threads_.clear();
  }

  // The outcome of the folder: waited for when a helper walks it, else walked here.
  FolderOutcome take(const std::string& folder) {
    std::unique_lock lock(mutex_);
    auto found = jobs_.find(folder);
    if (found == jobs_.end() || !found->second.taken) {
      Order order;
      if (found != jobs_.end()) {
        order = std::move(found->second.order);
        queue_.erase(order);
        jobs_.erase(found);
      }
      lock.unlock();
      std::vector<Started> alone = start({folder}, {std::move(order)});
      return finish(alone.front());
    }
    Job& job = found->second;
    waitedFor_ = &job;
    jobDone_.wait(lock, [&] { return job.done; });
    waitedFor_ = nullptr;
    FolderOutcome outcome = std::move(job.outcome);
    release(job.weight);
    jobs_.erase(found);
    return outcome;
  }

  // The folder is not walked after all (visited before): its outcome is not kept.
  void drop(const std::string& folder) {
    std::lock_guard lock(mutex_);
    auto found = jobs_.find(folder);
    if (found == jobs_.end()) {
      return;
    }
    Job& job = found->second;
    if (!job.taken) {
      queue_.erase(job.order);
      jobs_.erase(found);
    } else if (job.done) {
      release(job.weight);
      jobs_.erase(found);
    } else {
      job.dropped = true;
    }
  }

private:
  struct Job {
    Order order;
    bool taken = false;    // a thread walks it or has walked it
    bool done = false;     // outcome is there
    bool dropped = false;  // not wanted: whoever finishes it throws it away
    std::size_t weight = 0;
    FolderOutcome outcome;
  };
  using JobMap = std::unordered_map<std::string, Job>;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workReady_.wait(lock, [&] { return closing_ || (!queue_.empty() && held_ < kMostHeld); });
      if (closing_) {
        return;
      }
      // The folders needed soonest, taken together: their questions go in one list.
      std::vector<std::string> folders;
      std::vector<Order> orders;
      while (!queue_.empty() && folders.size() < kFoldersTogether) {
        JobMap::value_type* job = queue_.begin()->second;
        queue_.erase(queue_.begin());
        job->second.taken = true;
        folders.push_back(job->first);
        orders.push_back(job->second.order);
      }
      lock.unlock();
      std::vector<Started> starts;
      std::exception_ptr failed;
      try {
        starts = start(folders, std::move(orders));
      } catch (...) {
        failed = std::current_exception();
      }
      // The children still to read after each folder of the list.
      std::vector<std::size_t> childrenAfter(folders.size() + 1, 0);
      for (std::size_t i = starts.size(); i-- > 0;) {
        childrenAfter[i] = childrenAfter[i + 1] + starts[i].children.size();
      }
      bool waited = false;
      for (std::size_t i = 0; i < folders.size(); ++i) {
        FolderOutcome outcome;
        try {
          if (failed) {
            std::rethrow_exception(failed);
          }
          outcome = finish(starts[i]);
        } catch (...) {
          outcome = FolderOutcome();
          outcome.error = std::current_exception();
        }
        lock.lock();
        waited = publish(folders[i], std::move(outcome)) || waited;
        lock.unlock();
        // The calling thread mostly needs the next folders of the same list next: woken at
        // once, it would wait again for each of them, a wake-up on either side every time.
        // It is woken when the list is done, or now when much of it is left. Told after the
        // lock is let go: woken under it, it would only wait for the lock next.
        if (waited && (i + 1 == folders.size() || childrenAfter[i + 1] > kReadBeforeWaking)) {
          jobDone_.notify_one();
          waited = false;
        }
      }
      lock.lock();
    }
  }

  // Hands the outcome to the calling thread, or throws it away when it is not wanted; true
  // when the calling thread waits for it (and is to be woken).
  bool publish(const std::string& folder, FolderOutcome&& outcome) {
    // The job is still there: only its thread erases a taken job that is not done.
    auto found = jobs_.find(folder);
    if (found->second.dropped) {
      jobs_.erase(found);
      return false;
    }
    found->second.weight = outcome.weight();
    found->second.outcome = std::move(outcome);
    found->second.done = true;
    held_ += found->second.weight;
    return waitedFor_ == &found->second;
  }

  void release(std::size_t weight) {
    bool wasFull = held_ >= kMostHeld;
    held_ -= weight;
    if (wasFull && held_ < kMostHeld) {
      workReady_.notify_all();
    }
  }

  // Queues the subfolders of the folder at order, the first of them its pushed-th.
  void push(const std::vector<std::string>& subfolders, const Order& order, std::size_t pushed) {
    if (subfolders.empty()) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      for (const std::string& folder : subfolders) {
        auto [job, added] = jobs_.try_emplace(folder);
        if (added) {
          Order& childOrder = job->second.order = order;
          // The one-thread walk takes the subfolder pushed last first.
          childOrder.push_back(std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(pushed));
          queue_.emplace(childOrder, &*job);
        }
        ++pushed;
      }
    }
    // As many helpers as the folders keep busy: each takes up to kFoldersTogether.
    for (std::size_t woken = 0; woken < subfolders.size(); woken += kFoldersTogether) {
      workReady_.notify_one();
    }
  }

  // A folder listed and asked about, its children not read yet.
  struct Started {
    std::string folder;
    Order order;
    bool visitedBefore = false;
    std::vector<posix_fs::Child> children;
    std::exception_ptr unlisted;
    bool maybeProject = false;
    std::function<Value()> answer;
    std::vector<std::function<Value()>> firstAnswers;  // for the first group of children
    std::vector<std::string> firstPaths;               // what they ask about, in the same order
    bool firstSent = false;
    std::exception_ptr unsent;  // what sending the questions threw
  };

  // Lists the folders and sends the questions about them and their first children in one list,
  // so that the host answers them together. A folder that may be a project root waits for its
  // test before its children are asked about, and its own question goes alone; each folder's
  // question leads its children's and is answered before any of theirs is used.
  std::vector<Started> start(const std::vector<std::string>& folders, std::vector<Order> orders) const {
    std::vector<Started> starts(folders.size());
    std::vector<std::string> asked;
    std::vector<std::size_t> firstAsked(folders.size(), 0);
    for (std::size_t s = 0; s < folders.size(); ++s) {
      Started& started = starts[s];
      started.folder = folders[s];
      started.order = std::move(orders[s]);
      // A folder walked by an earlier root is skipped in its turn, and with it all below.
      started.visitedBefore = visitedBefore_.count(visitedKey(started.folder)) != 0;
      if (started.visitedBefore) {
        continue;
      }
      try {
        started.children = posix_fs::list(started.folder);
      } catch (const std::exception&) {
        started.unlisted = std::current_exception();
      }
      started.maybeProject = !started.unlisted && mayBeProject(started.children);
      if (started.unlisted || started.maybeProject) {
        try {
          started.answer = hooks_.inspectLater(started.folder);
        } catch (...) {
          started.unsent = std::current_exception();
        }
        continue;
      }
      firstAsked[s] = asked.size();
      asked.push_back(started.folder);
      appendAsked(started.folder, started.children, 0, std::min(started.children.size(), kInspectTogether), asked);
      started.firstSent = true;
    }
    if (asked.empty()) {
      return starts;
    }
    std::vector<std::function<Value()>> answers;
    std::exception_ptr unsent;
    try {
      answers = sendQuestions(hooks_, asked);
    } catch (...) {
      unsent = std::current_exception();
    }
    // Each folder's questions run up to the next sent folder's.
    std::size_t end = asked.size();
    for (std::size_t s = starts.size(); s-- > 0;) {
      Started& started = starts[s];
      if (!started.firstSent) {
        continue;
      }
      std::size_t first = firstAsked[s];
      if (unsent) {
        started.unsent = unsent;
      } else {
        started.answer = std::move(answers[first]);
        started.firstAnswers.assign(std::make_move_iterator(answers.begin() + static_cast<std::ptrdiff_t>(first + 1)),
                                    std::make_move_iterator(answers.begin() + static_cast<std::ptrdiff_t>(end)));
        started.firstPaths.assign(std::make_move_iterator(asked.begin() + static_cast<std::ptrdiff_t>(first + 1)),
                                  std::make_move_iterator(asked.begin() + static_cast<std::ptrdiff_t>(end)));
      }
      end = first;
    }
    return starts;
  }

  // The one-thread walk's work on one started folder, with what it adds to the result written
  // down for later: the same questions, the same project tests, the same order of failures.
  FolderOutcome finish(Started& started) {
    FolderOutcome outcome;
    if (started.visitedBefore) {
      return outcome;
    }
    const std::string& folder = started.folder;
    const std::vector<posix_fs::Child>& children = started.children;
    GroupOutcome group;      // the group being read: what it pushed stays pushed when it fails
    std::size_t pushed = 0;  // subfolders of the groups before
    bool reading = false;
    try {
      if (started.unsent) {
        std::rethrow_exception(started.unsent);
      }
      Value info = started.answer();
      if (!info.isTrueAt(wire::key::kFolder)) {
        outcome.notFolder = true;
        return outcome;
      }
      if (started.unlisted) {
        if (!hooks_.isProject(folder)) {
          outcome.error = started.unlisted;
        }
        return outcome;
      }
      if (started.maybeProject && hooks_.isProject(folder)) {
        return outcome;
      }
      std::vector<std::function<Value()>> waiting = std::move(started.firstAnswers);
      // The paths asked about, in the order of the answers: they become the entries' paths.
      std::vector<std::string> asked = std::move(started.firstPaths);
      // The questions about the group after the one being read, sent before its answers are
      // read, so that the host answers them meanwhile.
      std::vector<std::function<Value()>> upcoming;
      std::vector<std::string> upcomingAsked;
      bool upcomingSent = false;
      for (std::size_t first = 0; first < children.size(); first += kInspectTogether) {
        if (closingFlag_.load(std::memory_order_relaxed)) {
          return outcome;  // not wanted any more
        }
        std::size_t end = std::min(children.size(), first + kInspectTogether);
        if (first != 0 || !started.firstSent) {
          if (upcomingSent) {
            waiting = std::move(upcoming);
            asked = std::move(upcomingAsked);
          } else {
            waiting = sendChildren(hooks_, folder, children, first, end, asked);
          }
        }
        upcomingSent = end < children.size();
        if (upcomingSent) {
          upcoming = sendChildren(hooks_, folder, children, end, std::min(children.size(), end + kInspectTogether),
                                  upcomingAsked);
        }
        std::vector<InspectAnswer> answers = collectAnswers(waiting);
        reading = true;
        readGroup(children, first, end, answers, asked, group);
        reading = false;
        push(group.subfolders, started.order, pushed);
        pushed += group.subfolders.size();
        outcome.groups.push_back(std::move(group));
        group = GroupOutcome();
      }
    } catch (...) {
      if (reading) {
        // The one-thread walk counts a group's children only once all of them were read.
        group.steps.clear();
        group.paths.clear();
        group.entries.clear();
        push(group.subfolders, started.order, pushed);
        outcome.groups.push_back(std::move(group));
      }
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  // asked holds the path of each answer, taken from there.
  void readGroup(const std::vector<posix_fs::Child>& children, std::size_t first, std::size_t end,
                 std::vector<InspectAnswer>& answers, std::vector<std::string>& asked, GroupOutcome& group) const {
    // Room for the group at once: an entry moved on each growth of the list is a copy of some
    // 300 bytes, made again when the calling thread takes it.
    group.steps.reserve(end - first);
    group.entries.reserve(static_cast<std::size_t>(std::count_if(
        children.begin() + static_cast<std::ptrdiff_t>(first), children.begin() + static_cast<std::ptrdiff_t>(end),
        [](const posix_fs::Child& child) { return child.type == posix_fs::EntryType::file; })));
    std::size_t next = 0;
    for (std::size_t i = first; i < end; ++i) {
      const posix_fs::Child& child = children[i];
      hooks_.check();
      if (!inspected(child)) {
        if (!leftOut(child.name)) {
          group.steps.push_back(Step::skipped);
        }
        continue;
      }
      std::string path = std::move(asked[next]);
      InspectAnswer& answer = answers[next++];
      if (answer.error) {
        try {
          std::rethrow_exception(answer.error);
        } catch (const channel::ChannelError& error) {
          if (isCancelled(error)) {
            throw;
          }
        } catch (...) {
        }
        group.steps.push_back(Step::failed);
        group.paths.push_back(std::move(path));
        continue;
      }
      InspectFields fields(answer.info);
      if (InspectFields::isTrue(fields.hidden)) {
        group.steps.push_back(Step::skipped);
      } else if (InspectFields::isTrue(fields.folder)) {
        group.subfolders.push_back(path);
        group.steps.push_back(Step::counted);
        group.paths.push_back(std::move(path));
      } else if (child.type == posix_fs::EntryType::file) {
        try {
          // The entry takes the path only once nothing can throw any more.
          group.entries.push_back(
              buildEntry(root_, std::move(path), std::string(child.name), fields, setup_.locations, setup_.downloads));
          group.steps.push_back(Step::entry);
        } catch (const std::exception&) {
          group.steps.push_back(Step::failed);
          group.paths.push_back(std::move(path));
        }
      } else {
        group.steps.push_back(Step::counted);
        group.paths.push_back(std::move(path));
      }
    }
  }

  const LibraryWalkHooks& hooks_;
  const LibraryWalkSetup& setup_;
  // Not changed while this root is walked: the calling thread keeps this root's folders apart.
  const std::unordered_set<std::string>& visitedBefore_;
  const std::string& root_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable jobDone_;
  JobMap jobs_;  // folders pushed and not yet taken by the calling thread
  // Those no thread has started, in the order the one-thread walk reaches them.
  std::map<Order, JobMap::value_type*> queue_;
  std::size_t held_ = 0;            // the weight of the outcomes waiting to be taken
  const Job* waitedFor_ = nullptr;  // the job the calling thread waits for
  bool closing_ = false;
  std::atomic<bool> closingFlag_{false};  // closing_, read without the lock between two groups
  std::vector<std::thread> threads_;
};

// Adds the folder's outcome to the tally as the one-thread walk would have; true at the entry
// limit. A failure ends the folder as one skipped item, after what it had already found.
bool apply(WalkTally& tally, FolderOutcome& outcome, std::vector<std::string>& pending) {
  try {
    for (GroupOutcome& group : outcome.groups) {
      for (std::string& folder : group.subfolders) {
        pending.push_back(std::move(folder));
      }
      std::size_t nextPath = 0;
      std::size_t nextEntry = 0;
      for (Step step : group.steps) {
        if (step == Step::skipped) {
          ++tally.skipped;
          continue;
        }
        const std::string* path = nullptr;
        if (step == Step::entry) {
          tally.entries.push_back(std::move(group.entries[nextEntry++]));
          path = &tally.entries.back().path;
          if (tally.hooks.found) {
            tally.hooks.found(tally.entries.back());
          }
        } else {
          tally.skipped += step == Step::failed ? 1 : 0;
          path = &group.paths[nextPath++];
        }
        if (tally.full()) {
          return true;
        }
        tally.visit(*path);
      }
    }
    if (outcome.notFolder) {
      ++tally.skipped;
    }
    if (outcome.error) {
      std::rethrow_exception(outcome.error);
    }
  } catch (const channel::ChannelError& error) {
    if (isCancelled(error)) {
      throw;
    }
    ++tally.skipped;
  } catch (const std::exception&) {
    ++tally.skipped;
  }
  return false;
}

}  // namespace

bool walkRootInParallel(WalkTally& tally, const std::string& start, const std::string& root, std::size_t workers) {
  // This root's folders, kept apart from the earlier roots' until the helpers are gone.
  std::unordered_set<std::string> visitedHere;
  bool full = false;
  {
    RootWalk walk(tally, root, workers);
    std::vector<std::string> pending{start};
    while (!pending.empty() && !full) {
      tally.hooks.check();
      std::string folder = std::move(pending.back());
      pending.pop_back();
      std::string key = visitedKey(folder);
      if (tally.visited.count(key) != 0 || !visitedHere.insert(std::move(key)).second) {
        walk.drop(folder);
        continue;
      }
      FolderOutcome outcome = walk.take(folder);
      full = apply(tally, outcome, pending);
    }
  }
  tally.visited.merge(visitedHere);
  return full;
}

}  // namespace ondrel::walk_items
