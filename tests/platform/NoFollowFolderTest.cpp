// Folders below a root opened level by level without following links, and the program's own
// temporary files told apart from a user's.

#include "platform/ErrorCodes.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

using test::PathBytes;

TEST(NoFollowFolder, OpensAndCreatesLevelsBelowTheRoot) {
  TempDir tmp;
  // The root's own path may pass through a link: the user chose it.
  ASSERT_EQ(::symlink(PathBytes(tmp.path()).constData(), PathBytes(tmp.file("rootlink")).constData()), 0);
  TNoFollowFolder f;
  EXPECT_EQ(f.Open(tmp.file("rootlink"), "a/b"), uint32_t(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(f.IsOpen());
  bool created = false;
  ASSERT_EQ(f.Open(tmp.file("rootlink"), "a/b", true, &created), 0u);
  EXPECT_TRUE(created);
  EXPECT_TRUE(QFileInfo(tmp.file("a/b")).isDir());
  struct stat st {};
  ASSERT_EQ(::stat(PathBytes(tmp.file("a/b")).constData(), &st), 0);
  EXPECT_TRUE(f.Is(st.st_dev, st.st_ino));
  // The open folder is the base of later work in it.
  ASSERT_EQ(::mkdirat(f.Fd(), "c", 0700), 0);
  EXPECT_TRUE(QFileInfo(tmp.file("a/b/c")).isDir());
  TNoFollowFolder again;
  ASSERT_EQ(again.OpenInside(tmp.path(), tmp.file("a/b/c/"), true, &created), 0u);
  EXPECT_FALSE(created);
  EXPECT_EQ(again.Path(), tmp.file("a/b/c"));
  EXPECT_EQ(again.Open(tmp.path(), "a/../a"), uint32_t(ERROR_INVALID_NAME));
  QString rel;
  EXPECT_FALSE(RelativeInside(tmp.file("a"), tmp.file("ab/c"), rel));
  EXPECT_TRUE(RelativeInside(tmp.file("a"), tmp.file("a/b/c"), rel));
  EXPECT_EQ(rel, "b/c");
}

TEST(NoFollowFolder, LinkOrFileAtAnyLevelIsRefusedAndNothingIsMadeBehindIt) {
  TempDir tmp;
  QDir().mkpath(tmp.file("target"));
  QDir().mkpath(tmp.file("root/a"));
  WriteFile(tmp.file("root/file"), "x");
  ASSERT_EQ(::symlink(PathBytes(tmp.file("target")).constData(), PathBytes(tmp.file("root/link")).constData()), 0);
  ASSERT_EQ(::symlink(PathBytes(tmp.file("target")).constData(), PathBytes(tmp.file("root/a/link")).constData()), 0);
  // A link whose target holds every level behind it: refused all the same.
  QDir().mkpath(tmp.file("full/b/c"));
  ASSERT_EQ(::symlink(PathBytes(tmp.file("full")).constData(), PathBytes(tmp.file("root/a/full")).constData()), 0);
  struct TCase {
    const char *Rel;
    uint32_t Code;
    const char *Failed;
  };
  for (const TCase &c : {TCase{"link", ERROR_CANT_RESOLVE_FILENAME, "root/link"},
                         TCase{"link/new/deeper", ERROR_CANT_RESOLVE_FILENAME, "root/link"},
                         TCase{"a/link/new", ERROR_CANT_RESOLVE_FILENAME, "root/a/link"},
                         TCase{"a/full/b/c", ERROR_CANT_RESOLVE_FILENAME, "root/a/full"},
                         TCase{"a/full", ERROR_CANT_RESOLVE_FILENAME, "root/a/full"},
                         TCase{"file/new", ERROR_DIRECTORY, "root/file"}}) {
    SCOPED_TRACE(c.Rel);
    for (const bool create : {false, true}) {
      TNoFollowFolder f;
      EXPECT_EQ(f.Open(tmp.file("root"), c.Rel, create), c.Code);
      EXPECT_FALSE(f.IsOpen());
      EXPECT_EQ(f.FailedPath(), tmp.file(c.Failed));
    }
  }
  EXPECT_EQ(QDir(tmp.file("target")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// An empty folder goes only through its parent reached without following links, and with a
// folder held only that one: a link, a file, another folder put under its name, or a folder
// that is not empty stays.
TEST(NoFollowFolder, RemovesOnlyTheEmptyFolderItReaches) {
  enum Put { kNothing, kLink, kFile, kOtherFolder, kNotEmpty, kLinkAbove };
  const struct {
    const char *name;
    Put put;
    bool held;
    uint32_t rc;
  } rows[] = {
      {"the empty folder", kNothing, false, 0},
      {"the empty folder held", kNothing, true, 0},
      {"a link to an empty folder", kLink, false, ERROR_FILE_INVALID},
      {"a file", kFile, false, ERROR_FILE_INVALID},
      {"another empty folder than the one held", kOtherFolder, true, ERROR_FILE_INVALID},
      {"a folder that is not empty", kNotEmpty, false, ERROR_DIR_NOT_EMPTY},
      {"a level below the root swapped for a link", kLinkAbove, false, ERROR_CANT_RESOLVE_FILENAME},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    TempDir tmp;
    const QString dir = tmp.file("root/a/gone"), elsewhere = tmp.file("elsewhere/gone");
    QDir().mkpath(dir);
    QDir().mkpath(elsewhere);
    TNoFollowFolder held;
    if (r.held) ASSERT_EQ(held.Open(tmp.file("root"), "a/gone"), 0u);
    const QByteArray d = PathBytes(dir);
    if (r.put == kLink || r.put == kFile || r.put == kOtherFolder) ASSERT_EQ(::rmdir(d.constData()), 0);
    if (r.put == kLink) ASSERT_EQ(::symlink(PathBytes(elsewhere).constData(), d.constData()), 0);
    if (r.put == kFile) WriteFile(dir, "a file");
    if (r.put == kOtherFolder) ASSERT_EQ(::mkdir(d.constData(), 0755), 0);
    if (r.put == kNotEmpty) WriteFile(dir + "/kept", "kept");
    if (r.put == kLinkAbove) {
      ASSERT_EQ(::rename(PathBytes(tmp.file("root/a")).constData(), PathBytes(tmp.file("root/a.away")).constData()), 0);
      ASSERT_EQ(::symlink(PathBytes(tmp.file("elsewhere")).constData(), PathBytes(tmp.file("root/a")).constData()), 0);
    }
    EXPECT_EQ(RemoveEmptyFolderInside(tmp.file("root"), dir, r.held ? &held : nullptr), r.rc);
    EXPECT_TRUE(QFileInfo(elsewhere).isDir());
    if (r.rc == 0) EXPECT_FALSE(QFileInfo::exists(dir));
    if (r.put == kFile || r.put == kOtherFolder || r.put == kNotEmpty) EXPECT_TRUE(QFileInfo::exists(dir));
  }
}

TEST(OwnTemporaries, NamesHaveOneLengthAndOnlyMarkedLeftoversGo) {
  const QByteArray a = NewOwnTempName(), b = NewOwnTempName();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(IsOwnTempName(a.constData()));
  for (const char *name : {".arcavel-0123456789abcdef.tmp.x", ".arcavel-0123456789ABCDEF.tmp", "arcavel-0123456789abcdef.tmp",
                           ".arcavel-0123456789abcde.tmp", "x.tmp", ".~tmp"})
    EXPECT_FALSE(IsOwnTempName(name)) << name;

  TempDir tmp;
  const int dir = ::open(PathBytes(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // A leftover of another process: the mark holds that process's id.
  const char *leftover = ".arcavel-1234567800000001.tmp";
  WriteFile(tmp.file(leftover), "left");
  if (::setxattr(PathBytes(tmp.file(leftover)).constData(), kOwnTempAttribute, "12345678", 8, 0) != 0) {
    ::close(dir);
    GTEST_SKIP() << "no user extended attributes here";
  }
  // A user's file with such a name but no mark, and a file this process is writing.
  WriteFile(tmp.file(".arcavel-0123456789abcdef.tmp"), "mine");
  const QByteArray own = NewOwnTempName();
  const int fd = ::openat(dir, own.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(MarkOwnTemp(fd));
  ::close(fd);
  // A link with the name is not followed.
  const char *link = ".arcavel-1234567800000002.tmp";
  ASSERT_EQ(::symlinkat(leftover, dir, link), 0);
  EXPECT_EQ(RemoveOwnLeftovers(dir), 1);
  ::close(dir);
  EXPECT_FALSE(QFileInfo::exists(tmp.file(leftover)));
  EXPECT_TRUE(QFileInfo::exists(tmp.file(".arcavel-0123456789abcdef.tmp")));
  EXPECT_TRUE(QFileInfo::exists(tmp.file(QString::fromLatin1(own))));
  EXPECT_TRUE(QFileInfo(tmp.file(link)).isSymLink());
}

}  // namespace
}  // namespace arcavel
