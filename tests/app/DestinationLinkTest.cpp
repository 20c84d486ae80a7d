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
