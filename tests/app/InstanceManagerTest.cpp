#include "app/InstanceManager.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using namespace arcavel;

TEST(InstanceManager, OnlyOneFirstInstancePerUser) {
  test::TempDir dir;
  TInstanceManager first(dir.path()), second(dir.path());
  EXPECT_TRUE(first.BecomeFirst());
  EXPECT_FALSE(second.BecomeFirst());
}

TEST(InstanceManager, SecondStartHandsOverAnAbsolutePath) {
  test::TempDir dir;
  TInstanceManager first(dir.path());
  ASSERT_TRUE(first.BecomeFirst());
  THandOver gotWhat = hoShow;
  QString gotFile;
  int calls = 0;
  first.SetReceiver([&](THandOver what, const QString &file) {
    gotWhat = what;
    gotFile = file;
    ++calls;
  });

  // The second start blocks while it waits for the answer, so it runs on another thread while
  // this one serves the first instance's event loop.
  auto answer = std::async(std::launch::async, [&] {
    TInstanceManager second(dir.path());
    return second.HandOver(hoEdit, QStringLiteral("tasks/Daily backup.buj"), 5000);
  });
  QElapsedTimer t;
  t.start();
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(answer.get());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gotWhat, hoEdit);
  EXPECT_EQ(gotFile, QDir::current().absoluteFilePath(QStringLiteral("tasks/Daily backup.buj")));
}

TEST(InstanceManager, HandOverWithoutRunningInstanceFailsInTime) {
  test::TempDir dir;
  TInstanceManager second(dir.path());
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(second.HandOver(hoShow, QString(), 300));
  EXPECT_LT(t.elapsed(), 5000);
}

TEST(InstanceManager, StaleSocketOfADeadInstanceIsTakenOver) {
  test::TempDir dir;
  // A socket file without a lock holder, as a killed instance leaves it.
  test::WriteFile(dir.file(QStringLiteral("arcavel-instance")), "stale");
  TInstanceManager first(dir.path());
  EXPECT_TRUE(first.BecomeFirst());
}
