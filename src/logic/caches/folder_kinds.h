#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ondrel::folder_kind {

// The closed set of generated-folder kinds, stored as their display texts.
inline constexpr const char* kFlutterBuild = "Flutter build";
inline constexpr const char* kDartCache = "Dart cache";
inline constexpr const char* kGradleCache = "Gradle cache";
inline constexpr const char* kGradleBuild = "Gradle build";
inline constexpr const char* kGradleProjectCache = "Gradle project cache";
inline constexpr const char* kXcodeBuild = "Xcode build";
inline constexpr const char* kGradleSharedCache = "Gradle shared cache";
inline constexpr const char* kGradleDownloads = "Gradle downloads";
inline constexpr const char* kXcodeDerivedData = "Xcode DerivedData";
inline constexpr const char* kXcodeSharedCache = "Xcode shared cache";

// Where a kind is found: inside a project that passes the named project test, or at a fixed
// place below the home folder (the kind's "project" is then that place: ~/.gradle, or Xcode's
// DerivedData).
enum class Found { flutterProject, gradleProject, xcodeProject, fixedPlace };

struct Kind {
  const char* name;
  const char* category;  // "Flutter", "Gradle" or "Xcode"
  Found found;
  // The folder below the project, one or two names ("android", ".gradle"); for a fixed place,
  // below that place, and empty for the children of DerivedData (they are told apart by name).
  const char* first;
  const char* second;
};

// The one table of kinds, read by the scanner, its removal check, the library walk's
// exclusions, the records and the command line. In a project that passes several tests, a
// folder is claimed by the first kind of the table that names it.
inline constexpr std::array<Kind, 10> kKinds = {{
    {kFlutterBuild, "Flutter", Found::flutterProject, "build", ""},
    {kDartCache, "Flutter", Found::flutterProject, ".dart_tool", ""},
    {kGradleCache, "Gradle", Found::flutterProject, "android", ".gradle"},
    {kGradleBuild, "Gradle", Found::gradleProject, "build", ""},
    {kGradleProjectCache, "Gradle", Found::gradleProject, ".gradle", ""},
    {kXcodeBuild, "Xcode", Found::xcodeProject, "build", ""},
    {kGradleSharedCache, "Gradle", Found::fixedPlace, "caches", ""},
    {kGradleDownloads, "Gradle", Found::fixedPlace, "wrapper", "dists"},
    {kXcodeDerivedData, "Xcode", Found::fixedPlace, "", ""},
    {kXcodeSharedCache, "Xcode", Found::fixedPlace, "", ""},
}};

inline constexpr std::array<const char*, 3> kCategories = {"Flutter", "Gradle", "Xcode"};

// The children of DerivedData that are shared caches whatever they hold.
inline constexpr std::array<const char*, 4> kXcodeSharedCacheNames = {"ModuleCache.noindex", "CompilationCache.noindex",
                                                                      "SDKStatCaches.noindex", "SymbolCache.noindex"};

// The table's entry; nullptr for a name that is not a kind.
const Kind* find(std::string_view name);
bool isKnown(std::string_view kind);
// "Xcode", "Gradle" or "Flutter". An unknown kind is a programming fault of the caller:
// std::invalid_argument, never a guessed category.
std::string category(std::string_view kind);
// The kind's folder below its project (or fixed place), in this platform's path form.
std::string relativeFolder(const Kind& kind);
// The last name of a kind's folder inside a project (".gradle" for "android/.gradle"); empty for
// a fixed place.
std::string_view projectFolderName(const Kind& kind);

}  // namespace ondrel::folder_kind
