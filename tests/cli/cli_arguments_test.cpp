/*
 * Covers how the command line is read, from parseArguments and parseSize up to the messages and
 * exit codes a user sees. runCli gives the output, error text and exit code of a run, and
 * runProgram does the same for the program itself. Wrong usage must be reported on the error
 * stream with nothing on the standard output, while help goes to the standard output and counts as
 * success.
 */
#include <gtest/gtest.h>

#include "cli/arguments.h"
#include "cli/exit_codes.h"
#include "cli_test_support.h"

namespace ondrel::cli {
namespace {

using testing::runCli;
using testing::runProgram;

// Runs each wrong command line through runCli and looks for the message, and for the hint that
// names the help text closest to the mistake: 'caches --bogus' points to the help of caches, an
// unknown command to the general help.
TEST(CliArguments, WrongUsageExitsWithTwoAndNamesTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string hint;
  };
  // The rows include options that are valid for another command, such as --permanent with files,
  // as these must be refused and not silently ignored. Values are tried both after a space and
  // after an equals sign, since both forms must reach the same checks, and 0 and 9 lie just
  // outside the range of 1 to 8 threads.
  const std::vector<Case> cases = {
      {{}, "a command is needed", "'ondrel-cli --help'"},
      {{"sweep"}, "unknown command 'sweep'", "'ondrel-cli --help'"},
      {{"caches", "--bogus"}, "unknown option --bogus", "'ondrel-cli caches --help'"},
      {{"status", "/tmp"}, "'status' takes no folder", "'ondrel-cli status --help'"},
      {{"files", "--permanent"}, "--permanent is not an option of 'files'", "'ondrel-cli files --help'"},
      {{"caches", "--yes"}, "--yes is not an option of 'caches'", ""},
      {{"clean"}, "'clean' needs what to clean", "'ondrel-cli clean --help'"},
      {{"clean", "everything"}, "unknown 'clean everything'", ""},
      {{"clean", "caches", "--kind", "Maven cache"}, "unknown kind \"Maven cache\"", ""},
      {{"clean", "caches", "--kind"}, "--kind needs a value", "'ondrel-cli clean caches --help'"},
      {{"clean", "caches", "--category", "Rust"}, "unknown category \"Rust\"", ""},
      {{"clean", "duplicates", "--kind=Dart cache"}, "--kind is not an option of 'clean duplicates'", ""},
      {{"files", "--large=lots"}, "--large=lots is not a size", ""},
      {{"files", ""}, "an empty folder name was given", ""},
      {{"files", "--threads", "0"}, "--threads 0 is not a number from 1 to 8", ""},
      {{"files", "--threads=9"}, "--threads 9 is not a number from 1 to 8", ""},
      {{"files", "--threads", "-2"}, "--threads -2 is not a number", ""},
      {{"caches", "--threads=2"}, "--threads is not an option of 'caches'", ""},
      {{"clean", "caches", "--no-cache"}, "--no-cache is not an option of 'clean caches'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::CliRun run = runCli(c.args);
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliArguments, OptionsAnywhereOnTheLine) {
  // Options may stand before the command and between folders. After "--" everything is a folder,
  // which is how "--b" ends up in paths.
  Arguments args = parseArguments(
      {"--quiet", "clean", "caches", "/a", "--kind", "gradle BUILD", "--category=xcode", "--yes", "--", "--b"});
  EXPECT_EQ(args.command, CommandKind::cleanCaches);
  EXPECT_TRUE(args.quiet);
  EXPECT_TRUE(args.yes);
  EXPECT_FALSE(args.permanent);
  // Kinds and categories are matched without regard to case but stored in their own spelling:
  // "gradle BUILD" becomes "Gradle build".
  EXPECT_EQ(args.kinds, std::vector<std::string>{"Gradle build"});
  EXPECT_EQ(args.category, "Xcode");
  EXPECT_EQ(args.paths, (std::vector<std::string>{"/a", "--b"}));

  // --large is followed by another option, so it has no value and takes its default of 104857600
  // bytes, which is 100 MiB. --threads takes the next argument as its value.
  Arguments files = parseArguments({"files", "--large", "--duplicates", "--threads", "3", "--downloads", "--json"});
  EXPECT_EQ(files.large, 104857600);
  EXPECT_EQ(files.threads, 3);
  EXPECT_EQ(parseArguments({"clean", "duplicates", "--threads=1"}).threads, 1);
  EXPECT_FALSE(files.noCache);
  EXPECT_TRUE(parseArguments({"files", "--no-cache", "--duplicates"}).noCache);
  EXPECT_TRUE(parseArguments({"clean", "duplicates", "--no-cache"}).noCache);
  EXPECT_TRUE(files.duplicates && files.downloads && files.json);
}

TEST(CliArguments, Sizes) {
  // A single letter or an "iB" ending counts in steps of 1024, while "KB" and "gb" count in steps
  // of 1000: "1.5G" is 1.5 × 1024³ = 1610612736, and "2 KB" is 2000. "99999999T" would be about
  // 1.1 × 10²⁰ bytes, more than 64 bits can hold, and gives no size instead of a wrapped one.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"4096", 4096},
      {"100M", 104857600},
      {"100MiB", 104857600},
      {"1.5G", 1610612736},
      {"2 KB", 2000},
      {"1gb", 1000000000},
      {"0", 0},
      {"12Q", std::nullopt},
      {"M", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"99999999T", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(parseSize(text), bytes) << text;
  }
}

TEST(CliArguments, HelpForTheProgramAndEveryCommand) {
  // Asking for help wins over what the line otherwise lacks or would do: "clean --help" succeeds
  // although "clean" alone is wrong usage, and --yes beside --help removes nothing.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"help"},
                                             {"status", "--help"},
                                             {"caches", "-h"},
                                             {"files", "--help"},
                                             {"clean", "--help"},
                                             {"clean", "caches", "--help"},
                                             {"--help", "clean", "duplicates", "--yes"},
                                             {"help", "clean", "duplicates"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testing::CliRun run = runCli(args);
    EXPECT_EQ(run.code, kExitDone);
    EXPECT_NE(run.out.find("Usage: ondrel-cli"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_NE(runCli({"caches", "--help"}).out.find("ondrel-cli caches ~"), std::string::npos);
  EXPECT_NE(runCli({"clean", "duplicates", "--help"}).out.find("--permanent"), std::string::npos);
}

TEST(CliProgram, VersionAndUsageExitCodes) {
  testing::CliRun version = runProgram({"--version"});
  // The exit codes are written as plain numbers here and not as the constants, so that changing a
  // constant cannot go unnoticed by scripts that rely on 0 and 2.
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ondrel-cli 0.13.0\n");

  testing::CliRun wrong = runProgram({"files", "--kind", "Dart cache"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("--kind is not an option of 'files'"), std::string::npos);
}

}  // namespace
}  // namespace ondrel::cli
