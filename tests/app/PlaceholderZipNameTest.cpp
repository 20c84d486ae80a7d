// Placeholders of the name of a task's ZIP archive, and the run counter of its version cycle.

#include "tests/app/PlaceholderChild.h"

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class PlaceholderZipName : public PlaceholderChild {};

}  // namespace

// Each placeholder of a ZIP name: one archive of the whole task, one per source folder.
TEST_F(PlaceholderZipName, EachPlaceholderGivesItsValue) {
  const QString src = root_ + "/photos";
  WriteFile(src + "/a.txt", "a");
  struct Case {
    const char *label;
    int destMode;
    QString zipName;  // as written, with {name} for %name%
    QString archive;  // the archive's expected name
  };
  const QString dateGroup = "{date}_{yaw}_{dow}_{ldow}_{dnw}_{day}_{week}_{dom}_{wom}_{month}_{lmonth}_{year}";
  const QString names = "{user}_{computer}_{username}_{computername}_{mode}_v{volume}v_{evar(ARCAVEL_PH_SHELF)}_{v#3}";
  const Case cases[] = {
      {"date group, one archive", 4, "Z_" + dateGroup, "Z_" + dateGroup + ".zip"},
      {"names, one archive", 4, "N_" + names, "N_" + names + ".zip"},
      {"time, one archive", 4, "T{time}_{hour}{minute}", "T{time}_{hour}{minute}.zip"},
      {"per source folder", 5, "Backup-{user}-{mode}-{date}", "photos-{user}-{mode}-{date}.zip"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString dest = root_ + QStringLiteral("/zip%1").arg(n);
    const QString task = PhTask(QStringLiteral("zip%1").arg(n++),
                                {"Destination=" + dest, QStringLiteral("DestMode=%1").arg(c.destMode),
                                 "ZipName=" + PhWritten(c.zipName)},
                                {src});
    QByteArray out;
    ASSERT_EQ(RunTimed(task, &out), 0) << out.constData();
    const QString found =
        FoundAtRunTime([&](const QDateTime &t) { return dest + "/" + PhExpected(c.archive, t, fixed_); });
    EXPECT_FALSE(found.isEmpty()) << "expected " << PhExpected(c.archive, before_, fixed_).toStdString() << " in\n"
                                  << QDir(dest).entryList(QDir::Files).join("\n").toStdString() << "\n"
                                  << out.constData();
  }
}

// The version cycle counts the task's runs: with %v#2% the archives alternate between two names.
TEST_F(PlaceholderZipName, VersionCycleFollowsTheRuns) {
  const QString src = root_ + "/src";
  const QString dest = root_ + "/dest";
  const QString task = PhTask("cycle", {"Destination=" + dest, "DestMode=4", "ZipName=Cycle-%v#2%"}, {src});
  const char *expected[] = {"Cycle-1.zip", "Cycle-2.zip", "Cycle-1.zip"};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run + 1);
    WriteFile(src + "/a.txt", QByteArray::number(run));
    QByteArray out;
    ASSERT_EQ(RunPh({task, "-force"}, &out), 0) << out.constData();
    EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Time).value(0), QString::fromLatin1(expected[run]))
        << QDir(dest).entryList(QDir::Files).join(" ").toStdString();
  }
  EXPECT_EQ(QDir(dest).entryList(QDir::Files, QDir::Name), QStringList({"Cycle-1.zip", "Cycle-2.zip"}));
}
