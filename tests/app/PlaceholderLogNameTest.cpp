// The task's own log name as a template: the file every run writes, named by its placeholders.

#include "tests/app/PlaceholderChild.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class PlaceholderLogName : public PlaceholderChild {};

}  // namespace

// Every log placeholder expanded in the file's name, and the run's lines in that file.
TEST_F(PlaceholderLogName, EachPlaceholderNamesTheFileTheRunWrites) {
  const QString src = root_ + "/src";
  const QString dest = root_ + "/dest/{user}";
  struct Case {
    const char *label;
    QString logName;  // as written, with {name} for %name%
    QString file;     // where the log is expected
  };
  std::map<QString, QString> fixed = fixed_;
  fixed["dest"] = PhExpected(dest, QDateTime::currentDateTime(), fixed_);
  fixed["taskname"] = "log2";
  const Case cases[] = {
      {"dates and names", root_ + "/logs/{taskname}_{date}_{yaw}_{yam}_{year}_{username}_{computername}.log",
       root_ + "/logs/log0_{date}_{yaw}_{yam}_{year}_{username}_{computername}.log"},
      {"time and a variable", root_ + "/logs/{evar(ARCAVEL_PH_SHELF)}-{time}.log", root_ + "/logs/shelf-{time}.log"},
      {"in the expanded destination", "{dest}/{taskname}.log", "{dest}/{taskname}.log"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // A new file for each run, so that each log has a copy line of its own.
    const QByteArray copied = QStringLiteral("logged-%1.txt").arg(n).toUtf8();
    WriteFile(src + "/" + QString::fromUtf8(copied), "a");
    const QString task = PhTask(QStringLiteral("log%1").arg(n++),
                                {"Destination=" + PhWritten(dest), "DestMode=1", "LogName=" + PhWritten(c.logName)},
                                {src});
    QByteArray out;
    ASSERT_EQ(RunTimed(task, &out), 0) << out.constData();
    const QString found = FoundAtRunTime([&](const QDateTime &t) { return PhExpected(c.file, t, fixed); });
    ASSERT_FALSE(found.isEmpty()) << "expected " << PhExpected(c.file, before_, fixed).toStdString() << "\n"
                                  << out.constData();
    EXPECT_EQ(LogFileOf(out), found);
    const QByteArray log = ReadFile(found);
    EXPECT_TRUE(log.contains("Copied: \"" + copied + "\"")) << log.constData();
    EXPECT_TRUE(log.contains("Backup task: " + QFileInfo(task).completeBaseName().toUtf8() + "\r\n")) << log.constData();
  }
}

// Two tasks with the same relative log name template write two files in the log folder, each
// with its own lines; a second run appends to its task's file of the month.
TEST_F(PlaceholderLogName, TwoTasksWithOneTemplateWriteTwoFiles) {
  const QString src = root_ + "/src";
  WriteFile(src + "/a.txt", "a");
  const QString alpha =
      PhTask("alpha", {"Destination=" + root_ + "/da", "DestMode=1", "LogName=%taskname%-%yam%.log"}, {src});
  const QString beta =
      PhTask("beta", {"Destination=" + root_ + "/db", "DestMode=1", "LogName=%taskname%-%yam%.log"}, {src});
  const QString month = QDate::currentDate().toString(u"yyyy-MM");
  QByteArray outA, outB, outA2;
  ASSERT_EQ(RunPh({alpha, "-force"}, &outA), 0) << outA.constData();
  ASSERT_EQ(RunPh({beta, "-force"}, &outB), 0) << outB.constData();
  ASSERT_EQ(RunPh({alpha, "-force"}, &outA2), 0) << outA2.constData();
  if (QDate::currentDate().toString(u"yyyy-MM") != month) GTEST_SKIP() << "the month changed during the runs";
  const QString logA = LogFileOf(outA), logB = LogFileOf(outB);
  EXPECT_EQ(QFileInfo(logA).fileName(), "alpha-" + month + ".log") << outA.constData();
  EXPECT_EQ(QFileInfo(logB).fileName(), "beta-" + month + ".log") << outB.constData();
  EXPECT_EQ(LogFileOf(outA2), logA);
  EXPECT_EQ(QFileInfo(logA).path(), QFileInfo(logB).path());
  const QByteArray a = ReadFile(logA), b = ReadFile(logB);
  // Each run writes its start line into its own task's file.
  const auto starts = [](const QByteArray &log, const QByteArray &task) {
    return int(log.count("- Backup task: " + task + "\r\n")) / 2;  // start and end line
  };
  EXPECT_EQ(starts(a, "alpha"), 2) << a.constData();
  EXPECT_EQ(starts(a, "beta"), 0) << a.constData();
  EXPECT_EQ(starts(b, "beta"), 1) << b.constData();
  EXPECT_EQ(starts(b, "alpha"), 0) << b.constData();
  // No file under the template's own name.
  EXPECT_FALSE(QFile::exists(QFileInfo(logA).path() + "/%taskname%-%yam%.log"));
}
