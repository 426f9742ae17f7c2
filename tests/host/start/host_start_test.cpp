// Starts the real host program the way a user would and checks how it finds its module.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct HostRun {
  int exitCode = -1;
  std::string stderrText;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of its own for one test, removed with everything in it when the test ends: each
// holds a copy of the host and its module, which a sanitized build makes large.
class ScratchDir {
public:
  ScratchDir() {
    const char* base = std::getenv("ONDREL_TEST_TMP");
    fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "host-start-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed under " + root.string());
    }
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Whether the process catches SIGTERM: its handler is in place.
bool catchesTermination(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1) & 1) != 0;
    }
  }
  return false;
}

using Condition = std::function<bool()>;

// The user folders a run of the host sees: its own, never those of whoever runs the tests.
fs::path userHome(const fs::path& cwd) {
  return cwd / "user";
}
fs::path userData(const fs::path& cwd) {
  return userHome(cwd) / ".local" / "share";
}

// This process's environment with HOME and the XDG folders moved below userHome(cwd).
std::vector<std::string> isolatedEnvironment(const fs::path& cwd) {
  const fs::path home = userHome(cwd);
  const std::vector<std::pair<std::string, fs::path>> moved{{"HOME", home},
                                                            {"XDG_DATA_HOME", userData(cwd)},
                                                            {"XDG_CONFIG_HOME", home / ".config"},
                                                            {"XDG_CACHE_HOME", home / ".cache"},
                                                            {"XDG_STATE_HOME", home / ".local" / "state"}};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, path] : moved) {
      replaced = replaced || name == key;
    }
    if (!replaced) {
      environment.push_back(text);
    }
  }
  for (const auto& [key, path] : moved) {
    fs::create_directories(path);
    environment.push_back(key + "=" + path.string());
  }
  return environment;
}

// Runs exe in cwd. With closeWhen, sends SIGTERM (the way a session logout closes the window)
// once the host catches it and the condition holds, or when neither came about within a
// generous deadline (the run then fails on its exit code).
HostRun runHost(const fs::path& exe, const fs::path& cwd, std::optional<Condition> closeWhen,
                std::vector<std::string> arguments = {}) {
  fs::path errFile = cwd / "stderr.txt";
  std::vector<std::string> environment = isolatedEnvironment(cwd);
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) {
      ::_exit(120);
    }
    FILE* err = std::freopen(errFile.c_str(), "w", stderr);
    (void)err;
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : arguments) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  int status = 0;
  bool ended = false;
  if (closeWhen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline &&
           !(catchesTermination(pid) && (*closeWhen)())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid, SIGTERM);
    }
  }
  if (!ended) {
    ::waitpid(pid, &status, 0);
  }
  HostRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.stderrText = readFile(errFile);
  return run;
}

// A copy of the host program, with or without its module beside it in data/.
fs::path installHost(const fs::path& dir, const char* module) {
  fs::create_directories(dir / "data");
  fs::copy_file(ONDREL_HOST_EXE, dir / "ondrel");
  if (module != nullptr) {
    // A link where the folder allows one: the module is the same file either way.
    std::error_code linkError;
    fs::create_hard_link(module, dir / "data" / "app.so", linkError);
    if (linkError) {
      fs::copy_file(module, dir / "data" / "app.so");
    }
  }
  return dir / "ondrel";
}

TEST(HostStartTest, LoadsTheModuleBesideItselfFromAnyWorkingDirectory) {
  const ScratchDir scratch;
  const fs::path& tmp = scratch.path();
  fs::path exe = installHost(tmp / "install", ONDREL_MODULE_FILE);
  // A broken module in the working directory must not be picked up.
  fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere / "data");
  std::ofstream(elsewhere / "data" / "app.so") << "not a module";
  // Saved folders keep the backend busy with the host from the start, so the close below
  // comes while it asks.
  fs::path state = userData(elsewhere) / "Ondrel";
  fs::create_directories(state);
  std::ostringstream locations;
  for (const char* name : {"one", "two", "three", "four"}) {
    const fs::path path = userHome(elsewhere) / name;
    fs::create_directories(path);
    locations << (locations.tellp() > 0 ? "," : "") << R"({"id":"projects:)" << path.string() << R"(","path":")"
              << path.string() << R"(","kind":"projects","available":true})";
  }
  std::ofstream(state / "desktop-v1.json")
      << R"({"version":1,"locations":[)" << locations.str() << R"(],"folders":[],"scannedAt":null,"library":null})";

  HostRun run = runHost(exe, elsewhere, [] { return true; });
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
}

TEST(HostStartTest, MissingModuleExitsWithCodeOneAndSaysWhy) {
  const ScratchDir scratch;
  const fs::path& tmp = scratch.path();
  fs::path exe = installHost(tmp / "install", nullptr);
  // Even with a module in the working directory.
  fs::create_directories(tmp / "data");
  fs::copy_file(ONDREL_MODULE_FILE, tmp / "data" / "app.so");

  HostRun run = runHost(exe, tmp, std::nullopt);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.stderrText.find("data/app.so"), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("missing"), std::string::npos) << run.stderrText;
}

TEST(HostStartTest, ModuleWithoutEntryPointsIsRefused) {
  const ScratchDir scratch;
  const fs::path& tmp = scratch.path();
  fs::path exe = installHost(tmp / "install", nullptr);
  std::ofstream(tmp / "install" / "data" / "app.so") << "not a module";
  HostRun run = runHost(exe, tmp, std::nullopt);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.stderrText.find("could not be loaded"), std::string::npos) << run.stderrText;
}

TEST(HostStartTest, PassesEveryArgumentAfterTheProgramPathInOrder) {
  const ScratchDir scratch;
  const fs::path& tmp = scratch.path();
  fs::path exe = installHost(tmp / "install", RECORDING_MODULE_FILE);
  std::string record = (tmp / "arguments.txt").string();
  // Closed once the module has written what it was given.
  const std::string expected = record + "\n--flag\nzweite Ä 東京\n\n";
  HostRun run =
      runHost(exe, tmp, [&] { return readFile(record) == expected; }, {record, "--flag", "zweite Ä 東京", ""});
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(readFile(record), expected);
}

TEST(HostStartTest, ModuleOfAnotherVersionIsRefused) {
  const ScratchDir scratch;
  const fs::path& tmp = scratch.path();
  fs::path exe = installHost(tmp / "install", WRONG_VERSION_MODULE_FILE);
  HostRun run = runHost(exe, tmp, std::nullopt);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.stderrText.find("version"), std::string::npos) << run.stderrText;
}

}  // namespace
