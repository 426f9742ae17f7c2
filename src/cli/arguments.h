#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::cli {

inline constexpr const char* kVersion = "0.13.0";

// The most --limit allows: every file of a walk stays in memory until it ends.
inline constexpr std::int64_t kLargestWalkLimit = 10000000;

enum class CommandKind { help, version, status, caches, files, cleanCaches, cleanDuplicates };

// One parsed command line. Options that do not belong to the command are refused while
// parsing, so a command only ever sees its own.
struct Arguments {
  CommandKind command = CommandKind::help;
  // For `help`: the command whose help was asked ("" for the program's).
  std::string helpTopic;
  bool quiet = false;
  bool json = false;
  std::vector<std::string> paths;

  // files
  bool duplicates = false;
  std::optional<std::int64_t> large;  // minimum size in bytes when --large was given
  bool downloads = false;
  // files, clean duplicates: files read at once by the duplicate check (default: the cores, at most 8)
  std::optional<int> threads;
  // files, clean duplicates: read every file instead of taking digests kept by earlier checks
  bool noCache = false;
  std::optional<std::int64_t> limit;  // files after which the walk stops, when --limit was given

  // clean
  std::vector<std::string> kinds;  // --kind, in the order given
  std::optional<std::string> category;
  bool permanent = false;
  bool yes = false;
};

// Wrong usage: the message names what was wrong; the program exits with code 2.
class UsageError : public std::runtime_error {
public:
  UsageError(std::string message, std::string topic_)
      : std::runtime_error(std::move(message)), topic(std::move(topic_)) {}
  std::string topic;  // the command whose help fits ("" for the program's)
};

// argv without the program name. Throws UsageError.
Arguments parseArguments(const std::vector<std::string>& argv);

// "100M", "1.5GiB", "4096", "2 KB": binary multiples for K/M/G/T with or without "iB",
// decimal ones for "KB", "MB", "GB", "TB". Nothing for anything else.
std::optional<std::int64_t> parseSize(const std::string& text);

// The help text of a command ("" for the program's overview).
std::string helpText(const std::string& topic);

// The topic name of a command, as used in helpText.
std::string topicOf(CommandKind command);

}  // namespace ondrel::cli
