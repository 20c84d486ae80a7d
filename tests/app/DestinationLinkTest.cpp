// Run as root, a backup never enters a folder link that another user planted inside the
// destination: the folder is an error, and the folder the link points to keeps its files and
// gains none (also with gzip copies, which remove other forms of a copy).

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class DestinationLink : public test::ArcavelChild {};

QStringList Tree(const QString &dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace

TEST_F(DestinationLink, PlantedFolderLinkIsAnErrorAndItsTargetStaysUntouched) {
  SKIP_UNLESS_ROOT("the link is planted by another user");
  REQUIRE_TOOL("setpriv");
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  test::WriteFile(root_ + "/src/sub/f.txt", "new");
  test::WriteFile(root_ + "/src/sub/deeper/x.txt", "x");
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "gzip copies" : "plain copies");
    const QString tag = compress ? "gz" : "plain";
    // A folder of root's with a file named like the plain form of a copy.
    const QString target = root_ + "/target-" + tag;
    test::WriteFile(target + "/f.txt", "root's");
    ::chmod(QFile::encodeName(target).constData(), 0755);
    const QStringList before = Tree(target);
    // The destination folder of the source, writable by everybody; uid 65534 puts a link
    // where the copy of "sub" belongs.
    const QString dest = root_ + "/dest-" + tag;
    const QString copyDir = CopyPath(dest, root_ + "/src");
    ASSERT_TRUE(QDir().mkpath(copyDir));
    ::chmod(QFile::encodeName(copyDir).constData(), 0777);
    ASSERT_EQ(test::RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" + target.toStdString() + "' '" +
                             copyDir.toStdString() + "/sub'"),
              0);
    const QString task = Task(tag, root_ + "/src", dest, 1, {QStringLiteral("Compress=%1").arg(compress ? 1 : 0)});
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 4) << out.constData();
    EXPECT_EQ(Tree(target), before);
    EXPECT_EQ(test::ReadFile(target + "/f.txt"), QByteArray("root's"));
    EXPECT_TRUE(QFileInfo(copyDir + "/sub").isSymLink());
    // The rest of the source is backed up.
    EXPECT_TRUE(QFileInfo::exists(copyDir + (compress ? "/a.txt.gz" : "/a.txt"))) << out.constData();
  }
}

// The destination itself belongs to another user, who replaces it with a link to a folder of
// root's before the run: the run refuses it with a line naming the link and its owner, writes
// nothing there and exits with an error. A link of root's own to a folder of root's still works.
TEST_F(DestinationLink, DestinationReplacedByAnotherUsersLinkIsRefused) {
  SKIP_UNLESS_ROOT("the destination belongs to another user");
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  const QString target = root_ + "/victim";
  test::WriteFile(target + "/f.txt", "root's");
  ::chmod(QFile::encodeName(target).constData(), 0755);
  const QStringList before = Tree(target);
  const QString user = root_ + "/user", dest = user + "/dest";
  ASSERT_TRUE(QDir().mkpath(dest));
  ASSERT_EQ(::chown(QFile::encodeName(user).constData(), 65534, 65534), 0);
  ASSERT_EQ(::chown(QFile::encodeName(dest).constData(), 65534, 65534), 0);
  ASSERT_EQ(test::RunAsNobody([&] {
              if (::rename(QFile::encodeName(dest).constData(), QFile::encodeName(dest + ".away").constData()) != 0)
                return 1;
              return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dest).constData()) == 0 ? 0 : 2;
            }),
            0);
  QByteArray out;
  EXPECT_EQ(Run({Task("swapped", root_ + "/src", dest), "-force"}, &out), 2) << out.constData();
  EXPECT_EQ(Tree(target), before);
  const QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
  EXPECT_TRUE(log.contains(QStringLiteral("Symbolic link \"%1\" of user").arg(dest)) && log.contains(QStringLiteral("65534")))
      << out.constData() << log.toStdString();
  // Root's own link to root's folder is the runner's choice.
  const QString mine = root_ + "/mine";
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(mine).constData()), 0);
  EXPECT_EQ(Run({Task("own", root_ + "/src", mine), "-force"}, &out), 0) << out.constData();
  EXPECT_TRUE(QFileInfo::exists(CopyPath(target, root_ + "/src") + "/a.txt")) << out.constData();
}
