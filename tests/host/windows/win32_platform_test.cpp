// Path rules, item descriptions and the system services of the Win32 host, on real folders of
// the Wine prefix.

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>

#include <optional>
#include <string>
#include <vector>

#include "channel/contract.h"
#include "host/windows/item_inspection.h"
#include "host/windows/win32_paths.h"
#include "host/windows/win32_platform.h"
#include "host/windows/win32_text.h"
#include "test_folder.h"

namespace ondrel::host {
namespace {

namespace wire = channel::contract;
using testing::TestFolder;
using testing::writeFile;

// Returns the first entry other than the two dot entries, or nothing when the folder is empty or
// can't be listed.
std::optional<std::wstring> firstItemIn(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(joinPath(folder, L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<std::wstring> found;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") {
      found = joinPath(folder, name);
    }
  } while (!found && FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

TEST(Win32Text, ConvertsStrictly) {
  // The last four bytes are one character, U+1F4C1, which takes two UTF-16 units, so this covers
  // surrogate pairs as well as two-byte sequences.
  EXPECT_EQ(toUtf16("C:\\Users\\Zo\xC3\xAB\\\xF0\x9F\x93\x81"), L"C:\\Users\\Zo\u00EB\\\U0001F4C1");
  EXPECT_EQ(toUtf8(L"Zo\u00EB\U0001F4C1"), "Zo\xC3\xAB\xF0\x9F\x93\x81");
  // Not valid in their own encoding: a stray continuation byte, an overlong form, a lone surrogate.
  EXPECT_EQ(toUtf16("C:\\a\xFF"), L"");
  // A lenient decoder would read C0 AF as a slash and let a hidden separator into the path.
  EXPECT_EQ(toUtf16("C:\\\xC0\xAF"), L"");
  EXPECT_EQ(toUtf8(std::wstring(L"C:\\a") + wchar_t(0xD800)), "");
  // Lowercasing has to reach past ASCII, because paths are compared without regard to case.
  EXPECT_EQ(lowercase(L"C:\\\u00C9T\u00C9"), L"c:\\\u00E9t\u00E9");
}

TEST(Win32Paths, NormalizesToFullPaths) {
  // Slashes turn into backslashes, the doubled one collapses, the single dot vanishes and the
  // double dot takes c with it, leaving a, b and d.
  EXPECT_EQ(normalizePath(L"C:/a//b/./c/../d"), L"C:\\a\\b\\d");
  EXPECT_EQ(normalizePath(L"C:\\a\\b\\"), L"C:\\a\\b");
  // The trailing separator stays here, unlike in the line above: without it, C: would mean the
  // current folder on that drive.
  EXPECT_EQ(normalizePath(L"C:\\"), L"C:\\");
  EXPECT_EQ(normalizePath(L"C:\\..\\.."), L"C:\\");
  EXPECT_EQ(normalizePath(L""), L"");
  // The explicit length of 6 keeps the embedded null and the b after it. Built from the bare
  // literal, the string would end at C:\a and be a valid path.
  EXPECT_EQ(normalizePath(std::wstring(L"C:\\a\0b", 6)), L"");
  // At 40003 characters this is beyond the roughly 32767 that Windows allows in a path.
  EXPECT_EQ(normalizePath(L"C:\\" + std::wstring(40000, L'a')), L"");
  const std::wstring relative = normalizePath(L"relative");
  // A relative name is resolved against the current folder, so the result varies by machine and
  // only the colon and backslash after the drive letter are checked. The size check keeps substr
  // in range.
  ASSERT_GE(relative.size(), 4u);
  EXPECT_EQ(relative.substr(1, 2), L":\\");
}

TEST(Win32Paths, StrictlyInsideOnlyOnASeparatorBoundary) {
  struct Case {
    const wchar_t* path;
    const wchar_t* root;
    bool inside;
  };
  const Case cases[] = {
      {L"C:\\a\\b", L"C:\\a", true}, {L"c:\\A\\B", L"C:\\a", true},  {L"C:\\a\\b", L"C:\\", true},
      {L"C:\\ab", L"C:\\a", false},  {L"C:\\a", L"C:\\a", false},    {L"C:\\a", L"C:\\a\\b", false},
      {L"C:\\a\\b", L"", false},     {L"D:\\a\\b", L"C:\\a", false}, {L"C:\\\u00C9\\x", L"c:\\\u00E9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStrictlyInside(c.path, c.root), c.inside) << toUtf8(c.path) << " in " << toUtf8(c.root);
  }
}

TEST(Win32Paths, EligibilityTable) {
  TestFolder folder;
  writeFile(folder / L"file.txt", "x");
  const std::wstring profile = knownFolder(FOLDERID_Profile);
  ASSERT_FALSE(profile.empty());

  // Real items inside protected folders, so that only the folder rule can refuse them: a
  // folder made for the test, or where that is not allowed, an item already there.
  std::vector<std::wstring> madeInside;
  std::vector<std::wstring> inside;
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramData,
                                  &FOLDERID_LocalAppData, &FOLDERID_RoamingAppData, &FOLDERID_Windows}) {
    const std::wstring made = joinPath(knownFolder(*id), L"ondrel-eligibility-test");
    if (CreateDirectoryW(made.c_str(), nullptr)) {
      // Kept apart from the items that were already there, because only these may be removed at
      // the end.
      madeInside.push_back(made);
      inside.push_back(made);
    } else if (auto existing = firstItemIn(knownFolder(*id))) {
      inside.push_back(*existing);
    } else {
      ADD_FAILURE() << "nothing inside " << toUtf8(knownFolder(*id));
    }
  }

  struct Case {
    std::wstring path;
    bool eligible;
  };
  std::vector<Case> cases = {
      {folder.path(), true},
      {folder / L"file.txt", true},
      {folder / L"sub\\..\\file.txt", true},
      {profile, true},
      {L"C:\\", false},
      {L"C:", false},
      {L"\\\\server\\share\\folder", false},
      {L"\\\\?\\" + (folder / L"file.txt"), false},
      {folder / L"file.txt:stream", false},
      {folder / L"file*.txt", false},
      {folder / L"file?.txt", false},
      {folder / L"missing.txt", false},
      {parentPath(profile), false},
      {knownFolder(FOLDERID_ProgramFiles), false},
      {joinPath(knownFolder(FOLDERID_LocalAppData), L"Ondrel"), false},
  };
  for (const std::wstring& item : inside) {
    cases.push_back({item, false});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(isEligiblePath(c.path), c.eligible) << toUtf8(c.path);
  }
  // EXPECT_EQ does not end the test, so this cleanup is reached even when a row has failed.
  for (const std::wstring& made : madeInside) {
    RemoveDirectoryW(made.c_str());
  }
}

TEST(Win32Paths, ExcludedAttributeOnAnAncestorRefusesEverythingBelow) {
  TestFolder folder;
  testing::makeFolder(folder / L"placeholder");
  writeFile(folder / L"placeholder\\file.txt", "x");
  // Shows the file is eligible beforehand, so the refusals below can only come from the attribute.
  ASSERT_TRUE(isEligiblePath(folder / L"placeholder\\file.txt"));
  ASSERT_TRUE(SetFileAttributesW((folder / L"placeholder").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // Read back to be sure the attribute really stuck before anything is concluded from it.
  ASSERT_NE(GetFileAttributesW((folder / L"placeholder").c_str()) & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_FALSE(isEligiblePath(folder / L"placeholder"));
  // The file itself was never marked; it is refused because of its parent.
  EXPECT_FALSE(isEligiblePath(folder / L"placeholder\\file.txt"));
  EXPECT_FALSE(inspectItem(folder / L"placeholder\\file.txt"));
}

TEST(Win32Inspect, DescribesFilesAndFolders) {
  TestFolder folder;
  const std::wstring file = folder / L"report.bin";
  writeFile(file, std::string(5000, 'r'));
  // 2024-01-02T03:04:05.678Z as a raw file time.
  const std::uint64_t written = (1704164645678ULL + 11644473600000ULL) * 10000ULL + 1234;
  testing::setWriteTime(file, written);

  Win32Platform platform;
  const auto value = platform.inspect(toUtf8(file));
  ASSERT_TRUE(value);
  const auto item = inspectItem(file);
  ASSERT_TRUE(item);
  EXPECT_EQ(*value, item->toValue());
  EXPECT_EQ(item->bytes, 5000);
  EXPECT_FALSE(item->folder);
  EXPECT_FALSE(item->hidden);
  EXPECT_EQ(item->modified, 1704164645678);
  const std::size_t colon = item->fileId.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(item->fileId.find_first_not_of("0123456789:"), std::string::npos);
  // Read from the file rather than assumed, since a new file may carry attributes the test did not
  // ask for.
  const std::string attributes = std::to_string(GetFileAttributesW(file.c_str()));
  EXPECT_EQ(item->stamp, item->fileId + ":" + std::to_string(written) + ":5000:" + attributes);
  const channel::ValueMap& map = value->asMap();
  const std::vector<std::string> keys = {"fileId", "stamp", "bytes", "folder", "hidden", "created", "modified"};
  ASSERT_EQ(map.size(), keys.size());
  // Compares position by position, so the order of the keys is fixed as well as their presence.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(map[i].first, channel::Value(keys[i]));
  }

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(inspectItem(file)->hidden);

  const auto dir = platform.inspect(toUtf8(folder.path()));
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->isTrueAt("folder"));
}

TEST(Win32Inspect, StampChangesWhenTheFileIsWritten) {
  TestFolder folder;
  const std::wstring file = folder / L"notes.txt";
  writeFile(file, "first");
  // A fixed earlier time, so the rewrite below can't land on the same write time.
  testing::setWriteTime(file, 133000000000000000ULL);
  const auto before = inspectItem(file);
  ASSERT_TRUE(before);

  // writeFile truncates the existing file instead of replacing it, so the file ID stays. Both
  // texts are five bytes long, which leaves the size unable to reveal the change.
  writeFile(file, "other");  // same size, new last write time
  const auto after = inspectItem(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->fileId, before->fileId);
  EXPECT_NE(after->stamp, before->stamp);

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // This works on a read-only file because setWriteTime asks only for the right to write
  // attributes, not data.
  testing::setWriteTime(file, 133000000000000000ULL);
  EXPECT_NE(inspectItem(file)->stamp, after->stamp);
}

TEST(Win32Inspect, RefusesWhatIsNotOrdinary) {
  TestFolder folder;
  writeFile(folder / L"single.txt", "x");
  writeFile(folder / L"linked.txt", "x");
  // A hard link gives one file two equal names, so the name it was created under must be refused
  // too, not just the added one.
  ASSERT_TRUE(CreateHardLinkW((folder / L"other-name.txt").c_str(), (folder / L"linked.txt").c_str(), nullptr));

  Win32Platform platform;
  EXPECT_TRUE(platform.inspect(toUtf8(folder / L"single.txt")));
  EXPECT_FALSE(platform.inspect(toUtf8(folder / L"linked.txt")));
  EXPECT_FALSE(platform.inspect(toUtf8(folder / L"other-name.txt")));
  EXPECT_FALSE(platform.inspect("C:\\"));
  EXPECT_FALSE(platform.inspect(""));
  // The byte FF is never valid in UTF-8, so this name can't be converted and must not be matched
  // to single.txt.
  EXPECT_FALSE(platform.inspect(toUtf8(folder.path()) + "\\single\xFF.txt"));

  // With one link left the file is ordinary again.
  ASSERT_TRUE(DeleteFileW((folder / L"other-name.txt").c_str()));
  EXPECT_TRUE(platform.inspect(toUtf8(folder / L"linked.txt")));
}

TEST(Win32Services, PathsAndStatePath) {
  Win32Platform platform;
  const channel::Value paths = platform.paths();
  const std::string home = toUtf8(knownFolder(FOLDERID_Profile));
  EXPECT_EQ(paths.stringAt("home"), home);
  const std::string state = toUtf8(joinPath(knownFolder(FOLDERID_LocalAppData), L"Ondrel"));
  EXPECT_EQ(paths.stringAt("state"), state);
  EXPECT_EQ(paths.stringAt("downloads"), toUtf8(knownFolder(FOLDERID_Downloads)));
  const channel::Value* personal = paths.find("personal");
  ASSERT_TRUE(personal != nullptr && personal->isList());
  ASSERT_EQ(personal->asList().size(), 6u);
  // The order of the list is part of what is checked: a swap of two folders fails.
  const KNOWNFOLDERID* order[] = {&FOLDERID_Desktop,  &FOLDERID_Documents, &FOLDERID_Downloads,
                                  &FOLDERID_Pictures, &FOLDERID_Videos,    &FOLDERID_Music};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(personal->asList()[i], channel::Value(toUtf8(knownFolder(*order[i]))));
    // If a folder lookup came back empty on both sides, the comparison above would still pass.
    EXPECT_FALSE(personal->asList()[i].asString().empty());
  }
  EXPECT_EQ(platform.localStatePath(), state + "\\preferences.json");
}

TEST(Win32Services, StorageOfTheProfileVolume) {
  Win32Platform platform;
  const auto storage = platform.storage();
  ASSERT_TRUE(storage);
  const channel::Value* capacity = storage->find("capacity");
  const channel::Value* available = storage->find("available");
  // The pointers are tested before use, so a missing key fails the test instead of crashing it.
  ASSERT_TRUE(capacity && capacity->isInt() && available && available->isInt());
  EXPECT_GT(capacity->asInt(), 0);
  EXPECT_LE(available->asInt(), capacity->asInt());
  EXPECT_EQ(storage->stringAt("label"), "PC storage");
  // The key has to be absent altogether; a zero or null value would fail here.
  EXPECT_EQ(storage->find("allocatable"), nullptr);
}

TEST(Win32Services, UnknownToolsAndIneligibleRevealsOpenNothing) {
  Win32Platform platform;
  // Several entries differ from one another only in case or a stray space, so names must be
  // matched exactly, without trimming or case folding.
  for (const char* tool : {"Trash", " trash", "Storage", "", "trash ", "settings"}) {
    EXPECT_FALSE(platform.openTool(tool)) << tool;
  }
  TestFolder folder;
  // Three separate grounds for refusal: an item that does not exist, a drive root and a network
  // share.
  EXPECT_FALSE(platform.reveal(toUtf8(folder / L"missing.txt")));
  EXPECT_FALSE(platform.reveal("C:\\"));
  EXPECT_FALSE(platform.reveal("\\\\server\\share\\file.txt"));
}

}  // namespace
}  // namespace ondrel::host
