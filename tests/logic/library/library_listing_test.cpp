// What a review of the library lists: the visible files, the duplicate rows with their keepers,
// and the extra copies under chosen keepers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/library/extra_copies.h"
#include "logic/library/library_listing.h"

namespace ondrel {
namespace {

DesktopFileEntry file(const std::string& name, std::int64_t bytes, const std::string& area = "files", bool app = false,
                      bool canTrash = true, int created = 0) {
  DesktopFileEntry e;
  e.root = "/home/u";
  e.path = "/home/u/" + name;
  e.name = name;
  e.bytes = bytes;
  e.area = area;
  e.app = app;
  e.canTrash = canTrash;
  e.created = LibraryTime(std::chrono::seconds(created));
  return e;
}

std::vector<std::string> names(const std::vector<const DesktopFileEntry*>& entries) {
  std::vector<std::string> out;
  for (const DesktopFileEntry* e : entries) {
    out.push_back(e ? e->name : "#");
  }
  return out;
}

TEST(LibraryListing, VisibleFilesFollowTheFilterLargestFirst) {
  const std::int64_t big = kLargeFileBytes;
  const DesktopLibraryScan scan(
      {file("small", 10, "downloads"), file("large", 2 * big), file("setup", big, "downloads"),
       file("App", 5 * big, "files", true), file("twin-1", big), file("twin-2", big), file("dl-twin", 10, "downloads")},
      {{"/home/u/twin-1", "/home/u/twin-2"}, {"/home/u/small", "/home/u/dl-twin"}}, LibraryTime{}, true, 0, true);
  struct Case {
    const char* name;
    LibraryFilter filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"large from 100 MiB, apps never",
       {DesktopLibraryCategory::large, false, big},
       {"large", "setup", "twin-1", "twin-2"}},
      {"large from 200 MiB", {DesktopLibraryCategory::large, false, 2 * big}, {"large"}},
      {"Downloads review, every size", {DesktopLibraryCategory::large, true, 0}, {"setup", "small", "dl-twin"}},
      {"duplicates", {DesktopLibraryCategory::duplicates, false, big}, {"twin-1", "twin-2", "small", "dl-twin"}},
      {"duplicates in Downloads", {DesktopLibraryCategory::duplicates, true, big}, {"small", "dl-twin"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(visibleFiles(scan, c.filter)), c.expected) << c.name;
  }
}

TEST(LibraryListing, RowsKeepersAndExtraCopiesFollowTheChoices) {
  // Group one: b cannot go to the bin, so it is kept by default. Group two: the oldest, e.
  const DesktopLibraryScan scan({file("a", 5, "files", false, true, 1), file("b", 5, "files", false, false, 2),
                                 file("c", 5, "files", false, true, 3), file("d", 7, "files", false, true, 9),
                                 file("e", 7, "files", false, true, 4)},
                                {{"/home/u/a", "/home/u/b", "/home/u/c", "/home/u/gone"}, {"/home/u/d", "/home/u/e"}},
                                LibraryTime{}, true, 0, true);
  DuplicateRows rows = duplicateRows(scan, {});
  std::vector<const DesktopFileEntry*> entries;
  for (const auto& row : rows.rows) {
    entries.push_back(row.entry);
  }
  EXPECT_EQ(names(entries), (std::vector<std::string>{"#", "a", "b", "c", "#", "d", "e"}));
  EXPECT_EQ(rows.headingRow, (std::vector<std::size_t>{0, 4}));
  EXPECT_EQ(rows.keepers, (std::vector<std::string>{"/home/u/b", "/home/u/e"}));
  EXPECT_EQ(duplicateHeading(scan.groups()[0].size()), "Matching files · 4");
  EXPECT_EQ(selectExtraCopies(scan, 1000).paths, (std::vector<std::string>{"/home/u/a", "/home/u/c", "/home/u/d"}));

  // A chosen keeper wins while its group lists it; a choice the group lost counts for nothing.
  const KeeperChoices choices{{"/home/u/a", "/home/u/c"}, {"/home/u/d", "/home/u/elsewhere"}};
  EXPECT_EQ(duplicateRows(scan, choices).keepers, (std::vector<std::string>{"/home/u/c", "/home/u/e"}));
  // b stays out: it cannot go to the bin even when it is not the keeper.
  const ExtraCopies extras = selectExtraCopies(scan, 2, choices);
  EXPECT_EQ(extras.paths, (std::vector<std::string>{"/home/u/a", "/home/u/d"}));
  EXPECT_EQ(extras.more, 0u);
  EXPECT_EQ(selectExtraCopies(scan, 1, choices).more, 1u);
}

}  // namespace
}  // namespace ondrel
