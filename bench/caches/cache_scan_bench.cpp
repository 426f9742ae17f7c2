// Scans a generated developer tree with FolderScanner::scanLocations and times it against
// `du -sb` over exactly the generated folders the scan found and, where installed, against
// `gdu --non-interactive --show-apparent-size` over the same folders, in the same run, warm
// cache, alternated, medians compared.
//
//   cache_scan_bench [--dir DIR] [--projects N] [--files N] [--runs N] [--threads N]
//
// The tree is generated once under DIR (default ./cache-bench-data) and reused while its
// parameters stay the same. Every timed scan runs in a child process of its own, so its peak
// resident memory is the scan's alone. The load average is printed before every round: on a
// shared machine the figures move with it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/caches/folder_scanner.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string dir = "cache-bench-data";
  int projects = 60;
  long files = 200000;
  int runs = 5;
  int threads = 0;  // 0: the scanner's default
};

void writeBytes(const std::string& path, std::size_t size, std::mt19937& random) {
  std::string data(size, '\0');
  for (char& c : data) {
    c = static_cast<char>('a' + random() % 26);
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  close(fd);
}

// Fills a generated folder with `count` files, 16 to a directory, three levels deep.
void fillGenerated(const std::string& folder, long count, std::mt19937& random) {
  long written = 0;
  for (int a = 0; written < count; ++a) {
    for (int b = 0; b < 8 && written < count; ++b) {
      std::string dir = folder + "/m" + std::to_string(a) + "/n" + std::to_string(b);
      std::filesystem::create_directories(dir);
      for (int c = 0; c < 16 && written < count; ++c, ++written) {
        writeBytes(dir + "/f" + std::to_string(c) + ".bin", random() % 4096, random);
      }
    }
  }
}

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// A home folder with projects of the three kinds, their sources, and the shared caches.
void generate(const Options& options, const std::string& home) {
  std::mt19937 random(20261217);
  const char* parents[] = {"Projects", "AndroidStudioProjects", "work"};
  // Generated folders per project kind: Flutter 3 (+1 for android/build), Gradle 2, Xcode 1.
  const long perFolder = options.files / (options.projects * 2 + 4);
  for (int p = 0; p < options.projects; ++p) {
    const std::string project =
        home + "/" + parents[p % 3] + "/group" + std::to_string(p % 7) + "/p" + std::to_string(p);
    for (int s = 0; s < 20; ++s) {
      writeText(project + "/src/main/s" + std::to_string(s) + ".txt", "source\n");
    }
    writeText(project + "/.git/HEAD", "ref: refs/heads/main\n");
    switch (p % 3) {
      case 0:
        writeText(project + "/pubspec.yaml", "name: p\ndependencies:\n  flutter:\n    sdk: flutter\n");
        writeText(project + "/android/settings.gradle", "include ':app'\n");
        fillGenerated(project + "/build", perFolder, random);
        fillGenerated(project + "/.dart_tool", perFolder / 2, random);
        fillGenerated(project + "/android/.gradle", perFolder / 2, random);
        break;
      case 1:
        writeText(project + "/build.gradle", "plugins {}\n");
        fillGenerated(project + "/build", perFolder * 3 / 2, random);
        fillGenerated(project + "/.gradle", perFolder / 2, random);
        break;
      default:
        writeText(project + "/App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n");
        fillGenerated(project + "/build", perFolder * 2, random);
        break;
    }
  }
  fillGenerated(home + "/.gradle/caches", perFolder * 2, random);
  fillGenerated(home + "/.gradle/wrapper/dists", perFolder, random);
  const std::string derived = home + "/Library/Developer/Xcode/DerivedData";
  writeText(derived + "/App-abc/info.plist", "plist\n");
  fillGenerated(derived + "/App-abc/Build", perFolder / 2, random);
  fillGenerated(derived + "/ModuleCache.noindex", perFolder / 2, random);
}

std::vector<ondrel::DesktopLocation> homeLocation(const std::string& home) {
  return {{"developer:" + home, home, "developer", true}};
}

struct ScanFigures {
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs `argv` and waits; the child's resource use comes back through wait4.
ScanFigures runChild(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The child: one scan, its figures on stdout.
int scanOnly(const std::string& home, const std::string& listFile, int threads) {
  ondrel::FolderScanner scanner;
  if (threads > 0) {
    scanner.setThreads(static_cast<std::size_t>(threads));
  }
  std::atomic<bool> stop{false};
  long activities = 0;
  const auto start = Clock::now();
  const std::vector<ondrel::GeneratedFolder> folders = scanner.scanLocations(
      homeLocation(home), [&](const std::string&) { ++activities; }, [&] { return stop.load(); }, {});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long files = 0;
  long long bytes = 0;
  for (const ondrel::GeneratedFolder& folder : folders) {
    files += folder.files;
    bytes += folder.bytes;
  }
  std::printf("folders %zu files %ld bytes %lld visited %ld threads %zu in-process %.3f s\n", folders.size(), files,
              bytes, activities, scanner.threads(), seconds);
  if (!listFile.empty()) {
    std::ofstream out(listFile);
    for (const ondrel::GeneratedFolder& folder : folders) {
      out << folder.path << "\n";
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "--scan-only") {
    return scanOnly(args[1], args[2] == "-" ? "" : args[2], std::stoi(args[3]));
  }
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--dir") {
      options.dir = args[i + 1];
    } else if (args[i] == "--projects") {
      options.projects = std::stoi(args[i + 1]);
    } else if (args[i] == "--files") {
      options.files = std::stol(args[i + 1]);
    } else if (args[i] == "--runs") {
      options.runs = std::stoi(args[i + 1]);
    } else if (args[i] == "--threads") {
      options.threads = std::stoi(args[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", args[i].c_str());
      return 2;
    }
  }

  const std::string root = std::filesystem::absolute(options.dir).lexically_normal().string();
  const std::string home = root + "/home";
  const std::string marker =
      root + "/generated-" + std::to_string(options.projects) + "-" + std::to_string(options.files);
  if (!std::filesystem::exists(marker)) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(home);
    std::printf("generating %d projects, about %ld files in generated folders under %s\n", options.projects,
                options.files, home.c_str());
    generate(options, home);
    std::ofstream(marker) << "ok\n";
  }

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string listFile = root + "/folders.txt";
  const std::string threads = std::to_string(options.threads);
  // Warm-up: the scan writes the list of generated folders that the references then measure.
  runChild({self, "--scan-only", home, listFile, threads}, false);
  std::vector<std::string> folders;
  {
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);) {
      folders.push_back(line);
    }
  }
  std::vector<std::string> du = {"du", "-sb"};
  du.insert(du.end(), folders.begin(), folders.end());
  // gdu takes one folder only: it is given the home folder, which holds every generated folder
  // and about 1 % more files (sources, .git); one process each, as a user would run it.
  const bool withGdu = installed("gdu");
  const std::vector<std::string> gdu = {"gdu", "--non-interactive", "--show-apparent-size", "--no-progress", home};
  runChild(du, true);
  if (withGdu) {
    runChild(gdu, true);
  }

  std::vector<double> duTimes;
  std::vector<double> gduTimes;
  std::vector<double> scanTimes;
  long peak = 0;
  for (int run = 0; run < options.runs; ++run) {
    const std::string load = loadAverage();
    ScanFigures scan = runChild({self, "--scan-only", home, "-", threads}, true);
    const double duSeconds = runChild(du, true).seconds;
    const double gduSeconds = withGdu ? runChild(gdu, true).seconds : 0;
    scanTimes.push_back(scan.seconds);
    duTimes.push_back(duSeconds);
    gduTimes.push_back(gduSeconds);
    peak = std::max(peak, scan.maxRssKiB);
    std::printf("round %d (load average %s): scan %.3f s, du -sb %.3f s", run + 1, load.c_str(), scan.seconds,
                duSeconds);
    if (withGdu) {
      std::printf(", gdu %.3f s", gduSeconds);
    }
    std::printf("\n");
  }
  const double duMedian = median(duTimes);
  const double scanMedian = median(scanTimes);
  std::printf("generated folders: %zu\n", folders.size());
  std::printf("scanLocations:  median %.3f s over %d runs (whole process)\n", scanMedian, options.runs);
  std::printf("du -sb:         median %.3f s, ratio scan/du %.2f (target <= 0.50)\n", duMedian, scanMedian / duMedian);
  if (withGdu) {
    const double gduMedian = median(gduTimes);
    std::printf("gdu -n -a:      median %.3f s, ratio scan/gdu %.2f (target < 1)\n", gduMedian, scanMedian / gduMedian);
  } else {
    std::printf("gdu:            not installed, not compared\n");
  }
  std::printf("peak RSS scan:  %.1f MiB (target < 64 MiB)\n", static_cast<double>(peak) / 1024.0);
  return 0;
}
