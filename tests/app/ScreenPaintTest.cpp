// The real program on an X server of the test's own, bare and under a window manager: every
// window it opens shows on the screen, read as its user sees it (the root window, not the
// window's own image). Started from the program window: the first-start question, the F11 hint,
// a submenu of the main menu, the task editor, F1 there, a drop-down list and a backup started
// from the editor; the question for a log that is missing, the preferences' start page and the
// list of a restore from an FTP server. Without a window manager, a window opens over the
// window that opened it.
#include "jobs/RestoreTask.h"
#include "model/PreferencesFile.h"
#include "model/StoredPassword.h"
#include "model/TaskFile.h"
#include "tests/app/ScreenWait.h"
#include "tests/app/ArcavelChild.h"
#include "tests/app/OwnXServer.h"
#include "tests/app/ScreenShot.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

struct TShownWindow {
  QString Id, Title;
  QRect Area;
};

class ScreenPaint : public ArcavelChild, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    for (auto *p : {program_.get(), manager_.get()})
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished();
      }
    xserver_.Stop();
  }

  // A virtual display of its own (OwnXServer.h).
  bool StartDisplay() {
    if (!xserver_.Start()) return false;
    display_ = xserver_.Display;
    return true;
  }

  QProcessEnvironment XEnv() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("HOME"), root_ + "/home");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + "/config");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root_ + "/cache");
    return env;
  }

  // The window manager, once it has taken the screen (it names itself on the root window).
  bool StartWindowManager() {
    manager_ = std::make_unique<QProcess>();
    manager_->setProcessEnvironment(XEnv());
    manager_->setProcessChannelMode(QProcess::MergedChannels);
    manager_->start(QStringLiteral("openbox"), {});
    if (!manager_->waitForStarted(10000)) return false;
    return WaitForScreen([&] {
      return X(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                 .contains("window id") ||
             manager_->state() == QProcess::NotRunning;
    }) && manager_->state() == QProcess::Running;
  }

  // An X tool on the display; its standard output.
  QByteArray X(const QString &tool, const QStringList &args, int *code = nullptr) {
    QProcess p;
    p.setProcessEnvironment(XEnv());
    p.start(tool, args);
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
    }
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
  }

  // The program's visible windows (popups too), with their titles and places on the screen.
  std::map<QString, TShownWindow> Windows() {
    std::map<QString, TShownWindow> out;
    const QByteArray ids = X(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--pid"), QString::number(program_->processId())});
    for (const QByteArray &line : ids.split('\n')) {
      const QString id = QString::fromLatin1(line.trimmed());
      if (id.isEmpty()) continue;
      TShownWindow w;
      w.Id = id;
      w.Title = QString::fromUtf8(X(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id})).trimmed();
      std::map<QString, int> g;
      for (const QByteArray &kv : X(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                      .split('\n')) {
        const qsizetype eq = kv.indexOf('=');
        if (eq > 0) g[QString::fromLatin1(kv.left(eq))] = kv.mid(eq + 1).trimmed().toInt();
      }
      w.Area = QRect(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]);
      // Qt's helper windows (1x1, 3x3) show nothing.
      if (w.Area.width() > 8 && w.Area.height() > 8) out[id] = w;
    }
    return out;
  }

  // The screen as its user sees it.
  TScreenImage Screen() {
    int code = 0;
    const QByteArray dump = X(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-root")}, &code);
    return code == 0 ? XwdImage(dump) : TScreenImage();
  }

  // Waits for a window of the program that was not there before (and, when given, whose title
  // holds Title) and returns it.
  bool WaitForNewWindow(const std::map<QString, TShownWindow> &before, TShownWindow &found, const QString &title = {}) {
    return WaitForScreen([&] {
      if (program_->state() != QProcess::Running) return true;
      for (const auto &[id, w] : Windows())
        if (!before.count(id) && (title.isEmpty() || w.Title.contains(title))) {
          found = w;
          return true;
        }
      return false;
    }) && !found.Id.isEmpty();
  }

  // Whether the window's area on the screen shows something within the wait; why not in Why.
  bool Painted(const TShownWindow &w, QString *why) {
    const bool ok = WaitForScreen([&] {
      const TScreenImage screen = Screen();
      return !screen.IsNull() && ShowsSomething(screen, w.Area, why);
    }, 30000);
    // For a look at what was checked: ARCAVEL_SCREEN_SHOTS names a folder for the screens.
    if (qEnvironmentVariableIsSet("ARCAVEL_SCREEN_SHOTS"))
      WriteFile(QStringLiteral("%1/%2-%3-%4.xwd")
                    .arg(qEnvironmentVariable("ARCAVEL_SCREEN_SHOTS"), GetParam() ? QStringLiteral("wm") : QStringLiteral("bare"))
                    .arg(++shots_)
                    .arg(ok ? QStringLiteral("ok") : QStringLiteral("blank")),
                X(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-root")}));
    return ok;
  }

  // One call: focus the window and type the key there.
  void Key(const QString &xkey, const QString &window) {
    X(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window, QStringLiteral("key"), xkey});
  }

  // The program, started on the display; its window once it shows.
  bool StartProgram(TShownWindow &main) {
    program_ = Start({QStringLiteral("-noupdate")});
    if (!program_->waitForStarted(10000)) return false;
    return WaitForScreen([&] {
      for (const auto &[id, w] : Windows())
        if (w.Title.endsWith(QStringLiteral("Control Panel"))) main = w;
      return !main.Id.isEmpty() || program_->state() != QProcess::Running;
    }) && !main.Id.isEmpty();
  }

  int shots_ = 0;
  TOwnXServer xserver_;
  std::unique_ptr<QProcess> manager_;
  std::unique_ptr<QProcess> program_;
};

}  // namespace

TEST_P(ScreenPaint, EveryWindowShowsOnTheScreen) {
  for (const char *tool : {"Xvfb", "xdotool", "xwd", "xprop", "openbox"})
    REQUIRE_TOOL(tool);
  ASSERT_TRUE(StartDisplay());
  const bool managed = GetParam();
  if (managed) {
    ASSERT_TRUE(StartWindowManager()) << manager_->readAll().toStdString();
  }

  // Preferences of an earlier start (no start-up questions) and no task yet.
  const QString tasks = root_ + "/home/Documents/Arcavel";
  const QString settings = root_ + "/config/Arcavel6";
  QDir().mkpath(tasks);
  QDir().mkpath(settings);
  WriteFile(settings + "/Arcavel.cfg", "[Config]\r\nIconStyle=0\r\n");
  TPreferences prefs;
  prefs.IniName = settings + "/Arcavel.ini";
  prefs.SaveToIni();

  // A window that a key opened: it must show, and without a window manager lie over the window
  // that opened it.
  QStringList faults;
  const auto check = [&](const char *what, const TShownWindow &w, const TShownWindow *over) {
    QString why;
    if (!Painted(w, &why)) faults << QStringLiteral("%1 (\"%2\") shows nothing: %3").arg(QLatin1String(what), w.Title, why);
    if (over && !managed && !over->Area.contains(w.Area.center(), true))
      faults << QStringLiteral("%1 lies outside the window that opened it").arg(QLatin1String(what));
  };
  const auto opened = [&](const char *what, const QString &key, const TShownWindow &from, TShownWindow &w, const QString &title = {}) {
    const auto before = Windows();
    Key(key, from.Id);
    if (!WaitForNewWindow(before, w, title)) {
      faults << QStringLiteral("%1: no window after %2").arg(QLatin1String(what), key);
      return false;
    }
    return true;
  };

  // The first start: the question for a first task, over the program window.
  TShownWindow main, box;
  {
    program_ = Start({QStringLiteral("-noupdate")});
    ASSERT_TRUE(program_->waitForStarted(10000));
    ASSERT_TRUE(WaitForNewWindow({}, box, QStringLiteral("Confirm"))) << program_->readAll().toStdString();
    for (const auto &[id, w] : Windows())
      if (w.Title.endsWith(QStringLiteral("Control Panel"))) main = w;
    ASSERT_FALSE(main.Id.isEmpty());
    check("the first-start question", box, &main);
    Key(QStringLiteral("Escape"), box.Id);  // no task now
    ASSERT_TRUE(WaitForScreen([&] { return Windows().size() == 1; }));
    Key(QStringLiteral("Escape"), main.Id);  // ends the program
    EXPECT_EQ(Finish(*program_), 0);
  }

  // Then with a task: its hint, a submenu, a drop-down list, the editor, its help, a backup.
  WriteFile(root_ + "/src/f.txt", "x");
  TBackupTask task;
  task.Destination = root_ + "/dest";
  task.DestMode = bmOneFolder;
  task.TaskLogName = root_ + "/a.log";
  TExtensionList dir;
  dir.SPath = dir.VPath = root_ + "/src";
  task.Dirs.push_back(dir);
  QString error;
  ASSERT_TRUE(SaveTaskFile(tasks + "/a.buj", task, {}, &error)) << error.toStdString();
  prefs.TaskLists[tlBackup] = {{QStringLiteral("a.buj"), false}};
  // A restore task of a backup on an FTP server (its password stored).
  WriteFile(root_ + "/server/backup/r1.txt", "one");
  WriteFile(root_ + "/server/backup/sub/r2.txt", "two");
  TPyFtpd ftpd(root_ + "/server");
  if (ftpd.Port != 0) {
    InstallStoredPasswordCipher();
    TRestoreTask restore;
    restore.FtpBackup = true;
    restore.FtpPar.Host = QStringLiteral("127.0.0.1");
    restore.FtpPar.Port = ftpd.Port;
    restore.FtpPar.Username = QStringLiteral("anna");
    restore.FtpPar.Password = QStringLiteral("s3cret");
    restore.FtpPar.Directory = QStringLiteral("/backup");
    restore.DestDir = root_ + "/restored";
    restore.AgeMode = 0;
    ASSERT_TRUE(SaveRestoreTask(tasks + "/ftp.rsj", restore, QStringLiteral("1.0"), &error)) << error.toStdString();
    prefs.TaskLists[tlRestore] = {{QStringLiteral("ftp.rsj"), false}};
  }
  prefs.SaveToIni();
  main = {};
  ASSERT_TRUE(StartProgram(main)) << program_->readAll().toStdString();
  TShownWindow w;
  if (opened("the F11 hint", QStringLiteral("F11"), main, w)) {
    check("the F11 hint", w, &main);
    Key(QStringLiteral("Escape"), w.Id);
  }
  ASSERT_TRUE(WaitForScreen([&] { return Windows().size() == 1; }));
  // F10 opens the main menu, Down and Right the submenu of its first entry.
  if (opened("the main menu", QStringLiteral("F10"), main, w)) {
    TShownWindow sub;
    const auto before = Windows();
    X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Right")});
    if (WaitForNewWindow(before, sub)) check("a submenu", sub, nullptr);
    else faults << QStringLiteral("no submenu after Down, Right");
    X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
  }
  ASSERT_TRUE(WaitForScreen([&] { return Windows().size() == 1; }));
  // The schedules page puts the focus on its start kind, a drop-down list that F4 opens.
  Key(QStringLiteral("ctrl+a"), main.Id);
  if (opened("a drop-down list", QStringLiteral("F4"), main, w)) {
    check("a drop-down list", w, nullptr);
    X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
  }
  ASSERT_TRUE(WaitForScreen([&] { return Windows().size() == 1; }));
  Key(QStringLiteral("ctrl+b"), main.Id);
  TShownWindow editor;
  if (opened("the task editor", QStringLiteral("ctrl+e"), main, editor)) {
    check("the task editor", editor, &main);
    if (opened("the help window", QStringLiteral("F1"), editor, w)) {
      check("the help window", w, nullptr);
      Key(QStringLiteral("Escape"), w.Id);
      EXPECT_TRUE(WaitForScreen([&] { return !Windows().count(w.Id); })) << "Esc left the help window open";
    }
    Key(QStringLiteral("Escape"), editor.Id);
    ASSERT_TRUE(WaitForScreen([&] { return Windows().size() == 1; }));
  }
  // Every window of the program but its main window closed with Esc, the newest first (a modal
  // question over the window that opened it takes the key; without a window manager nothing
  // else would give it the focus).
  QStringList left;
  const auto closeOthers = [&] {
    const bool closed = WaitForScreen([&] {
      QString newest;
      left.clear();
      for (const auto &[id, shown] : Windows())
        if (id != main.Id) {
          left << shown.Title;
          if (newest.isEmpty() || id.toULongLong() > newest.toULongLong()) newest = id;
        }
      if (newest.isEmpty()) return true;
      Key(QStringLiteral("Escape"), newest);
      return false;
    });
    if (!closed) faults << QStringLiteral("Esc left open: ") + left.join(QStringLiteral(", "));
    return closed;
  };
  // A window that must lie whole on the screen (1280x1024).
  const auto onScreen = [&](const char *what, const TShownWindow &shown) {
    if (!QRect(0, 0, 1280, 1024).contains(shown.Area))
      faults << QStringLiteral("%1 lies off the screen: %2,%3 %4x%5")
                    .arg(QLatin1String(what))
                    .arg(shown.Area.x())
                    .arg(shown.Area.y())
                    .arg(shown.Area.width())
                    .arg(shown.Area.height());
  };
  // "Show log" (Alt+L) of a task that has written no log yet: the question for another log.
  if (opened("the missing-log question", QStringLiteral("alt+l"), main, w)) {
    check("the missing-log question", w, &main);
    onScreen("the missing-log question", w);
  }
  ASSERT_TRUE(closeOthers()) << faults.join(u'\n').toStdString();
  // Preferences > Program start ... from the main menu (F10): the page with "Update server:".
  if (opened("the main menu", QStringLiteral("F10"), main, w)) {
    TShownWindow sub, prefsWindow;
    auto before = Windows();
    X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                  QStringLiteral("Down"), QStringLiteral("Right")});
    if (WaitForNewWindow(before, sub)) {
      before = Windows();
      X(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
      if (WaitForNewWindow(before, prefsWindow, QStringLiteral("Program preferences"))) {
        check("the preferences", prefsWindow, nullptr);
        onScreen("the preferences", prefsWindow);
      } else {
        faults << QStringLiteral("no preferences after Preferences > Program start ...");
      }
    } else {
      faults << QStringLiteral("no Preferences submenu");
    }
  }
  ASSERT_TRUE(closeOthers()) << faults.join(u'\n').toStdString();
  // A restore from the FTP server of the tools page (Ctrl+R, Alt+R): the list of its files.
  if (ftpd.Port != 0) {
    Key(QStringLiteral("ctrl+r"), main.Id);
    if (opened("the FTP restore list", QStringLiteral("alt+r"), main, w, QStringLiteral("Restore files"))) {
      check("the FTP restore list", w, nullptr);
      onScreen("the FTP restore list", w);
    }
    ASSERT_TRUE(closeOthers()) << faults.join(u'\n').toStdString();
    Key(QStringLiteral("ctrl+b"), main.Id);
  }
  // A backup started from the program window: its progress window.
  if (opened("the progress window", QStringLiteral("alt+b"), main, w)) check("the progress window", w, &main);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScreenPaint, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "UnderAWindowManager" : "BareXServer"; });
