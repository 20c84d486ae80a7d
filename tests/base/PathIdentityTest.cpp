// Folder identity: which folder a path names, by device and inode, whatever its text says.

#include "base/PathIdentity.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace arcavel;
using arcavel::test::TempDir;

namespace {

class PathIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = dir_.path();
    for (const char *d : {"x/src/sub/deep", "x/src2", "x/other", "real/inner"}) QDir().mkpath(r_ + "/" + d);
    // A link to the source, a link whose parent is elsewhere, and one folder reached through
    // a link in the middle of a path.
    ::symlink(FileNameToBytes(r_ + "/x/src").constData(), FileNameToBytes(r_ + "/link-to-src").constData());
    ::symlink(FileNameToBytes(r_ + "/real/inner").constData(), FileNameToBytes(r_ + "/x/src/jump").constData());
  }
  TempDir dir_;
  QString r_;
};

}  // namespace

TEST_F(PathIdentity, RelationOfTwoFolders) {
  struct Case {
    const char *a, *b;
    TPathRelation expected;
  } cases[] = {
      {"/x/src", "/x/src", prSame},
      {"/x/src/", "/x/./src//", prSame},
      {"/x/src/sub/..", "/x/src", prSame},
      {"/link-to-src", "/x/src", prSame},                // a link names its target
      {"/x", "/x/src", prHolds},                         // the parent holds the source
      {"/", "/x/src/sub/deep", prHolds},
      {"/link-to-src/sub", "/x/src", prInside},
      {"/x/src", "/x/src2", prApart},                    // a text prefix is not a parent
      {"/x/src2", "/x/src", prApart},
      {"/x/other", "/x/src", prApart},
      {"/x/src/new/deeper", "/x/src", prInside},         // a destination not made yet
      {"/x/src/new", "/x/src/new", prSame},              // neither exists: their names decide
      {"/x/src", "/x/src/new", prHolds},
      {"/x/srcnew", "/x/src", prApart},
      {"/x/src/jump/..", "/real", prSame},               // ".." after a link leaves its target
      {"/real/inner", "/x/src", prApart},                // reached through a link in the source
      {"/x/src/jump/gone/..", "/real/inner", prSame},    // ".." past a missing name pops it
  };
  for (const Case &c : cases)
    EXPECT_EQ(PathRelation(r_ + c.a, r_ + c.b), c.expected) << c.a << " vs " << c.b;
  EXPECT_EQ(PathRelation("relative", r_ + "/x"), prApart);
}

// The chains kept for thousands of folders below common parents say what FolderChainOf says:
// links anywhere in the path, folders not made yet, a file in the way, "." and "..".
TEST_F(PathIdentity, KeptChainsAreTheChainsOfEachPath) {
  QFile file(r_ + "/x/file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ::symlink(FileNameToBytes(r_ + "/missing").constData(), FileNameToBytes(r_ + "/x/dangling").constData());
  const char *paths[] = {"/x/src",           "/x/src/sub/deep",   "/x/src2",         "/link-to-src",
                         "/link-to-src/sub", "/x/src/jump",       "/x/src/jump/new", "/x/src/new/deeper",
                         "/x/file",          "/x/file/below",     "/x/dangling",     "/x/dangling/below",
                         "/x/src/sub/..",    "/x/./src//sub",     "/x/src/jump/..",  "/x/src/sub/deep/"};
  TFolderChainCache kept;
  for (int round = 0; round < 2; ++round) {  // the second round answers from the kept parents
    for (const char *p : paths) {
      const TFolderChain want = FolderChainOf(r_ + p), got = kept.Of(r_ + p);
      EXPECT_EQ(got.Real, want.Real) << p;
      EXPECT_EQ(got.Exists, want.Exists) << p;
      EXPECT_TRUE(got.Ids == want.Ids) << p;
    }
  }
  EXPECT_TRUE(kept.Of("/").Ids == FolderChainOf("/").Ids);
  EXPECT_TRUE(kept.Of("relative").Ids.empty());
}

TEST_F(PathIdentity, BindMountIsTheSameFolder) {
  QDir().mkpath(r_ + "/bound");
  if (::mount(FileNameToBytes(r_ + "/x").constData(), FileNameToBytes(r_ + "/bound").constData(), nullptr, MS_BIND,
              nullptr) != 0)
    GTEST_SKIP() << "bind mounts need CAP_SYS_ADMIN";
  EXPECT_EQ(PathRelation(r_ + "/bound", r_ + "/x/src"), prHolds);
  EXPECT_EQ(PathRelation(r_ + "/bound/src", r_ + "/x/src"), prSame);
  ::umount2(FileNameToBytes(r_ + "/bound").constData(), MNT_DETACH);
}

TEST_F(PathIdentity, NormalisedPathsAndContainment) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"/x/src/sub/..", "/x/src"},
      {"/x//src/./sub/", "/x/src/sub"},
      {"/x/src/jump/..", "/real"},         // the kernel's reading of ".." after a link
      {"/x/src/missing/../sub", "/x/src/sub"},
      {"/x/src/jump/deep", "/x/src/jump/deep"},  // links without ".." stay as written
  };
  for (const Case &c : cases) EXPECT_EQ(NormalizedPath(r_ + c.in), r_ + c.out) << c.in;
  EXPECT_EQ(NormalizedPath("/"), "/");
  EXPECT_EQ(NormalizedPath("relative/.."), "relative/..");

  struct Within {
    const char *root, *path;
    bool inside;
  } within[] = {
      {"/d", "/d", true},           {"/d", "/d/a/b", true}, {"/d/", "/d/a/../b", true},
      {"/d", "/d/..", false},       {"/d", "/d/../e", false}, {"/d", "/dd/a", false},
      {"/d", "/d/a/../../d2", false}, {"/", "/anything", true},
  };
  for (const Within &w : within) EXPECT_EQ(PathLiesWithin(w.root, w.path), w.inside) << w.root << " " << w.path;
}
