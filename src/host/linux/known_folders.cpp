/*
 * Turns five environment variables, with the password database as a fallback for home, into
 * normalised base folders, and finds the user's personal folders through the XDG settings file. An
 * empty string stands for a folder that is not known. Home is kept as given and with the links
 * above it resolved, and realHomeForm and givenHomeForm carry paths between the two forms.
 * BaseFolderCache rebuilds the set only when a variable's text has changed. The personal folders
 * are looked up from base folders already read, which give both the settings file's place and the
 * value of $HOME.
 */
#include "host/linux/known_folders.h"

#include <array>
#include <fstream>
#include <optional>
#include <string_view>

#include "host/linux/path_text.h"
#include "host/linux/system_calls.h"

namespace ondrel::host {

namespace {

// The variables the base folders come from; BaseVariables holds their values in this order.
enum BaseVariable : size_t { kHome, kDataHome, kConfigHome, kStateHome, kCacheHome };
constexpr std::array<const char*, 5> kBaseVariableNames = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                                           "XDG_CACHE_HOME"};
using BaseVariables = std::array<const char*, kBaseVariableNames.size()>;

BaseVariables readBaseVariables(SystemCalls& sys) {
  BaseVariables values{};
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = sys.getenv(kBaseVariableNames[i]);
  }
  return values;
}

// Unset, empty and relative values all fail here, so the callers treat them alike as not set.
bool isAbsolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

std::string absoluteVariable(const char* value) {
  return isAbsolute(value) ? paths::normalizeAbsolute(value) : std::string();
}

// With home "/home/u" and the value "cache", which is relative, the fallback ".cache" gives
// "/home/u/.cache". Without a home there is nothing to hang the fallback on and the result stays
// empty.
std::string xdgFolder(const char* value, const std::string& home, const char* fallback) {
  std::string folder = absoluteVariable(value);
  if (!folder.empty() || home.empty()) {
    return folder;
  }
  return paths::normalizeAbsolute(paths::join(home, fallback));
}

// Resolves the links above home but not home itself. If "/home" links to "/var/home", "/home/u"
// becomes "/var/home/u"; if "u" is itself a link, lstat does not see a folder and the result is
// empty, which makes moveBase leave paths alone.
std::string resolveHome(SystemCalls& sys, const std::string& home) {
  if (home.empty() || home == "/") {
    return home;
  }
  std::string parent = paths::normalizeAbsolute(sys.realPath(std::string(paths::parentPart(home))));
  if (parent.empty()) {
    return {};
  }
  std::string real = paths::join(parent, paths::lastPart(home));
  struct stat status {};
  if (sys.lstat(real.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return {};
  }
  return real;
}

// Rewrites a path at or inside folder `from` to lie at the same place inside `to`.
std::string moveBase(const std::string& path, const std::string& from, const std::string& to) {
  // A "from" of "/" must stop here: its one character is the slash the rewrite below relies on, so
  // "/srv" moved to "/h" would become "/hsrv".
  if (from.empty() || to.empty() || from == to || from == "/") {
    return path;
  }
  if (path == from) {
    return to;
  }
  // The rest keeps its leading slash: "/home/u/a" moved from "/home/u" to "/var/home/u" is the new
  // base plus "/a".
  if (paths::isStrictlyInsideNormal(path, from)) {
    return to + path.substr(from.size());
  }
  return path;
}

BaseFolders buildBaseFolders(SystemCalls& sys, const BaseVariables& values) {
  BaseFolders base;
  base.home = absoluteVariable(values[kHome]);
  if (base.home.empty()) {
    std::string fromDatabase = sys.passwordHome();
    if (!fromDatabase.empty() && fromDatabase.front() == '/') {
      base.home = paths::normalizeAbsolute(fromDatabase);
    }
  }
  base.realHome = resolveHome(sys, base.home);
  // These fallbacks start from home as given, not realHome, so they stay in the given form.
  base.dataHome = xdgFolder(values[kDataHome], base.home, ".local/share");
  base.configHome = xdgFolder(values[kConfigHome], base.home, ".config");
  base.stateHome = xdgFolder(values[kStateHome], base.home, ".local/state");
  base.cacheHome = xdgFolder(values[kCacheHome], base.home, ".cache");
  return base;
}

const char* variableOf(UserFolder folder) {
  switch (folder) {
    case UserFolder::Desktop:
      return "XDG_DESKTOP_DIR";
    case UserFolder::Documents:
      return "XDG_DOCUMENTS_DIR";
    case UserFolder::Downloads:
      return "XDG_DOWNLOAD_DIR";
    case UserFolder::Pictures:
      return "XDG_PICTURES_DIR";
    case UserFolder::Videos:
      return "XDG_VIDEOS_DIR";
    case UserFolder::Music:
      return "XDG_MUSIC_DIR";
  }
  return "";
}

// The name below home that the XDG tools give a folder when nothing else is configured.
const char* usualNameOf(UserFolder folder) {
  switch (folder) {
    case UserFolder::Desktop:
      return "Desktop";
    case UserFolder::Documents:
      return "Documents";
    case UserFolder::Downloads:
      return "Downloads";
    case UserFolder::Pictures:
      return "Pictures";
    case UserFolder::Videos:
      return "Videos";
    case UserFolder::Music:
      return "Music";
  }
  return "";
}

// One line of user-dirs.dirs: NAME="$HOME/relative" or NAME="/absolute", with backslash
// escapes inside the quotes. Anything else is not a setting (the XDG reader skips it too).
std::optional<std::string> parseSetting(std::string_view line, std::string_view variable, const std::string& home) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line.substr(i, variable.size()) != variable) {
    return std::nullopt;
  }
  i += variable.size();
  // Asking for the equals sign right after the name also rejects a longer name that merely begins
  // with this one.
  if (line.substr(i, 2) != "=\"") {
    return std::nullopt;
  }
  i += 2;
  std::string value;
  if (line.substr(i, 5) == "$HOME") {
    if (home.empty()) {
      return std::nullopt;
    }
    value = home;
    i += 5;
    // "$HOME" has to end here, so "$HOMER/x" is no setting, while "$HOME" alone yields home
    // itself.
    if (i < line.size() && line[i] != '/' && line[i] != '"') {
      return std::nullopt;
    }
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;
  }
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      return value;
    }
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // value.
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
    }
    value += line[i];
  }
  // No closing quote was found, so the collected text is dropped.
  return std::nullopt;
}

}  // namespace

BaseFolders readBaseFolders(SystemCalls& sys) {
  return buildBaseFolders(sys, readBaseVariables(sys));
}

std::shared_ptr<const BaseFolders> BaseFolderCache::read(SystemCalls& sys) {
  const BaseVariables values = readBaseVariables(sys);
  // Home then comes from the password database, whose changes the comparison of variables below
  // could not notice, so this result is never kept.
  if (!isAbsolute(values[kHome])) {
    return std::make_shared<const BaseFolders>(buildBaseFolders(sys, values));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  bool same = folders_ != nullptr;
  for (size_t i = 0; same && i < values.size(); ++i) {
    // Null and empty compare as equal, which is right because both count as not set.
    same = texts_[i] == (values[i] != nullptr ? values[i] : "");
  }
  if (!same) {
    // Built before the texts are touched, so an exception while building leaves the old texts and
    // folders matching. Callers holding the old set keep it alive through their own pointer.
    auto built = std::make_shared<const BaseFolders>(buildBaseFolders(sys, values));
    for (size_t i = 0; i < values.size(); ++i) {
      texts_[i] = values[i] != nullptr ? values[i] : "";
    }
    folders_ = std::move(built);
  }
  return folders_;
}

std::string realHomeForm(const BaseFolders& base, const std::string& path) {
  return moveBase(path, base.home, base.realHome);
}

std::string realHomeForm(const BaseFolders& base, std::string&& path) {
  const std::string& from = base.home;
  const std::string& to = base.realHome;
  // Has to match the cases in which moveBase returns the path unchanged; only then may the text be
  // moved out instead of copied.
  if (from.empty() || to.empty() || from == to || from == "/" ||
      (path != from && !paths::isStrictlyInsideNormal(path, from))) {
    return std::move(path);
  }
  return moveBase(path, from, to);
}

std::string givenHomeForm(const BaseFolders& base, const std::string& path) {
  return moveBase(path, base.realHome, base.home);
}

std::string stateFolder(const BaseFolders& base) {
  return paths::join(base.dataHome, "Ondrel");
}

std::string userFolder(SystemCalls& sys, const BaseFolders& base, UserFolder folder) {
  std::optional<std::string> setting;
  if (!base.configHome.empty()) {
    std::ifstream file(paths::join(base.configHome, "user-dirs.dirs"));
    std::string variable = variableOf(folder);
    std::string line;
    // The last setting of a name wins, as when the file is sourced by a shell.
    while (std::getline(file, line)) {
      // A line that does not parse leaves an earlier setting standing.
      if (auto value = parseSetting(line, variable, base.home)) {
        setting = std::move(value);
      }
    }
  }
  // Servers, containers and minimal desktops often have no such file, or one that names only
  // some folders: the usual name below home then counts when that folder exists.
  if (!setting && !base.home.empty()) {
    // Used only when no line parsed: a configured folder that does not exist gives an empty
    // result, not the usual name.
    setting = paths::join(base.home, usualNameOf(folder));
  }
  if (!setting) {
    return {};
  }
  std::string path = paths::normalizeAbsolute(*setting);
  // Pointing a folder at "$HOME" is the XDG way to switch it off, so home itself is no answer.
  if (path.empty() || path == base.home || !isValidUtf8(path)) {
    return {};
  }
  struct stat folderStatus {};
  // stat follows links, so a link to a folder is accepted and the path keeps the link's name.
  if (sys.stat(path.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    return {};
  }
  // A folder that is the home folder under another name (a link to it) is refused too.
  struct stat homeStatus {};
  // Device and inode together identify a folder whatever its path. If home cannot be queried, this
  // test is passed over and the folder kept.
  if (!base.home.empty() && sys.stat(base.home.c_str(), &homeStatus) == 0 && homeStatus.st_dev == folderStatus.st_dev &&
      homeStatus.st_ino == folderStatus.st_ino) {
    return {};
  }
  return path;
}

// Folders not found stay in the list as empty strings, so each position keeps its meaning and
// callers must expect empty entries.
std::vector<std::string> personalFolders(SystemCalls& sys, const BaseFolders& base) {
  std::vector<std::string> out;
  for (UserFolder folder : {UserFolder::Desktop, UserFolder::Documents, UserFolder::Downloads, UserFolder::Pictures,
                            UserFolder::Videos, UserFolder::Music}) {
    out.push_back(userFolder(sys, base, folder));
  }
  return out;
}

}  // namespace ondrel::host
