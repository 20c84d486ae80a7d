// Task files a user or a tool got wrong: a huge folder count, thousands of folder sections, a
// task without sources. The program reads what exists and says which check failed.

#include "tests/app/ArcavelChild.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class BadTaskFiles : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    test::WriteFile(root_ + "/src/a.txt", "alpha");
  }
};

}  // namespace

TEST_F(BadTaskFiles, HugeFolderCountReadsOnlyTheSectionsThatExist) {
  const QString task = Task("count", root_ + "/src", root_ + "/dest", 2147483647);
  QByteArray out;
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/a.txt")), QByteArray("alpha"));
}

TEST_F(BadTaskFiles, TwentyThousandFolderSectionsLoad) {
  // One enabled folder, and 20,000 disabled ones after it (each read, none backed up).
  QStringList more;
  for (int i = 1; i <= 20000; ++i)
    more << QStringLiteral("[Dir%1]").arg(i, 3, 10, QChar(u'0')) << QStringLiteral("Enabled=0")
         << QStringLiteral("BackupMode=1") << QStringLiteral("Source=%1/src/").arg(root_);
  const QString task = Task("many", root_ + "/src", root_ + "/dest", 20001, {}, more);
  // The load grows with the sections alone, but the sanitizer build takes half a minute for them
  // on an idle machine and minutes on a loaded two-core one: the run may take nearly the case's
  // own limit (600 s), not the two minutes of a small task.
  auto p = Start({task, "-force"});
  ASSERT_TRUE(p->waitForStarted(10000));
  QByteArray out;
  EXPECT_EQ(Finish(*p, &out, 540000), 0) << out.right(2000).constData();
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/a.txt")), QByteArray("alpha"));
}

TEST_F(BadTaskFiles, InvalidTaskNamesTheFailedCheck) {
  const struct {
    QString name, source, dest;
    int dirCount;
    const char *reason;
  } cases[] = {
      {"nosource", QString(), root_ + "/dest", 0, "No source folder specified!"},
      {"nodest", root_ + "/src", QString(), 1, "No destination specified!"},
  };
  for (const auto &c : cases) {
    QByteArray out;
    EXPECT_EQ(Run({Task(c.name, c.source, c.dest, c.dirCount), "-force"}, &out), 6) << out.constData();
    const QByteArray line = QByteArray("Invalid task configuration: ") + c.reason;
    EXPECT_TRUE(out.contains("Result: " + line)) << out.constData();
    const QString log = LogFileOf(out);
    ASSERT_FALSE(log.isEmpty()) << out.constData();
    EXPECT_TRUE(test::ReadFile(log).contains("*** " + line)) << log.toStdString();
  }
}
