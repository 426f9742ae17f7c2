// How a folder is recognised as the root of a Flutter, Gradle or Xcode project, and whether a
// folder really is a generated folder of the kind it claims. Nothing here follows a link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <exception>
#include <string>
#include <string_view>

#include "logic/caches/folder_kinds.h"
#include "logic/caches/folder_scanner.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace rules = path_rules::native;

constexpr std::int64_t kLargestPubspec = 1048576;  // 1 MiB

// Reads a regular file of at most `limit` bytes without following a link; nothing otherwise.
std::optional<std::string> readSmallRegularFile(const std::string& path, std::int64_t limit) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. O_NOFOLLOW concerns
  // the last name of the path only.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  struct stat st;
  // Type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read even if the path is replaced meanwhile.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    bool failed = false;
    while (done < text.size()) {
      // One read may deliver fewer bytes than asked for, so the loop continues from where the last
      // one ended.
      ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        failed = true;
        break;
      }
      // The end came early because the file shrank; done stays below the expected size and the
      // result stays empty.
      if (n == 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // A file that grew past the limit meanwhile is not read further.
    char extra;
    // Only a read of zero bytes proves the end was reached, so a file that grew by even one byte
    // is refused. An empty file gives an empty text, not an empty result.
    if (!failed && done == text.size() && read(fd, &extra, 1) == 0) {
      result = std::move(text);
    }
  }
  close(fd);
  return result;
}

// Decodes each sequence to its code point and checks that value, since well-shaped bytes alone do
// not make valid UTF-8. An empty text passes.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t minimum;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads up to length - 1 bytes past the lead byte.
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // Refuses forms longer than needed, values past the Unicode range and surrogates. The bytes C0
    // 80 decode to 0, below the minimum 0x80 for two bytes, and fail here.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Looking up a missing key gives an undefined node, so that is ruled out before its type is asked.
bool isMap(const YAML::Node& node) {
  return node.IsDefined() && node.IsMap();
}

}  // namespace

// Accepts a pubspec.yaml whose dependencies map has a flutter map with sdk set to "flutter". An
// entry such as "flutter: any" is a scalar, not a map, and is refused.
bool FolderScanner::flutterProject(const std::string& folder) const {
  std::optional<std::string> text = readSmallRegularFile(rules::join(folder, "pubspec.yaml"), kLargestPubspec);
  if (!text || !validUtf8(*text)) {
    return false;
  }
  try {
    // The nodes are const so that looking up a missing key does not add it to the document.
    const YAML::Node document = YAML::Load(*text);
    if (!isMap(document)) {
      return false;
    }
    const YAML::Node dependencies = document["dependencies"];
    if (!isMap(dependencies)) {
      return false;
    }
    const YAML::Node flutter = dependencies["flutter"];
    if (!isMap(flutter)) {
      return false;
    }
    const YAML::Node sdk = flutter["sdk"];
    // A plain or quoted scalar; a tagged non-text value (e.g. !!int) is not the text.
    return sdk.IsDefined() && sdk.IsScalar() &&
           (sdk.Tag() == "?" || sdk.Tag() == "!" || sdk.Tag() == "tag:yaml.org,2002:str") && sdk.Scalar() == "flutter";
  } catch (const std::exception&) {
    // Malformed YAML makes the parser throw, and such a folder simply counts as no project.
    return false;
  }
}

// One of these build files is enough, in either the Groovy or the Kotlin form.
bool FolderScanner::gradleProject(const std::string& folder) const {
  for (const char* name : {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts"}) {
    if (posix_fs::isRegularFile(rules::join(folder, name))) {
      return true;
    }
  }
  return false;
}

bool FolderScanner::xcodeProject(const std::string& folder) const {
  try {
    for (const posix_fs::Child& child : posix_fs::list(folder)) {
      if (child.type != posix_fs::EntryType::directory) {
        continue;
      }
      std::string path = rules::join(folder, child.name);
      // The ending of the name is not enough: the bundle must also hold its data file, so an empty
      // "App.xcodeproj" folder does not make a project.
      if (child.name.ends_with(".xcodeproj") && posix_fs::isRegularFile(rules::join(path, "project.pbxproj"))) {
        return true;
      }
      if (child.name.ends_with(".xcworkspace") &&
          posix_fs::isRegularFile(rules::join(path, "contents.xcworkspacedata"))) {
        return true;
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Checks the claimed kind against the place of the folder and against what is on disk at the time
// of the call. A kind that matches no branch, or an exception on the way, ends in false.
bool FolderScanner::allowed(const GeneratedFolder& folder) const {
  try {
    const std::optional<std::string> rel = rules::relative(folder.path, folder.project);
    const std::string& kind = folder.kind;
    const std::string projectName = rules::lastName(folder.project);
    using namespace folder_kind;
    if (const Kind* known = find(kind); known != nullptr && known->found != Found::fixedPlace) {
      // The place is compared first, so a folder in the wrong place is refused before project
      // files are read.
      if (rel != relativeFolder(*known)) {
        return false;
      }
      switch (known->found) {
        case Found::flutterProject:
          return flutterProject(folder.project);
        case Found::gradleProject:
          return gradleProject(folder.project);
        case Found::xcodeProject:
          return xcodeProject(folder.project);
        // Excluded by the condition above, so the return after the switch is not reached through
        // this case.
        case Found::fixedPlace:
          break;
      }
      return false;
    }
    // These caches belong to no single project, so the name of the holding folder and the relative
    // place decide instead of build files.
    if (kind == kGradleSharedCache || kind == kGradleDownloads) {
      return projectName == ".gradle" && rel == relativeFolder(*find(kind));
    }
    const bool directChild = rules::normalize(rules::parent(folder.path)) == rules::normalize(folder.project);
    if (kind == kXcodeDerivedData) {
      // The name below DerivedData is free, so the contents must identify the folder: both the
      // info.plist file and the Build folder are required.
      return projectName == "DerivedData" && directChild &&
             posix_fs::isRegularFile(rules::join(folder.path, "info.plist")) &&
             posix_fs::isDirectory(rules::join(folder.path, "Build"));
    }
    if (kind == kXcodeSharedCache) {
      if (projectName != "DerivedData" || !directChild) {
        return false;
      }
      const std::string name = rules::lastName(folder.path);
      // Shared caches are recognised by their exact name alone; their contents are not looked at.
      for (const char* shared : kXcodeSharedCacheNames) {
        if (name == shared) {
          return true;
        }
      }
      return false;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace ondrel
