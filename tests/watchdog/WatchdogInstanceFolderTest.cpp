// The real watchdog (without a display) of root's, where another user (uid 65534) was first in
// its instance folder: made it, left an empty lock file, listens there as a fake watchdog, or put
// a link to a folder of root's in its place; with and without XDG_RUNTIME_DIR (then the
// session's folder is the other user's). The watchdog neither uses nor changes any of it,
// monitors, answers requests on its own socket, and a second start finds it running.
#include "base/LocalRequest.h"
#include "tests/support/HostileInstanceFolder.h"
#include "tests/support/Requires.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/WatchdogSettings.h"
#include "watchdog/WatchdogStart.h"

#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <future>

namespace arcavel {
namespace {

#ifdef WATCHDOG_BIN

// A watchdog child of one case: its settings, folders and environment.
struct TWatchdogCase {
  QString base, tmp, cache, cfg;
  QProcessEnvironment env;
  explicit TWatchdogCase(const QString &folder, const QByteArray &runtime) : base(folder) {
    tmp = test::SharedFolder(base + "/tmp");
    cache = base + "/cache";
    cfg = base + "/config";
    QDir().mkpath(cfg + "/Arcavel6");
    QDir().mkpath(base + "/src");
    const QString task = base + "/t.buj";
    EXPECT_TRUE(test::WriteWatchTask(task, {{base + "/src"}, base + "/dest", 1, false, false, {}, {}}));
    TWatchdogSettings s;
    s.Config.Interval = 3600;
    s.Monitors.push_back({task, base + "/src", 0, true, {}});
    EXPECT_TRUE(WriteWatchdogSettings(cfg + "/Arcavel6/ArcavelWatchdog.ini", s));
    env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", cfg);
    env.insert("XDG_STATE_HOME", base + "/state");
    env.insert("XDG_CACHE_HOME", cache);
    env.insert("TMPDIR", tmp);
    if (runtime.isNull())
      env.remove("XDG_RUNTIME_DIR");
    else
      env.insert("XDG_RUNTIME_DIR", QString::fromUtf8(runtime));
  }
  std::unique_ptr<QProcess> Start() const {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(WATCHDOG_BIN, {"-force"});
    return p;
  }
};

// Reads the child's output until Text shows, the child ends or a minute has passed.
bool WaitForOutput(QProcess &p, QByteArray &out, const QByteArray &text) {
  QDeadlineTimer deadline(60000);
  while (!out.contains(text) && !deadline.hasExpired()) {
    if (p.state() == QProcess::NotRunning) {
      out += p.readAll();
      break;
    }
    p.waitForReadyRead(100);
    out += p.readAll();
  }
  return out.contains(text);
}

// The request from another program, from a thread of its own while this one keeps going.
bool Request(const QString &socket, qint32 &answer) {
  auto sent = std::async(std::launch::async, [socket, &answer] {
    return SendLocalRequest(socket, kWatchdogRequest, "force 1", 20000, &answer);
  });
  return sent.get();
}

TEST(WatchdogInstanceFolder, AnotherUsersFolderIsNeitherUsedNorChangedAndTheWatchdogStillRunsOnce) {
  SKIP_UNLESS_ROOT("the other user's folders are made by uid 65534");
  REQUIRE_TOOL("setpriv");
  REQUIRE_TOOL("python3");
  test::TempDir dir;
  ::chmod(test::PathBytes(dir.path()).constData(), 0711);
  const QString victim = dir.file("victim");
  QDir().mkpath(victim);
  ::chmod(test::PathBytes(victim).constData(), 0755);
  test::WriteFile(victim + "/passwd", "root's");
  const std::string victimBefore = test::TreeSnapshot(victim);
  const QString host = QSysInfo::machineHostName();
  int n = 0;
  for (const bool withRuntime : {false, true}) {
    for (const test::THostile kind : {test::THostile::Premade, test::THostile::LockFiles,
                                      test::THostile::FakeInstance, test::THostile::Link}) {
      SCOPED_TRACE(std::string(test::HostileName(kind)) +
                   (withRuntime ? ", as XDG_RUNTIME_DIR" : ", without XDG_RUNTIME_DIR"));
      const QString base = dir.file("case" + QString::number(++n));
      QDir().mkpath(base);
      ::chmod(test::PathBytes(base).constData(), 0711);
      const QString tmp = base + "/tmp";
      const QString hostile = withRuntime ? tmp + "/theirs" : tmp + "/arcavel-0";
      TWatchdogCase c(base, withRuntime ? test::PathBytes(hostile) : QByteArray());
      const QString used = withRuntime ? tmp + "/arcavel-0" : c.cache + "/arcavel/run-" + host;
      const QString scratch = test::SharedFolder(base + "/scratch");
      test::TFakeInstance fake;
      ASSERT_TRUE(test::MakeHostileFolder(hostile, kind, {kWatchdogSocketName}, victim, fake, scratch));
      const std::string hostileBefore = test::TreeSnapshot(hostile);

      auto first = c.Start();
      QByteArray out;
      ASSERT_TRUE(WaitForOutput(*first, out, "Monitoring started")) << out.toStdString();
      // Its own socket answers; a second start finds it running.
      qint32 answer = 0;
      EXPECT_TRUE(Request(used + "/" + kWatchdogSocketName, answer));
      EXPECT_EQ(answer, 1);
      auto second = c.Start();
      QByteArray secondOut;
      EXPECT_FALSE(WaitForOutput(*second, secondOut, "Monitoring started")) << secondOut.toStdString();
      EXPECT_TRUE(second->state() == QProcess::NotRunning || second->waitForFinished(30000));
      EXPECT_EQ(second->exitCode(), 1);
      EXPECT_TRUE(secondOut.contains("already running")) << secondOut.toStdString();
      EXPECT_EQ(first->state(), QProcess::Running);
      first->terminate();
      EXPECT_TRUE(first->waitForFinished(30000));
      EXPECT_EQ(first->exitCode(), 0) << (out + first->readAll()).toStdString();

      EXPECT_EQ(test::TreeSnapshot(hostile), hostileBefore);
      EXPECT_EQ(test::TreeSnapshot(victim), victimBefore);
      if (kind == test::THostile::FakeInstance) {
        EXPECT_FALSE(test::ReadFile(scratch + "/fake.log").contains("connection"));
      }
      struct stat st {};
      ASSERT_EQ(::lstat(test::PathBytes(used).constData(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

// No folder of root's own can be had: the watchdog says why, naming the folder and its owner,
// and ends with 1; it writes nothing there.
TEST(WatchdogInstanceFolder, WithoutAnyFolderOfItsOwnTheWatchdogSaysWhyAndEnds) {
  SKIP_UNLESS_ROOT("the other user's folder is made by uid 65534");
  test::TempDir dir;
  ::chmod(test::PathBytes(dir.path()).constData(), 0711);
  TWatchdogCase c(dir.path(), QByteArray());
  const QByteArray theirs = test::PathBytes(c.tmp + "/arcavel-0");
  ASSERT_EQ(test::RunAsNobody([&] { return ::mkdir(theirs.constData(), 0777) == 0 ? 0 : 1; }), 0);
  test::WriteFile(dir.file("notafolder"), "x");
  c.env.insert("XDG_CACHE_HOME", dir.file("notafolder/cache"));
  const std::string before = test::TreeSnapshot(c.tmp);
  auto p = c.Start();
  ASSERT_TRUE(p->waitForFinished(60000));
  const QByteArray out = p->readAll();
  EXPECT_EQ(p->exitCode(), 1) << out.toStdString();
  EXPECT_TRUE(out.contains(theirs + "\" belongs to user nobody (65534)")) << out.toStdString();
  EXPECT_FALSE(out.contains("Monitoring started"));
  EXPECT_EQ(test::TreeSnapshot(c.tmp), before);
}

#endif

}  // namespace
}  // namespace arcavel
