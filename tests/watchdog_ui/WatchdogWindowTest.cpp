// The watchdog window on the offscreen platform: the interval controls, adding tasks, check
// marks while monitoring runs, editing through a stand-in main program, the clock's face, and the
// notification icon's picture per monitoring state.

#include "backup/RunLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowStalls.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/ui/ClockProgress.h"
#include "watchdog/ui/TrayPicture.h"
#include "watchdog/ui/WatchdogWindow.h"
#include "base/ProgramPaths.h"
#include "model/ui/HelpWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace arcavel {
namespace {

struct Fixture {
  Fixture() {
    src = dir.file("src");
    QDir().mkpath(src);
    QDir().mkpath(dir.file("dest"));
    task = dir.file("t.buj");
    EXPECT_TRUE(test::WriteWatchTask(task, {{src}, dir.file("dest"), 1, false, false, {}, {}}));
    paths.IniName = dir.file("ArcavelWatchdog.ini");
    paths.LogDir = dir.path();
    ctl.AutoTick = false;
    window = std::make_unique<TWatchdogWindow>(ctl, paths, config);
    window->OnMessage = [this](const QString &s) { messages << s; };
  }
  ~Fixture() {
    ctl.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ctl.RunsGoing() == 0; }, 30000));
  }
  test::TempDir dir;
  QString src, task;
  TWatchdogPaths paths;
  TWatchdogConfig config;
  TRunLauncher launcher;
  TMonitorController ctl{launcher};
  std::unique_ptr<TWatchdogWindow> window;
  QStringList messages;
};

TEST(WatchdogWindow, IntervalControlsShowTheStoredPeriod) {
  Fixture f;
  struct Case {
    int stored;
    bool checked;
    int unit, value, min, max;
  } cases[] = {{7250, true, 2, 2, 1, 12}, {5400, true, 1, 90, 1, 360}, {45, true, 0, 45, 5, 295}, {-1, false, 1, 10, 1, 360}};
  for (const Case &c : cases) {
    f.window->ShowInterval(IntervalFromSeconds(c.stored));
    EXPECT_EQ(f.window->PeriodicBox()->isChecked(), c.checked) << c.stored;
    EXPECT_EQ(f.window->UnitBox()->currentIndex(), c.unit) << c.stored;
    EXPECT_EQ(f.window->IntervalEdit()->value(), c.value) << c.stored;
    EXPECT_EQ(f.window->IntervalEdit()->minimum(), c.min) << c.stored;
    EXPECT_EQ(f.window->IntervalEdit()->maximum(), c.max) << c.stored;
  }
  // Choosing a unit takes its value.
  f.window->ShowInterval(IntervalFromSeconds(7200));
  f.window->UnitBox()->setCurrentIndex(1);
  emit f.window->UnitBox()->activated(1);
  EXPECT_EQ(f.window->IntervalEdit()->value(), 10);
  EXPECT_EQ(f.ctl.Interval(), 600);
}

TEST(WatchdogWindow, AddsTasksAndKeepsMarksWhileMonitoring) {
  Fixture f;
  QString error;
  EXPECT_FALSE(f.window->AddTask(f.dir.file("missing.buj"), QString(), &error));
  EXPECT_TRUE(error.startsWith("Task file not found")) << error.toStdString();
  ASSERT_TRUE(f.window->AddTask(f.task));
  ASSERT_EQ(f.window->FolderList()->count(), 1);
  EXPECT_EQ(f.window->FolderList()->item(0)->text(), "01: " + f.src);
  EXPECT_EQ(f.window->FolderList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(f.window->StartButton()->text(), "Start monitoring");
  f.window->StartButton()->click();
  ASSERT_TRUE(f.ctl.Running());
  EXPECT_TRUE(f.window->StopButton()->isEnabled());
  // Monitoring runs: no second start; with no file waiting there is no pass to ask for either.
  EXPECT_FALSE(f.window->StartButton()->isEnabled());
  EXPECT_EQ(f.window->StartButton()->text(), "Start immediate backup");
  f.window->FolderList()->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(f.window->FolderList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(f.ctl.Entry(0).Task.MonStatus, mtEnabled);
  f.window->StopMonitoring();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ctl.Stopping(); }, 30000));
  EXPECT_TRUE(f.window->StartButton()->isEnabled());
  EXPECT_EQ(f.window->StartButton()->text(), "Start monitoring");
  f.window->FolderList()->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(f.ctl.Entry(0).Task.MonStatus, mtDisabled);
}

TEST(WatchdogWindow, EditingThroughTheMainProgramChecksTheTaskAgain) {
  Fixture f;
  ASSERT_TRUE(f.window->AddTask(f.task));
  // A stand-in main program that gives the task an FTP destination.
  const QString stand = f.dir.file("arcavel");
  test::WriteFile(stand, "#!/usr/bin/python3\nimport sys\nf = sys.argv[1]\n"
                         "t = open(f, encoding='utf-16').read().replace('FtpBackup=0', 'FtpBackup=1')\n"
                         "open(f, 'w', encoding='utf-16', newline='').write(t)\n");
  ::chmod(QFile::encodeName(stand).constData(), 0755);
  f.window->SetMainProgram(stand);
  f.window->EditTask();
  ASSERT_NE(f.window->EditProcess(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.window->EditProcess() == nullptr; }, 20000));
  EXPECT_EQ(f.ctl.Entry(0).Task.MonStatus, mtInvalid);
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages[0].contains("no FTP, no encryption, no placeholders")) << f.messages[0].toStdString();
}

// A folder of a hundred thousand files moved into a watched folder: its files become pending while
// the window thread is never held for more than 100 ms; moved out again, they are no longer
// pending. The measure (tests/support/WindowStalls.h) counts what the window thread's handlers
// took, less the time a loaded machine kept the thread waiting for a processor, so it holds on a
// busy machine too (stops of about 30 ms seen with four of these tests on two processors under
// the sanitizers; listing the tree on the window thread held it for seconds). A stop over the
// limit counts only when the next round has one too: a window thread that does the work itself
// stops in every round, a machine that pages the program in once does not.
TEST(WatchdogWindow, AFolderOfAHundredThousandFilesNeverHoldsTheWindow) {
  Fixture f;
  constexpr int kFiles = 100000;
  constexpr int64_t kLimitMs = 100;
  const QString outside = f.dir.file("outside/big");
  QDir().mkpath(outside);
  const QByteArray base = QFile::encodeName(outside) + "/f";
  for (int i = 0; i < kFiles; ++i) {
    const int fd = ::open((base + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_TRUE(f.window->AddTask(f.task));
  f.window->StartButton()->click();
  ASSERT_TRUE(f.ctl.Running());

  std::vector<int64_t> longest;
  for (int round = 0; round < 2; ++round) {
    test::TWindowStalls stalls;
    stalls.Start();
    ASSERT_TRUE(QDir().rename(outside, f.src + "/big"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.FileCount() == kFiles; }, 120000)) << f.ctl.FileCount();
    EXPECT_TRUE(f.ctl.Entry(0).Task.FileList.Contains("big/f99999"));
    ASSERT_TRUE(QDir().rename(f.src + "/big", outside));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.FileCount() == 0; }, 120000)) << f.ctl.FileCount();
    stalls.Stop();
    longest.push_back(stalls.Longest());
    if (longest.back() < kLimitMs) break;
  }
  QStringList rounds;
  for (const int64_t ms : longest) rounds << QString::number(ms);
  EXPECT_LT(*std::min_element(longest.begin(), longest.end()), kLimitMs)
      << "longest stop per round (ms): " << rounds.join(", ").toStdString();
}

// A pass asks whether the destination can take copies beside the window thread: while the answer
// does not come (a share that hangs) the window keeps working and its list says that the task
// checks its destination; the answer starts the copy. A destination that is not there puts the
// files back, counts the failure and warns.
TEST(WatchdogWindow, APassChecksItsDestinationBesideTheWindow) {
  Fixture f;
  // The stand-in check waits until the test answers; what it shares outlives the test.
  struct TGate {
    std::mutex Lock;
    std::condition_variable Cv;
    int Answers = 0, Asked = 0;
    bool Ready = true;
  };
  const auto gate = std::make_shared<TGate>();
  f.ctl.DestinationCheck = [gate](const QString &, QString &name) {
    std::unique_lock<std::mutex> hold(gate->Lock);
    const int mine = gate->Asked++;
    gate->Cv.wait(hold, [&] { return gate->Answers > mine; });
    name = "/media/stick";
    return gate->Ready;
  };
  const auto answer = [gate](bool isReady) {
    std::lock_guard<std::mutex> hold(gate->Lock);
    gate->Ready = isReady;
    ++gate->Answers;
    gate->Cv.notify_all();
  };
  // Whatever happens below, no check stays waiting.
  const std::shared_ptr<void> releaseAll(nullptr, [gate](void *) {
    std::lock_guard<std::mutex> hold(gate->Lock);
    gate->Answers = 1 << 20;
    gate->Cv.notify_all();
  });
  QStringList warnings;
  QObject::connect(&f.ctl, &TMonitorController::Warning, [&](const QString &w) { warnings << w; });
  ASSERT_TRUE(f.window->AddTask(f.task));
  f.window->StartButton()->click();
  ASSERT_TRUE(f.ctl.Running());
  test::WriteFile(f.src + "/a.txt", "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.FileCount() == 1; }, 20000));

  const auto rowText = [&] { return f.window->FolderList()->item(0)->text(); };
  for (const bool isReady : {false, true}) {
    // "Start immediate backup" (the window's second shows it enabled), then the tick that serves
    // it.
    f.ctl.Tick();
    ASSERT_TRUE(f.window->StartButton()->isEnabled());
    f.window->StartButton()->click();
    f.ctl.Tick();
    // The window thread goes on: a timer on it fires while the check hangs.
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return beats >= 3; }, 20000));
    EXPECT_EQ(f.ctl.RunStatus(0), rsCheck);
    EXPECT_TRUE(rowText().contains("checking the destination")) << rowText().toStdString();
    EXPECT_EQ(f.ctl.RunsGoing(), 1);
    answer(isReady);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.RunsGoing() == 0; }, 30000));
    EXPECT_FALSE(rowText().contains("checking the destination"));
    if (!isReady) {
      // Back to pending, counted and warned about (an immediate pass warns at once).
      EXPECT_EQ(f.ctl.FileCount(), 1);
      EXPECT_EQ(f.ctl.Entry(0).Task.ErrCount, 1);
      ASSERT_EQ(warnings.size(), 1);
      EXPECT_TRUE(warnings[0].contains("not available")) << warnings[0].toStdString();
      EXPECT_FALSE(QFileInfo::exists(test::FullPathFolder(f.dir.file("dest"), f.src) + "/a.txt"));
    } else {
      EXPECT_EQ(f.ctl.FileCount(), 0);
      EXPECT_EQ(f.ctl.Entry(0).Task.ErrCount, 0);
      EXPECT_TRUE(QFileInfo::exists(test::FullPathFolder(f.dir.file("dest"), f.src) + "/a.txt"));
    }
  }
  std::lock_guard<std::mutex> hold(gate->Lock);
  EXPECT_EQ(gate->Asked, 2);
}

QImage Picture(const QIcon &icon) { return icon.pixmap(QSize(32, 32)).toImage(); }

TEST(WatchdogWindow, TrayIconChangesItsPictureWithTheState) {
  Fixture f;
  ASSERT_TRUE(f.window->AddTask(f.task));
  // The badge's spot: no badge while off (the grey shield), green with nothing pending, crimson
  // with files pending.
  const auto badge = [&] { return Picture(f.window->TrayIcon()).pixelColor(22, 22); };
  const auto shows = [&](TTaskBarStatus s) {
    return f.window->TrayStatus() == s && Picture(f.window->TrayIcon()) == Picture(TrayPicture(s));
  };
  EXPECT_TRUE(shows(tbsOff));
  const QColor off = badge();
  EXPECT_LE(std::abs(off.red() - off.blue()), 16);

  ASSERT_TRUE(f.window->StartMonitoring());
  EXPECT_TRUE(shows(tbsWait));
  EXPECT_GT(badge().green(), 2 * badge().red());
  // The start's look for changes made while nothing watched ends first: on a busy machine it
  // would otherwise find the file below too, and hand it in again after the pass took it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.Rescanning() == 0; }, 20000));

  test::WriteFile(f.src + "/a.txt", "changed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.FileCount() == 1; }, 20000));
  f.ctl.Tick();
  EXPECT_TRUE(shows(tbsRun));
  EXPECT_GT(badge().red(), 2 * badge().green());

  // A pass: the files are not safe until their copy run has ended.
  f.ctl.RequestPass(true);
  f.ctl.Tick();
  EXPECT_EQ(f.ctl.FileCount(), 0);
  EXPECT_EQ(f.ctl.RunsGoing(), 1);
  EXPECT_TRUE(shows(tbsRun));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctl.RunsGoing() == 0; }, 30000));
  // The run's end reaches the icon by a queued call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows(tbsWait); }, 10000));

  f.window->StopMonitoring();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ctl.Stopping(); }, 30000));
  EXPECT_TRUE(shows(tbsOff));
  // Three different pictures.
  EXPECT_NE(Picture(TrayPicture(tbsOff)), Picture(TrayPicture(tbsWait)));
  EXPECT_NE(Picture(TrayPicture(tbsWait)), Picture(TrayPicture(tbsRun)));
  EXPECT_NE(Picture(TrayPicture(tbsOff)), Picture(TrayPicture(tbsRun)));
}

TEST(WatchdogWindow, F1OpensTheProgramsManualPage) {
  Fixture f;
  SetHelpFolder(test::SourceDir() + "/docs/manual");
  f.window->show();
  f.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
  QTest::keyClick(f.window.get(), Qt::Key_F1);
  ASSERT_TRUE(HelpWindow());
  EXPECT_TRUE(HelpWindow()->CurrentFile().endsWith("/arcavel-watchdog.md")) << HelpWindow()->CurrentFile().toStdString();
  HelpWindow()->close();
  SetHelpFolder(QString());
}

// The program's start under LANGUAGE=de: the window it opens has its German title.
TEST(WatchdogWindow, StartSpeaksTheUsersLanguage) {
  // The catalogues the build made.
  SetProgramFolders(QString(), test::BuildDir() + "/bin/");
  qputenv("LANGUAGE", "de");
  QString title;
  QTimer::singleShot(0, [&title] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *window = qobject_cast<TWatchdogWindow *>(w); window && window->isVisible()) {
        title = window->windowTitle();
        window->close();
      }
  });
  EXPECT_EQ(RunWatchdogWindow({}, [](std::function<void()>) {}), 0);
  EXPECT_TRUE(title.startsWith(QString::fromUtf8("Überwachung von Dateiänderungen mit direkter Sicherung"))) << title.toStdString();
}

TEST(ClockProgress, FaceShowsTheElapsedPart) {
  TClkProgress clock;
  clock.SetForeColor(Qt::red);
  clock.SetBackColor(Qt::blue);
  clock.SetInterval(60);
  clock.SetPosition(15);
  EXPECT_EQ(clock.Position(), 15);
  const QImage quarter = clock.grab().toImage();
  // Twelve to three o'clock elapsed (fore colour), the rest to come (back colour).
  EXPECT_EQ(quarter.pixelColor(22, 8), QColor(Qt::red));
  EXPECT_EQ(quarter.pixelColor(8, 22), QColor(Qt::blue));
  EXPECT_EQ(quarter.pixelColor(22, 22), QColor(Qt::blue));
  clock.Reset();
  const QImage none = clock.grab().toImage();
  EXPECT_EQ(none.pixelColor(22, 8), QColor(Qt::blue));
  // A full turn: the colours change places.
  clock.SetPosition(60);
  EXPECT_FALSE(clock.Toggle());
}

}  // namespace
}  // namespace arcavel
