// The program window's surroundings against a fake window: hand-overs of a second start, the
// start timer's dispatch, the notification icon and its menu, and the start dialog.
#include "app/InstanceManager.h"
#include "app/ui/ProgramWindow.h"
#include "app/ui/StartDialog.h"
#include "app/ui/TrayIcon.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Records what the surroundings ask of the window.
class TFakeWindow : public IMainWindowControl {
 public:
  QWidget *Widget() override { return &widget; }
  void ShowWindow() override { calls << "show"; }
  void HideWindow() override { calls << "hide"; }
  void SelectTask(const QString &f) override {
    calls << "select " + f;
    top.prepend(f);
  }
  void EditTask(const QString &f) override { calls << "edit " + f; }
  void EditTaskThen(const QString &f, std::function<void()> closed) override {
    calls << "edit " + f;
    editorClosed = std::move(closed);
  }
  bool RunTasks(const QStringList &f) override {
    calls << "run " + f.join(u',');
    running = acceptRuns;
    return acceptRuns;
  }
  bool IsRunning() const override { return running; }
  void ShowLog(const QString &f) override { calls << "log " + f; }
  void QuitProgram() override { calls << "quit"; }
  void SetRunStatusSink(IRunStatusSink *s) override { sink = s; }
  void SetTrayAvailable(bool) override {}
  QStringList RecentJobTasks(int kind) const override { return recent[size_t(kind)]; }
  void NewJobTask(int kind) override { calls << QStringLiteral("new %1").arg(kind); }
  void OpenRecentJobTask(int kind, const QString &entry) override { calls << QStringLiteral("open %1 ").arg(kind) + entry; }

  QWidget widget;
  std::array<QStringList, 3> recent;
  QStringList calls, top;
  bool running = false, acceptRuns = true;
  IRunStatusSink *sink = nullptr;
  std::function<void()> editorClosed;
};

struct Fixture {
  TempDir dir;
  TArcavelSettings settings;
  TPreferences prefs{settings};
  TFakeWindow window;
  TProgramStart start;
  Fixture() {
    prefs.TaskFolder = dir.path() + "/";
    start.Prefs = &prefs;
  }
};

}  // namespace

TEST(ProgramWindow, SelectHandOverOfARelativeNamePutsItsAbsolutePathOnTop) {
  Fixture f;
  WriteFile(f.dir.file("tasks/rel.buj"), "[Global]\r\n");
  TInstanceManager first(f.dir.path());
  ASSERT_TRUE(first.BecomeFirst());
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  first.SetReceiver([&](THandOver what, const QString &file) { controller.ReceiveTaskFile(what, file); });

  // The second start runs in another thread here (the first answers in this one's event loop).
  const QString before = QDir::currentPath();
  QDir::setCurrent(f.dir.file("tasks"));
  bool ok = false;
  std::thread second([&] { ok = TInstanceManager(f.dir.path()).HandOver(hoSelect, "rel.buj"); });
  QTRY_VERIFY_WITH_TIMEOUT(!f.window.top.isEmpty(), 20000);
  second.join();
  QDir::setCurrent(before);
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.window.top.first(), f.dir.file("tasks/rel.buj"));
  EXPECT_EQ(f.window.calls, (QStringList{"show", "select " + f.dir.file("tasks/rel.buj")}));
}

TEST(ProgramWindow, HandOversDuringADispatchRunWaitForItsEnd) {
  Fixture f;
  const QString task = f.dir.file("a.buj");
  WriteFile(task, "[Global]\r\n");
  f.start.Cmd.CmdTasks = {task};
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  controller.AskStart = [](const QString &, const QString &) { return int(saStart); };
  controller.Dispatch();
  EXPECT_EQ(f.window.calls, QStringList{"run " + task});
  EXPECT_TRUE(controller.BackupIsRunning());

  // A second start's task waits; "show" and "quit" act at once.
  controller.ReceiveTaskFile(hoEdit, "/x/b.buj");
  EXPECT_EQ(controller.OpenTaskName(), "/x/b.buj");
  controller.ReceiveTaskFile(hoShow, QString());
  EXPECT_EQ(f.window.calls.last(), "show");

  // After the run the handed-over task opens instead of the program ending.
  controller.RunEnded(true, QString());
  EXPECT_FALSE(controller.BackupIsRunning());
  EXPECT_TRUE(f.window.calls.contains("edit /x/b.buj"));
  EXPECT_FALSE(f.window.calls.contains("quit"));
  EXPECT_EQ(controller.ExitCode(), 0);
}

TEST(ProgramWindow, StartDialogAnswersOfATaskArgument) {
  const struct {
    int answer;
    QStringList calls;  // %1 = the task
  } cases[] = {
      {saStart, {"run %1", "quit"}},        // the run ends, nothing was handed over: the program ends
      {saEdit, {"show", "edit %1"}},
      {saControlPanel, {"show", "select %1"}},
      {saCancel, {"quit"}},
  };
  for (const auto &c : cases) {
    Fixture f;
    const QString task = f.dir.file("a.buj");
    WriteFile(task, "[Global]\r\n");
    f.start.Cmd.CmdTasks = {"a"};  // taken in the task folder, "buj" added
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    QString asked;
    controller.AskStart = [&](const QString &, const QString &t) {
      asked = t;
      return c.answer;
    };
    controller.Dispatch();
    if (c.answer == saStart) controller.RunEnded(false, QString());
    EXPECT_EQ(asked, task);
    QStringList expected;
    for (const QString &e : c.calls) expected << QString(e).replace("%1", task);
    EXPECT_EQ(f.window.calls, expected) << c.answer;
    if (c.answer == saStart) {
      EXPECT_EQ(controller.ExitCode(), 4);
    }
  }
}

TEST(ProgramWindow, PlainShowLogAndEndStarts) {
  {
    Fixture f;
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    controller.Dispatch();
    EXPECT_EQ(f.window.calls, QStringList{"show"});
    EXPECT_FALSE(controller.BackupIsRunning());
    controller.ReceiveTaskFile(hoQuit, QString());
    EXPECT_EQ(f.window.calls.last(), "quit");
  }
  {
    Fixture f;
    f.prefs.DefaultLogFile = "/logs/Arcavel.log";
    f.start.Cmd.ProtTask = true;
    f.start.Cmd.CmdTasks = {"daily"};
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    controller.Dispatch();
    EXPECT_EQ(f.window.calls, (QStringList{"log /logs/daily.log", "quit"}));
  }
}

TEST(ProgramWindow, TrayMenuStartsSchedulesAndAnimatesTheRun) {
  Fixture f;
  for (int n : {1, 3, 12}) {
    const QString file = f.dir.file(QStringLiteral("t%1.buj").arg(n));
    WriteFile(file, "[Global]\r\n");
    f.prefs.AutoTasks[size_t(n - 1)] = TAutoTask(file);
  }
  TTrayIcon tray(f.window, f.prefs, false);
  int suspended = -1;
  tray.Suspend = [&](int mode) { suspended = mode; };
  tray.AskStartImm = [](QPoint, const QString &) { return int(mrYes); };
  tray.RebuildMenu();
  QMenu *start = nullptr;
  QStringList top;
  for (QAction *a : tray.Menu()->actions()) {
    if (a->isSeparator()) continue;
    top << a->text();
    if (a->text() == "&Start backups") start = a->menu();
  }
  EXPECT_EQ(top.first(), "&Arcavel");
  EXPECT_EQ(top.last(), "Cancel");
  EXPECT_TRUE(top.contains("&Quit program"));
  ASSERT_NE(start, nullptr);
  QStringList items;
  for (QAction *a : start->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"All \"By request\"", "1 - t1", "3 - t3", "c - t12"}));

  // Schedule 3, then standby: the run starts, animates, and the suspend follows its end.
  start->actions().at(2)->trigger();
  // The reference goes to the run: the schedule engine picks the task and its step.
  EXPECT_EQ(f.window.calls, QStringList{"run #3"});
  tray.RunStarted("t3");
  EXPECT_TRUE(tray.Animating());
  const int frame = tray.Frame();
  QTRY_VERIFY_WITH_TIMEOUT(tray.Frame() != frame, 5000);
  tray.RunProgress(42, " - Copying\nt3 - 42%");
  EXPECT_EQ(tray.Tip(), ProgramVersionText(3) + " - Copying\nt3 - 42%");
  EXPECT_EQ(suspended, -1);
  tray.RunEnded(true, QString());
  EXPECT_FALSE(tray.Animating());
  EXPECT_EQ(tray.Tip(), ProgramVersionText(3));
  EXPECT_EQ(suspended, int(smStandby));

  // Every opening rebuilds the menu; the old submenus go.
  for (int i = 0; i < 3; ++i) tray.RebuildMenu();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tray.Menu()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly).size(), 9);

  // Without schedules the submenu is disabled.
  Fixture empty;
  TTrayIcon bare(empty.window, empty.prefs, false);
  bare.RebuildMenu();
  for (QAction *a : bare.Menu()->actions())
    if (a->text() == "&Start backups") {
      EXPECT_FALSE(a->isEnabled());
    }
}

// The captions of a menu's entries, separators as "-".
QStringList Captions(const QMenu *menu) {
  QStringList captions;
  for (QAction *a : menu->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return captions;
}

TEST(ProgramWindow, TrayMenuListsTheRecentJobTasksOfTheWindowAtEachOpening) {
  Fixture f;
  f.window.recent[0] = {"weekly.rsj", "/elsewhere/a&b.rsj"};
  f.window.recent[1] = {"zeta.vfj"};
  TTrayIcon tray(f.window, f.prefs, false);  // the menu is built at once
  // After "Start backups", in this order, before the power entries.
  QStringList top;
  for (QAction *a : tray.Menu()->actions())
    if (!a->isSeparator()) top << a->text();
  ASSERT_GE(top.size(), 6);
  EXPECT_EQ(top.mid(1, 5), (QStringList{"&Start backups", "&Restore", "&Verify", "&Cleanup", "S&tandby"}));
  auto menu = [&](const char *name) {
    QMenu *m = tray.Menu()->findChild<QMenu *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    EXPECT_NE(m, nullptr) << name;
    return m;
  };
  QMenu *restore = menu("itRestore"), *verify = menu("itVerify"), *cleanup = menu("itCleanup");
  ASSERT_TRUE(restore && verify && cleanup);
  // A "&" of a file name stays a letter; an empty list leaves the dialog entry, enabled.
  EXPECT_EQ(Captions(restore), (QStringList{"Open dialog ...", "-", "weekly.rsj", "/elsewhere/a&&b.rsj"}));
  EXPECT_EQ(Captions(verify), (QStringList{"Open dialog ...", "-", "zeta.vfj"}));
  EXPECT_EQ(Captions(cleanup), QStringList{"Open dialog ..."});
  EXPECT_TRUE(cleanup->menuAction()->isEnabled());

  restore->actions().at(3)->trigger();
  verify->actions().at(2)->trigger();
  cleanup->actions().at(0)->trigger();
  EXPECT_EQ(f.window.calls, (QStringList{"open 0 /elsewhere/a&b.rsj", "open 1 zeta.vfj", "new 2"}));

  // The next opening shows the lists as they are then.
  f.window.recent[1].clear();
  f.window.recent[2] = {"tidy.cuj"};
  emit tray.Menu()->aboutToShow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Captions(menu("itVerify")), QStringList{"Open dialog ..."});
  EXPECT_EQ(Captions(menu("itCleanup")), (QStringList{"Open dialog ...", "-", "tidy.cuj"}));
}

TEST(ProgramWindow, StartDialogShowsTheNoteOnlyWhenThereIsOne) {
  TempDir dir;
  WriteFile(dir.file("a.buj"), "[Global]\r\nNote=one,two,three\r\nDestination=/media/d\r\nDestMode=1\r\n");
  WriteFile(dir.file("b.buj"), "[Global]\r\nDestination=/media/d\r\nDestMode=1\r\n");
  TStartDialog withNote, without;
  ASSERT_TRUE(withNote.Load("Arcavel", dir.file("a.buj"), nullptr));
  ASSERT_TRUE(without.Load("Arcavel", dir.file("b.buj"), nullptr));
  withNote.adjustSize();
  without.adjustSize();
  EXPECT_EQ(withNote.Note()->toPlainText(), "one\ntwo\nthree");
  EXPECT_FALSE(withNote.Note()->isHidden());
  EXPECT_TRUE(without.Note()->isHidden());
  EXPECT_GT(withNote.sizeHint().height(), without.sizeHint().height());
  EXPECT_EQ(withNote.DestinationField()->text(), "/media/d");
  TStartDialog missing;
  EXPECT_FALSE(missing.Load("Arcavel", dir.file("none.buj"), nullptr));
}

TEST(ProgramWindow, EditOptionEndsTheProgramWhenTheEditorCloses) {
  for (const bool named : {true, false}) {
    Fixture f;
    const QString task = f.dir.file("a.buj");
    WriteFile(task, "[Global]\r\n");
    if (named) f.start.Cmd.CmdTasks = {task};
    f.start.Cmd.DoEdit = true;
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    controller.Dispatch();
    // The editor is open: the program waits for it.
    EXPECT_EQ(f.window.calls, QStringList{"edit " + (named ? task : QString())}) << named;
    ASSERT_TRUE(f.window.editorClosed);
    f.window.editorClosed();
    EXPECT_EQ(f.window.calls.last(), "quit");
  }
}
