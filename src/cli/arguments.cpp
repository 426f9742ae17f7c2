/*
 * Turns the command line into a checked Arguments value or throws UsageError with the help topic
 * that fits. A first pass sorts the tokens into options and plain words, since options may stand
 * before the command they belong to. The words then give the command and its folders, and only
 * after that are the options seen compared with those the command allows. Help and version
 * requests return before that comparison. Sizes, kinds and categories are matched without regard
 * to letter case.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "logic/caches/folder_kinds.h"

namespace ondrel::cli {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What was seen on the line before the command is known; checked against the command after.
struct Seen {
  bool help = false;
  bool version = false;
  std::vector<std::string> options;  // the spelling of every command option, for the refusal text
};

// Compares the plain spelling recorded by the parser, so "--limit=5" is looked up as "--limit".
// The first option on the line that is not allowed is the one reported.
void refuseUnless(const Seen& seen, const std::vector<std::string>& allowed, const std::string& topic) {
  for (const auto& option : seen.options) {
    if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
      throw UsageError(option + " is not an option of '" + topic + "'", topic);
    }
  }
}

// Returns the table's own spelling whatever case was typed. The list of names grows during the
// search, so it is complete when nothing matched and the refusal needs it.
std::string canonicalKind(const std::string& text) {
  std::string known;
  for (const auto& kind : folder_kind::kKinds) {
    if (lower(kind.name) == lower(text)) {
      return kind.name;
    }
    known += known.empty() ? "" : ", ";
    known += "\"" + std::string(kind.name) + "\"";
  }
  throw UsageError("unknown kind \"" + text + "\"; the kinds are " + known, "clean caches");
}

std::string canonicalCategory(const std::string& text) {
  std::string known;
  for (const char* category : folder_kind::kCategories) {
    if (lower(category) == lower(text)) {
      return category;
    }
    // Joins the last entry with "or", so three entries read "a, b or c".
    known += known.empty() ? "" : (category == folder_kind::kCategories.back() ? " or " : ", ");
    known += category;
  }
  throw UsageError("unknown category \"" + text + "\"; use " + known, "clean caches");
}

}  // namespace

// An empty topic stands for "no command" in parseArguments, so a new command needs a text here.
std::string topicOf(CommandKind command) {
  switch (command) {
    case CommandKind::status:
      return "status";
    case CommandKind::caches:
      return "caches";
    case CommandKind::files:
      return "files";
    case CommandKind::cleanCaches:
      return "clean caches";
    case CommandKind::cleanDuplicates:
      return "clean duplicates";
    case CommandKind::help:
    case CommandKind::version:
      break;
  }
  return "";
}

// Reads digits with at most one point, then a unit. A bare prefix or an "i" form counts in 1024s,
// a prefix with "b" in 1000s: "500M" is 500 * 1024^2 = 524288000, "2GB" is 2000000000. A sign
// leaves the number part empty and is refused.
std::optional<std::int64_t> parseSize(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '.')) {
    ++i;
  }
  std::string number = text.substr(0, i);
  if (number.empty() || std::count(number.begin(), number.end(), '.') > 1 || number == ".") {
    return std::nullopt;
  }
  std::string unit = lower(text.substr(i));
  // Spaces are dropped, so "10 MB" reads like "10MB".
  unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
  double multiplier = 0;
  if (unit.empty() || unit == "b") {
    multiplier = 1;
  } else {
    static const std::string prefixes = "kmgt";
    // The position gives the exponent less one: "g" is at 2, so the base is raised to the power 3.
    std::size_t power = prefixes.find(unit[0]);
    if (power == std::string::npos) {
      return std::nullopt;
    }
    std::string rest = unit.substr(1);
    double base = 0;
    if (rest.empty() || rest == "i" || rest == "ib") {
      base = 1024;
    } else if (rest == "b") {
      base = 1000;
    } else {
      return std::nullopt;
    }
    multiplier = std::pow(base, static_cast<double>(power + 1));
  }
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  double bytes = std::floor(value * multiplier);
  // The negated test also refuses NaN. The upper bound stays below the largest 64-bit integer
  // (about 9.22e18), which keeps the cast defined.
  if (!(bytes >= 0) || bytes > 9.0e18) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(bytes);
}

namespace {

// The command named on the line, for the help hint of an error found before it is known.
std::string guessTopic(const std::vector<std::string>& argv) {
  std::vector<std::string> words;
  // Two words are enough, as the longest command names have two.
  for (std::size_t i = 0; i < argv.size() && words.size() < 2; ++i) {
    const std::string& token = argv[i];
    if (token == "--") {
      break;
    }
    // Steps over the separate value, so that in "--kind caches" the value is not mistaken for a
    // command. The "--kind=..." form is one token and needs no step.
    if (token == "--kind" || token == "--category") {
      ++i;
    } else if (token.empty() || token[0] != '-') {
      words.push_back(token);
    }
  }
  if (words.empty()) {
    return "";
  }
  if (words[0] == "status" || words[0] == "caches" || words[0] == "files") {
    return words[0];
  }
  if (words[0] == "clean") {
    return words.size() > 1 && (words[1] == "caches" || words[1] == "duplicates") ? "clean " + words[1] : "clean";
  }
  return "";
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& argv) {
  Arguments args;
  Seen seen;
  // The option loop can throw before the command is resolved, so its errors point to this guess.
  const std::string guessed = guessTopic(argv);
  std::vector<std::string> kindTexts;
  std::optional<std::string> categoryText;
  std::vector<std::string> words;  // command words and paths, in order
  bool optionsEnded = false;

  // Accepts "--limit=5" and "--limit 5". The second form advances the caller's index, or the loop
  // would read the value again as a word; the next token is taken even when it starts with a dash.
  auto valueOf = [&](std::size_t& i, const std::string& option, const std::string& token) -> std::string {
    std::string prefix = option + "=";
    if (token.rfind(prefix, 0) == 0) {
      return token.substr(prefix.size());
    }
    if (i + 1 >= argv.size()) {
      throw UsageError(option + " needs a value", guessed);
    }
    return argv[++i];
  };

  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& token = argv[i];
    // A lone "-" and an empty token count as words; an empty one among the folders is refused
    // further down.
    if (optionsEnded || token.empty() || token[0] != '-' || token == "-") {
      words.push_back(token);
      continue;
    }
    if (token == "--") {
      optionsEnded = true;
    } else if (token == "--help" || token == "-h") {
      seen.help = true;
    } else if (token == "--version") {
      seen.version = true;
    } else if (token == "--quiet" || token == "-q") {
      // Not recorded in seen.options, so no command refuses it.
      args.quiet = true;
    } else if (token == "--json") {
      args.json = true;
      seen.options.push_back("--json");
    } else if (token == "--duplicates") {
      args.duplicates = true;
      seen.options.push_back("--duplicates");
    } else if (token == "--downloads") {
      args.downloads = true;
      seen.options.push_back("--downloads");
    } else if (token == "--large" || token.rfind("--large=", 0) == 0) {
      seen.options.push_back("--large");
      std::int64_t minimum = 104857600;  // the library's large-file threshold, 100 MiB
      // The size is accepted only after "=": in "--large 500M" the second token is a word, and the
      // default threshold applies.
      if (token != "--large") {
        std::string text = token.substr(8);
        auto size = parseSize(text);
        if (!size) {
          throw UsageError("--large=" + text + " is not a size; write for example --large=500M or --large=2GiB",
                           "files");
        }
        minimum = *size;
      }
      args.large = minimum;
    } else if (token == "--limit" || token.rfind("--limit=", 0) == 0) {
      seen.options.push_back("--limit");
      std::string text = valueOf(i, "--limit", token);
      std::int64_t limit = 0;
      // At most nine digits, so the conversion cannot overflow; the range is checked afterwards.
      bool number = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
      if (number) {
        limit = std::stoll(text);
      }
      if (!number || limit < 1 || limit > kLargestWalkLimit) {
        throw UsageError("--limit=" + text + " is not a number of files from 1 to " + std::to_string(kLargestWalkLimit),
                         guessed);
      }
      args.limit = limit;
    } else if (token == "--kind" || token.rfind("--kind=", 0) == 0) {
      seen.options.push_back("--kind");
      // Kinds add up over repeated options, while a repeated --category replaces the earlier one.
      // Both stay raw text until the command is known.
      kindTexts.push_back(valueOf(i, "--kind", token));
    } else if (token == "--category" || token.rfind("--category=", 0) == 0) {
      seen.options.push_back("--category");
      categoryText = valueOf(i, "--category", token);
    } else if (token == "--threads" || token.rfind("--threads=", 0) == 0) {
      seen.options.push_back("--threads");
      std::string text = valueOf(i, "--threads", token);
      // Two digits at most, so "08" is accepted as 8 and "008" is refused.
      bool digits = !text.empty() && text.size() <= 2 &&
                    std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      int threads = digits ? std::stoi(text) : 0;
      if (threads < 1 || threads > 8) {
        throw UsageError("--threads " + text + " is not a number from 1 to 8", guessed);
      }
      args.threads = threads;
    } else if (token == "--no-cache") {
      args.noCache = true;
      seen.options.push_back("--no-cache");
    } else if (token == "--permanent") {
      args.permanent = true;
      seen.options.push_back("--permanent");
    } else if (token == "--yes" || token == "-y") {
      args.yes = true;
      // The short form is recorded under the long spelling, so the lists of allowed options need
      // only one entry.
      seen.options.push_back("--yes");
    } else {
      throw UsageError("unknown option " + token, guessed);
    }
  }

  std::size_t next = 0;
  std::string topic;
  if (!words.empty()) {
    // next counts the words used up by the command; what remains from there on is folders, or the
    // topic after "help".
    const std::string& word = words[next++];
    if (word == "status") {
      args.command = CommandKind::status;
    } else if (word == "caches") {
      args.command = CommandKind::caches;
    } else if (word == "files") {
      args.command = CommandKind::files;
    } else if (word == "clean") {
      if (next >= words.size()) {
        // "clean --help" has to be answered here: without a second word there is no command for
        // topicOf to name.
        if (seen.help) {
          args.command = CommandKind::help;
          args.helpTopic = "clean";
          return args;
        }
        throw UsageError("'clean' needs what to clean: caches or duplicates", "clean");
      }
      const std::string& what = words[next++];
      if (what == "caches") {
        args.command = CommandKind::cleanCaches;
      } else if (what == "duplicates") {
        args.command = CommandKind::cleanDuplicates;
      } else {
        throw UsageError("unknown 'clean " + what + "'; use clean caches or clean duplicates", "clean");
      }
    } else if (word == "help") {
      args.command = CommandKind::help;
      std::string asked;
      // Joins the remaining words, so "help clean caches" asks for "clean caches". A bare "help"
      // leaves the topic empty and skips the check.
      for (std::size_t k = next; k < words.size(); ++k) {
        asked += (asked.empty() ? "" : " ") + words[k];
      }
      if (!asked.empty() && helpText(asked).empty()) {
        throw UsageError("no help on '" + asked + "'", "");
      }
      args.helpTopic = asked;
      return args;
    } else {
      throw UsageError("unknown command '" + word + "'", "");
    }
    topic = topicOf(args.command);
  }

  // Comes before the checks on options and folders, so "status --limit 5 --help" still gives help.
  // Help wins over --version when both are given.
  if (seen.help) {
    args.helpTopic = topic;
    args.command = CommandKind::help;
    return args;
  }
  if (seen.version) {
    args.command = CommandKind::version;
    return args;
  }
  // Empty here only when the line held no words, since every command that gets this far has a
  // topic.
  if (topic.empty()) {
    throw UsageError("a command is needed", "");
  }

  args.paths.assign(words.begin() + static_cast<std::ptrdiff_t>(next), words.end());
  for (const auto& path : args.paths) {
    if (path.empty()) {
      throw UsageError("an empty folder name was given", topic);
    }
  }

  switch (args.command) {
    case CommandKind::status:
      // Runs before the folder check, so a refused option is reported ahead of a needless folder.
      refuseUnless(seen, {"--json"}, topic);
      if (!args.paths.empty()) {
        throw UsageError("'status' takes no folder", topic);
      }
      break;
    case CommandKind::caches:
      refuseUnless(seen, {"--json"}, topic);
      break;
    case CommandKind::files:
      refuseUnless(seen, {"--json", "--duplicates", "--large", "--downloads", "--limit", "--threads", "--no-cache"},
                   topic);
      break;
    case CommandKind::cleanCaches:
      refuseUnless(seen, {"--kind", "--category", "--permanent", "--yes"}, topic);
      // Resolved only after refuseUnless, so --kind on another command is refused as an option,
      // whatever its value.
      for (const auto& text : kindTexts) {
        args.kinds.push_back(canonicalKind(text));
      }
      if (categoryText) {
        args.category = canonicalCategory(*categoryText);
      }
      break;
    case CommandKind::cleanDuplicates:
      refuseUnless(seen, {"--permanent", "--yes", "--limit", "--threads", "--no-cache"}, topic);
      break;
    // Both have returned above; the cases only complete the switch.
    case CommandKind::help:
    case CommandKind::version:
      break;
  }
  return args;
}

}  // namespace ondrel::cli
