// The link test on every component of a path: one walk that refuses links, and the per-component
// tests where the system has no such walk.

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/linux/eligibility.h"
#include "host/linux/inspect_item.h"
#include "host/linux/known_folders.h"
#include "support/test_files.h"
#include "test_support.h"

namespace ondrel::host {
namespace {

using test::RemoteFolderCalls;
using test::TempFolder;

// Optionally without openat2, as on a kernel before 5.6 or in a sandbox that filters it, and
// with one folder reported as a network mount.
class AncestryCalls : public RemoteFolderCalls {
public:
  using RemoteFolderCalls::RemoteFolderCalls;
  bool withoutOpenat2 = false;

  // ENOSYS is what a kernel lacking the call returns, so the code under test has to fall back to
  // its per-component tests. Otherwise the real call runs.
  int openat2(int dirFd, const char* path, const struct open_how* how, size_t size) override {
    if (withoutOpenat2) {
      errno = ENOSYS;
      return -1;
    }
    return SystemCalls::openat2(dirFd, path, how, size);
  }
};

// Runs one table of paths through both ways of walking, since the answer must not depend on the
// kernel.
TEST(PlainLocalAncestry, SameVerdictWithAndWithoutOneWalk) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/work/deep");
  test::makeFolder(home + "/nfs/share");
  test::writeFile(home + "/work/deep/file");
  ASSERT_EQ(::symlink((home + "/work").c_str(), (home + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((home + "/gone").c_str(), (home + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink((home + "/work/deep/file").c_str(), (home + "/work/file-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((home + "/work/fifo").c_str(), 0600), 0);

  // Links are refused as the last component and in the middle. "/linked/deep/file" leads to a file
  // that exists and is accepted under its direct path, so only the link can cause the refusal. A
  // missing item, a path going on below a regular file, a remote folder, a relative path and an
  // empty one are refused too.
  struct Case {
    std::string path;
    bool plain;
  } cases[] = {
      {home, true},
      {home + "/work/deep", true},
      {home + "/work/deep/file", true},
      {home + "/work/fifo", true},  // the item's own type is not this test's business
      {home + "/linked", false},
      {home + "/linked/deep/file", false},
      {home + "/dangling", false},
      {home + "/dangling/x", false},
      {home + "/work/file-link", false},
      {home + "/missing", false},
      {home + "/work/deep/file/below", false},
      {home + "/nfs/share", false},
      {"relative/path", false},
      {"", false},
  };
  for (bool withoutOpenat2 : {false, true}) {
    AncestryCalls sys({{"HOME", home}});
    sys.withoutOpenat2 = withoutOpenat2;
    sys.markRemote(home + "/nfs/share", NFS_SUPER_MAGIC);
    BaseFolders base = readBaseFolders(sys);
    // Counted after the base folders are read, so the comparison at the end of the pass covers
    // just the checks in between. Those include the refused paths, where an early return could
    // leave a descriptor open.
    const int descriptors = ondrel::testing::openDescriptorCount();
    for (const auto& c : cases) {
      EXPECT_EQ(hasPlainLocalAncestry(sys, c.path), c.plain) << c.path << " without openat2 " << withoutOpenat2;
    }
    auto file = inspectItem(sys, base, home + "/work/deep/file");
    ASSERT_TRUE(file.has_value());
    struct stat status {};
    ASSERT_EQ(::stat((home + "/work/deep/file").c_str(), &status), 0);
    EXPECT_EQ(file->inode, status.st_ino);
    EXPECT_FALSE(file->folder);
    EXPECT_TRUE(inspectItem(sys, base, home + "/work/deep").value().folder);
    // The fifo passed the ancestry test above; its type is refused only here, when the item is
    // inspected.
    EXPECT_FALSE(inspectItem(sys, base, home + "/work/fifo").has_value());
    EXPECT_FALSE(inspectItem(sys, base, home + "/linked/deep/file").has_value());
    EXPECT_EQ(ondrel::testing::openDescriptorCount(), descriptors) << "without openat2 " << withoutOpenat2;
  }
}

// Swaps a folder for a link to another one right after the link test has walked the path, as a
// racing process could.
class SwapAfterWalk : public RemoteFolderCalls {
public:
  using RemoteFolderCalls::RemoteFolderCalls;
  // Also the trigger: the swap happens while this is not empty, and clearing it afterwards limits
  // the swap to one.
  std::string folder;
  std::string movedTo;
  std::string linkTarget;

  // The real walk comes first, so its descriptor refers to the original folder and keeps doing so
  // after the rename. From then on the same path leads through the link to linkTarget.
  int openat2(int dirFd, const char* path, const struct open_how* how, size_t size) override {
    int fd = SystemCalls::openat2(dirFd, path, how, size);
    if (!folder.empty()) {
      // The rename has to free the name first, as symlink fails on a path that exists.
      EXPECT_EQ(std::rename(folder.c_str(), movedTo.c_str()), 0);
      EXPECT_EQ(::symlink(linkTarget.c_str(), folder.c_str()), 0);
      folder.clear();
    }
    return fd;
  }
};

// Both folders hold an "item", so a second lookup by path would succeed and describe the wrong
// file. The inode taken before the swap and the size tell them apart: "checked" has 7 bytes, the
// other text 24.
TEST(PlainLocalAncestry, ALinkSwappedInAfterTheWalkCannotRedirectTheDescription) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/work");
  test::makeFolder(home + "/other");
  test::writeFile(home + "/work/item", "checked");
  test::writeFile(home + "/other/item", "reached through the link");
  struct stat checked {};
  ASSERT_EQ(::stat((home + "/work/item").c_str(), &checked), 0);

  SwapAfterWalk sys({{"HOME", home}});
  sys.folder = home + "/work";
  sys.movedTo = home + "/moved";
  sys.linkTarget = home + "/other";
  auto item = inspectItem(sys, readBaseFolders(sys), home + "/work/item");

  // Without this check the test could pass with no race at all, if inspecting never reached
  // openat2.
  ASSERT_TRUE(sys.folder.empty()) << "the swap never happened";
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->inode, checked.st_ino);
  EXPECT_EQ(item->bytes, 7);
  // Afterwards the link itself is refused.
  EXPECT_FALSE(inspectItem(sys, readBaseFolders(sys), home + "/work/item").has_value());
}

// The reverse danger: after the swap the path leads to an ordinary local folder, while the walk
// reached the one marked as NFS. Asking about the file system by path again would accept the item,
// so the verdict has to come from what the walk opened.
TEST(PlainLocalAncestry, ALinkSwappedInAfterTheWalkCannotMakeARemoteItemLookLocal) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  test::makeFolder(home + "/share");
  test::makeFolder(home + "/local");

  SwapAfterWalk sys({{"HOME", home}});
  sys.markRemote(home + "/share", NFS_SUPER_MAGIC);
  sys.folder = home + "/share";
  sys.movedTo = home + "/moved";
  sys.linkTarget = home + "/local";
  auto item = inspectItem(sys, readBaseFolders(sys), home + "/share");

  ASSERT_TRUE(sys.folder.empty()) << "the swap never happened";
  EXPECT_FALSE(item.has_value()) << "the remote folder the walk reached was taken for local";
}

}  // namespace
}  // namespace ondrel::host
