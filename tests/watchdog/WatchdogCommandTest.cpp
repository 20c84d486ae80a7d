// The program: its command line, requests from other programs over the local socket (from a
// python3 client), and the headless run as a child process on a temporary tree.

#include "backup/RunLauncher.h"
#include "base/LocalRequest.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/WatchdogStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>

namespace arcavel {
namespace {

TEST(WatchdogCommand, Options) {
  struct Case {
    QStringList args;
    bool hide, dark, force;
  } cases[] = {{{"-f"}, false, false, true},   {{"-h"}, true, false, false}, {{"-d"}, false, true, false},
               {{"-x"}, false, false, false},  {{"-"}, true, false, false},  {{"/force"}, false, false, false},
               {{"-hide", "-force"}, true, false, true}};
  for (const Case &c : cases) {
    const TWatchdogOptions o = ParseWatchdogArgs(c.args);
    EXPECT_EQ(o.Hide, c.hide) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.Dark, c.dark) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.Force, c.force) << c.args.join(' ').toStdString();
  }
  EXPECT_EQ(DefaultNoCompressList("zzz,JPG").left(8), "7z,ace,a");
  EXPECT_TRUE(DefaultNoCompressList("zzz,JPG").endsWith(",zzz"));
}

// A python3 client builds the frame itself: the format is the protocol.
const char *kClient = R"(
import socket, struct, sys
text = sys.argv[2].encode('utf-16-be')
frame = struct.pack('>Iii', 0x41524356, 4001, len(text)) + text
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(frame)
print(struct.unpack('>i', s.recv(4))[0])
)";

TEST(WatchdogCommand, RequestsFromAnotherProgram) {
  test::TempDir dir;
  test::WriteFile(dir.file("client.py"), kClient);
  TLocalRequestServer server(dir.path(), kWatchdogSocketName);
  ASSERT_TRUE(server.Listen());
  TLocalRequestServer second(dir.path(), kWatchdogSocketName);
  EXPECT_FALSE(second.Listen());
  TRunLauncher launcher;
  TMonitorController ctl(launcher);
  server.SetReceiver([&](qint32 code, const QString &text) { return ServeWatchdogRequest(ctl, code, text); });
  for (const QString &req : {QString("force 1"), QString("force 0")}) {
    QProcess client;
    client.start("/usr/bin/python3", {dir.file("client.py"), server.SocketPath(), req});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(client.readAllStandardOutput().trimmed(), "1");
    EXPECT_EQ(ctl.PassRequested(), req == "force 1");
  }
  // The project's own client blocks until the answer comes: it runs on a thread of its own,
  // while this thread (the server's) keeps serving. On the server's thread it could only time out.
  const QString socket = server.SocketPath();
  const auto send = [&](const QString &text, qint32 &answer) {
    auto sent = std::async(std::launch::async, [socket, text, &answer] {
      return SendLocalRequest(socket, kWatchdogRequest, text, 20000, &answer);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    return sent.get();
  };
  qint32 answer = 0;
  ctl.RequestPass(false);
  EXPECT_TRUE(send("force 1", answer));
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(ctl.PassRequested());
  // Refused: the server closes the connection, no answer and no change.
  answer = 0;
  EXPECT_FALSE(send("format c:", answer));
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(ctl.PassRequested());
}

#ifdef WATCHDOG_BIN
// The language rule of the main program: LANGUAGE, overridden by "-lang:".
TEST(WatchdogCommand, AnswersInTheUsersLanguage) {
  test::TempDir dir;
  QDir().mkpath(dir.file("config/Arcavel6"));
  struct Case {
    QString language;
    QStringList args;
    QByteArray expected;
  } cases[] = {{"de", {}, "Ohne Bildschirm führt ArcavelWatchdog nur die Überwachung aus"},
               {"de", {"-lang:en"}, "Without a display ArcavelWatchdog only runs monitoring"}};
  for (const Case &c : cases) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", dir.file("config"));
    env.insert("LANGUAGE", c.language);
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(WATCHDOG_BIN, c.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    const QByteArray out = p.readAll();
    EXPECT_TRUE(out.contains(c.expected)) << out.toStdString();
  }
}

// The program without a display, as a child: a task written by the task-file writer, gzip with
// three versions, passes on a 5 s period and on requests; then SIGTERM saves the settings.
TEST(WatchdogCommand, HeadlessRunCopiesChangesOnPeriodAndRequest) {
  test::TempDir dir;
  const QString src = dir.file("src"), dest = dir.file("dest"), cfg = dir.file("config"), run = dir.file("run");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  QDir().mkpath(cfg + "/Arcavel6");
  QDir().mkpath(run);
  ::chmod(QFile::encodeName(run).constData(), 0700);
  const QString task = dir.file("t.buj");
  ASSERT_TRUE(test::WriteWatchTask(task, {{src}, dest, 1, true, false, {"jpg"}, {}}));
  TWatchdogSettings s;
  s.Config.Interval = 5;
  s.Config.WriteLog = true;
  s.Monitors.push_back({task, src, 3, true, {}});
  const QString ini = cfg + "/Arcavel6/ArcavelWatchdog.ini";
  ASSERT_TRUE(WriteWatchdogSettings(ini, s));
  test::WriteFile(dir.file("client.py"), kClient);
  const QString full = test::FullPathFolder(dest, src);

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("XDG_CONFIG_HOME", cfg);
  env.insert("XDG_RUNTIME_DIR", run);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray out;
  QObject::connect(&p, &QProcess::readyRead, [&] { out += p.readAll(); });
  p.start(WATCHDOG_BIN, {"-force"});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.contains("Monitoring started"); }, 20000)) << out.toStdString();

  // Created, then modified four times, each change waiting for a periodic pass.
  const QString copy = full + "/a.txt.gz";
  for (int i = 0; i < 5; ++i) {
    test::WriteFile(src + "/a.txt", "version " + QByteArray::number(i));
    const int lines = int(out.count("=> 01: " + (src + "/a.txt").toUtf8()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(out.count("=> 01: " + (src + "/a.txt").toUtf8())) > lines; }, 30000))
        << out.toStdString();
  }
  EXPECT_EQ(test::RunShell("gzip -t '" + copy.toStdString() + "'"), 0);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(QFileInfo::exists(full + QString("/a.bak-%1.txt.gz").arg(k)));
  EXPECT_FALSE(QFileInfo::exists(full + "/a.bak-4.txt.gz"));

  // Renamed, deleted, moved in, a folder tree moved in; then a pass on request.
  QFile::rename(src + "/a.txt", src + "/b.txt");
  test::WriteFile(dir.file("outside/one.txt"), "1");
  test::WriteFile(dir.file("tree/x/y/two.jpg"), "2");
  QFile::rename(dir.file("outside/one.txt"), src + "/one.txt");
  QDir().rename(dir.file("tree"), src + "/tree");
  test::WriteFile(src + "/short.txt", "gone soon");
  QFile::remove(src + "/short.txt");
  QProcess client;
  client.start("/usr/bin/python3", {dir.file("client.py"), run + "/arcavel-watchdog", "force 1"});
  ASSERT_TRUE(client.waitForFinished(20000));
  EXPECT_EQ(client.readAllStandardOutput().trimmed(), "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(full + "/tree/x/y/two.jpg"); }, 30000))
      << out.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(full + "/one.txt.gz"); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(full + "/b.txt.gz"); }, 30000));
  EXPECT_FALSE(QFileInfo::exists(full + "/short.txt.gz"));
  EXPECT_EQ(test::ReadFile(full + "/tree/x/y/two.jpg"), "2");

  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  const QStringList logs = QDir(cfg + "/Arcavel6").entryList({"ArcavelWatchdog *.log"});
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(test::ReadFile(cfg + "/Arcavel6/" + logs[0]).contains("to be backed up"));
  EXPECT_EQ(ReadWatchdogSettings(ini, "/").Monitors.at(0).BackupTask, task);
}
// The program as a child without a display, watching src with its copies in dest (plain copies,
// the full source path).
struct TWatchdogChild {
  test::TempDir dir;
  QString src, dest, cfg, run, ini, task;
  QProcess p;
  QByteArray out;
  TWatchdogChild() {
    src = dir.file("src");
    dest = dir.file("dest");
    cfg = dir.file("config");
    run = dir.file("run");
    QDir().mkpath(src);
    QDir().mkpath(cfg + "/Arcavel6");
    QDir().mkpath(run);
    ::chmod(QFile::encodeName(run).constData(), 0700);
    ini = cfg + "/Arcavel6/ArcavelWatchdog.ini";
    task = dir.file("t.buj");
    EXPECT_TRUE(test::WriteWatchTask(task, {{src}, dest, 1, false, false, {}, {}}));
    QObject::connect(&p, &QProcess::readyRead, [this] { out += p.readAll(); });
  }
  ~TWatchdogChild() {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished();
    }
  }
  QString Full() const { return test::FullPathFolder(dest, src); }
  // A restart keeps what the program saved (its pending lists); only the period is set.
  void Start(int interval) {
    TWatchdogSettings s = ReadWatchdogSettings(ini, "/");
    s.Config.Interval = interval;
    if (s.Monitors.empty()) s.Monitors.push_back({task, src, 0, true, {}});
    ASSERT_TRUE(WriteWatchdogSettings(ini, s));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", cfg);
    env.insert("XDG_STATE_HOME", dir.file("state"));
    env.insert("XDG_RUNTIME_DIR", run);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    out.clear();
    p.start(WATCHDOG_BIN, {"-force"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.contains("Monitoring started"); }, 20000)) << out.toStdString();
  }
};

// Killed with changes it had seen but not copied yet (its period is an hour), the program copies
// them at its next start; the destination did not exist and is made.
TEST(WatchdogCommand, ChangesSeenBeforeAKillAreCopiedAfterTheRestart) {
  TWatchdogChild w;
  w.dest = w.dir.file("dest/new");  // neither it nor its parent exists
  ASSERT_TRUE(test::WriteWatchTask(w.task, {{w.src}, w.dest, 1, false, false, {}, {}}));
  w.Start(3600);
  QStringList names;
  for (int i = 0; i < 20; ++i) {
    names << QStringLiteral("f%1.txt").arg(i);
    test::WriteFile(w.src + "/" + names.back(), "change " + QByteArray::number(i));
  }
  ::kill(pid_t(w.p.processId()), SIGKILL);
  ASSERT_TRUE(w.p.waitForFinished(30000));
  w.Start(2);
  const auto copied = [&] {
    for (const QString &n : names)
      if (!QFileInfo::exists(w.Full() + "/" + n)) return false;
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(copied, 60000)) << w.out.toStdString();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(test::ReadFile(w.Full() + "/" + names[i]), "change " + QByteArray::number(i));
  EXPECT_FALSE(w.out.contains("not ready")) << w.out.toStdString();
}

// Killed (SIGKILL) right after a pass copied its files, the program finds at its next start what
// changed since: files rewritten in the second of their copy with the size kept (only the
// nanoseconds tell), files of another size whose time was set back to the copy's (only the size
// tells), and files it saw change before the kill whose size and time are the copy's again (only
// the record it kept of the change tells). Files that did not change are not copied again.
TEST(WatchdogCommand, ChangesRightAfterACopyAreFoundAfterAKill) {
  TWatchdogChild w;
  w.Start(3600);
  QStringList names;
  for (const char *group : {"same", "size", "seen", "kept"})
    for (int i = 0; i < 5; ++i) {
      names << QStringLiteral("%1%2.txt").arg(group).arg(i);
      test::WriteFile(w.src + "/" + names.back(), "old " + names.back().toUtf8());
      // A time whose nanoseconds end in no zero: the copy's time then shows a file system that
      // keeps nanoseconds, so that a change of one nanosecond tells (a time that happened to end
      // in zeros would rightly be taken for a coarser one).
      const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr), 123456789}};
      ASSERT_EQ(::utimensat(AT_FDCWD, test::PathBytes(w.src + "/" + names.back()).constData(), times, 0), 0);
    }
  const auto copiesHold = [&](const QByteArray &prefix, const QString &group) {
    for (const QString &n : names)
      if (n.startsWith(group) && (!QFileInfo::exists(w.Full() + "/" + n) ||
                                  !test::ReadFile(w.Full() + "/" + n).startsWith(prefix + " ")))
        return false;
    return true;
  };
  // A pass on request.
  qint32 answer = 0;
  auto sent = std::async(std::launch::async, [&] {
    return SendLocalRequest(w.run + "/arcavel-watchdog", kWatchdogRequest, "force 1", 20000, &answer);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
  ASSERT_TRUE(sent.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return copiesHold("old", QString()); }, 60000)) << w.out.toStdString();
  struct stat kept[5];
  for (int i = 0; i < 5; ++i) ASSERT_EQ(::stat(test::PathBytes(w.Full() + QStringLiteral("/kept%1.txt").arg(i)).constData(), &kept[i]), 0);

  // Rewrites the file with Content and gives it Time (its modification time before).
  const auto rewrite = [&](const QString &name, const QByteArray &content, const std::function<timespec(timespec)> &time) {
    const QByteArray path = test::PathBytes(w.src + "/" + name);
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    test::WriteFile(w.src + "/" + name, content);
    const timespec times[2] = {{0, UTIME_OMIT}, time(st.st_mtim)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
  };
  const auto sameTime = [](timespec t) { return t; };
  // Seen by the running program, then put back to the copy's size and time.
  for (int i = 0; i < 5; ++i) rewrite(QStringLiteral("seen%1.txt").arg(i), "new seen" + QByteArray::number(i) + ".txt", sameTime);
  const QString journal = w.dir.file("state/arcavel/watchdog/pending.log");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (!QFileInfo::exists(journal)) return false;
    const QByteArray j = test::ReadFile(journal);
    for (int i = 0; i < 5; ++i)
      if (!j.contains(QStringLiteral("seen%1.txt").arg(i).toUtf8())) return false;
    return true;
  }, 30000)) << w.out.toStdString();
  ::kill(pid_t(w.p.processId()), SIGKILL);
  ASSERT_TRUE(w.p.waitForFinished(30000));
  // Changed while nothing watched.
  for (int i = 0; i < 5; ++i) {
    rewrite(QStringLiteral("same%1.txt").arg(i), "new same" + QByteArray::number(i) + ".txt", [](timespec t) {
      t.tv_nsec = t.tv_nsec == 999999999 ? t.tv_nsec - 1 : t.tv_nsec + 1;
      return t;
    });
    rewrite(QStringLiteral("size%1.txt").arg(i), "new and longer size" + QByteArray::number(i) + ".txt", sameTime);
  }

  w.Start(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return copiesHold("new", "same") && copiesHold("new", "size") && copiesHold("new", "seen"); },
                              60000))
      << w.out.toStdString();
  for (const QString &n : names) EXPECT_EQ(test::ReadFile(w.Full() + "/" + n), test::ReadFile(w.src + "/" + n)) << n.toStdString();
  // What did not change kept its copy (the same file, not a new one).
  for (int i = 0; i < 5; ++i) {
    struct stat st {};
    ASSERT_EQ(::stat(test::PathBytes(w.Full() + QStringLiteral("/kept%1.txt").arg(i)).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, kept[i].st_ino) << i;
  }
  EXPECT_FALSE(w.out.contains("kept0.txt")) << w.out.toStdString();
}

#endif

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

TEST(WatchdogCommand, StartAtLogonEntryIsAValidDesktopFile) {
  ASSERT_FALSE(StartupEntryExists());
  ASSERT_EQ(CreateStartupEntry("/usr/bin/arcavel-watchdog"), 0);
  ASSERT_TRUE(StartupEntryExists());
  const QByteArray text = test::ReadFile(StartupEntryFile());
  EXPECT_TRUE(text.contains("-hide -force")) << text.toStdString();
  std::string out;
  EXPECT_EQ(test::RunShell("desktop-file-validate '" + StartupEntryFile().toStdString() + "'", &out), 0) << out;
  EXPECT_TRUE(RemoveStartupEntry());
  EXPECT_FALSE(StartupEntryExists());
}

}  // namespace
}  // namespace arcavel
