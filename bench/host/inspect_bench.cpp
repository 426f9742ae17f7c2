// The CPU the host and the wire spend per "inspectMany" item, in process as the command line
// runs them (a SerialExecutor playing the host's UI thread, the real Linux native services):
//
//   inspect_bench rounds DIR [REPEATS [wire|direct]]   a duplicate check's tests: every file of DIR whose size
//                                        another file shares, largest first, in lists of 512,
//                                        eight lists ahead of the answers taken
//   inspect_bench folders DIR [REPEATS]  a walk's questions: each folder's children in one list
//
// Each repeat prints wall time and the process's user and system CPU per item (every thread);
// "direct" is the host's own work on one thread, without the wire. Pin with taskset to measure
// what a two-CPU run pays.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "channel/contract.h"
#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/native_services.h"
#include "logic/wire/host_files.h"

namespace {

using namespace ondrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Cpu {
  double user = 0;
  double system = 0;
};

Cpu cpuNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secondsOf = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {secondsOf(usage.ru_utime), secondsOf(usage.ru_stime)};
}

class Measure {
public:
  explicit Measure(const char* label, std::size_t items) : label_(label), items_(items) {}
  ~Measure() {
    Cpu end = cpuNow();
    double wall = std::chrono::duration<double>(Clock::now() - start_).count();
    double per = 1e6 / static_cast<double>(items_);
    std::printf("%-8s %6zu items: %7.1f ms wall, %5.2f us user + %5.2f us system per item\n", label_, items_,
                wall * 1e3, (end.user - cpu_.user) * per, (end.system - cpu_.system) * per);
  }

private:
  const char* label_;
  std::size_t items_;
  Clock::time_point start_ = Clock::now();
  Cpu cpu_ = cpuNow();
};

// Lists of paths, as the walk or the duplicate check would ask them.
std::vector<std::vector<std::string>> roundLists(const std::string& dir) {
  std::vector<std::pair<std::uintmax_t, std::string>> files;
  std::map<std::uintmax_t, int> sizes;
  std::error_code ignored;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file(ignored) && !item.is_symlink()) {
      files.emplace_back(item.file_size(), item.path().string());
      ++sizes[files.back().first];
    }
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::vector<std::string>> lists;
  for (auto& [size, path] : files) {
    if (sizes[size] < 2) {
      continue;
    }
    if (lists.empty() || lists.back().size() == 512) {
      lists.emplace_back();
    }
    lists.back().push_back(std::move(path));
  }
  return lists;
}

std::vector<std::vector<std::string>> folderLists(const std::string& dir) {
  std::vector<std::vector<std::string>> lists;
  std::deque<std::string> folders{dir};
  while (!folders.empty()) {
    std::string folder = std::move(folders.front());
    folders.pop_front();
    std::vector<std::string> children;
    for (const auto& item : fs::directory_iterator(folder)) {
      if (item.is_symlink()) {
        continue;
      }
      children.push_back(item.path().string());
      if (item.is_directory()) {
        folders.push_back(children.back());
      }
    }
    if (children.size() > 1) {
      lists.push_back(std::move(children));
    }
  }
  return lists;
}

// Reads what the duplicate check compares, so that the answers are not only decoded.
std::size_t touch(const channel::Value& answer) {
  std::size_t seen = 0;
  for (const channel::Value& item : answer.asList()) {
    const channel::Value* stamp = item.find(channel::contract::key::kStamp);
    seen += stamp != nullptr && stamp->isString() ? stamp->asString().size() : 0;
  }
  return seen;
}

int run(const std::vector<std::vector<std::string>>& lists, int repeats, const std::string& only) {
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  host::PosixPlatform platform;
  host::NativeServices services(messenger, platform, &hostThread);
  HostFiles native(messenger);
  std::size_t items = 0;
  for (const auto& list : lists) {
    items += list.size();
  }
  std::vector<channel::ValueList> asked;
  for (const auto& list : lists) {
    asked.emplace_back(list.begin(), list.end());
  }
  constexpr std::size_t kAhead = 8;
  std::size_t seen = 0;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    if (only != "direct") {
      Measure measure("wire", items);
      std::deque<channel::PendingCall> pending;
      for (const auto& list : lists) {
        if (pending.size() == kAhead) {
          seen += touch(pending.front().wait());
          pending.pop_front();
        }
        pending.push_back(native.startInspectMany(list));
      }
      for (auto& call : pending) {
        seen += touch(call.wait());
      }
    }
    if (only != "wire") {
      Measure measure("direct", items);
      for (const auto& list : asked) {
        auto prepared = platform.prepareInspectList(list);
        for (std::size_t i = 0; i < list.size(); ++i) {
          seen += prepared->inspect(i).has_value() ? 1 : 0;
        }
      }
    }
  }
  return seen > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: inspect_bench rounds|folders DIR [REPEATS]\n");
    return 2;
  }
  std::string mode = argv[1];
  int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string only = argc > 4 ? argv[4] : "";
  if (mode == "rounds") {
    return run(roundLists(argv[2]), repeats, only);
  }
  if (mode == "folders") {
    return run(folderLists(argv[2]), repeats, only);
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
