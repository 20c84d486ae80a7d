// The watchdog's small windows on the offscreen platform: the hint window, the filter view,
// the list choice and the splash window, and where the main window opens them.

#include "backup/RunLauncher.h"
#include "controls/ListPopup.h"
#include "controls/ShowInfoDialog.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/ui/WatchdogDialogs.h"
#include "watchdog/ui/WatchdogWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace arcavel {
namespace {

// Drives the watchdog's dialogs and main window through clicks, row changes and emitted signals,
// and compares what they then show. A modal dialog blocks its caller, so a TOnModal object is set
// up before the call that opens one; its timer fires inside the dialog's own event loop, where the
// checks run and the dialog is closed. The window tests share WindowFixture, which writes a task
// with three sources and builds a controller and a window for it. Lists are compared as whole
// string lists, so order and surplus rows count too.
QStringList Lines(const QListWidget *list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Acts on the first modal dialog of type D as soon as it is open.
template <class D>
struct TOnModal {
  // Construct it before the blocking call and keep it alive until that call returns. The lambda
  // holds this, so the object must stay where it was built; destroying the timer ends the
  // connection.
  explicit TOnModal(std::function<void(D *)> act) {
    QObject::connect(&poll, &QTimer::timeout, [this, act] {
      // The cast gives null both when no modal widget is open and when it is of another type;
      // either way the polling goes on.
      auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
      if (!d) return;
      // Stopped before act runs: if act processes events itself, a further timeout would act on
      // the same dialog twice.
      poll.stop();
      opened = true;
      act(d);
    });
    poll.start(5);
  }
  QTimer poll;
  // Tells the test that act was reached. Without checking it, a dialog that never opened would
  // skip the expectations inside act unnoticed.
  bool opened = false;
};

TEST(WatchdogDialogs, HintWindowShowsWithoutBlockingAndClosesByItself) {
  TShowHintWindow hint;
  hint.Execute(kCentreOnScreen, htError, "Title", QString(), 0);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_TRUE(hint.Hint().isEmpty());

  hint.Execute(kCentreOnScreen, htError, "Watchdog", "Backup destination \"/media/x/\" not available!", 0);
  ASSERT_TRUE(hint.isVisible());
  EXPECT_FALSE(hint.isModal());
  EXPECT_EQ(hint.windowTitle(), "Watchdog");
  EXPECT_EQ(hint.Text()->text(), "Backup destination \"/media/x/\" not available!");
  EXPECT_FALSE(hint.Icon()->isHidden());
  // The delay of 0 arms no timer, so this window stays until it is closed by hand.
  EXPECT_FALSE(hint.Timer()->isActive());
  hint.CloseButton()->click();
  EXPECT_FALSE(hint.isVisible());

  // Type 4: no icon; a delay closes it.
  hint.Execute(kCentreOnScreen, htNone, "Watchdog", "Note", 1);
  ASSERT_TRUE(hint.isVisible());
  EXPECT_TRUE(hint.Icon()->isHidden());
  EXPECT_TRUE(hint.Timer()->isActive());
  // The wait processes events, which the closing timer needs to fire. The 20 seconds are only the
  // upper limit; it returns as soon as the window is hidden.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.isVisible(); }, 20000));

  // The program's one hint window: an empty text shows nothing.
  ShowHintWindow(kCentreOnScreen, htWarning, "T", QString(), 0);
  EXPECT_FALSE(HintWindow()->isVisible());
  ShowHintWindow(kCentreOnScreen, htWarning, "T", "Text", 0);
  EXPECT_TRUE(HintWindow()->isVisible());
  HintWindow()->close();
}

TEST(WatchdogDialogs, FilterViewShowsTheTaskFilters) {
  TShowFilterDialog view;
  // A task without filters.
  view.Prepare(TMonFilter());
  EXPECT_EQ(Lines(view.FileFilter()), QStringList{"All files"});
  EXPECT_EQ(view.SubDirs()->count(), 0);
  EXPECT_EQ(view.DirFilter()->count(), 0);
  EXPECT_EQ(view.FileExts()->count(), 0);
  // With the include flags at their defaults the labels take the "not" wording; the cases below
  // set both flags and expect the positive one.
  EXPECT_EQ(view.FileExtLabel()->text(), "not matching these file types");
  EXPECT_EQ(view.SubDirsLabel()->text(), "not included in this list");
  EXPECT_EQ(view.DirFilterLabel()->text(), "not matching these filter conditions");
  EXPECT_TRUE(view.RegularLabel()->isHidden());

  struct Case {
    TFilterMode mode;
    bool regular;
    QString text;
    // The expected rows are a heading chosen by the mode, then one row per pattern: "*.txt|*.odt"
    // is split at the bar and gives three rows with "only :".
    QStringList lines;
  } cases[] = {{fmInclude, false, "*.txt|*.odt", {"only :", "*.txt", "*.odt"}},
               {fmExclude, false, "~*.tmp", {"all except :", "~*.tmp"}},
               {fmInclude, true, "^report", {"only :", "^report"}}};
  for (const Case &c : cases) {
    TMonFilter f;
    f.IncludeSubDirs = true;
    f.IncludeExts = true;
    f.SubDirList.Add("letters/");
    f.SubDirList.Add("photos/2026/");
    f.ExtList.Add("jpg");
    f.SubDirFilter.SetMode(fmInclude);
    f.SubDirFilter.SetFilter("a*|b*");
    f.FileFilter.SetRegular(c.regular);
    f.FileFilter.SetFilter(c.text);
    f.FileFilter.SetMode(c.mode);
    // The same view is prepared again for each case, so it must drop the earlier rows; otherwise
    // "letters/" would show twice from the second case on.
    view.Prepare(f);
    EXPECT_EQ(Lines(view.FileFilter()), c.lines) << c.text.toStdString();
    EXPECT_EQ(view.RegularLabel()->isHidden(), !c.regular);
    EXPECT_EQ(Lines(view.SubDirs()), (QStringList{"letters/", "photos/2026/"}));
    EXPECT_EQ(Lines(view.DirFilter()), (QStringList{"a*", "b*"}));
    EXPECT_EQ(Lines(view.FileExts()), QStringList{"jpg"});
    EXPECT_EQ(view.FileExtLabel()->text(), "matching these file types");
    EXPECT_EQ(view.SubDirsLabel()->text(), "included in this list");
  }
  // Shown modally, it changes nothing and closes with "Close".
  TOnModal<TShowFilterDialog> close([](TShowFilterDialog *d) { d->reject(); });
  view.Execute(TMonFilter());
  EXPECT_TRUE(close.opened);
}

TEST(WatchdogDialogs, ListChoiceGivesTheIndexOrMinusOne) {
  // One dialog serves all the cases, so a choice left from one run must not reach the next: after
  // row 2 was chosen, the second run has to open on row 0 again.
  TSelectListItemDialog dlg;
  const QStringList dirs{"/a", "/b", "/c"};
  struct Case {
    QStringList list;
    // The row to select before closing; -1 leaves the selection as the dialog set it.
    int row;
    bool ok;
    int expected;
  } cases[] = {{dirs, 2, true, 2}, {dirs, 1, false, -1}, {{}, -1, true, -1}, {dirs, 0, true, 0}};
  for (const Case &c : cases) {
    // Built anew for each case because its timer stops after the first dialog it meets.
    TOnModal<TSelectListItemDialog> act([&](TSelectListItemDialog *d) {
      EXPECT_EQ(d->windowTitle(), "Pick");
      EXPECT_EQ(d->Description()->text(), "Folders of the task");
      EXPECT_EQ(d->List()->currentRow(), c.list.isEmpty() ? -1 : 0);
      if (c.row >= 0) d->List()->setCurrentRow(c.row);
      // OK on an empty list: the button is off, and the result is no choice either way.
      if (c.ok)
        d->EndWith(mrOk);
      else
        d->CancelButton()->click();
    });
    // Cancel outweighs the selection: in the second case row 1 is selected, yet the result is -1.
    EXPECT_EQ(dlg.Execute(kCentreOnScreen, "Pick", "Folders of the task", c.list), c.expected)
        << c.list.size() << ' ' << c.row;
    EXPECT_TRUE(act.opened);
  }
}

TEST(WatchdogDialogs, SplashShowsTheVersion) {
  TWatchdogStartScreen splash;
  EXPECT_FALSE(splash.isVisible());
  splash.ShowMsg("6.0.1");
  EXPECT_TRUE(splash.isVisible());
  EXPECT_EQ(splash.VersionLabel()->text(), "6.0.1");
  EXPECT_EQ(splash.size(), QSize(414, 176));
}

struct WindowFixture {
  WindowFixture() {
    a = dir.file("a");
    b = dir.file("b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    QDir().mkpath(dir.file("dest"));
    task = dir.file("two.buj");
    // The third source, "gone", is never created, so the task names three folders of which two
    // exist.
    EXPECT_TRUE(test::WriteWatchTask(task, {{a, b, dir.file("gone")}, dir.file("dest"), 1, false, false, {}, {}}));
    paths.IniName = dir.file("ArcavelWatchdog.ini");
    paths.LogDir = dir.path();
    ctl.AutoTick = false;
    window = std::make_unique<TWatchdogWindow>(ctl, paths, TWatchdogConfig());
    // These callbacks answer in the user's place: messages are collected for later checks, and a
    // question gets yes, so no test waits for someone to reply.
    window->OnMessage = [this](const QString &s) { messages << s; };
    window->OnConfirm = [](QPoint, const QString &) { return true; };
  }
  test::TempDir dir;
  QString a, b, task;
  TWatchdogPaths paths;
  TRunLauncher launcher;
  // Members are built in this order and destroyed in reverse: the launcher must exist before the
  // controller that takes it, and the window goes before the controller.
  TMonitorController ctl{launcher};
  std::unique_ptr<TWatchdogWindow> window;
  QStringList messages;
};

TEST(WatchdogDialogs, WindowChoosesAFolderOfATaskWithSeveral) {
  WindowFixture f;
  // Cancelled: nothing added.
  {
    TOnModal<TSelectListItemDialog> act([&](TSelectListItemDialog *d) {
      // Only the two existing folders are offered; the missing one is left out.
      EXPECT_EQ(Lines(d->List()), (QStringList{f.a, f.b}));
      EXPECT_EQ(d->Description()->text(), "Source directories found in the backup task \"two.buj\"");
      d->reject();
    });
    EXPECT_FALSE(f.window->AddTask(f.task));
    EXPECT_TRUE(act.opened);
    EXPECT_EQ(f.ctl.Count(), 0);
  }
  TOnModal<TSelectListItemDialog> act([&](TSelectListItemDialog *d) {
    d->List()->setCurrentRow(1);
    d->OkButton()->click();
  });
  ASSERT_TRUE(f.window->AddTask(f.task));
  EXPECT_TRUE(act.opened);
  ASSERT_EQ(f.ctl.Count(), 1);
  EXPECT_EQ(f.ctl.Entry(0).Task.Dir, f.b);
  // The list numbers entries from 1, so entry 0 of the controller shows as "01".
  EXPECT_EQ(f.window->FolderList()->item(0)->text(), "01: " + f.b);
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
}

TEST(WatchdogDialogs, WindowShowsFiltersPendingFilesAndWarnings) {
  WindowFixture f;
  // With the folder given, no choice dialog opens, so none has to be answered here.
  ASSERT_TRUE(f.window->AddTask(f.task, f.a));
  ASSERT_TRUE(f.window->AddTask(f.task, f.b));
  f.ctl.Entry(0).Task.FileList.Add("x.txt");
  f.ctl.Entry(0).Task.FileList.Add("sub/y.txt");
  f.ctl.Entry(1).Task.FileList.Add("z.txt");
  f.ctl.Entry(1).Task.MonStatus = mtDisabled;
  // With true, the disabled second entry is left out; with false its z.txt appears as well. Within
  // an entry sub/y.txt comes before x.txt although it was added later.
  EXPECT_EQ(PendingFileLines(f.ctl, true), (QStringList{"01: sub/y.txt", "01: x.txt"}));
  EXPECT_EQ(PendingFileLines(f.ctl, false), (QStringList{"01: sub/y.txt", "01: x.txt", "02: z.txt"}));
  f.ctl.Entry(0).Task.FileList.Clear();
  // The second entry still has z.txt pending, but it is disabled and so does not count here.
  EXPECT_EQ(PendingFileLines(f.ctl, true), QStringList{"No files"});
  EXPECT_EQ(MonitorInfoText(f.ctl, "Directories to be monitored"), "The monitoring is not active!");

  // The filter view shows the selected entry's filters.
  f.window->FolderList()->setCurrentRow(0);
  // Added after the row was selected: the view must take the filter when the button is pressed,
  // not when the selection changes.
  f.ctl.Entry(0).Task.MonFilter.ExtList.Add("tmp");
  ASSERT_TRUE(f.window->FilterButton()->isEnabled());
  TOnModal<TShowFilterDialog> view([&](TShowFilterDialog *d) {
    EXPECT_EQ(Lines(d->FileExts()), QStringList{"tmp"});
    d->reject();
  });
  f.window->FilterButton()->click();
  EXPECT_TRUE(view.opened);

  // A warning of the run opens the hint window and does not wait for it.
  emit f.ctl.Warning("Backup destination \"/media/x/\" not available!");
  EXPECT_TRUE(HintWindow()->isVisible());
  EXPECT_EQ(HintWindow()->Hint(), "Backup destination \"/media/x/\" not available!");
  HintWindow()->close();

  // The quit button says what it will do.
  f.window->SysTrayBox()->setChecked(true);
  EXPECT_EQ(f.window->QuitButton()->toolTip(), "Move program to background");
  f.window->SysTrayBox()->setChecked(false);
  EXPECT_EQ(f.window->QuitButton()->toolTip(), "Quit program and save settings");
  // The startup entry lives in the settings menu.
  EXPECT_TRUE(f.window->SettingsMenu()->actions().contains(f.window->StartupAction()));
}

TEST(WatchdogDialogs, WindowListsPendingFilesWhileMonitoring) {
  WindowFixture f;
  ASSERT_TRUE(f.window->AddTask(f.task, f.a));
  // Started so that the entry counts as watched; the information text, the double click and the
  // pop-up below all depend on this.
  ASSERT_TRUE(f.window->StartMonitoring());
  EXPECT_EQ(MonitorInfoText(f.ctl, "Directories to be monitored"),
            "Directories to be monitored\n1st Directory: " + f.a);
  f.window->FilesButton()->click();
  EXPECT_TRUE(f.window->ChangedFiles()->isVisible());
  EXPECT_EQ(Lines(f.window->ChangedFiles()->List()), QStringList{"No files"});
  f.window->ChangedFiles()->hide();
  // A watched entry's double click shows its details only; the editor is not started.
  f.window->SetMainProgram("/bin/true");
  emit f.window->FolderList()->itemDoubleClicked(f.window->FolderList()->item(0));
  EXPECT_EQ(f.window->EditProcess(), nullptr);
  // The information pop-up of the notification icon: "Start" requests a pass and brings the
  // window back.
  f.window->hide();
  // Clears any request made so far, so that the one found after the pop-up can only come from its
  // "Start" button.
  f.ctl.RequestPass(false);
  TOnModal<TShowInfoDialog> info([&](TShowInfoDialog *d) {
    EXPECT_EQ(d->Info()->text(), "Directories to be monitored\n1st Directory: " + f.a);
    EXPECT_FALSE(d->StartButton()->isHidden());
    d->StartButton()->click();
  });
  f.window->ShowMonitorInfo();
  EXPECT_TRUE(info.opened);
  EXPECT_TRUE(f.ctl.PassRequested());
  EXPECT_TRUE(f.window->isVisible());
  f.window->StopMonitoring();
  // Stopping may still be under way when StopMonitoring returns. The double click below needs an
  // entry no longer watched, so the wait covers both the stop and the runs still going.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ctl.Stopping() && f.ctl.RunsGoing() == 0; }, 30000));
  // Not watched: the double click opens the task in the main program.
  emit f.window->FolderList()->itemDoubleClicked(f.window->FolderList()->item(0));
  EXPECT_NE(f.window->EditProcess(), nullptr);
  // The pointer becomes null again once the process has ended, which is noticed only while events
  // are processed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.window->EditProcess() == nullptr; }, 20000));
  EXPECT_EQ(f.ctl.Entry(0).Task.MonStatus, mtEnabled);
}

TEST(WatchdogDialogs, RemovingTheLastEntryResetsThePeriodToThirtySeconds) {
  WindowFixture f;
  ASSERT_TRUE(f.window->AddTask(f.task, f.a));
  ASSERT_TRUE(f.window->AddTask(f.task, f.b));
  // 7200 seconds are 2 hours, so the edit field shows 2, and must still do so after the first of
  // the two entries is removed.
  f.window->ShowInterval(IntervalFromSeconds(7200));
  f.window->FolderList()->setCurrentRow(1);
  // Looks the button up by its label and is called on the spot, so remove holds the button itself,
  // or null if no label matches.
  const auto remove = [&] {
    for (QPushButton *p : f.window->findChildren<QPushButton *>())
      if (p->text() == "Remove directory") return p;
    // The cast gives both returns the same type, which the deduced return type of the lambda
    // requires.
    return static_cast<QPushButton *>(nullptr);
  }();
  ASSERT_NE(remove, nullptr);
  remove->click();
  ASSERT_EQ(f.ctl.Count(), 1);
  // The selection moves to the remaining entry, so the second click below has something to remove.
  EXPECT_EQ(f.window->FolderList()->currentRow(), 0);
  EXPECT_EQ(f.window->IntervalEdit()->value(), 2);
  remove->click();
  EXPECT_EQ(f.ctl.Count(), 0);
  EXPECT_EQ(f.window->UnitBox()->currentIndex(), 0);
  EXPECT_EQ(f.window->IntervalEdit()->value(), 30);
  EXPECT_EQ(f.window->IntervalEdit()->minimum(), 5);
  EXPECT_EQ(f.window->IntervalEdit()->maximum(), 295);
  // The controller's period is reset too, not just the fields on display.
  EXPECT_EQ(f.ctl.Interval(), 30);
}

}  // namespace
}  // namespace arcavel
