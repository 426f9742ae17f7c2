// Measures the file-library engine on a generated home folder (make_corpus.py):
//
//   library_bench hash [--block=KiB] [--inline] FILE...  SHA-256 throughput of FileHasher on warm files
//   library_bench check HOME OUT [RUNS]  walk + duplicate check through the backend and the
//                                  real Linux native services, RUNS times (fastest and median);
//                                  writes the candidate paths to OUT
//   library_bench check-parts HOME  the parts of the duplicate check timed one by one
//   library_bench test-profile HOME  the file test back to back and between other work
//   library_bench inspect HOME FILE  the cost of one "inspect", over the wire and direct
//   library_bench walk-profile HOME  the walk with its parts timed
//   library_bench walk-save HOME [THREADS]  walk and save the record (peak memory); THREADS
//                                  walk helpers, 1 for the one-thread walk (default: the cores)
//   library_bench load HOME        read the saved record back (peak memory)
//
// HOME is used as the home folder of an isolated host: its XDG folders and the state file
// live below it, so nothing reaches the real home.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "host/linux/posix_platform.h"
#include "host/linux/system_calls.h"
#include "host/native_services.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/library_gateway.h"
#include "logic/library/duplicate_check_run.h"
#include "logic/library/file_hash.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_walk.h"
#include "logic/wire/host_files.h"
#include "support/isolated_home_calls.h"

namespace {

using namespace ondrel;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using IsolatedHome = testing::IsolatedHomeCalls;

// The host, the wire and one backend over a home folder, as in the application.
struct Session {
  explicit Session(const std::string& homeFolder)
      : home(homeFolder),
        calls(prepare(homeFolder)),
        platform(calls),
        services(messenger, platform, &hostThread),
        backend(std::make_shared<DesktopBackend>(messenger, [this](const std::string&) { return pick; })) {
    // Every run reads what it checks: with the hash cache, every run after the first would read
    // nothing (bench/library/warm_cache.sh measures that).
    backend->setHashCacheFiles(nullptr);
  }
  ~Session() { backend.reset(); }

  static std::string prepare(const std::string& home) {
    std::filesystem::create_directories(home + "/.config");
    std::ofstream dirs(home + "/.config/user-dirs.dirs");
    for (const char* line : {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"",
                             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", "XDG_PICTURES_DIR=\"$HOME/Pictures\"",
                             "XDG_VIDEOS_DIR=\"$HOME/Videos\"", "XDG_MUSIC_DIR=\"$HOME/Music\""}) {
      dirs << line << "\n";
    }
    return home;
  }

  void grantHome() {
    pick = home;
    if (!backend->grant("developer", false)) {
      throw std::runtime_error("home folder not granted");
    }
  }

  std::string home;
  IsolatedHome calls;
  channel::SerialExecutor hostThread;
  channel::Messenger messenger{hostThread};
  host::PosixPlatform platform;
  host::NativeServices services;
  std::optional<std::string> pick;
  std::shared_ptr<DesktopBackend> backend;
};

int hashFiles(const std::vector<std::string>& files, std::size_t blockSize, FileHasher::Reading reading) {
  FileHasher hasher(blockSize, reading);
  std::int64_t bytes = 0;
  for (const std::string& file : files) {  // warm the page cache
    hasher.sha256(file);
  }
  Clock::time_point start = Clock::now();
  for (const std::string& file : files) {
    hasher.sha256(file);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    bytes += static_cast<std::int64_t>(in.tellg());
  }
  double elapsed = seconds(Clock::now() - start);
  std::printf("hash: %lld bytes in %.3f s = %.0f MB/s (block %zu KiB, %s)\n", static_cast<long long>(bytes), elapsed,
              static_cast<double>(bytes) / elapsed / 1e6, blockSize / 1024,
              reading == FileHasher::Reading::ahead ? "read ahead" : "read inline");
  return 0;
}

// The walk and the duplicate check as the controller and the command line run them: the shared
// DuplicateCheckRun, one pass over every candidate. Runs `runs` times (this machine is shared: the fastest run is
// the one least disturbed).
int check(const std::string& home, const std::string& out, int runs) {
  Session session(home);
  session.grantHome();
  LibraryGateway gateway(session.backend);

  std::vector<double> totals;
  std::vector<DesktopFileEntry> candidates;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    DesktopLibraryScan scan = gateway.scan("bench");
    Clock::time_point walked = Clock::now();
    DuplicateCheckRun checkRun(scan);
    while (!checkRun.done()) {
      checkRun.step(gateway);
    }
    candidates = duplicateCandidates(scan);
    std::int64_t failures = checkRun.failures();
    std::int64_t candidateBytes = checkRun.bytesTotal();
    std::vector<DesktopLibraryScan::Group> groups = checkRun.result()->groups();
    Clock::time_point done = Clock::now();
    std::int64_t copies = 0;
    for (const auto& group : groups) {
      copies += static_cast<std::int64_t>(group.size()) - 1;
    }
    if (run == 0) {
      std::printf(
          "entries %zu, skipped %lld, candidates %zu (%.2f GiB), groups %zu, extra copies %lld, failures %lld\n",
          scan.entries().size(), static_cast<long long>(scan.skipped()), candidates.size(),
          static_cast<double>(candidateBytes) / (1 << 30), groups.size(), static_cast<long long>(copies),
          static_cast<long long>(failures));
    }
    std::printf("walk %.3f s, duplicate check %.3f s, total %.3f s\n", seconds(walked - start), seconds(done - walked),
                seconds(done - start));
    totals.push_back(seconds(done - start));
  }
  std::sort(totals.begin(), totals.end());
  std::printf("walk + duplicate check: fastest %.3f s, median %.3f s of %d runs\n", totals.front(),
              totals[totals.size() / 2], runs);
  std::ofstream list(out, std::ios::binary);
  for (const DesktopFileEntry& candidate : candidates) {
    list << candidate.path << '\0';
  }
  return 0;
}

// The parts of the duplicate check, each timed on its own over the candidates of one walk.
int checkParts(const std::string& home) {
  Session session(home);
  session.grantHome();
  std::vector<DesktopFileEntry> candidates = duplicateCandidates(session.backend->scan("bench"));

  // The same candidates read and hashed alone, without the file tests around each one.
  FileHasher hasher;
  Clock::time_point plain = Clock::now();
  for (const DesktopFileEntry& candidate : candidates) {
    hasher.sha256(candidate.path);
  }
  std::printf("reading and hashing the candidates alone: %.3f s\n", seconds(Clock::now() - plain));
  // The parts of one hash on the backend's executor, each test asked on its own.
  Clock::duration before{};
  Clock::duration hashing{};
  Clock::duration after{};
  session.backend->run([&] {
    FileHasher own;
    for (const DesktopFileEntry& candidate : candidates) {
      Clock::time_point t0 = Clock::now();
      session.backend->validate(candidate);
      Clock::time_point t1 = Clock::now();
      own.sha256(candidate.path);
      Clock::time_point t2 = Clock::now();
      session.backend->validate(candidate);
      before += t1 - t0;
      hashing += t2 - t1;
      after += Clock::now() - t2;
    }
  });
  std::printf("tests asked one by one: before %.3f s, hashing %.3f s, after %.3f s\n", seconds(before),
              seconds(hashing), seconds(after));
  // The backend's hash in one executor task, file by file and in groups.
  Clock::time_point whole = Clock::now();
  session.backend->run([&] {
    for (const DesktopFileEntry& candidate : candidates) {
      session.backend->hash(candidate);
    }
  });
  std::printf("the backend's hash file by file in one executor task: %.3f s\n", seconds(Clock::now() - whole));
  whole = Clock::now();
  session.backend->hashGroup(candidates);
  std::printf("the backend's hash of every candidate in one pass: %.3f s\n", seconds(Clock::now() - whole));
  return 0;
}

// The file test alone over every candidate, back to back and between hashes.
int testProfile(const std::string& home) {
  Session session(home);
  session.grantHome();
  DesktopLibraryScan scan = session.backend->scan("bench");
  std::vector<DesktopFileEntry> candidates = duplicateCandidates(scan);
  for (int round = 0; round < 3; ++round) {
    Clock::time_point start = Clock::now();
    session.backend->run([&] {
      for (const DesktopFileEntry& candidate : candidates) {
        session.backend->validate(candidate);
      }
    });
    std::printf("file test back to back: %.1f us each\n",
                seconds(Clock::now() - start) * 1e6 / static_cast<double>(candidates.size()));
  }
  FileHasher hasher;
  for (const char* between : {"hash", "spin", "sleep"}) {
    Clock::duration testing{};
    session.backend->run([&] {
      for (const DesktopFileEntry& candidate : candidates) {
        if (between[1] == 'a') {
          hasher.sha256(candidate.path);
        } else if (between[1] == 'p') {
          Clock::time_point until = Clock::now() + std::chrono::microseconds(150);
          while (Clock::now() < until) {
          }
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
        Clock::time_point t0 = Clock::now();
        session.backend->validate(candidate);
        testing += Clock::now() - t0;
      }
    });
    std::printf("file test after a %s: %.1f us each\n", between,
                seconds(testing) * 1e6 / static_cast<double>(candidates.size()));
  }
  return 0;
}

// One "inspect" of the same file, over the wire and straight on the host platform.
int inspectCost(const std::string& home, const std::string& file) {
  Session session(home);
  HostFiles native(session.messenger);
  constexpr int kRounds = 20000;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    native.inspect(file);
  }
  double wire = seconds(Clock::now() - start) / kRounds;
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    session.platform.inspect(file);
  }
  double direct = seconds(Clock::now() - start) / kRounds;
  std::printf("inspect: %.1f us over the wire, %.1f us on the host platform alone\n", wire * 1e6, direct * 1e6);
  // Many questions in flight at once: the host's own pace.
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(session.home + "/Documents")) {
    files.push_back(item.path().string());
  }
  start = Clock::now();
  std::vector<channel::PendingCall> calls;
  calls.reserve(files.size());
  for (const std::string& path : files) {
    calls.push_back(native.startInspect(path));
  }
  for (channel::PendingCall& call : calls) {
    try {
      call.wait();
    } catch (const std::exception&) {
    }
  }
  double pace = seconds(Clock::now() - start) / static_cast<double>(files.size());
  start = Clock::now();
  for (const std::string& path : files) {
    session.platform.inspect(path);
  }
  double alone = seconds(Clock::now() - start) / static_cast<double>(files.size());
  std::printf("%zu items, all asked at once: %.1f us each over the wire, %.1f us each on the host platform alone\n",
              files.size(), pace * 1e6, alone * 1e6);
  return 0;
}

// The walk with its parts timed: waiting for "inspect" answers, project tests and the rest
// (listing, entries, progress).
int walkProfile(const std::string& home) {
  Session session(home);
  session.grantHome();
  HostFiles native(session.messenger);
  channel::Value paths = native.paths();
  LibraryWalkSetup setup;
  setup.locations = session.backend->locations();
  for (const channel::Value& folder : paths.find("personal")->asList()) {
    setup.personal.push_back(folder.asString());
  }
  setup.downloads = paths.stringAt("downloads");
  // The parts are timed on the walk's one thread.
  setup.threads = 1;
  Clock::duration inspecting{};
  Clock::duration testing{};
  std::int64_t inspections = 0;
  std::int64_t folders = 0;
  const FolderScanner& scanner = session.backend->scanner();
  LibraryWalkHooks hooks{[&](const std::string& path) {
                           Clock::time_point start = Clock::now();
                           channel::Value info = native.inspect(path);
                           inspecting += Clock::now() - start;
                           ++inspections;
                           return info;
                         },
                         [&](const std::string& folder) {
                           Clock::time_point start = Clock::now();
                           bool project = scanner.flutterProject(folder) || scanner.gradleProject(folder) ||
                                          scanner.xcodeProject(folder);
                           testing += Clock::now() - start;
                           ++folders;
                           return project;
                         },
                         [] {},
                         [](const ScanActivity&) {},
                         [&](const std::string& path) -> std::function<channel::Value()> {
                           // Only the waits count: the questions run while the walk goes on.
                           auto call = std::make_shared<channel::PendingCall>(native.startInspect(path));
                           ++inspections;
                           return [&, call] {
                             Clock::time_point start = Clock::now();
                             try {
                               channel::Value info = call->wait();
                               inspecting += Clock::now() - start;
                               return info;
                             } catch (...) {
                               inspecting += Clock::now() - start;
                               throw;
                             }
                           };
                         },
                         {}};
  Clock::time_point start = Clock::now();
  DesktopLibraryScan scan = walkLibrary(setup, hooks, "bench");
  double total = seconds(Clock::now() - start);
  std::printf(
      "walk %.3f s: %lld inspections, waited %.3f s (%.1f us each), %lld project tests %.3f s, rest %.3f s; %zu "
      "entries\n",
      total, static_cast<long long>(inspections), seconds(inspecting),
      seconds(inspecting) * 1e6 / static_cast<double>(inspections), static_cast<long long>(folders), seconds(testing),
      total - seconds(inspecting) - seconds(testing), scan.entries().size());
  return 0;
}

int walkSave(const std::string& home, std::size_t walkThreads) {
  Session session(home);
  session.grantHome();
  session.backend->setWalkThreads(walkThreads);
  Clock::time_point start = Clock::now();
  DesktopLibraryScan scan = session.backend->scan("bench");
  long afterWalk = peakKiB();
  Clock::time_point walked = Clock::now();
  session.backend->saveLibrary(scan);
  std::printf("entries %zu (complete %s): walk %.2f s, peak %.1f MiB; save %.2f s, peak %.1f MiB\n",
              scan.entries().size(), scan.complete() ? "true" : "false", seconds(walked - start),
              static_cast<double>(afterWalk) / 1024, seconds(Clock::now() - walked),
              static_cast<double>(peakKiB()) / 1024);
  return 0;
}

int load(const std::string& home) {
  Session session(home);
  Clock::time_point start = Clock::now();
  LibraryGateway gateway(session.backend);
  DesktopLibrarySetup setup = gateway.load(std::nullopt);
  std::printf("loaded %zu entries in %.2f s, peak %.1f MiB\n", setup.scan ? setup.scan->entries().size() : 0,
              seconds(Clock::now() - start), static_cast<double>(peakKiB()) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 2 && args[0] == "hash") {
      std::size_t blockSize = FileHasher::kDefaultBlockSize;
      FileHasher::Reading reading = FileHasher::Reading::ahead;
      auto file = args.begin() + 1;
      for (; file != args.end() && file->rfind("--", 0) == 0; ++file) {
        if (file->rfind("--block=", 0) == 0) {
          blockSize = std::stoul(file->substr(8)) * 1024;
        } else if (*file == "--inline") {
          reading = FileHasher::Reading::inline_;
        }
      }
      return hashFiles({file, args.end()}, blockSize, reading);
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "check") {
      return check(args[1], args[2], args.size() == 4 ? std::stoi(args[3]) : 1);
    }
    if (args.size() == 3 && args[0] == "inspect") {
      return inspectCost(args[1], args[2]);
    }
    if (args.size() == 2 && args[0] == "check-parts") {
      return checkParts(args[1]);
    }
    if (args.size() == 2 && args[0] == "test-profile") {
      return testProfile(args[1]);
    }
    if (args.size() == 2 && args[0] == "walk-profile") {
      return walkProfile(args[1]);
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "walk-save") {
      return walkSave(args[1], args.size() == 3 ? std::stoul(args[2]) : 0);
    }
    if (args.size() == 2 && args[0] == "load") {
      return load(args[1]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "library_bench: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: library_bench hash FILE... | check HOME OUT | walk-save HOME | load HOME\n");
  return 2;
}
