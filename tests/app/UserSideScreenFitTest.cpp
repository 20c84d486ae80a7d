// The real programs on an X server of the test's own, 1024x768, under a window manager: every
// window they open lies with its frame (title bar included) inside the screen: the program
// window, a run's progress window (Alt+B), the watchdog and portavel.
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "tests/app/ScreenWait.h"
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Runs the real programs on a private Xvfb display under openbox and measures their framed windows
// with xdotool, xwininfo and xprop. The display has to be up first, because Env() hands its name
// to the later children, and the window manager second, because a window without frame extents is
// not counted. ExpectInside polls Framed() and collects faults in a list instead of stopping, so
// one run can report several misplaced windows. The processes are members so that TearDown can end
// them after a failed assertion too.
class UserSideScreenFit : public ArcavelChild {
 protected:
  void TearDown() override {
    // The X server comes last, so that no client loses its display while it is still running. A
    // pointer is null when the test stopped before that process was created.
    for (QProcess *p : {program_.get(), companion_.get(), manager_.get(), server_.get()})
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished();
      }
  }

  bool StartDisplay() {
    server_ = std::make_unique<QProcess>();
    // With -displayfd Xvfb picks a free display number itself and writes it to the given
    // descriptor, here standard output, so the test cannot collide with a display already in use.
    server_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    if (!server_->waitForStarted(10000)) return false;
    QByteArray number;
    const bool up = WaitForScreen([&] {
      server_->waitForReadyRead(100);
      number += server_->readAllStandardOutput();
      // The number may arrive in pieces, so only the newline marks it as complete. An Xvfb that
      // exits ends the wait as well; the number check below then tells failure from success.
      return number.contains('\n') || server_->state() == QProcess::NotRunning;
    });
    bool ok = false;
    // "99\n" becomes 99 and the display ":99"; empty output does not convert, and display_ stays
    // unset.
    number.trimmed().toInt(&ok);
    if (!up || !ok) return false;
    display_ = ":" + QString::fromLatin1(number.trimmed());
    return true;
  }

  QProcessEnvironment Env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    // An inherited platform such as offscreen, or a Wayland session, could keep the windows off
    // the test's X server, where none of the tools would find them.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The home and XDG folders lie below root_, so the programs read the settings the test writes
    // there and leave the user's own alone.
    env.insert(QStringLiteral("HOME"), root_ + "/home");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + "/config");
    env.insert(QStringLiteral("XDG_STATE_HOME"), root_ + "/state");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root_ + "/cache");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + "/run");
    return env;
  }

  QByteArray X(const QString &tool, const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start(tool, args);
    // This is also false when the tool could not be started. The caller then gets whatever was
    // printed, possibly nothing, and the exit code is not looked at.
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
    }
    return p.readAllStandardOutput();
  }

  bool StartWindowManager() {
    manager_ = std::make_unique<QProcess>();
    manager_->setProcessEnvironment(Env());
    manager_->setProcessChannelMode(QProcess::MergedChannels);
    manager_->start(QStringLiteral("openbox"), {});
    if (!manager_->waitForStarted(10000)) return false;
    return WaitForScreen([&] {
      // A window manager that follows EWMH sets this root property once it is running, and xprop
      // then prints a window id. The wait also ends if openbox exits, hence the state check after
      // it.
      return X(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                 .contains("window id") ||
             manager_->state() == QProcess::NotRunning;
    }) && manager_->state() == QProcess::Running;
  }

  // The visible, framed windows of a process: id -> title and the frame on the screen.
  struct TFramed {
    QString Title;
    QRect Frame;
  };
  std::map<QString, TFramed> Framed(const QProcess &process) {
    std::map<QString, TFramed> out;
    const QByteArray ids = X(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--pid"), QString::number(process.processId())});
    for (const QByteArray &line : ids.split('\n')) {
      const QString id = QString::fromLatin1(line.trimmed());
      if (id.isEmpty()) continue;
      // xwininfo's absolute corner is the client's own; xdotool's counts the frame's offset twice
      // under a reparenting window manager.
      std::map<QString, int> g;
      for (const QByteArray &kv : X(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).split('\n')) {
        const QByteArray line = kv.trimmed();
        const qsizetype colon = line.indexOf(':');
        // The split is at the first colon, so "Width: 600" gives the key "Width" and the value
        // "600"; lines without a key are passed over.
        if (colon <= 0) continue;
        const QByteArray key = line.left(colon), value = line.mid(colon + 1).trimmed();
        if (key == "Absolute upper-left X") g["X"] = value.toInt();
        if (key == "Absolute upper-left Y") g["Y"] = value.toInt();
        if (key == "Width") g["WIDTH"] = value.toInt();
        if (key == "Height") g["HEIGHT"] = value.toInt();
      }
      // A value xwininfo did not print reads as 0 here, so a window that closed since the search
      // is dropped too.
      if (g["WIDTH"] <= 8 || g["HEIGHT"] <= 8) continue;  // Qt's helper windows
      // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"; a window not framed yet is
      // left out.
      const QByteArray extents = X(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
      const qsizetype eq = extents.indexOf('=');
      if (eq < 0) continue;
      const QList<QByteArray> e = extents.mid(eq + 1).split(',');
      if (e.size() != 4) continue;
      const int l = e[0].trimmed().toInt(), r = e[1].trimmed().toInt(), t = e[2].trimmed().toInt(),
                b = e[3].trimmed().toInt();
      TFramed f;
      f.Title = QString::fromUtf8(X(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id})).trimmed();
      // A 600x400 client at 101,120 with extents 1, 1, 20, 5 gives a frame at 100,100 of 602x425.
      f.Frame = QRect(g["X"] - l, g["Y"] - t, g["WIDTH"] + l + r, g["HEIGHT"] + t + b);
      out[id] = f;
    }
    return out;
  }

  // Waits until the process shows a framed window whose title holds Title, and until it lies
  // inside the screen; a fault names where it stayed.
  void ExpectInside(const QProcess &process, const QString &title, const QString &what, QStringList &faults) {
    TFramed last;
    bool seen = false;
    const bool inside = WaitForScreen([&] {
      for (const auto &[id, f] : Framed(process))
        if (f.Title.contains(title)) {
          seen = true;
          last = f;
          // The edges count as inside: a frame 1000 wide fits at x = 24 but not at x = 25.
          if (QRect(0, 0, 1024, 768).contains(f.Frame)) return true;
        }
      // A process that ended opens no more windows, so waiting on is pointless. The wait then
      // succeeds without a window in place, which is why seen and the last frame are tested again.
      return process.state() != QProcess::Running;
    }) && seen && QRect(0, 0, 1024, 768).contains(last.Frame);
    if (!seen) faults << what + QStringLiteral(": no window \"") + title + u'"';
    else if (!inside)
      faults << QStringLiteral("%1 (\"%2\") lies off the 1024x768 screen: frame %3,%4 %5x%6")
                    .arg(what, last.Title)
                    .arg(last.Frame.x())
                    .arg(last.Frame.y())
                    .arg(last.Frame.width())
                    .arg(last.Frame.height());
  }

  // Starts the main program as well as the companions. It does not wait for the start, so the
  // caller has to.
  std::unique_ptr<QProcess> Companion(const QString &binary, const QStringList &args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(Env());
    p->setWorkingDirectory(root_);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(binary, args);
    return p;
  }

  std::unique_ptr<QProcess> server_, manager_, program_, companion_;
};

TEST_F(UserSideScreenFit, EveryWindowLiesWithItsFrameInsideTheScreen) {
  for (const char *tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "openbox"})
    REQUIRE_TOOL(tool);
  ASSERT_TRUE(StartDisplay());
  ASSERT_TRUE(StartWindowManager()) << manager_->readAll().toStdString();

  const QString tasks = root_ + "/home/Documents/Arcavel";
  const QString settings = root_ + "/config/Arcavel6";
  QDir().mkpath(tasks);
  QDir().mkpath(settings);
  QDir().mkpath(root_ + "/run");
  WriteFile(settings + "/Arcavel.cfg", "[Config]\r\nIconStyle=0\r\n");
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
  TPreferences prefs;
  prefs.IniName = settings + "/Arcavel.ini";
  // The entry must match the name of the task file saved above, and both must be on disk before
  // the program starts.
  prefs.TaskLists[tlBackup] = {{QStringLiteral("a.buj"), false}};
  prefs.SaveToIni();

  QStringList faults;
  program_ = Companion(QStringLiteral(ARCAVEL_BIN), {QStringLiteral("-noupdate")});
  ASSERT_TRUE(program_->waitForStarted(10000));
  ExpectInside(*program_, QStringLiteral("Control Panel"), QStringLiteral("the program window"), faults);
  QString main;
  for (const auto &[id, f] : Framed(*program_))
    if (f.Title.contains(QStringLiteral("Control Panel"))) main = id;
  // The key press below needs a window id, so the test stops here and prints the faults gathered
  // so far.
  ASSERT_FALSE(main.isEmpty()) << faults.join(u'\n').toStdString();
  // Alt+B starts the listed task: its progress window.
  X(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main, QStringLiteral("key"),
                                QStringLiteral("alt+b")});
  ExpectInside(*program_, QStringLiteral("a"), QStringLiteral("the progress window"), faults);

  // The companion programs, each on its own.
  // The companions are built beside the program.
  const QString bin = QFileInfo(QStringLiteral(ARCAVEL_BIN)).absolutePath() + u'/';
  // The second text is both the part of the title to look for and the name used in a fault.
  const std::pair<QString, QString> companions[] = {{bin + "arcavel-watchdog", QStringLiteral("Watchdog")},
                                                    {bin + "portavel", QStringLiteral("portable device")}};
  for (const auto &[binary, title] : companions) {
    if (!QFileInfo::exists(binary)) {
      // A missing program fails the test at the end, but the other one is still checked.
      faults << binary + QStringLiteral(" is not built");
      continue;
    }
    companion_ = Companion(binary, {});
    ASSERT_TRUE(companion_->waitForStarted(10000));
    ExpectInside(*companion_, title, title, faults);
    // Ended here because the next round replaces the pointer.
    companion_->kill();
    companion_->waitForFinished();
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

}  // namespace
