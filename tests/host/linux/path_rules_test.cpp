/*
 * Checks the path rules from pure text up to real folders. The first tests pass strings to
 * normalizePath, isStrictlyInsideNormal and the UTF-8 and percent-encoding helpers and need
 * nothing on disk. The later ones build a home in a temporary folder, describe its environment
 * through a SystemCalls substitute, read that into BaseFolders and hand both to isEligiblePath or
 * personalFolders. A test that changes a variable therefore reads BaseFolders again before it
 * checks the effect.
 */
#include "host/linux/path_text.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "host/linux/eligibility.h"
#include "host/linux/known_folders.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

using test::IsolatedCalls;
using test::TempFolder;

// Gives relative input a known base, so the expected results do not depend on where the test
// program is started.
class FixedCurrentFolder : public SystemCalls {
public:
  std::string currentFolder() override { return "/work/here"; }
};

TEST(NormalizePath, ResolvesLexicallyAgainstTheCurrentFolder) {
  FixedCurrentFolder sys;
  // Refused input comes back as an empty string. The NUL row passes its length of 4, because a
  // plain literal would end at the NUL and test "/a" instead. At the root ".." has nowhere to go,
  // so "/../.." gives "/", while a relative ".." climbs from /work/here to /work.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {std::string("/a\0b", 4), ""},
      {"/a/\xC3\x28", ""},  // not UTF-8
      {"/", "/"},
      {"//a///b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},
      {"/.", "/"},
      {"/a/.", "/a"},
      {"/a/b/..", "/a"},
      {"/a//", "/a"},
      {"/.../.x/y..", "/.../.x/y.."},  // names made of dots, not "." or ".."
      {"rel/x", "/work/here/rel/x"},
      {"..", "/work"},
      {"./", "/work/here"},
      {"/Grüße/ok", "/Grüße/ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizePath(sys, c.in), c.out) << c.in;
  }
  // PATH_MAX counts the terminating NUL. With Linux's 4096, a slash and 4094 letters make 4095
  // bytes and are kept; one letter more makes 4096 and is refused.
  EXPECT_EQ(normalizePath(sys, "/" + std::string(PATH_MAX - 2, 'a')).size(), PATH_MAX - 1u);
  EXPECT_EQ(normalizePath(sys, "/" + std::string(PATH_MAX - 1, 'a')), "");
}

TEST(IsStrictlyInside, OnlyBelowOnASeparatorAndCaseSensitive) {
  // A bare prefix comparison would wrongly put "/ab" in "/a". The root "/" already ends in a
  // separator, and an empty root holds nothing. The "/a/" row shows that a trailing slash is not
  // stripped here: callers pass normalized paths, or a folder would count as inside itself.
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/a/b", "/a", true},  {"/a/b/c", "/a", true}, {"/a", "/a", false},   {"/ab", "/a", false}, {"/a/b", "/", true},
      {"/A/b", "/a", false}, {"/a/b", "", false},    {"/a", "/a/b", false}, {"/a/", "/a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::isStrictlyInsideNormal(c.path, c.root), c.inside) << c.path << " in " << c.root;
  }
}

TEST(PathText, Utf8AndPercentEncoding) {
  EXPECT_TRUE(isValidUtf8("plain/é/😀"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  // Long texts are read eight ASCII bytes at a time: a fault just past, inside or at the end of
  // such a run must still be found, and a sequence that straddles two words still read whole.
  for (const char* bad : {"/home/user\xC0\xAF/x/abcdefgh", "/home/us\xFF", "/home/user/file.tx\xE2\x82",
                          "12345678\xED\xA0\x80"
                          "abcdefgh",
                          "1234567\xC3"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
  // In "1234567\xC3\xA9" the lead byte is byte 8 and its continuation byte 9, so the sequence
  // spans two words. The last bad text above is the same one cut off after the lead byte.
  for (const char* good :
       {"/home/user/Documents/photo-2019.jpg", "1234567\xC3\xA9", "/home/usr/\xF0\x9F\x98\x80/abcdefgh"}) {
    EXPECT_TRUE(isValidUtf8(good)) << good;
  }
  // Slashes stay, as they separate the names, and the percent sign is itself escaped, so decoding
  // gives back the same text. Encoding works on bytes: é becomes two escapes.
  EXPECT_EQ(percentEncodePath("/a b/c,d%é"), "/a%20b/c%2Cd%25%C3%A9");
  // An empty folder adds no slash, which would turn the relative name into a path at the root.
  EXPECT_EQ(paths::join("", "Ondrel"), "Ondrel");
  EXPECT_EQ(paths::join("/x/", "y"), "/x/y");
  EXPECT_EQ(paths::join("/x", "y"), "/x/y");
}

TEST(IsEligiblePath, RefusesSystemLinkedRemoteAndApplicationDataPaths) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  // The folders refused in the table are really made. A missing path is refused as well, so
  // without them a row could pass for the wrong reason.
  test::makeFolder(home + "/.gradle/caches");
  test::makeFolder(home + "/.local/share/Ondrel");
  test::makeFolder(home + "/.config/app");
  test::makeFolder(home + "/.cache/x");
  test::makeFolder(home + "/state");
  test::makeFolder(home + "/project/build");
  test::makeFolder(home + "/nfs/share");
  // The link's target is eligible under its own name, so the two "linked" rows can fail on the
  // link alone.
  ASSERT_EQ(::symlink((home + "/project").c_str(), (home + "/linked").c_str()), 0);
  // The state folder has an ordinary name, so its refusal has to come from the variable and not
  // from a built-in list of names.
  test::RemoteFolderCalls sys({{"HOME", home}, {"XDG_STATE_HOME", home + "/state"}});
  sys.markRemote(home + "/nfs/share", NFS_SUPER_MAGIC);
  BaseFolders base = readBaseFolders(sys);

  struct Case {
    std::string path;
    bool eligible;
  } cases[] = {
      {"/", false},
      {tmp.path(), false},  // holds all home folders
      {home, true},
      {home + "/project/build", true},
      {home + "/project/../project/build/", true},
      {home + "/.gradle/caches", true},
      {"/usr", false},
      {"/usr/bin", false},
      {"/etc/passwd", false},
      {"/proc/self", false},
      {"/media/usb/file", false},
      {home + "/.local/share", false},
      {home + "/.local/share/Ondrel", false},
      {home + "/.config/app", false},
      {home + "/.cache", false},
      {home + "/state", false},
      {home + "/linked", false},
      {home + "/linked/build", false},
      {home + "/missing", false},
      {home + "/nfs/share", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEligiblePath(sys, base, c.path), c.eligible) << c.path;
  }
}

TEST(IsEligiblePath, KnowsLocalFromRemoteAndPseudoFileSystems) {
  // The braces give every element the type long, as a braced list in a range-for needs a single
  // type and these constants differ in signedness.
  for (long local : {long{EXT4_SUPER_MAGIC}, long{BTRFS_SUPER_MAGIC}, long{XFS_SUPER_MAGIC}, long{TMPFS_MAGIC}}) {
    EXPECT_TRUE(isLocalFileSystem(local)) << std::hex << local;
  }
  for (long refused : {long{NFS_SUPER_MAGIC}, long{SMB_SUPER_MAGIC}, long{0xFF534D42}, long{0x65735546},
                       long{PROC_SUPER_MAGIC}, long{SYSFS_MAGIC}, long{ISOFS_SUPER_MAGIC}}) {
    EXPECT_FALSE(isLocalFileSystem(refused)) << std::hex << refused;
  }
}

TEST(KnownFolders, UserFoldersFromTheXdgFileOnly) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  // Pictures and Music exist although the file below disables one and names a missing folder for
  // the other. Their empty results thus show that the usual names do not step in.
  for (const char* folder : {"Desktop", "Docs", "Téléchargements", "Pictures", "Music"}) {
    test::makeFolder(home + "/" + folder);
  }
  test::makeFolder(tmp / "elsewhere/Videos");
  test::makeFolder(home + "/.config");
  test::writeFile(home + "/.config/user-dirs.dirs",
                  "# written by the XDG tools\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/\"\n"  // disabled: the home folder itself
                  "XDG_VIDEOS_DIR=\"" +
                      tmp.path() + "/elsewhere/Videos\"\n" + "XDG_MUSIC_DIR=\"$HOME/NotThere\"\n");
  // The trailing slash must be gone from base.home, or the paths built from it would not compare
  // equal.
  IsolatedCalls sys({{"HOME", home + "/"}});
  BaseFolders base = readBaseFolders(sys);
  EXPECT_EQ(base.home, home);
  EXPECT_EQ(base.dataHome, home + "/.local/share");
  EXPECT_EQ(stateFolder(base), home + "/.local/share/Ondrel");
  // Each kind of folder has a fixed place: desktop, documents, downloads, pictures, videos, music.
  // One that is off or missing leaves an empty string, so the others keep their positions.
  std::vector<std::string> expected = {
      home + "/Desktop", home + "/Docs", home + "/Téléchargements", "", tmp / "elsewhere/Videos", ""};
  EXPECT_EQ(personalFolders(sys, base), expected);

  // Relative XDG values are ignored; absolute ones win.
  sys.set("XDG_DATA_HOME", "relative/data");
  // This folder is not created, which takes user-dirs.dirs out of reach, as it is looked up below
  // the configuration folder.
  sys.set("XDG_CONFIG_HOME", tmp / "no-config");
  base = readBaseFolders(sys);
  EXPECT_EQ(base.dataHome, home + "/.local/share");
  EXPECT_EQ(base.configHome, tmp / "no-config");
  // Without the file, the usual names below home count where such a folder exists.
  expected = {home + "/Desktop", "", "", home + "/Pictures", "", home + "/Music"};
  EXPECT_EQ(personalFolders(sys, base), expected);
}

TEST(KnownFolders, UsualNamesStandInWhereTheXdgFileIsMissingOrSilent) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  for (const char* folder : {"Desktop", "Downloads", "Music", "Pictures", "Videos", "Fotos"}) {
    test::makeFolder(home + "/" + folder);
  }
  // Something with the right name that is not a folder does not count, so the documents place is
  // empty in every row.
  test::writeFile(home + "/Documents", "a file, not a folder");
  IsolatedCalls sys({{"HOME", home}});
  BaseFolders base = readBaseFolders(sys);

  struct Case {
    const char* file;  // nullptr: no user-dirs.dirs at all
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, {home + "/Desktop", "", home + "/Downloads", home + "/Pictures", home + "/Videos", home + "/Music"}},
      // A named folder wins, a disabled one stays off, the others fall back to the usual names.
      {"XDG_PICTURES_DIR=\"$HOME/Fotos\"\nXDG_VIDEOS_DIR=\"$HOME/\"\n",
       {home + "/Desktop", "", home + "/Downloads", home + "/Fotos", "", home + "/Music"}},
      // Named but missing: not replaced by the usual name.
      {"XDG_MUSIC_DIR=\"$HOME/Gone\"\n",
       {home + "/Desktop", "", home + "/Downloads", home + "/Pictures", home + "/Videos", ""}},
  };
  for (const Case& c : cases) {
    // Clears the file of the row before. BaseFolders can stay the same across the rows, since
    // personalFolders reads the file anew on each call.
    std::filesystem::remove_all(home + "/.config");
    if (c.file != nullptr) {
      test::makeFolder(home + "/.config");
      test::writeFile(home + "/.config/user-dirs.dirs", c.file);
    }
    EXPECT_EQ(personalFolders(sys, base), c.expected) << (c.file != nullptr ? c.file : "(no file)");
  }
}

// Takes away both sources of a home folder, the HOME variable and the user database.
class NoHome : public IsolatedCalls {
public:
  NoHome() : IsolatedCalls({}) {}
  std::string passwordHome() override { return {}; }
};

TEST(KnownFolders, WithoutAHomeTheStateFolderIsRelative) {
  NoHome sys;
  BaseFolders base = readBaseFolders(sys);
  EXPECT_EQ(base.home, "");
  EXPECT_EQ(stateFolder(base), "Ondrel");
}

}  // namespace
}  // namespace ondrel::host
