// Changes below a root made only through folder handles: a link where a folder belongs stops
// every kind of change, a folder swapped for a link after it was opened is still the folder,
// and temporaries carry their mark before they have a name.

#include "platform/ErrorCodes.h"
#include "platform/OwnTemporaries.h"
#include "platform/RootedTree.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(RootedTree, ChangesFilesRelativeToTheirFolders) {
  TempDir tmp;
  const QString root = tmp.file("root");
  WriteFile(root + "/a/f.txt", "f");
  TRootedTree tree(root);
  bool created = false;
  ASSERT_EQ(tree.Open(root + "/a/b/c", true, &created), 0u);
  EXPECT_TRUE(created);
  EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
  uint32_t err = 1;
  const int fd = tree.Create(root + "/a/b/new.txt", O_WRONLY, 0644, err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "n", 1), 1);
  ::close(fd);
  EXPECT_EQ(err, 0u);
  EXPECT_LT(tree.Create(root + "/a/b/new.txt", O_WRONLY, 0644, err), 0);  // never an existing name
  EXPECT_EQ(err, uint32_t(ERROR_FILE_EXISTS));
  EXPECT_EQ(tree.Rename(root + "/a/f.txt", root + "/a/b/c/g.txt"), 0u);
  EXPECT_EQ(tree.Rename(root + "/a/b/new.txt", root + "/a/b/c/g.txt", false), uint32_t(ERROR_FILE_EXISTS));
  EXPECT_EQ(tree.Link(root + "/a/b/c/g.txt", root + "/a/h.txt"), 0u);
  EXPECT_EQ(ReadFile(root + "/a/h.txt"), "f");
  EXPECT_EQ(tree.Symlink("g.txt", root + "/a/b/c/s"), 0u);
  std::vector<TTreeEntry> list;
  ASSERT_EQ(tree.List(root + "/a/b/c", list), 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(tree.RemoveFolder(root + "/a/b/c"), uint32_t(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(tree.DeleteFile(root + "/a/b/c/s"), 0u);
  EXPECT_EQ(tree.DeleteFile(root + "/a/b/c/g.txt"), 0u);
  EXPECT_EQ(tree.RemoveFolder(root + "/a/b/c"), 0u);
  EXPECT_FALSE(QFileInfo::exists(root + "/a/b/c"));
  // Nothing outside the roots.
  WriteFile(tmp.file("outside.txt"), "o");
  EXPECT_EQ(tree.DeleteFile(tmp.file("outside.txt")), uint32_t(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(QFileInfo::exists(tmp.file("outside.txt")));
}

TEST(RootedTree, ALinkWhereAFolderBelongsStopsEveryChangeAndItsTargetStays) {
  TempDir tmp;
  const QString root = tmp.file("root"), target = tmp.file("target");
  WriteFile(target + "/f.txt", "precious");
  WriteFile(target + "/sub/g.txt", "precious");
  QDir().mkpath(root + "/real");
  ASSERT_TRUE(QFile::link(target, root + "/link"));
  WriteFile(root + "/real/x.txt", "x");
  const QString via = root + "/link";
  struct Change {
    const char *name;
    std::function<uint32_t(TRootedTree &)> run;
  };
  const Change changes[] = {
      {"delete", [&](TRootedTree &t) { return t.DeleteFile(via + "/f.txt"); }},
      {"remove folder", [&](TRootedTree &t) { return t.RemoveFolder(via + "/sub"); }},
      {"rename out", [&](TRootedTree &t) { return t.Rename(via + "/f.txt", root + "/real/f.txt"); }},
      {"rename in", [&](TRootedTree &t) { return t.Rename(root + "/real/x.txt", via + "/f.txt"); }},
      {"link", [&](TRootedTree &t) { return t.Link(root + "/real/x.txt", via + "/new.txt"); }},
      {"symlink", [&](TRootedTree &t) { return t.Symlink("/", via + "/new"); }},
      {"create", [&](TRootedTree &t) {
         uint32_t err = 0;
         t.Create(via + "/new.txt", O_WRONLY, 0644, err);
         return err;
       }},
      {"temporary", [&](TRootedTree &t) {
         uint32_t err = 0;
         QString temp;
         t.CreateTemp(via + "/sub", O_WRONLY, 0644, temp, err);
         return err;
       }},
      {"make folder", [&](TRootedTree &t) { return t.Open(via + "/sub/new", true); }},
  };
  for (const Change &c : changes) {
    TRootedTree tree(root);
    EXPECT_EQ(c.run(tree), uint32_t(ERROR_CANT_RESOLVE_FILENAME)) << c.name;
    EXPECT_EQ(tree.FailedPath(), via) << c.name;
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"f.txt", "sub"}))
        << c.name;
    EXPECT_EQ(QDir(target + "/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"g.txt"}))
        << c.name;
    EXPECT_TRUE(QFileInfo::exists(root + "/real/x.txt")) << c.name;
  }
}

TEST(RootedTree, AFolderSwappedForALinkIsStillTheFolderThatWasOpened) {
  TempDir tmp;
  const QString root = tmp.file("root"), target = tmp.file("target");
  WriteFile(target + "/a.txt", "precious");
  WriteFile(target + "/b.txt", "precious");
  WriteFile(root + "/dir/a.txt", "mine");
  WriteFile(root + "/dir/b.txt", "mine");
  WriteFile(root + "/other/c.txt", "c");
  TRootedTree tree(root);
  QStringList opened;
  // The swap comes the moment the folder is opened for its first change.
  tree.SetOnOpen([&](const QString &dir) {
    opened << dir;
    if (dir == root + "/dir" && opened.count(dir) == 1) {
      ASSERT_TRUE(QDir().rename(root + "/dir", root + "/away"));
      ASSERT_TRUE(QFile::link(target, root + "/dir"));
    }
  });
  EXPECT_EQ(tree.DeleteFile(root + "/dir/a.txt"), uint32_t(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(tree.FailedPath(), root + "/dir");
  // Swapped back, opened, and swapped again while it is open: the changes stay in the folder.
  ASSERT_TRUE(QFile::remove(root + "/dir"));
  ASSERT_TRUE(QDir().rename(root + "/away", root + "/dir"));
  EXPECT_EQ(tree.DeleteFile(root + "/dir/a.txt"), 0u);
  ASSERT_TRUE(QDir().rename(root + "/dir", root + "/away"));
  ASSERT_TRUE(QFile::link(target, root + "/dir"));
  EXPECT_EQ(tree.DeleteFile(root + "/dir/b.txt"), 0u);
  EXPECT_FALSE(QFileInfo::exists(root + "/away/b.txt"));
  // Another folder, then back: the link is met again.
  EXPECT_EQ(tree.DeleteFile(root + "/other/c.txt"), 0u);
  EXPECT_EQ(tree.DeleteFile(root + "/dir/b.txt"), uint32_t(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(ReadFile(target + "/a.txt"), "precious");
  EXPECT_EQ(ReadFile(target + "/b.txt"), "precious");
}

TEST(RootedTree, TemporariesCarryTheirMarkFromTheStart) {
  TempDir tmp;
  const QString dir = tmp.file("d");
  QDir().mkpath(dir);
  // Every change the folder sees: a temporary made by name and marked afterwards would show an
  // attribute change after its creation, the window in which a kill leaves it unmarked.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir).constData(), IN_CREATE | IN_ATTRIB), 0);
  TRootedTree tree(dir);
  QString temp;
  uint32_t err = 1;
  const int fd = tree.CreateTemp(dir, O_WRONLY, 0600, temp, err);
  ASSERT_GE(fd, 0) << err;
  const QString name = QFileInfo(temp).fileName();
  EXPECT_TRUE(IsOwnTempName(name.toLatin1().constData())) << name.toStdString();
  EXPECT_EQ(QFileInfo(temp).path(), dir);
  char mark[64];
  const ssize_t n = ::getxattr(QFile::encodeName(temp).constData(), kOwnTempAttribute, mark, sizeof mark);
  ::close(fd);
  if (n < 0 && errno == ENOTSUP) {
    ::close(watch);
    GTEST_SKIP() << "no user extended attributes here";
  }
  EXPECT_GT(n, 0);
  QStringList events;
  alignas(inotify_event) char buf[4096];
  for (ssize_t len; (len = ::read(watch, buf, sizeof buf)) > 0;)
    for (char *p = buf; p < buf + len; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len) {
      const auto *e = reinterpret_cast<inotify_event *>(p);
      // What happened under the temporary's name (the anonymous file has none yet).
      if (e->len > 0 && QString::fromLatin1(e->name) == name)
        events << QString::fromLatin1(e->mask & IN_CREATE ? "create" : "attrib");
    }
  ::close(watch);
  EXPECT_EQ(events, QStringList{"create"});
  // The only name in the folder: nothing unmarked was ever linked there on the way.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

}  // namespace
}  // namespace arcavel
