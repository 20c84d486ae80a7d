// The watchdog with files whose names are not UTF-8: a copy that fails keeps the file pending
// (it still exists, whatever its bytes), and the next pass copies it under the same bytes.

#include "backup/RunLauncher.h"
#include "platform/FileName.h"
#include "tests/support/RawNames.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/MonitorController.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace arcavel {
namespace {

TEST(WatchdogUndecodableNames, AFailedCopyStaysPendingAndIsCopiedByTheNextPass) {
  test::TempDir dir;
  const QString src = dir.file("src"), dest = dir.file("dest"), task = dir.file("t.buj");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  ASSERT_TRUE(test::WriteWatchTask(task, {{src}, dest, 1, false, false, {}, {}}));
  TRunLauncher launcher;
  TMonitorController ctl(launcher);
  ctl.AutoTick = false;
  ctl.LogDir = dir.path();
  QStringList log;
  QObject::connect(&ctl, &TMonitorController::LogLine, [&](const QString &s) { log << s; });
  ASSERT_TRUE(ctl.AddEntry(TMonTask(task, src)));
  ASSERT_TRUE(ctl.Start() && QTest::qWaitFor([&] { return ctl.Rescanning() == 0; }, 20000));
  const auto pass = [&] {
    ctl.RequestPass(true);
    ctl.Tick();
    return QTest::qWaitFor([&] { return ctl.RunsGoing() == 0; }, 30000);
  };
  const int count = int(test::UndecodableNames().size());
  const QByteArray srcBytes = FileNameToBytes(src);
  // The folder of the copies is taken by a file: every copy fails.
  const QByteArray copies = FileNameToBytes(test::FullPathFolder(dest, src));
  test::WriteRaw(copies, "in the way");
  for (const QByteArray &n : test::UndecodableNames()) test::WriteRaw(srcBytes + '/' + n + ".txt", "data " + n);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctl.FileCount() == count; }, 10000)) << ctl.FileCount();
  ASSERT_TRUE(pass());
  EXPECT_EQ(ctl.FileCount(), count) << log.join(u'\n').toStdString();

  // The way is free again: the next pass copies each file under its own bytes.
  ASSERT_EQ(std::remove(copies.constData()), 0);
  ASSERT_TRUE(pass());
  EXPECT_EQ(ctl.FileCount(), 0) << log.join(u'\n').toStdString();
  std::map<std::string, std::string> got, want;
  for (const auto &[rel, data] : test::FilesBelowRaw(copies)) got[test::Printable(rel)] = data.toStdString();
  for (const QByteArray &n : test::UndecodableNames()) want[test::Printable(n + ".txt")] = ("data " + n).toStdString();
  EXPECT_EQ(got, want) << log.join(u'\n').toStdString();
  ctl.Stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ctl.RunsGoing() == 0; }, 30000));
}

}  // namespace
}  // namespace arcavel
