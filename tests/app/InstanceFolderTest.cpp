// The real program window (offscreen) of root's, where another user (uid 65534) was first in the
// instance folder: made it, left empty lock files, listens there as a fake instance, or put a
// link to a folder of root's in its place; with and without XDG_RUNTIME_DIR (then the session's
// folder is the other user's). The program neither uses nor changes any of it, starts, and a
// second start still finds it. And "elevate" hands the root process no runtime folder of the
// user's.
#include "tests/app/ArcavelChild.h"
#include "tests/support/HostileInstanceFolder.h"
#include "tests/support/Requires.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

using namespace arcavel::test;

namespace {

class InstanceFolder : public ArcavelChild {
 protected:
  // Waits until the first instance listens (its socket exists) while it keeps running.
  static bool WaitListening(QProcess &p, const QString &socket) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
      if (p.state() != QProcess::Running) return false;
      if (QFileInfo::exists(socket)) return true;
      p.waitForFinished(50);
    }
    return false;
  }
};

TEST_F(InstanceFolder, AnotherUsersFolderIsNeitherUsedNorChangedAndTheWindowStillStartsOnce) {
  SKIP_UNLESS_ROOT("the other user's folders are made by uid 65534");
  REQUIRE_TOOL("setpriv");
  REQUIRE_TOOL("python3");
  const QString victim = root_ + "/victim";
  QDir().mkpath(victim);
  ::chmod(PathBytes(victim).constData(), 0755);
  WriteFile(victim + "/passwd", "root's");
  const std::string victimBefore = TreeSnapshot(victim);
  const QString host = QSysInfo::machineHostName();
  int n = 0;
  for (const bool withRuntime : {false, true}) {
    for (const THostile kind :
         {THostile::Premade, THostile::LockFiles, THostile::FakeInstance, THostile::Link}) {
      SCOPED_TRACE(std::string(HostileName(kind)) +
                   (withRuntime ? ", as XDG_RUNTIME_DIR" : ", without XDG_RUNTIME_DIR"));
      const QString base = root_ + "/case" + QString::number(++n);
      const QString tmp = SharedFolder(base + "/tmp"), scratch = SharedFolder(base + "/scratch"),
                    cache = base + "/cache";
      // Without XDG_RUNTIME_DIR the other user takes the temporary folder's name, and the program
      // goes to its cache; with one, the session's folder is the other user's, and the program
      // takes the temporary folder.
      const QString hostile = withRuntime ? tmp + "/theirs" : tmp + "/arcavel-0";
      const QString used = withRuntime ? tmp + "/arcavel-0" : cache + "/arcavel/run-" + host;
      TFakeInstance fake;
      ASSERT_TRUE(MakeHostileFolder(hostile, kind, {"arcavel-instance"}, victim, fake, scratch));
      const std::string hostileBefore = TreeSnapshot(hostile);
      QStringList env{"env"};
      if (withRuntime)
        env << "XDG_RUNTIME_DIR=" + hostile;
      else
        env << "-u"
            << "XDG_RUNTIME_DIR";
      env << "TMPDIR=" + tmp << "XDG_CACHE_HOME=" + cache << "DISPLAY=:arcavel-offscreen"
          << "QT_QPA_PLATFORM=offscreen";

      auto first = Start({}, env);
      ASSERT_TRUE(first->waitForStarted(10000));
      ASSERT_TRUE(WaitListening(*first, used + "/arcavel-instance")) << first->readAll().toStdString();
      // A second start finds the first (it shows it) and ends; the first stays.
      auto second = Start({}, env);
      QByteArray out;
      EXPECT_EQ(Finish(*second, &out), 0) << out.toStdString();
      EXPECT_EQ(first->state(), QProcess::Running);
      first->terminate();
      EXPECT_EQ(Finish(*first, &out), 0) << out.toStdString();

      EXPECT_EQ(TreeSnapshot(hostile), hostileBefore);
      EXPECT_EQ(TreeSnapshot(victim), victimBefore);
      if (kind == THostile::FakeInstance) {
        EXPECT_FALSE(ReadFile(scratch + "/fake.log").contains("connection"));
      }
      struct stat st {};
      ASSERT_EQ(::lstat(PathBytes(used).constData(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

// No folder of root's own can be had (the temporary folder's name is another user's, the cache
// cannot be made): the program says why, naming the folder and its owner, and ends.
TEST_F(InstanceFolder, WithoutAnyFolderOfItsOwnTheWindowSaysWhyAndEnds) {
  SKIP_UNLESS_ROOT("the other user's folder is made by uid 65534");
  const QString tmp = SharedFolder(root_ + "/tmp");
  const QByteArray theirs = PathBytes(tmp + "/arcavel-0");
  ASSERT_EQ(RunAsNobody([&] { return ::mkdir(theirs.constData(), 0777) == 0 ? 0 : 1; }), 0);
  WriteFile(root_ + "/notafolder", "x");
  const std::string before = TreeSnapshot(tmp + "/arcavel-0");
  auto p = Start(
      {}, {"env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp, "XDG_CACHE_HOME=" + root_ + "/notafolder/cache",
           "DISPLAY=:arcavel-offscreen", "QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(p->waitForStarted(10000));
  // The reason is written out before the message box waits for its reader.
  QByteArray out;
  QDeadlineTimer deadline(60000);
  while (!out.contains("(65534)") && p->state() == QProcess::Running && !deadline.hasExpired()) {
    p->waitForReadyRead(100);
    out += p->readAll();
  }
  EXPECT_TRUE(out.contains(QByteArray(theirs + "\" belongs to user nobody (65534)"))) << out.toStdString();
  p->kill();
  p->waitForFinished();
  EXPECT_EQ(TreeSnapshot(tmp + "/arcavel-0"), before);
}

// "elevate" starts the program again through pkexec (a stand-in here that writes down what it
// was given), as the unprivileged user: the display goes with it, the runtime folder does not;
// a Wayland display named in that folder is handed over by its full path.
TEST_F(InstanceFolder, ElevatedStartGetsNoRuntimeFolderOfTheUsers) {
  SKIP_UNLESS_ROOT("the start is made by uid 65534 (root is elevated already)");
  REQUIRE_TOOL("setpriv");
  pathPrefix_ = root_ + "/bin";
  // The program names its own file to pkexec, so uid 65534 must reach it; a checkout may lie
  // below a folder of root's (mode 700). A link where both share a file system, else a copy.
  const QString own = root_ + "/program";
  QDir().mkpath(own);
  ::chmod(PathBytes(own).constData(), 0755);
  program_ = own + "/arcavel";
  if (::link(ARCAVEL_BIN, PathBytes(program_).constData()) != 0)
    ASSERT_TRUE(QFile::copy(QStringLiteral(ARCAVEL_BIN), program_)) << ARCAVEL_BIN;
  ::chmod(PathBytes(program_).constData(), 0755);
  const QString record = root_ + "/pkexec-args";
  WriteFile(pathPrefix_ + "/pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n");
  ::chmod(PathBytes(pathPrefix_).constData(), 0755);
  ::chmod(PathBytes(pathPrefix_ + "/pkexec").constData(), 0755);
  const QString run = root_ + "/run";
  QDir().mkpath(run);
  ::chown(PathBytes(run).constData(), 65534, 65534);
  ::chmod(PathBytes(run).constData(), 0700);
  QByteArray out;
  EXPECT_EQ(Run({"-elevate", "-hide"}, &out,
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                 "WAYLAND_DISPLAY=wayland-7", "DISPLAY=:7"}),
            0)
      << out.toStdString();
  QDeadlineTimer deadline(60000);
  while (!(QFileInfo::exists(record) && ReadFile(record).contains("-hide")) && !deadline.hasExpired())
    QThread::msleep(50);
  ASSERT_TRUE(QFileInfo::exists(record)) << out.toStdString();
  const QList<QByteArray> args = ReadFile(record).split('\n');
  EXPECT_TRUE(args.contains("DISPLAY=:7")) << ReadFile(record).toStdString();
  EXPECT_TRUE(args.contains("WAYLAND_DISPLAY=" + PathBytes(run) + "/wayland-7"))
      << ReadFile(record).toStdString();
  for (const QByteArray &a : args) EXPECT_FALSE(a.startsWith("XDG_RUNTIME_DIR")) << a.toStdString();
  EXPECT_TRUE(args.contains("-hide"));
}

}  // namespace
