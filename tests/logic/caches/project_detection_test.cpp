/*
 * Checks how FolderScanner recognises Flutter, Gradle and Xcode projects and which paths it
 * accepts as their generated folders. Each test writes small marker files into a temporary folder
 * and asks the scanner directly, without running a scan. The first three cover detection, from the
 * text of a pubspec to links and folders in place of files; the last covers allowed, which judges
 * path, project and kind together. In these cases a wrong or missing marker gives false and not an
 * exception.
 */
#include <gtest/gtest.h>

#include "logic/caches/folder_scanner.h"
#include "logic/desktop_test_support.h"

namespace ondrel {
namespace {

using namespace ondrel::testing;

constexpr std::size_t kMiB = 1048576;

// A pubspec of exactly `size` bytes that depends on the Flutter SDK (padded with a comment).
std::string pubspecOfSize(std::size_t size) {
  std::string text = kFlutterPubspec;
  text += "#";
  // Room is left for the # already added and the final line break: with a 50-byte pubspec and a
  // size of 100, 48 characters are added, and 50 + 1 + 48 + 1 = 100. The size must exceed the
  // pubspec's length by at least 2, or the unsigned subtraction wraps.
  text.append(size - text.size() - 1, 'x');
  text += "\n";
  return text;
}

TEST(ProjectDetection, FlutterPubspecTable) {
  struct Case {
    const char* name;
    std::string pubspec;
    bool flutter;
  };
  // In the case that is not UTF-8 the bad bytes sit in a comment below a mapping that would be
  // accepted, so the text has to be valid as a whole. The size limit is inclusive: 1,048,576 bytes
  // pass and one more fails.
  const Case cases[] = {
      {"block style", kFlutterPubspec, true},
      {"flow style", "{name: app, dependencies: {flutter: {sdk: flutter}}}", true},
      {"quoted sdk", "dependencies:\n  flutter:\n    sdk: \"flutter\"\n", true},
      {"among other dependencies", "dependencies:\n  http: ^1.0.0\n  flutter: {sdk: flutter}\n", true},
      {"version text instead of sdk mapping", "dependencies:\n  flutter: ^3.0.0\n", false},
      {"sdk of another name", "dependencies:\n  flutter:\n    sdk: dart\n", false},
      {"only dev dependency", "dev_dependencies:\n  flutter:\n    sdk: flutter\n", false},
      {"dependencies as list", "dependencies:\n  - flutter\n", false},
      {"top level list", "- dependencies\n", false},
      {"not valid YAML", "dependencies: {flutter: [sdk: flutter\n", false},
      {"not UTF-8", "dependencies:\n  flutter:\n    sdk: flutter\n# \xFF\xFE\n", false},
      {"empty", "", false},
      {"exactly 1 MiB", pubspecOfSize(kMiB), true},
      {"1 MiB and one byte", pubspecOfSize(kMiB + 1), false},
  };
  TempFolder temp;
  FolderScanner scanner;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no pubspec of an earlier case is left to be read.
    std::string project = temp / ("p" + std::to_string(n++));
    writeFile(project + "/pubspec.yaml", c.pubspec);
    EXPECT_EQ(scanner.flutterProject(project), c.flutter);
  }
}

TEST(ProjectDetection, NoTestFollowsALink) {
  TempFolder temp;
  FolderScanner scanner;

  // pubspec.yaml and settings.gradle as links to real files.
  makeFlutterProject(temp / "real");
  makeLink(temp / "real/pubspec.yaml", temp / "linked/pubspec.yaml");
  EXPECT_FALSE(scanner.flutterProject(temp / "linked"));
  writeFile(temp / "real/settings.gradle", "");
  makeLink(temp / "real/settings.gradle", temp / "linked/settings.gradle");
  EXPECT_FALSE(scanner.gradleProject(temp / "linked"));
  // The target is accepted in its own place, so the false results above come from the links.
  EXPECT_TRUE(scanner.gradleProject(temp / "real"));

  // A pubspec.yaml that is a folder.
  makeFolder(temp / "folderpubspec/pubspec.yaml");
  EXPECT_FALSE(scanner.flutterProject(temp / "folderpubspec"));

  // An .xcodeproj that is a link to a complete one.
  writeFile(temp / "xreal/App.xcodeproj/project.pbxproj", "");
  // The bundle passes where it really is, which leaves the link as the only difference in the
  // check below.
  EXPECT_TRUE(scanner.xcodeProject(temp / "xreal"));
  makeLink(temp / "xreal/App.xcodeproj", temp / "xlinked/App.xcodeproj");
  EXPECT_FALSE(scanner.xcodeProject(temp / "xlinked"));
}

TEST(ProjectDetection, GradleAndXcodeRoots) {
  TempFolder temp;
  FolderScanner scanner;
  // Any one of the four names is enough. Each gets its own folder so that one file cannot answer
  // for another.
  for (const char* name : {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts"}) {
    writeFile(temp / (std::string("g-") + name + "/" + name), "");
    EXPECT_TRUE(scanner.gradleProject(temp / (std::string("g-") + name))) << name;
  }
  // The right name on a folder does not count; it has to be a file.
  makeFolder(temp / "g-folder/build.gradle");
  EXPECT_FALSE(scanner.gradleProject(temp / "g-folder"));

  // An .xcodeproj without project.pbxproj beside an .xcworkspace with its contents file.
  makeFolder(temp / "x1/App.xcodeproj");
  writeFile(temp / "x1/App.xcworkspace/contents.xcworkspacedata", "");
  // The complete workspace is enough, although the project bundle beside it lacks its file.
  EXPECT_TRUE(scanner.xcodeProject(temp / "x1"));
  makeFolder(temp / "x2/App.xcodeproj");
  // This file counts inside an .xcodeproj but not inside a workspace, and App.xcodeproj is left
  // empty here.
  writeFile(temp / "x2/App.xcworkspace/project.pbxproj", "");
  EXPECT_FALSE(scanner.xcodeProject(temp / "x2"));
  writeFile(temp / "x3/App.xcodeproj", "a file");
  EXPECT_FALSE(scanner.xcodeProject(temp / "x3"));
  // A folder that does not exist answers false and does not throw.
  EXPECT_FALSE(scanner.xcodeProject(temp / "missing"));
}

TEST(ProjectDetection, AllowedTable) {
  TempFolder temp;
  FolderScanner scanner;
  const std::string flutter = temp / "flutter";
  makeFlutterProject(flutter);
  const std::string gradle = temp / "gradle";
  makeGradleProject(gradle);
  const std::string xcode = temp / "xcode";
  writeFile(xcode + "/App.xcodeproj/project.pbxproj", "");
  const std::string derived = temp / "Library/Developer/Xcode/DerivedData";
  writeFile(derived + "/App-abc/info.plist", "");
  makeFolder(derived + "/App-abc/Build");
  // Differs from App-abc only in having no info.plist, which decides between the two in the table.
  makeFolder(derived + "/NoPlist-abc/Build");
  const std::string dotGradle = temp / ".gradle";
  // In the same place as .gradle but under another name, to show that the shared caches are
  // accepted by the name of their parent folder.
  const std::string notGradle = temp / "gradle-home";

  struct Case {
    std::string path;
    std::string project;
    const char* kind;
    bool allowed;
  };
  // Near pairs that differ in one part. Names are compared with their case, so Build fails. A
  // Flutter project's .gradle counts under android only. gradle/build passes as a Gradle build and
  // fails as a Flutter or Xcode one. ModuleCache.noindex is accepted directly in DerivedData but
  // not inside App-abc. Nothing is created under .gradle here, so a path can be allowed without
  // existing.
  const Case cases[] = {
      {flutter + "/build", flutter, "Flutter build", true},
      {flutter + "/Build", flutter, "Flutter build", false},
      {flutter + "/.dart_tool", flutter, "Dart cache", true},
      {flutter + "/android/.gradle", flutter, "Gradle cache", true},
      {flutter + "/.gradle", flutter, "Gradle cache", false},
      {gradle + "/build", gradle, "Flutter build", false},
      {gradle + "/build", gradle, "Gradle build", true},
      {gradle + "/.gradle", gradle, "Gradle project cache", true},
      {xcode + "/build", xcode, "Xcode build", true},
      {gradle + "/build", gradle, "Xcode build", false},
      {dotGradle + "/caches", dotGradle, "Gradle shared cache", true},
      {dotGradle + "/wrapper/dists", dotGradle, "Gradle downloads", true},
      {notGradle + "/caches", notGradle, "Gradle shared cache", false},
      {derived + "/App-abc", derived, "Xcode DerivedData", true},
      {derived + "/NoPlist-abc", derived, "Xcode DerivedData", false},
      {derived + "/ModuleCache.noindex", derived, "Xcode shared cache", true},
      {derived + "/App-abc/ModuleCache.noindex", derived, "Xcode shared cache", false},
      {derived + "/Other.noindex", derived, "Xcode shared cache", false},
      {flutter + "/build", flutter, "Maven build", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.kind);
    GeneratedFolder folder;
    // The root contains every path of the table, so the answer rests on path, project and kind.
    // Sizes and stamp keep their defaults.
    folder.root = temp.path();
    folder.path = c.path;
    folder.project = c.project;
    folder.kind = c.kind;
    EXPECT_EQ(scanner.allowed(folder), c.allowed);
  }
}

}  // namespace
}  // namespace ondrel
