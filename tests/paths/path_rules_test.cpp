/*
 * Checks the Windows and POSIX path rules purely on text, so none of the sample paths has to
 * exist. Two table-driven tests compare a path with a folder through same and isStrictlyInside,
 * and two others pin single results of the remaining functions. The last test ties the functions
 * that judge or split a normal path to the ones that build strings, row by row. The tests share no
 * state and can run in any order.
 */
#include "paths/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ondrel {
namespace {

namespace win = path_rules::windows;
namespace px = path_rules::posix;

// One row of the comparison tables. A row never sets both flags, because a folder is not strictly
// inside itself; both are false for unrelated paths, including a sibling such as ProjectsOld that
// merely begins with the folder's text.
struct Containment {
  const char* path;
  const char* folder;
  bool same;
  bool inside;
};

TEST(PathRules, WindowsSameAndInside) {
  const Containment cases[] = {
      {"C:/Users/user/Projects", "c:\\users\\user\\projects\\", true, false},
      {"C:\\Users\\user\\ProjectsOld", "C:\\Users\\user\\Projects", false, false},
      {"C:\\Users\\user\\Projects\\app", "C:\\Users\\user\\Projects", false, true},
      {"c:/users/USER/projects/app/build", "C:\\Users\\user\\Projects", false, true},
      {"C:\\Users\\user\\Projects\\..\\Other", "C:\\Users\\user\\Projects", false, false},
      {"C:\\Users\\user\\.\\Projects\\\\app", "C:\\Users\\user\\Projects", false, true},
      {"C:\\Windows", "C:\\", false, true},
      {"D:\\Users\\user\\Projects\\app", "C:\\Users\\user\\Projects", false, false},
      {"\\\\server\\share\\dir\\file", "\\\\SERVER\\share\\dir", false, true},
  };
  for (const Containment& c : cases) {
    // Every row fails at the same source line, so the trace names the pair being compared.
    SCOPED_TRACE(std::string(c.path) + " / " + c.folder);
    EXPECT_EQ(win::same(c.path, c.folder), c.same);
    EXPECT_EQ(win::isStrictlyInside(c.path, c.folder), c.inside);
  }
}

TEST(PathRules, WindowsShapes) {
  // Slashes turn into backslashes, the empty and "." parts drop out, ".." takes "a" away with it,
  // and the trailing separator goes.
  EXPECT_EQ(win::normalize("C:/Users//user/./a/../b/"), "C:\\Users\\user\\b");
  // At the drive root ".." has nothing left to remove, so the path stays on C:\.
  EXPECT_EQ(win::normalize("C:\\..\\x"), "C:\\x");
  EXPECT_EQ(win::normalize("C:/"), "C:\\");
  EXPECT_TRUE(win::isAbsolute("C:\\x"));
  EXPECT_TRUE(win::isAbsolute("c:/x"));
  EXPECT_TRUE(win::isAbsolute("\\\\server\\share"));
  // A leading separator without a drive, or a drive without a separator, still depends on the
  // current drive or directory.
  EXPECT_FALSE(win::isAbsolute("\\x"));
  EXPECT_FALSE(win::isAbsolute("C:x"));
  EXPECT_FALSE(win::isAbsolute("x\\y"));
  EXPECT_EQ(win::parent("C:\\a\\b"), "C:\\a");
  EXPECT_EQ(win::parent("C:\\a"), "C:\\");
  EXPECT_EQ(win::lastName("C:/a/DerivedData/"), "DerivedData");
  EXPECT_EQ(win::relative("C:/P/app/android/.gradle", "c:\\p\\app"), std::optional<std::string>("android\\.gradle"));
  // The folder itself gives an empty text, while a path outside gives nullopt, so callers must
  // tell the two apart.
  EXPECT_EQ(win::relative("C:\\P\\app", "C:\\P\\app\\"), std::optional<std::string>(""));
  // "app" is a textual prefix of "application", but a match has to end at a name boundary.
  EXPECT_EQ(win::relative("C:\\P\\application", "C:\\P\\app"), std::nullopt);
}

TEST(PathRules, PosixSameAndInside) {
  const Containment cases[] = {
      {"/home/user/Projects", "/home/user/Projects/", true, false},
      {"/home/user//Projects/.", "/home/user/Projects", true, false},
      {"/home/user/projects", "/home/user/Projects", false, false},  // letter case counts
      {"/home/user/Projects/app", "/home/user/projects", false, false},
      {"/home/user/ProjectsOld", "/home/user/Projects", false, false},
      {"/home/user/Projects/app", "/home/user/Projects", false, true},
      {"/home/user/Projects/../Other", "/home/user/Projects", false, false},
      {"/home/user/Projects\\app", "/home/user/Projects", false, false},  // "\" is part of a name
      {"/etc", "/", false, true},
  };
  for (const Containment& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.folder);
    EXPECT_EQ(px::same(c.path, c.folder), c.same);
    EXPECT_EQ(px::isStrictlyInside(c.path, c.folder), c.inside);
  }
}

TEST(PathRules, PosixShapes) {
  EXPECT_EQ(px::normalize("//a/./b/../c/"), "/a/c");
  EXPECT_EQ(px::normalize("/../x"), "/x");
  EXPECT_EQ(px::normalize("/"), "/");
  EXPECT_TRUE(px::isAbsolute("/x"));
  EXPECT_FALSE(px::isAbsolute("x/y"));
  EXPECT_EQ(px::parent("/a/b"), "/a");
  EXPECT_EQ(px::parent("/a"), "/");
  EXPECT_EQ(px::lastName("/a/b/"), "b");
  EXPECT_EQ(px::lastName("/"), "");
  EXPECT_EQ(px::relative("/p/app/android/.gradle", "/p/app"), std::optional<std::string>("android/.gradle"));
  EXPECT_EQ(px::relative("/p/App/build", "/p/app"), std::nullopt);
  // The root already ends in a slash, so join must not add a second one.
  EXPECT_EQ(px::join("/", "x"), "/x");
}

// The host takes paths apart in their normal form without copying; each form must be what
// normalize gives, or a path the host lets through would compare differently in the module.
TEST(PathRules, PosixNormalForms) {
  const struct {
    const char* written;
    const char* normal;  // "" where normalizeAbsolute refuses it
  } cases[] = {
      {"/", "/"},         {"/a/b", "/a/b"},  {"/a/b/", "/a/b"}, {"//a", "/a"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/..", "/"},      {"/.../.x/y..", "/.../.x/y.."},
      {"a/b", ""},        {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(px::normalizeAbsolute(c.written), c.normal);
    // The second condition matters for the empty path: it equals its expected "" yet is refused,
    // so it must not count as normal.
    EXPECT_EQ(px::isNormalAbsolute(c.written), std::string_view(c.written) == c.normal && *c.normal != '\0');
    if (*c.normal != '\0') {
      EXPECT_EQ(px::normalize(c.written), c.normal);
      // The splitting functions get the normal form, not the written one, and must agree with the
      // string versions even at "/".
      EXPECT_EQ(px::parentPart(c.normal), px::parent(c.normal));
      EXPECT_EQ(px::lastPart(c.normal), px::lastName(c.normal));
    }
  }
  // Without any slash the parent part is empty and the whole text is the last part.
  EXPECT_EQ(px::parentPart("name"), "");
  EXPECT_EQ(px::lastPart("name"), "name");
}

}  // namespace
}  // namespace ondrel
