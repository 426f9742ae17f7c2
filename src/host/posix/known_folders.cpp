/*
 * Works out the user's base folders from the environment and the personal folders from the XDG
 * settings file. readBaseFolders comes first, because its result supplies both the home folder
 * that replaces $HOME and the configuration folder that holds user-dirs.dirs. userFolder then
 * reads that file afresh on each call, picks the matching setting and accepts it only if it names
 * an existing folder other than home; otherwise it answers with an empty string.
 */
#include "host/posix/known_folders.h"

#include <fstream>
#include <optional>
#include <string_view>

#include "host/posix/path_rules.h"
#include "host/posix/system_calls.h"

namespace ondrel::host {

namespace {

// Unset, empty and relative values all give the empty string, so callers need a single test before
// falling back.
std::string absoluteVariable(SystemCalls& sys, const char* name) {
  const char* value = sys.getenv(name);
  if (value == nullptr || value[0] != '/') {
    return {};
  }
  return normalizeAbsolute(value);
}

// An absolute value in the variable wins; otherwise the fallback goes below home. With home
// "/home/u" and no XDG_CACHE_HOME, ".cache" gives "/home/u/.cache". Without a home the result
// stays empty.
std::string xdgFolder(SystemCalls& sys, const char* variable, const std::string& home, const char* fallback) {
  std::string value = absoluteVariable(sys, variable);
  if (!value.empty() || home.empty()) {
    return value;
  }
  return normalizeAbsolute(joinPath(home, fallback));
}

const char* variableOf(UserFolder folder) {
  switch (folder) {
    case UserFolder::Desktop:
      return "XDG_DESKTOP_DIR";
    case UserFolder::Documents:
      return "XDG_DOCUMENTS_DIR";
    case UserFolder::Downloads:
      // Singular in the settings file, unlike the enumerator.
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

// One line of user-dirs.dirs: NAME="$HOME/relative" or NAME="/absolute", with backslash
// escapes inside the quotes. Anything else is not a setting (the XDG reader skips it too).
std::optional<std::string> parseSetting(std::string_view line, std::string_view variable, const std::string& home) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line.substr(i, variable.size()) != variable) {
    return std::nullopt;
  }
  i += variable.size();
  // Requiring =" right after the name also rejects longer names that merely begin with the
  // variable.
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
    // Only a whole $HOME is replaced: "$HOME/Music" becomes "/home/u/Music", while "$HOMES/Music"
    // is no setting.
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
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
    }
    value += line[i];
  }
  // The closing quote was never found, so the partial value is dropped.
  return std::nullopt;
}

}  // namespace

BaseFolders readBaseFolders(SystemCalls& sys) {
  BaseFolders base;
  base.home = absoluteVariable(sys, "HOME");
  // The password database is asked only when HOME gives no absolute path. This must precede the
  // XDG folders, whose fallbacks are built on home.
  if (base.home.empty()) {
    std::string fromDatabase = sys.passwordHome();
    if (!fromDatabase.empty() && fromDatabase.front() == '/') {
      base.home = normalizeAbsolute(fromDatabase);
    }
  }
  base.dataHome = xdgFolder(sys, "XDG_DATA_HOME", base.home, ".local/share");
  base.configHome = xdgFolder(sys, "XDG_CONFIG_HOME", base.home, ".config");
  base.stateHome = xdgFolder(sys, "XDG_STATE_HOME", base.home, ".local/state");
  base.cacheHome = xdgFolder(sys, "XDG_CACHE_HOME", base.home, ".cache");
  return base;
}

std::string stateFolder(const BaseFolders& base) {
  return joinPath(base.dataHome, "Ondrel");
}

std::string userFolder(SystemCalls& sys, const BaseFolders& base, UserFolder folder) {
  if (base.configHome.empty()) {
    return {};
  }
  std::ifstream file(joinPath(base.configHome, "user-dirs.dirs"));
  std::string variable = variableOf(folder);
  std::string line;
  std::optional<std::string> setting;
  // The last setting of a name wins, as when the file is sourced by a shell.
  while (std::getline(file, line)) {
    if (auto value = parseSetting(line, variable, base.home)) {
      setting = std::move(value);
    }
  }
  if (!setting) {
    return {};
  }
  std::string path = normalizeAbsolute(*setting);
  // A setting of "$HOME/" normalises to home itself and counts as no folder.
  if (path.empty() || path == base.home || !isValidUtf8(path)) {
    return {};
  }
  struct stat folderStatus {};
  if (sys.stat(path.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    return {};
  }
  // A folder that is the home folder under another name (a link to it) is refused too.
  struct stat homeStatus {};
  if (!base.home.empty() && sys.stat(base.home.c_str(), &homeStatus) == 0 && homeStatus.st_dev == folderStatus.st_dev &&
      homeStatus.st_ino == folderStatus.st_ino) {
    return {};
  }
  return path;
}

std::vector<std::string> personalFolders(SystemCalls& sys, const BaseFolders& base) {
  std::vector<std::string> out;
  for (UserFolder folder : {UserFolder::Desktop, UserFolder::Documents, UserFolder::Downloads, UserFolder::Pictures,
                            UserFolder::Videos, UserFolder::Music}) {
    // Empty results are kept, so each position always stands for the same folder.
    out.push_back(userFolder(sys, base, folder));
  }
  return out;
}

}  // namespace ondrel::host
