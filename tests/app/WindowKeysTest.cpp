// The real program window on a virtual display of the test's own: every key of the window's
// keyboard table, typed with the X input extension, changes what the window shows (its pixels,
// or the windows the program shows beside it). Each key starts from a state where it must change
// something (the backups page for a page key, the tools page's verify list for Alt+V ...); what
// it opened is closed again before the next key. Esc, which ends the program, comes last.
#include "app/MainCommands.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "schedule/SystemdUnits.h"
#include "tests/app/ArcavelChild.h"
#include "tests/app/OwnXServer.h"
#include "tests/support/Requires.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 60000;

// A condition polled until it holds or the time is up.
bool WaitForKeys(const std::function<bool()> &condition, int ms = kWaitMs) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

class WindowKeys : public ArcavelChild {
 protected:
  void TearDown() override {
    if (program_ && program_->state() != QProcess::NotRunning) {
      program_->kill();
      program_->waitForFinished();
    }
    xserver_.Stop();
  }

  // A virtual display of its own (OwnXServer.h).
  bool StartDisplay() {
    if (!xserver_.Start()) return false;
    display_ = xserver_.Display;
    return true;
  }

  // An X tool on the display; its standard output.
  QByteArray X(const QString &tool, const QStringList &args, int *code = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
    }
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
  }

  // The program's visible windows, by id, with their titles.
  std::map<QString, QString> Windows() {
    std::map<QString, QString> out;
    const QByteArray ids = X(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(program_->processId())});
    for (const QByteArray &id : ids.split('\n'))
      if (!id.trimmed().isEmpty())
        out[QString::fromLatin1(id.trimmed())] =
            QString::fromUtf8(X(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())}))
                .trimmed();
    return out;
  }

  // What the display shows of the program: the program window's pixels and the windows beside.
  QByteArray Shown() {
    QByteArray all;
    for (const auto &[id, title] : Windows()) all += id.toUtf8() + ' ' + title.toUtf8() + '\n';
    int code = 0;
    const QByteArray pixels = X(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), main_}, &code);
    all += code == 0 ? QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex() : QByteArray("gone");
    return all;
  }

  // What is shown once it holds still (the same twice in a row).
  QByteArray Settled() {
    QByteArray last = Shown(), now;
    WaitForKeys([&] {
      now = Shown();
      if (now == last) return true;
      last = now;
      return false;
    });
    return now;
  }

  // One call: when the window has gone meanwhile the key is not typed (into another window).
  void Key(const QString &xkey, const QString &window) {
    X(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"), xkey});
  }

  // Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void CloseRequest(const QString &window) {
    const QString script = root_ + "/close-request.py";
    if (!QFile::exists(script))
      WriteFile(script,
                "import ctypes, sys\n"
                "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
                "x.XOpenDisplay.restype = ctypes.c_void_p\n"
                "x.XInternAtom.restype = ctypes.c_ulong\n"
                "d = ctypes.c_void_p(x.XOpenDisplay(None))\n"
                "class Msg(ctypes.Structure):\n"
                "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),\n"
                "                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),\n"
                "                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]\n"
                "class Event(ctypes.Union):\n"
                "    _fields_ = [('xclient', Msg), ('pad', ctypes.c_long * 24)]\n"
                "e = Event()\n"
                "e.xclient.type = 33\n"  // ClientMessage
                "e.xclient.window = int(sys.argv[1])\n"
                "e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)\n"
                "e.xclient.format = 32\n"
                "e.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)\n"
                "x.XSendEvent(d, ctypes.c_ulong(int(sys.argv[1])), 0, 0, ctypes.byref(e))\n"
                "x.XCloseDisplay(d)\n");
    X(QStringLiteral("python3"), {script, window});
  }

  // Closes what a key opened beside the program window: questions and other windows with Esc,
  // a run's window once it shows its result with its default button.
  bool CloseOthers() {
    return WaitForKeys([&] {
      const auto windows = Windows();
      left_.clear();
      for (const auto &[id, title] : windows) left_ += id + ' ' + title + "; ";
      if (windows.size() <= 1) return true;
      // A question or message first: a run's window waits for it.
      QString run, other;
      for (const auto &[id, title] : windows)
        if (id != main_) (title.startsWith(QStringLiteral("Arcavel => ")) ? run : other) = id;
      if (other.isEmpty()) {
        Key(QStringLiteral("Return"), run);
      } else if (++tries_[other] <= 2) {
        Key(QStringLiteral("Escape"), other);
      } else {
        // A window that Esc does not close (the manual): its close request, as from a title bar.
        CloseRequest(other);
      }
      return false;
    });
  }

  // A settled program: its preferences, icon style and lists are there (no first-start
  // questions), two backup tasks and one task of each tool kind.
  void Settle() {
    const QString tasks = root_ + "/home/Documents/Arcavel";
    const QString settings = root_ + "/config/Arcavel6";
    QDir().mkpath(tasks);
    QDir().mkpath(settings);
    WriteFile(settings + "/Arcavel.cfg", "[Config]\r\nIconStyle=0\r\n");
    for (const QString name : {"a", "b"}) {
      WriteFile(root_ + "/src" + name + "/f.txt", "x");
      TBackupTask task;
      task.Destination = root_ + "/dest" + name;
      task.DestMode = bmOneFolder;
      task.TaskLogName = root_ + "/" + name + ".log";
      TExtensionList dir;
      dir.SPath = dir.VPath = root_ + "/src" + name;
      task.Dirs.push_back(dir);
      QString error;
      ASSERT_TRUE(SaveTaskFile(tasks + "/" + name + ".buj", task, {}, &error)) << error.toStdString();
      WriteFile(task.TaskLogName, "Arcavel - log\r\n");
    }
    WriteFile(root_ + "/copies/f.txt", "x");
    QString error;
    TVerifyTask verify;
    verify.Source = verify.DestDir = root_ + "/copies";
    ASSERT_TRUE(SaveVerifyTask(tasks + "/v.vfj", verify, QStringLiteral("1.0"), &error));
    TRestoreTask restore;
    restore.Source = root_ + "/copies";
    restore.DestDir = root_ + "/restored";
    ASSERT_TRUE(SaveRestoreTask(tasks + "/r.rsj", restore, QStringLiteral("1.0"), &error));
    TCleanupTask cleanup;
    cleanup.Directory = root_ + "/copies";
    ASSERT_TRUE(SaveCleanupTask(tasks + "/c.cuj", cleanup, QStringLiteral("1.0"), &error));
    TPreferences prefs;
    prefs.IniName = settings + "/Arcavel.ini";
    prefs.TaskLists[tlBackup] = {{QStringLiteral("a.buj"), false}, {QStringLiteral("b.buj"), false}};
    prefs.TaskLists[tlVerify] = {{QStringLiteral("v.vfj"), false}};
    prefs.TaskLists[tlRestore] = {{QStringLiteral("r.rsj"), false}};
    prefs.TaskLists[tlCleanup] = {{QStringLiteral("c.cuj"), false}};
    prefs.SaveToIni();
  }

  TOwnXServer xserver_;
  std::unique_ptr<QProcess> program_;
  QString left_;  // the windows CloseOthers saw last
  std::map<QString, int> tries_;  // Esc sent to a window
  QString main_;
};

// The table's key text as the X input tool names it: "Alt+Num+3" is alt+KP_3, "Ctrl+B" ctrl+b.
QString XKeyOf(const QString &key) {
  QStringList parts = key.split(u'+');
  QString last = parts.takeLast();
  bool keypad = false;
  QStringList out;
  for (const QString &p : parts) {
    if (p == QStringLiteral("Num")) keypad = true;
    else out << p.toLower();
  }
  if (last == QStringLiteral("Esc")) last = QStringLiteral("Escape");
  else if (last.size() == 1) last = last.toLower();
  out << (keypad ? QStringLiteral("KP_") + last : last);
  return out.join(u'+');
}

}  // namespace

TEST(WindowKeyNames, TableKeysBecomeXKeys) {
  EXPECT_EQ(XKeyOf("Alt+Num+3"), "alt+KP_3");
  EXPECT_EQ(XKeyOf("Ctrl+Shift+1"), "ctrl+shift+1");
  EXPECT_EQ(XKeyOf("Ctrl+B"), "ctrl+b");
  EXPECT_EQ(XKeyOf("Esc"), "Escape");
  EXPECT_EQ(XKeyOf("Alt+Down"), "alt+Down");
}

TEST_F(WindowKeys, EveryKeyOfTheTableChangesWhatTheWindowShows) {
  for (const char *tool : {"Xvfb", "xdotool", "xwd", "python3"})
    REQUIRE_TOOL(tool);
  ASSERT_TRUE(StartDisplay());

  Settle();
  if (HasFatalFailure()) return;

  // The user's service manager, answering as one with no unit loaded: the Task Scheduler page
  // lists the unit files of its folder, so that F5 shows one written meanwhile. (A container
  // has none of its own, and a real one is not the test's to change.)
  pathPrefix_ = root_ + "/bin";
  WriteFile(pathPrefix_ + "/systemctl", "#!/bin/sh\nexit 0\n");
  QFile::setPermissions(pathPrefix_ + "/systemctl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  program_ = Start({QStringLiteral("-noupdate")});
  ASSERT_TRUE(program_->waitForStarted(10000));
  ASSERT_TRUE(WaitForKeys([&] {
    for (const auto &[id, title] : Windows())
      if (title.endsWith(QStringLiteral("Control Panel"))) main_ = id;
    return !main_.isEmpty() || program_->state() == QProcess::NotRunning;
  })) << program_->readAll().toStdString();
  ASSERT_FALSE(main_.isEmpty()) << program_->readAll().toStdString();
  ASSERT_TRUE(CloseOthers());
  // The keypad's digits are digits with Num Lock on.
  X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});

  // Per command: the keys that lead to a state where the command's key must change something,
  // and what is done just before the key.
  struct Row {
    QStringList setup;
    std::function<void()> before;
  };
  const QString units = root_ + "/config/systemd/user";
  const auto rowOf = [&](const TKeyBinding &b) -> Row {
    switch (b.Command) {
      case TMainCommand::StartCleanup: return {{QStringLiteral("ctrl+c")}, {}};
      case TMainCommand::StartRestore: return {{QStringLiteral("ctrl+r")}, {}};
      case TMainCommand::StartVerify: return {{QStringLiteral("ctrl+v")}, {}};
      case TMainCommand::BackupsPage: return {{QStringLiteral("ctrl+v")}, {}};
      case TMainCommand::RefreshTaskScheduler:
        // A scheduled task made outside the window: the refreshed list shows it.
        return {{QStringLiteral("ctrl+p")}, [&] {
                  QDir().mkpath(units);
                  // A task that runs this program: the page lists only those.
                  TTaskDefinition task;
                  TTaskAction run;
                  run.ExecPath = QStringLiteral(ARCAVEL_BIN);
                  run.ExecArguments = QStringLiteral("a.buj");
                  task.Actions.push_back(run);
                  WriteFile(units + "/" + ServiceUnitName(QStringLiteral("Outside")),
                            ServiceUnitText(QStringLiteral("Outside"), task, QStringLiteral(ARCAVEL_BIN),
                                            QDateTime::currentDateTime())
                                .toUtf8());
                }};
      default: return {{QStringLiteral("ctrl+b")}, {}};
    }
  };

  for (const TKeyBinding &b : MainKeyMap()) {
    SCOPED_TRACE(b.Key.toStdString());
    ASSERT_EQ(program_->state(), QProcess::Running) << "the program ended before this key";
    const Row row = rowOf(b);
    for (const QString &k : row.setup) Key(k, main_);
    const QByteArray before = Settled();
    if (row.before) row.before();
    Key(XKeyOf(b.Key), main_);
    EXPECT_TRUE(WaitForKeys([&] { return Shown() != before; })) << "nothing changed";
    if (b.Command == TMainCommand::CloseWindow) break;
    if (!CloseOthers()) {
      if (qEnvironmentVariableIsSet("DEBUG_XWD"))
        WriteFile(qgetenv("DEBUG_XWD"), X(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-root")}));
      FAIL() << "still open: " << left_.toStdString();
    }
  }
  // Esc closed the window, which ends the program (no notification area, nothing kept).
  EXPECT_EQ(Finish(*program_), 0);
}

// The splash screen is on the display while the program starts and gone once its window shows.
TEST_F(WindowKeys, TheSplashScreenShowsWhileTheProgramStarts) {
  for (const char *tool : {"Xvfb", "xdotool"})
    REQUIRE_TOOL(tool);
  ASSERT_TRUE(StartDisplay());
  Settle();
  if (HasFatalFailure()) return;
  program_ = Start({QStringLiteral("-noupdate")});
  ASSERT_TRUE(program_->waitForStarted(10000));
  QStringList before;  // windows other than the program window seen until it came
  ASSERT_TRUE(WaitForKeys([&] {
    for (const auto &[id, title] : Windows()) {
      if (title.endsWith(QStringLiteral("Control Panel"))) main_ = id;
      else if (!before.contains(id)) before << id;
    }
    return !main_.isEmpty() || program_->state() == QProcess::NotRunning;
  })) << program_->readAll().toStdString();
  ASSERT_FALSE(main_.isEmpty()) << program_->readAll().toStdString();
  EXPECT_FALSE(before.isEmpty()) << "no splash screen while the program started";
  EXPECT_TRUE(WaitForKeys([&] {
    const auto windows = Windows();
    for (const QString &id : before)
      if (windows.count(id)) return false;
    return true;
  })) << "the splash screen stayed";
}
