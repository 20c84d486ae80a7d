// "#n" on the command line runs the schedule's task with its alternating step: the rotation
// folder and mode follow the cycle, and the preferences file keeps the step for the next run.

#include "base/UnicodeIniFile.h"
#include "tests/app/ArcavelChild.h"

#include <QDir>
#include <QFileInfo>

using namespace arcavel;

namespace {

class ScheduleReference : public test::ArcavelChild {};

}  // namespace

TEST_F(ScheduleReference, AlternatingStepsAcrossRuns) {
  test::WriteFile(root_ + "/src/a.txt", "alpha");
  const QString dest = root_ + "/dest";
  const QString task = Task("rotating", root_ + "/src", dest);
  const QString ini = root_ + "/prefs.ini";
  // Schedule 2: by request, five daily steps, incremental between full backups, not started.
  test::WriteFile(ini, "[Config]\r\nTaskCount=16\r\n[AutoTask1]\r\nName=" + task.toUtf8() +
                           "\r\nMode=7\r\nStepMode=1\r\nCycles=5\r\nActCycle=1\r\nSchedMode=2\r\nLastCycle=1000\r\n");
  const QStringList args{QStringLiteral("-force"), QStringLiteral("#2"), QStringLiteral("-ini:") + ini};
  QByteArray out;
  ASSERT_EQ(Run(args, &out), 0) << out.constData();
  ASSERT_EQ(Run(args, &out), 0) << out.constData();
  // The third step's folder cannot be made (a file has its name): the run fails and the step
  // stays.
  test::WriteFile(dest + "/BD03I", "in the way");
  EXPECT_NE(Run(args, &out), 0) << out.constData();
  EXPECT_EQ(TMemIniFile(ini).ReadInteger(QStringLiteral("AutoTask1"), QStringLiteral("LastCycle"), -1), 2);
  QFile::remove(dest + "/BD03I");
  ASSERT_EQ(Run(args, &out), 0) << out.constData();

  QStringList folders = QDir(dest).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(folders, QStringList({"BD01F", "BD02I", "BD03I"}));
  EXPECT_TRUE(QFileInfo::exists(CopyPath(dest + "/BD01F", root_ + "/src") + "/a.txt"));
  const TMemIniFile prefs(ini);
  EXPECT_EQ(prefs.ReadInteger(QStringLiteral("AutoTask1"), QStringLiteral("ActCycle"), -1), 4);
  EXPECT_EQ(prefs.ReadInteger(QStringLiteral("AutoTask1"), QStringLiteral("LastCycle"), -1), 3);
  EXPECT_EQ(prefs.ReadInteger(QStringLiteral("AutoTask1"), QStringLiteral("ErrorStatus"), -1), 0);
}
