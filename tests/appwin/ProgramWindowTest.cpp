// The program window's surroundings against a fake window: hand-overs of a second start, the
// start timer's dispatch, the notification icon and its menu, and the start dialog.
#include "app/InstanceManager.h"
#include "app/ui/FirstStart.h"
#include "app/ui/ProgramWindow.h"
#include "app/ui/StartDialog.h"
#include "app/ui/TrayIcon.h"
#include "model/PreferencesFile.h"
#include "base/UnicodeIniFile.h"
#include "controls/ShowInfoDialog.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "schedule/ScheduleList.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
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
  // The path goes into calls first and into top last, so a test that waits for top to fill finds
  // the "select" entry already recorded.
  void SelectTask(const QString &f) override {
    calls << "select " + f;
    top.prepend(f);
  }
  void EditTask(const QString &f) override { calls << "edit " + f; }
  // Records the same "edit" text as EditTask, so the call list alone cannot tell the two apart. A
  // filled editorClosed shows that this variant was used, and a test calls it to play the closing
  // of the editor.
  void EditTaskThen(const QString &f, std::function<void()> closed) override {
    calls << "edit " + f;
    editorClosed = std::move(closed);
  }
  // No backup runs here: acceptRuns decides both the answer and what IsRunning reports from then
  // on. Nothing ends such a run by itself, so a test calls RunEnded on the controller or the tray
  // icon to play its end.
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
  // The kind indexes the array unchecked and must be 0 to 2. The tray menu test ties 0 to restore,
  // 1 to verify and 2 to cleanup.
  QStringList RecentJobTasks(int kind) const override { return recent[size_t(kind)]; }
  void NewJobTask(int kind) override { calls << QStringLiteral("new %1").arg(kind); }
  void OpenRecentJobTask(int kind, const QString &entry) override { calls << QStringLiteral("open %1 ").arg(kind) + entry; }
  // Returning false tells the caller that no schedule was started. The logon test therefore sees
  // "quit" directly after "schedules 0", and the after-run test gets its shutdown without waiting
  // for a run.
  bool RunSchedules(int check) override {
    calls << QStringLiteral("schedules %1").arg(check);
    return false;
  }
  void ShowBackupsPage() override { calls << "backups page"; }
  void SetDefaultLayout(bool position, bool size) override { calls << QStringLiteral("layout %1 %2").arg(position).arg(size); }
  void ShowErrorLog() override { calls << "error log"; }
  void ShowHelp(const QString &topic) override { calls << "help " + topic; }
  void ShowVersionInfo() override { calls << "version"; }
  QList<QAction *> UtilityEntries() const override { return utilities; }
  void CheckForUpdate() override { calls << "update"; }
  void ResetProgram() override { calls << "reset"; }
  // ShowWindow and HideWindow above leave the widget alone, so visibility changes only when a test
  // shows or hides the widget itself.
  bool AnyWindowVisible() const override { return widget.isVisible(); }
  QList<QAction *> utilities;

  QWidget widget;
  std::array<QStringList, 3> recent;
  QStringList calls, top;
  bool running = false, acceptRuns = true;
  IRunStatusSink *sink = nullptr;
  std::function<void()> editorClosed;
};

// The order of the members matters: prefs is built from settings, so settings comes first, and dir
// comes before everything so that the temporary folder is removed last. start keeps a pointer to
// this object's prefs, so a copied Fixture would still point into the original.
struct Fixture {
  TempDir dir;
  TArcavelSettings settings;
  TPreferences prefs{settings};
  TFakeWindow window;
  TProgramStart start;
  Fixture() {
    // The closing slash belongs to the folder value. Tests that pass a bare task name such as "a"
    // expect it to be found below this folder.
    prefs.TaskFolder = dir.path() + "/";
    start.Prefs = &prefs;
  }
};

}  // namespace

TEST(ProgramWindow, SelectHandOverOfARelativeNamePutsItsAbsolutePathOnTop) {
  Fixture f;
  WriteFile(f.dir.file("tasks/rel.buj"), "[Global]\r\n");
  // Both managers are built on the same folder path, which is how the second start finds the first
  // one. The temporary folder keeps the test apart from other instances.
  TInstanceManager first(f.dir.path());
  ASSERT_TRUE(first.BecomeFirst());
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  first.SetReceiver([&](THandOver what, const QString &file) { controller.ReceiveTaskFile(what, file); });

  // The second start runs in another thread here (the first answers in this one's event loop).
  const QString before = QDir::currentPath();
  // The current directory belongs to the whole process, so it is set before the thread starts and
  // put back only after the join. The second start resolves "rel.buj" against it, while the
  // receiver gets an absolute path.
  QDir::setCurrent(f.dir.file("tasks"));
  bool ok = false;
  std::thread second([&] { ok = TInstanceManager(f.dir.path()).HandOver(hoSelect, "rel.buj"); });
  QTRY_VERIFY_WITH_TIMEOUT(!f.window.top.isEmpty(), 20000);
  // The join has to come before ok is read, because the other thread writes it when HandOver
  // returns, which may be later than the moment the window got its task.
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
  // Takes the place of the start dialog and answers at once that the task should start, so
  // Dispatch goes on to RunTasks without waiting for a user.
  controller.AskStart = [](const QString &, const QString &) { return int(saStart); };
  controller.Dispatch();
  EXPECT_EQ(f.window.calls, QStringList{"run " + task});
  EXPECT_TRUE(controller.BackupIsRunning());

  // A second start's task waits; "show" and "quit" act at once.
  controller.ReceiveTaskFile(hoEdit, "/x/b.buj");
  // The handed-over file is kept as the open task while the run lasts. RunEnded picks it up below
  // and turns it into the "edit" call.
  EXPECT_EQ(controller.OpenTaskName(), "/x/b.buj");
  controller.ReceiveTaskFile(hoShow, QString());
  EXPECT_EQ(f.window.calls.last(), "show");

  // After the run the handed-over task opens instead of the program ending.
  controller.RunEnded(true, QString());
  EXPECT_FALSE(controller.BackupIsRunning());
  EXPECT_TRUE(f.window.calls.contains("edit /x/b.buj"));
  // Compare the saStart case of the next table, where nothing was handed over and the same end of
  // a run leads to "quit".
  EXPECT_FALSE(f.window.calls.contains("quit"));
  EXPECT_EQ(controller.ExitCode(), 0);
}

// A second start while the first start's questions are open: the question comes forward, and
// the window waits for the dispatcher (which shows it once they are answered).
TEST(ProgramWindow, ASecondStartDuringTheStartUpQuestionsBringsTheQuestionForward) {
  Fixture f;
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  QDialog question;
  question.setWindowModality(Qt::ApplicationModal);
  question.show();
  QWidget other;
  other.show();
  other.activateWindow();
  // Activation reaches a window through events, so the test waits until the other window is really
  // in front. Otherwise the later check that the question came forward could pass without any
  // effect of the hand-over.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 5000));
  controller.ReceiveTaskFile(hoShow, QString());
  // Before Dispatch has run, hoShow must not reach the window. After it, the same hand-over adds a
  // second "show" at the end of this test.
  EXPECT_TRUE(f.window.calls.isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &question; }, 5000));
  question.close();
  // With no task on the command line Dispatch shows the window once. The earlier hand-over is not
  // added on top, so the list holds one "show" and not two.
  controller.Dispatch();
  EXPECT_EQ(f.window.calls, QStringList{"show"});
  controller.ReceiveTaskFile(hoShow, QString());
  EXPECT_EQ(f.window.calls, (QStringList{"show", "show"}));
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
    // Only the saStart answer begins a run, so only that case needs an end. It is reported as
    // failed, which is what makes the exit code 4 below; a successful run gives 0 in the hand-over
    // test.
    if (c.answer == saStart) controller.RunEnded(false, QString());
    EXPECT_EQ(asked, task);
    QStringList expected;
    // replace changes the string in place, so it works on a copy of the constant table entry.
    // Entries without %1, such as "quit", pass through unchanged, whereas arg() would warn about
    // the missing marker.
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
    // The log's name is built from the folder of this path and the task's name:
    // "/logs/Arcavel.log" and "daily" give "/logs/daily.log". The window is not shown on this way,
    // and the program ends right after the log.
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
  // Schedule numbers count from 1 and the array from 0, so 12 goes into slot 11. The gaps show
  // that unused slots get no menu entry and that numbers are kept; 12 has two digits and appears
  // as the letter c.
  for (int n : {1, 3, 12}) {
    const QString file = f.dir.file(QStringLiteral("t%1.buj").arg(n));
    WriteFile(file, "[Global]\r\n");
    f.prefs.AutoTasks[size_t(n - 1)] = TAutoTask(file);
  }
  TTrayIcon tray(f.window, f.prefs, false);
  int suspended = -1;
  // Catches the request in a variable instead of suspending the machine that runs the tests. The
  // value -1 means that nothing was asked yet.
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
  // The fake window starts nothing, so the test reports the start, progress and end of the run to
  // the icon itself.
  tray.RunStarted("t3");
  EXPECT_TRUE(tray.Animating());
  const int frame = tray.Frame();
  // The frame moves on while events are processed, so it is compared with the value saved at the
  // start and not with a fixed number. The wait ends at the first change.
  QTRY_VERIFY_WITH_TIMEOUT(tray.Frame() != frame, 5000);
  tray.RunProgress(42, " - Copying\nt3 - 42%");
  EXPECT_EQ(tray.Tip(), ProgramVersionText(3) + " - Copying\nt3 - 42%");
  // Progress must not set off the standby: the value stays -1 here and becomes smStandby only once
  // RunEnded has come.
  EXPECT_EQ(suspended, -1);
  tray.RunEnded(true, QString());
  EXPECT_FALSE(tray.Animating());
  EXPECT_EQ(tray.Tip(), ProgramVersionText(3));
  EXPECT_EQ(suspended, int(smStandby));

  // Every opening rebuilds the menu; the old submenus go.
  for (int i = 0; i < 3; ++i) tray.RebuildMenu();
  // Objects given to deleteLater go away only when their DeferredDelete event is handled, and no
  // event loop runs at this point. Without this line the submenus of earlier rebuilds could still
  // be counted below, beside the 10 of the last one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tray.Menu()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly).size(), 10);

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
  // The comparison below takes five captions starting at index 1, so at least six entries are
  // needed. top.first() is the program's own entry and is left out.
  ASSERT_GE(top.size(), 6);
  EXPECT_EQ(top.mid(1, 5), (QStringList{"&Start backups", "&Restore", "&Verify", "&Cleanup", "S&tandby"}));
  // Looks the submenu up by object name each time it is called, because a rebuild replaces the
  // submenus. Pointers taken before a rebuild must not be used after it.
  auto menu = [&](const char *name) {
    QMenu *m = tray.Menu()->findChild<QMenu *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    EXPECT_NE(m, nullptr) << name;
    return m;
  };
  QMenu *restore = menu("itRestore"), *verify = menu("itVerify"), *cleanup = menu("itCleanup");
  // The expectation in the lambda only reports a missing menu and goes on. This stops the test
  // before a null pointer is used.
  ASSERT_TRUE(restore && verify && cleanup);
  // A "&" of a file name stays a letter; an empty list leaves the dialog entry, enabled.
  EXPECT_EQ(Captions(restore), (QStringList{"Open dialog ...", "-", "weekly.rsj", "/elsewhere/a&&b.rsj"}));
  EXPECT_EQ(Captions(verify), (QStringList{"Open dialog ...", "-", "zeta.vfj"}));
  EXPECT_EQ(Captions(cleanup), QStringList{"Open dialog ..."});
  EXPECT_TRUE(cleanup->menuAction()->isEnabled());

  // Index 0 is the dialog entry and 1 the separator, so the recent tasks begin at 2 and index 3 is
  // the second one. The window must get "a&b" back, not the doubled "a&&b" of the caption.
  restore->actions().at(3)->trigger();
  verify->actions().at(2)->trigger();
  cleanup->actions().at(0)->trigger();
  EXPECT_EQ(f.window.calls, (QStringList{"open 0 /elsewhere/a&b.rsj", "open 1 zeta.vfj", "new 2"}));

  // The next opening shows the lists as they are then.
  f.window.recent[1].clear();
  f.window.recent[2] = {"tidy.cuj"};
  // Sent by hand to play an opening of the menu without showing it. It makes the icon read the
  // recent lists again, which were changed just before.
  emit tray.Menu()->aboutToShow();
  // The replaced submenus bear the same object names as the new ones. They have to be gone before
  // the next lookup, or findChild could return an old menu with the old list.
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
  // Neither dialog is ever shown, so isVisible would be false for both. isHidden differs: it tells
  // whether the note itself was hidden explicitly.
  EXPECT_FALSE(withNote.Note()->isHidden());
  EXPECT_TRUE(without.Note()->isHidden());
  EXPECT_GT(withNote.sizeHint().height(), without.sizeHint().height());
  EXPECT_EQ(withNote.DestinationField()->text(), "/media/d");
  TStartDialog missing;
  EXPECT_FALSE(missing.Load("Arcavel", dir.file("none.buj"), nullptr));
}

TEST(ProgramWindow, EditOptionEndsTheProgramWhenTheEditorCloses) {
  // Runs once with a task and once without. In the second round a null name is added to "edit ",
  // so the expected call ends after the blank.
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
    // Set only by EditTaskThen, so this proves that the controller asked to be told of the
    // closing. Calling an empty function on the next line would throw.
    ASSERT_TRUE(f.window.editorClosed);
    f.window.editorClosed();
    EXPECT_EQ(f.window.calls.last(), "quit");
  }
}

TEST(ProgramWindow, TrayClickShowsTheScheduleOverviewOrTheWindowAndTheOtherButtonAsksAboutPlaces) {
  Fixture f;
  f.prefs.AutoTasks[0] = TAutoTask(f.dir.file("daily.buj"));
  // Gives the schedule a logon start, so that the overview of coming backups has the task "daily"
  // to list.
  f.prefs.AutoTasks[0].BuProcess = asLogon;
  TTrayIcon tray(f.window, f.prefs, false);
  auto prompts = std::make_shared<TScriptedPrompts>();
  tray.Prompts = prompts;

  // The window hidden: a click opens the overview of the coming backups; its "Control Panel"
  // shows the backups page.
  QString shownText;
  QTimer poll;
  // Has to be armed before the click: the dialog is modal, and LeftClick returns only after it was
  // closed. That is why shownText can be checked directly afterwards.
  ActOnModal<TShowInfoDialog>(poll, [&](TShowInfoDialog *dlg) {
    shownText = dlg->Info()->text();
    EXPECT_TRUE(dlg->OpenButton()->isVisible());
    EXPECT_EQ(dlg->OpenButton()->text(), "Control Panel");
    dlg->OpenButton()->click();
  });
  tray.LeftClick();
  // The text is made with "\r\n" line ends, while the dialog's label holds plain "\n", so the
  // expected value is converted before comparing.
  EXPECT_EQ(shownText, SchedulesAsText(f.prefs).replace("\r\n", "\n"));
  EXPECT_TRUE(shownText.contains("daily")) << shownText.toStdString();
  EXPECT_EQ(f.window.calls, QStringList{"backups page"});

  // A click while the overview is open closes it.
  QTimer again;
  bool closedByClick = false;
  ActOnModal<TShowInfoDialog>(again, [&](TShowInfoDialog *) {
    tray.LeftClick();
    // Either state counts as closed: the icon may already have dropped its dialog, or may still
    // hold one that is no longer visible.
    closedByClick = tray.InfoDialog() == nullptr || !tray.InfoDialog()->isVisible();
  });
  tray.LeftClick();
  EXPECT_TRUE(closedByClick);
  EXPECT_EQ(f.window.calls, QStringList{"backups page"});

  // The window shown: a click brings it to the front; the other button asks about the places.
  f.window.widget.show();
  f.window.calls.clear();
  tray.LeftClick();
  EXPECT_EQ(f.window.calls, QStringList{"show"});
  // The answer has to be queued before the click, because the question is asked and answered
  // within RightClick.
  prompts->PushResult(mrYes);
  tray.RightClick(QPoint(10, 10));
  ASSERT_EQ(AskedTexts(*prompts).size(), 1);
  EXPECT_TRUE(AskedTexts(*prompts)[0].endsWith("\r\nReset program windows to default position?"));
  // After "yes" the window's position is reset but not its size ("layout 1 0"), and the window is
  // shown again. The first "show" comes from the left click before.
  EXPECT_EQ(f.window.calls, (QStringList{"show", "layout 1 0", "show"}));
  prompts->PushResult(mrNo);
  tray.RightClick(QPoint(10, 10));
  EXPECT_EQ(f.window.calls.last(), "show");
  // The count covers both right clicks. It stays at 1, so "no" brought the window forward without
  // touching the layout.
  EXPECT_EQ(f.window.calls.count("layout 1 0"), 1);

  // Hidden again: the other button opens the menu.
  f.window.widget.hide();
  tray.RightClick(QPoint(10, 10));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tray.Menu()->isVisible(); }, 5000));
  tray.Menu()->hide();
}

TEST(ProgramWindow, TrayMenuEntriesReachTheWindowsCommands) {
  Fixture f;
  QAction planer("Configure backup schedules");
  int planerRuns = 0;
  QObject::connect(&planer, &QAction::triggered, [&] { ++planerRuns; });
  f.window.utilities = {&planer};
  TTrayIcon tray(f.window, f.prefs, false);
  // An empty menu name searches the top level, any other name the submenu with that caption. The
  // search goes through the live menu, so after a rebuild it returns the new entries.
  auto entry = [&](const QString &menu, const QString &caption) -> QAction * {
    for (QAction *a : tray.Menu()->actions()) {
      if (menu.isEmpty() && a->text() == caption) return a;
      if (a->menu() && a->text() == menu)
        for (QAction *s : a->menu()->actions())
          if (s->text() == caption) return s;
    }
    return nullptr;
  };
  // An empty caption means that the first column names a top-level entry. The numbers are the int
  // values of the mode passed on: "and restart" and "with backup then restart" both carry 4, but
  // reach different hooks, "end" and "end with backup".
  const struct {
    QString menu, caption, call;
  } cases[] = {
      {"&Arcavel", "", "backups page"},           {"Sho&w", "Error log", "error log"},
      {"Sho&w", "Help", "help "},                 {"Sho&w", "Version info", "version"},
      {"Sho&w", "License", "help arcavel-info#license"}, {"", "Check for update ...", "update"},
      {"", "Reset program", "reset"},             {"Sho&w", "Log file", "log current.buj"},
      {"", "&Quit program", "quit"},
      // The end of the session or the computer goes to the program's routines below.
      {"S&tandby", "with backup", "suspend with backup 1"},  {"S&tandby", "without backup", "suspend 1"},
      {"S&hutdown", "with backup", "end with backup 2"},     {"S&hutdown", "with backup then hybrid sleep", "end with backup 6"},
      {"S&hutdown", "with backup then restart", "end with backup 4"}, {"S&hutdown", "without backup", "end 1"},
      {"S&hutdown", "and allow hybrid sleep", "end 6"},      {"S&hutdown", "and restart", "end 4"},
      {"&Logoff", "with backup", "end with backup 3"},       {"&Logoff", "without backup", "end 3"},
  };
  f.prefs.CurrentTasks[tlBackup] = "current.buj";
  // The four hooks write into the window's call list, so a single comparison covers every row of
  // the table. They also keep the test from ending the session or suspending the computer.
  tray.EndProgramWith = [&](TDownMode m) { f.window.calls << QStringLiteral("end %1").arg(int(m)); };
  tray.EndWithBackup = [&](TDownMode m) { f.window.calls << QStringLiteral("end with backup %1").arg(int(m)); };
  tray.SuspendWithBackup = [&](int m) { f.window.calls << QStringLiteral("suspend with backup %1").arg(m); };
  tray.Suspend = [&](int m) { f.window.calls << QStringLiteral("suspend %1").arg(m); };
  tray.RebuildMenu();
  for (const auto &c : cases) {
    QAction *a = c.caption.isEmpty() ? entry(QString(), c.menu) : entry(c.menu, c.caption);
    ASSERT_NE(a, nullptr) << c.caption.toStdString();
    f.window.calls.clear();
    a->trigger();
    EXPECT_EQ(f.window.calls, QStringList{c.call}) << c.caption.toStdString();
  }
  // The icon's style: the picked one is ticked at the next opening and kept in the preferences.
  f.prefs.IniName = f.dir.path() + "/Arcavel.ini";
  entry("Taskbar &icon", "Yellow arrow")->trigger();
  EXPECT_EQ(f.prefs.OldIcon, 1);
  // Read back from the file, so a change kept only in memory would fail. The default 0 differs
  // from the expected 1, so a missing entry is noticed too.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(f.prefs.IniName).ReadInteger("Config", "OldIcon", 0), 1);
  tray.RebuildMenu();
  EXPECT_TRUE(entry("Taskbar &icon", "Yellow arrow")->isChecked());
  EXPECT_FALSE(entry("Taskbar &icon", "White arrow")->isChecked());
  // "Cancel" only closes the menu.
  f.window.calls.clear();
  entry(QString(), "Cancel")->trigger();
  EXPECT_TRUE(f.window.calls.isEmpty());
  // Utilities: the window's own entries, so their handlers.
  QAction *u = entry("&Utilities", "Configure backup schedules");
  // Compares pointers: the submenu holds the window's own action and not a copy, so triggering it
  // reaches the handler connected above.
  ASSERT_EQ(u, &planer);
  u->trigger();
  EXPECT_EQ(planerRuns, 1);
}

TEST(ProgramWindow, TrayAnimatesRestoreVerifyAndCleanupRunsOfTheWindow) {
  Fixture f;
  TTrayIcon tray(f.window, f.prefs, false);
  // Here the controller gets the tray icon, so JobStarted and JobEnded on the controller must pass
  // through to its animation. Most other tests hand over nullptr instead.
  TProgramController controller(f.window, f.prefs, f.start, &tray);
  for (const QChar letter : {u'V', u'R', u'C'}) {
    controller.JobStarted(letter, "Verify task", "weekly");
    EXPECT_TRUE(tray.Animating());
    const int frame = tray.Frame();
    QTRY_VERIFY_WITH_TIMEOUT(tray.Frame() != frame, 5000);
    controller.JobEnded(letter, true);
    EXPECT_FALSE(tray.Animating());
    EXPECT_EQ(tray.Tip(), ProgramVersionText(3));
  }
}

TEST(ProgramWindow, LogonStartTellsTheLastLogoffErrorsOnceAndCatchesUpAnInterruptedBackup) {
  {
    Fixture f;
    f.prefs.IniName = f.dir.file("Arcavel.ini");
    f.prefs.Settings.StartSettings.FailNotification = true;
    // The number packs two values, 3 * 100 + 4. The message below takes it apart again into
    // "Automatic backup 3" and the text for error 4.
    f.prefs.LastError = 304;  // schedule 3, exit code 4
    f.start.Cmd.StartTask = true;
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    auto prompts = std::make_shared<TScriptedPrompts>();
    controller.Prompts = prompts;
    controller.Dispatch();
    ASSERT_EQ(AskedTexts(*prompts).size(), 1);
    EXPECT_EQ(AskedTexts(*prompts)[0], "There were errors during backup on last logoff/shutdown:\r\nAutomatic backup 3: " +
                                           TaskErrorText(4));
    EXPECT_EQ(f.prefs.LastError, 0);
    // A second preferences object loads the file anew, which proves that the cleared error was
    // saved. Otherwise the next logon would tell of it again.
    TPreferences again;
    again.LoadSettings(f.prefs.IniName);
    EXPECT_EQ(again.LastError, 0);
    // Then the logon check, which finds nothing waiting: the program ends.
    EXPECT_EQ(f.window.calls, (QStringList{"schedules 0", "quit"}));
  }
  {
    Fixture f;
    const QString task = f.dir.file("photos.buj");
    WriteFile(task, "[Global]\r\n");
    // A run that a shutdown interrupted left its lock behind.
    const QString lock = f.dir.file("settings/Arcavel.lock");
    // The lock holds the task's path as raw UTF-16 in the machine's byte order. Each code unit
    // takes two bytes, hence size() * 2, and no end mark is written.
    QByteArray utf16(reinterpret_cast<const char *>(task.utf16()), task.size() * 2);
    WriteFile(lock, utf16);
    f.start.Cmd.StartTask = true;
    f.start.SettingsFolder = f.dir.file("settings");
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    auto prompts = std::make_shared<TScriptedPrompts>();
    prompts->PushResult(mrYes);
    controller.Prompts = prompts;
    controller.Dispatch();
    ASSERT_EQ(AskedTexts(*prompts).size(), 1);
    EXPECT_TRUE(AskedTexts(*prompts)[0].startsWith("Due to a system error, the following backup could not be completed:\r\n" +
                                                  task + "\r\nStart time: "));
    EXPECT_TRUE(AskedTexts(*prompts)[0].endsWith("Do you want to catch up on this backup now?"));
    // The lock is gone once the question was answered, so the same interruption is not offered a
    // second time.
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(f.window.calls, QStringList{"run " + task});
    // The logon check follows the catch-up's end.
    controller.RunEnded(true, QString());
    EXPECT_EQ(f.window.calls, (QStringList{"run " + task, "schedules 0", "quit"}));
  }
}

TEST(ProgramWindow, FirstStartAsksForDefaultsOrImportAndTheIconStyle) {
  // The button is the index of the answer, 0 for "Default", 1 for "Import" and -1 for a closed
  // question. In the second row import leads to "import", the ticked option to "settings 3", and
  // the "yes" to the icon question to "settings 0".
  const struct {
    int button;
    bool customise, iconYes;
    QStringList calls;
  } cases[] = {
      {0, false, false, {"keep style"}},
      {1, true, true, {"import", "settings 3", "settings 0"}},
      {-1, true, false, {"keep style"}},  // closed: the defaults, nothing customised
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    TScriptedPrompts prompts;
    // Answers are used in the order they are queued: first the one for defaults or import with its
    // option, then the one for the icon style.
    prompts.Push(TPromptAnswer{c.button, {}, {}, c.customise, {}});
    prompts.PushResult(c.iconYes ? mrYes : mrNo);
    QStringList calls;
    TFirstStartHooks hooks;
    hooks.Import = [&] { calls << "import"; };
    hooks.EditSettings = [&](int page) { calls << QStringLiteral("settings %1").arg(page); };
    hooks.KeepIconStyle = [&] { calls << "keep style"; };
    AskFirstStartQuestions(prompts, "Arcavel - Control Panel", true, true, hooks);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].Buttons, (QStringList{"Default", "Import"}));
    EXPECT_EQ(prompts.Asked()[0].Option, "Customize the program preferences");
    EXPECT_TRUE(prompts.Asked()[0].Text.startsWith("The program was started for the first time on your computer."));
    EXPECT_EQ(prompts.Asked()[1].Text, "Arcavel offers different icon styles.\r\nDo you want to change the default setting?");
    EXPECT_EQ(calls, c.calls);
  }
  // A program that is ending asks nothing more.
  TScriptedPrompts prompts;
  TFirstStartHooks hooks;
  // Asked after the first question, it stops the rest, so one question is recorded where the cases
  // above have two. No hook for import or settings is set, as none is reached.
  hooks.GoOn = [] { return false; };
  AskFirstStartQuestions(prompts, "Arcavel", true, true, hooks);
  EXPECT_EQ(prompts.Asked().size(), 1u);
  // The style kept goes into the configuration file, and is not asked for again.
  TempDir dir;
  EXPECT_TRUE(IconStyleUnset(dir.path()));
  ASSERT_TRUE(StoreIconStyle(dir.path(), 1));
  EXPECT_FALSE(IconStyleUnset(dir.path()));
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(dir.file("Arcavel.cfg")).ReadInteger("Config", "IconStyle", 0), 1);
}

TEST(ProgramWindow, AfterRunActionsOfTheWindowEndTheProgramOrSuspend) {
  Fixture f;
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  QList<int> ended, suspended;
  // Both hooks only note the requested mode, so the five actions can run one after another without
  // ending or suspending anything.
  controller.EndWith = [&](TDownMode m) { ended << int(m); };
  controller.Suspend = [&](int m) { suspended << m; };
  controller.PerformAction(brShutdown);
  controller.PerformAction(brLogOff);
  controller.PerformAction(brStandby);
  controller.PerformAction(brHibernate);
  // This action asks for nothing, so neither list may grow: two ends and two suspends remain from
  // the four calls before it.
  controller.PerformAction(brOK);
  // The logoff schedules had nothing to run (the fake window refuses): the end follows at once.
  EXPECT_EQ(ended, (QList<int>{int(dmShutdown), int(dmLogOff)}));
  EXPECT_EQ(suspended, (QList<int>{int(smStandby), int(smHibernate)}));
}
