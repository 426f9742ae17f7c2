#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ondrel::host {

class SystemCalls;

// The folders every path rule rests on, read from the environment once per request. All are
// normalised absolute paths, or the empty text when they cannot be resolved.
struct BaseFolders {
  std::string home;
  // The home folder with the links above it resolved, read once with the rest (image-based
  // systems reach /var/home/NAME through a link /home). The empty text when the home folder is
  // itself a link or cannot be resolved: then only the given form is known, and the links in it
  // refuse its items as before.
  std::string realHome;
  // The XDG base folders: the counterparts of the Windows local and roaming application data.
  std::string dataHome;
  std::string configHome;
  std::string stateHome;
  std::string cacheHome;
};

// home: $HOME when it is an absolute path, else the user database. The XDG folders: their
// variable when it holds an absolute path (the XDG rule: relative values are ignored), else
// their default below home.
BaseFolders readBaseFolders(SystemCalls& sys);

// readBaseFolders for a caller that asks on every request ("inspect" is asked tens of thousands
// of times per walk). The folders are built anew whenever the text of a variable they come from
// differs from the last build, so a changed environment is seen at once; a home folder from the
// user database is read anew on every call, as readBaseFolders does. Safe across threads.
class BaseFolderCache {
public:
  std::shared_ptr<const BaseFolders> read(SystemCalls& sys);

private:
  std::mutex mutex_;
  // The texts of HOME and the four XDG variables the folders were built from; an unset variable
  // as the empty text, which yields the same folders.
  std::array<std::string, 5> texts_;
  std::shared_ptr<const BaseFolders> folders_;
};

// A path at or inside the home folder in its given form, rewritten to the real form; any other
// path unchanged. Both forms name the same items, and only the real one is free of links.
std::string realHomeForm(const BaseFolders& base, const std::string& path);
// The same, taking the text: a path that stays as it is (most do) is moved, not copied.
std::string realHomeForm(const BaseFolders& base, std::string&& path);
// The reverse: a path in the real form rewritten to the given one; any other path unchanged.
std::string givenHomeForm(const BaseFolders& base, const std::string& path);

// The host's state folder: the XDG data home joined with "Ondrel" (the counterpart of the
// Windows local application data). With no data home, the relative "Ondrel", as on Windows.
std::string stateFolder(const BaseFolders& base);

// The six personal folders, in wire order.
enum class UserFolder { Desktop, Documents, Downloads, Pictures, Videos, Music };

// One XDG user folder from $XDG_CONFIG_HOME/user-dirs.dirs; where that file is missing or names
// no such folder, its usual name below home ("Desktop", "Documents", "Downloads", "Music",
// "Pictures", "Videos"). The empty text when the folder does not exist as a folder, or is the
// home folder itself (the XDG tools write "$HOME/" for a disabled folder; taking it would let
// the library walk cover the whole home).
std::string userFolder(SystemCalls& sys, const BaseFolders& base, UserFolder folder);

// All six, in wire order.
std::vector<std::string> personalFolders(SystemCalls& sys, const BaseFolders& base);

}  // namespace ondrel::host
