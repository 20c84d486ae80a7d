// Symbolic links in a source: a link to a file is backed up as the file it points to, under the
// link's name, in folders and in archives; a link that leads nowhere is a warning.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace arcavel;

namespace {

class SourceLinks : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    test::WriteFile(root_ + "/src/a.txt", "alpha");
    test::WriteFile(root_ + "/outside/target.txt", "target content");
    ASSERT_EQ(::symlink("../outside/target.txt", QFile::encodeName(root_ + "/src/link.txt").constData()), 0);
  }
};

}  // namespace

TEST_F(SourceLinks, LinkedFileIsCopiedAndADanglingLinkWarns) {
  // With synchronisation: the copy of a linked file is no copy of a vanished file.
  const QString task = Task("links", root_ + "/src", root_ + "/dest", 1, {"SyncMode=1"});
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  const QString copy = CopyPath(root_ + "/dest", root_ + "/src/link.txt");
  EXPECT_FALSE(QFileInfo(copy).isSymLink());
  EXPECT_EQ(test::ReadFile(copy), QByteArray("target content")) << out.constData();
  EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(root_ + "/outside/target.txt").lastModified());

  // A changed target is copied again, by the target's time and size.
  test::WriteFile(root_ + "/outside/target.txt", "the target, changed");
  {
    QFile f(root_ + "/outside/target.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
  }
  ASSERT_EQ(::symlink("../outside/none.txt", QFile::encodeName(root_ + "/src/dangling.txt").constData()), 0);
  // A warning: the run's status says so, its exit code stays 0 as with every warning.
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(copy), QByteArray("the target, changed"));
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/a.txt")), QByteArray("alpha"));
  EXPECT_FALSE(QFileInfo::exists(CopyPath(root_ + "/dest", root_ + "/src/dangling.txt")));
  const QByteArray log = test::ReadFile(LogFileOf(out));
  EXPECT_TRUE(log.contains("link target not found: \"dangling.txt\"")) << log.constData();
  EXPECT_TRUE(out.contains("Result: 1 warning during backup")) << out.constData();
}

TEST_F(SourceLinks, LinkedFileGoesIntoTheArchive) {
  const QString task = Task("zip", root_ + "/src", root_ + "/zdest");
  // One archive for the whole run (the task's destination mode 4).
  QByteArray text = test::ReadFile(task);
  text.replace("DestMode=1", "DestMode=4");
  test::WriteFile(task, text);
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  std::string result;
  ASSERT_EQ(test::RunShell("/usr/bin/python3 -c \"import zipfile,glob,sys\n"
                           "z=zipfile.ZipFile(glob.glob(sys.argv[1]+'/**/*.zip',recursive=True)[0])\n"
                           "assert z.testzip() is None\n"
                           "d={i.filename.split('/')[-1]:z.read(i) for i in z.infolist() if not i.is_dir()}\n"
                           "assert d.get('link.txt')==b'target content', d\n"
                           "assert d.get('a.txt')==b'alpha', d\" '" +
                               (root_ + "/zdest").toStdString() + "'",
                           &result),
            0)
      << result << out.constData();
}

// Run by root over another user's folder: that user's link stands for its target only where the
// target is his own; a link to root's file is a warning and its contents reach no copy.
TEST_F(SourceLinks, AnotherUsersLinkToAFileNotHisIsNotFollowed) {
  SKIP_UNLESS_ROOT("links owned by another user");
  const uint32_t nobody = 65534;
  test::WriteFile(root_ + "/src/theirs.txt", "their own");
  ASSERT_EQ(::chown(QFile::encodeName(root_ + "/src/theirs.txt").constData(), nobody, nobody), 0);
  struct TLinkRow {
    const char *Name, *Target;
    bool Followed;
  };
  const TLinkRow rows[] = {{"to-root.txt", "../outside/target.txt", false}, {"to-own.txt", "theirs.txt", true}};
  for (const TLinkRow &r : rows) {
    const QByteArray link = QFile::encodeName(root_ + "/src/" + r.Name);
    ASSERT_EQ(::symlink(r.Target, link.constData()), 0);
    ASSERT_EQ(::lchown(link.constData(), nobody, nobody), 0);
  }
  const QString task = Task("owners", root_ + "/src", root_ + "/dest", 1, {"SyncMode=1"});
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  const QByteArray log = test::ReadFile(LogFileOf(out));
  for (const TLinkRow &r : rows) {
    SCOPED_TRACE(r.Name);
    const QString copy = CopyPath(root_ + "/dest", root_ + "/src/" + r.Name);
    EXPECT_EQ(QFileInfo::exists(copy), r.Followed) << log.constData();
    if (r.Followed) EXPECT_EQ(test::ReadFile(copy), QByteArray("their own"));
    EXPECT_EQ(log.contains("Symbolic link \"" + QByteArray(r.Name) + "\" of user"), !r.Followed) << log.constData();
  }
  // root's own link is followed as before.
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/link.txt")), QByteArray("target content"));
}
