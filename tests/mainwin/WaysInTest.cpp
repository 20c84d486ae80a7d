// The program window's ways in, each driven from the window: every key of its keyboard table,
// the buttons, signs and double click of the backup list, "Keep running in background", the
// help menu's entries, the after-run action of a run started here, a click on the notification
// icon during such a run, a picker's Escape, and a stored place off the screen.
#include "app/MainCommands.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/TrayIcon.h"
#include "backup/ui/ProgressWindow.h"
#include "base/ProgramPaths.h"
#include "base/UnicodeIniFile.h"
#include "controls/CheckBoxes.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/TaskEditor.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"
#include "tests/support/PromptTexts.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct WaysFixture : TProgramWindowFixture<TConfirmingPrompts> {
  QStringList helpTopics, viewedLogs, urls;
  int logEdits = 0;

  ~WaysFixture() {
    // Editors and menus the cases left open go with the window.
    window.reset();
  }
  QString MakeTask(const QString &name) {
    TBackupTask task = BackupOf(name, 1, 512);
    task.Compress = true;
    task.TaskProtMode = 1;
    return SaveBackup(name, task);
  }
  // Two backup tasks and one task of each tool kind.
  void MakeAllTasks() {
    MakeTask("a");
    MakeTask("b");
    WriteFile(root.file("a.log"), "Arcavel - log\r\n");
    prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
    WriteFile(root.file("backup/a.txt"), "alpha");
    TVerifyTask verify;
    verify.Source = root.file("backup");
    verify.DestDir = root.file("backup");
    SaveJob(SaveVerifyTask, "v.vfj", verify);
    TRestoreTask restore;
    restore.Source = root.file("backup/all.zip");
    restore.RestoreMode = rmSingleZip;
    restore.DestDir = root.file("restored");
    SaveJob(SaveRestoreTask, "r.rsj", restore);
    TCleanupTask cleanup;
    cleanup.Directory = root.file("backup");
    cleanup.Subject = csSecCopies;
    SaveJob(SaveCleanupTask, "c.cuj", cleanup);
    prefs.TaskLists[tlVerify] = {{QStringLiteral("v.vfj"), false}};
    prefs.TaskLists[tlRestore] = {{QStringLiteral("r.rsj"), false}};
    prefs.TaskLists[tlCleanup] = {{QStringLiteral("c.cuj"), false}};
  }
  void Open() {
    OpenWindow();
    window->Tools()->Page()->Prompts = prompts;
    window->SchedulesPage()->SetPrompts(prompts.get());
    window->ScheduledTasksPage()->SetPrompts(prompts.get());
    window->HelpOpener = [this](const QString &topic) { helpTopics << topic; };
    window->Dialogs.ViewLog = [this](const QString &log) { viewedLogs << log; };
    window->Dialogs.EditLog = [this](bool, int &mode, QString &) {
      ++logEdits;
      mode = 3;
      return true;
    };
    window->OpenUrl = [this](const QString &url) {
      urls << url;
      return true;
    };
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QStringList ListTexts() const {
    QStringList out;
    for (int i = 0; i < window->BackupList()->ListWidget()->count(); ++i) out << window->BackupList()->ListWidget()->item(i)->text();
    return out;
  }
  std::vector<TTaskEditor *> Editors() const {
    std::vector<TTaskEditor *> out;
    for (TTaskEditor *e : window->findChildren<TTaskEditor *>())
      if (e->isVisible()) out.push_back(e);
    return out;
  }
  void CloseEditors() {
    for (TTaskEditor *e : Editors()) e->done(0);
    QCoreApplication::processEvents();
  }
  // Types a key of the table where the window's focus is.
  void Type(const QString &keyText) {
    const QKeyCombination k = QKeySequence(keyText, QKeySequence::PortableText)[0];
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != window.get()) target = window->BackupList()->ListWidget();
    QTest::keyClick(target, k.key(), k.keyboardModifiers());
  }
};

}  // namespace

// One row per key of the table: what the window shows before, and what the key changes.
TEST(WaysIn, EveryKeyOfTheTableChangesWhatTheWindowShows) {
  WaysFixture fx;
  fx.MakeAllTasks();
  fx.Open();
  TMainWindow &w = *fx.window;
  int toolRuns = 0;
  w.Tools()->Page()->Runner = [&] {
    ++toolRuns;
    return nullptr;  // the start reached the runner: nothing more runs here
  };
  const auto onBackupPage = [&] {
    w.SelectMainPage(0);
    w.BackupList()->ListWidget()->setFocus();
  };
  const auto onTool = [&](int kind) {
    return [&, kind] {
      w.Tools()->ShowPage(kind);
      w.Tools()->Page()->ListWidget(TToolKind(kind))->setFocus();
    };
  };
  struct Row {
    std::function<void()> before;
    std::function<bool()> shows;
  };
  std::map<TMainCommand, std::function<Row(const TKeyBinding &)>> rows;
  rows[TMainCommand::ShowSchedule] = [&](const TKeyBinding &b) {
    return Row{onBackupPage, [&w, n = b.Arg] {
                 return w.CurrentPage() == w.SchedulePageIndex() && w.SchedulesPage()->AutoTaskNr() == n - 1;
               }};
  };
  rows[TMainCommand::MoveDown] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 w.BackupList()->ListWidget()->clearSelection();
                 w.BackupList()->ListWidget()->item(0)->setSelected(true);
               },
               [&] { return fx.ListTexts() == QStringList({"b.buj", "a.buj"}); }};
  };
  rows[TMainCommand::MoveUp] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 w.BackupList()->ListWidget()->clearSelection();
                 w.BackupList()->ListWidget()->item(1)->setSelected(true);
               },
               [&] { return fx.ListTexts() == QStringList({"a.buj", "b.buj"}); }};
  };
  rows[TMainCommand::StartBackup] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 w.BackupList()->ListWidget()->clearSelection();
                 w.BackupList()->ListWidget()->setCurrentRow(0);
               },
               [&] { return w.IsRunning() && w.ProgressWindow() && w.ProgressWindow()->isVisible(); }};
  };
  const auto toolStart = [&](int kind) {
    return [&, kind](const TKeyBinding &) {
      auto before = std::make_shared<int>(0);
      return Row{[&, kind, before] {
                   onTool(kind)();
                   *before = toolRuns;
                 },
                 [&, before] { return toolRuns == *before + 1; }};
    };
  };
  rows[TMainCommand::StartRestore] = toolStart(tkRestore);
  rows[TMainCommand::StartVerify] = toolStart(tkVerify);
  rows[TMainCommand::StartCleanup] = toolStart(tkCleanup);
  rows[TMainCommand::ShowTaskLog] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 w.BackupList()->ListWidget()->setCurrentRow(w.BackupList()->List().IndexOfTask(fx.root.file("a.buj")));
                 fx.viewedLogs.clear();
               },
               [&] { return fx.viewedLogs == QStringList{fx.root.file("a.log")}; }};
  };
  rows[TMainCommand::BackupsPage] = [&](const TKeyBinding &) {
    return Row{onTool(tkVerify), [&] { return w.CurrentPage() == 0; }};
  };
  rows[TMainCommand::ToolsPage] = [&](const TKeyBinding &b) {
    return Row{onBackupPage, [&w, kind = b.Arg] { return w.CurrentPage() == w.Tools()->PageIndex() && w.Tools()->Page()->Shown() == kind; }};
  };
  rows[TMainCommand::EditEntry] = [&](const TKeyBinding &) {
    return Row{onBackupPage, [&] { return fx.Editors().size() == 1; }};
  };
  rows[TMainCommand::TaskSchedulerPage] = [&](const TKeyBinding &) {
    return Row{onBackupPage, [&] { return w.CurrentPage() == w.SchedulerPageIndex(); }};
  };
  rows[TMainCommand::ContextHelp] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onTool(tkVerify)();
                 fx.helpTopics.clear();
               },
               [&] { return fx.helpTopics == QStringList{"arcavel-panel#verify"}; }};
  };
  rows[TMainCommand::HelpOverview] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 fx.helpTopics.clear();
               },
               [&] { return fx.helpTopics == QStringList{QString()}; }};
  };
  rows[TMainCommand::RefreshTaskScheduler] = [&](const TKeyBinding &) {
    return Row{[&] {
                 w.ShowTaskSchedulerPage();
                 new QTreeWidgetItem(w.ScheduledTasksPage()->List(), QStringList{"stale"});
                 w.ScheduledTasksPage()->List()->setFocus();
               },
               [&] { return w.ScheduledTasksPage()->List()->findItems("stale", Qt::MatchExactly).isEmpty(); }};
  };
  rows[TMainCommand::OpenMainMenu] = [&](const TKeyBinding &) {
    return Row{onBackupPage, [&] { return w.MainMenu()->isVisible(); }};
  };
  rows[TMainCommand::ShowHint] = [&](const TKeyBinding &) {
    return Row{[&] {
                 onBackupPage();
                 w.BackupList()->ListWidget()->setCurrentRow(0);
               },
               [&] {
                 const auto asked = fx.prompts->Asked();
                 return !asked.empty() && asked.back().Type == mdtCustom && asked.back().Text.contains(fx.ListTexts()[0]);
               }};
  };
  rows[TMainCommand::CloseWindow] = [&](const TKeyBinding &) {
    return Row{[&] {
                 w.SetTrayAvailable(true);
                 w.SetKeepRunning(true);
                 onBackupPage();
               },
               [&] { return !w.isVisible(); }};
  };

  for (const TKeyBinding &b : MainKeyMap()) {
    SCOPED_TRACE(b.Key.toStdString());
    ASSERT_TRUE(rows.count(b.Command)) << "no row for the key";
    const Row row = rows[b.Command](b);
    row.before();
    ASSERT_FALSE(row.shows()) << "shown already before the key";
    fx.Type(b.Key);
    EXPECT_TRUE(QTest::qWaitFor(row.shows, kWaitMs));
    // Back to a window without open editors, menus or runs for the next key.
    fx.CloseEditors();
    w.MainMenu()->hide();
    if (w.IsRunning()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProgressWindow()->InFinalStatus(); }, kWaitMs));
      w.ProgressWindow()->CancelButton()->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !w.IsRunning(); }, kWaitMs));
    }
    if (!w.isVisible()) {
      w.ShowWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
  }

  // Enter on the task's log line edits its log settings, which go into the task file.
  w.SelectMainPage(0);
  w.BackupList()->ListWidget()->setCurrentRow(w.BackupList()->List().IndexOfTask(fx.root.file("a.buj")));
  w.BackupList()->LogLine()->setFocus();
  QTest::keyClick(w.BackupList()->LogLine(), Qt::Key_Return);
  EXPECT_EQ(fx.logEdits, 1);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(fx.root.file("a.buj")).ReadInteger("Global", "LogFile", 0), 3);
  EXPECT_TRUE(fx.window->BackupList()->LogLine()->text().contains(LogModeText(3))) << fx.window->BackupList()->LogLine()->text().toStdString();
}

TEST(WaysIn, EscapeInAPickerClosesOnlyThePicker) {
  WaysFixture fx;
  // A schedule "at a time on these days", so that its picker of week days is there.
  fx.prefs.AutoTasks[0] = TAutoTask(fx.MakeTask("a"));
  fx.prefs.AutoTasks[0].BuProcess = asDailyAt;
  fx.Open();
  fx.window->SetTrayAvailable(false);
  fx.window->SetKeepRunning(true);
  fx.window->ShowAutoBackups(0);
  TCheckComboBox *days = fx.window->SchedulesPage()->WeekDays();
  ASSERT_TRUE(days->isVisible() && days->isEnabled());
  days->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return days->view()->isVisible(); }, kWaitMs));
  QTest::keyClick(days->view(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !days->view()->isVisible(); }, kWaitMs));
  QCoreApplication::processEvents();
  EXPECT_TRUE(fx.window->isVisible());
  EXPECT_FALSE(fx.window->isMinimized());
  EXPECT_EQ(fx.window->CurrentPage(), fx.window->SchedulePageIndex());
}

TEST(WaysIn, AMinimisedOrHiddenWindowComesBackAndAStoredPlaceOffTheScreenOpensOnIt) {
  WaysFixture fx;
  fx.prefs.FormPos.xprim = fx.prefs.FormPos.xmult = 9000;
  fx.prefs.FormPos.yprim = fx.prefs.FormPos.ymult = -7000;
  fx.prefs.FormPos.w = 700;
  fx.prefs.FormPos.h = 500;
  fx.Open();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(fx.window->frameGeometry().topLeft())) << fx.window->x() << "," << fx.window->y();
  fx.window->showMinimized();
  fx.window->ShowWindow();
  EXPECT_TRUE(fx.window->isVisible());
  EXPECT_FALSE(fx.window->isMinimized());
  fx.window->hide();
  fx.window->ShowWindow();
  EXPECT_TRUE(fx.window->isVisible());
}

// A second start (or the icon) brings the window forward while a question of the program is
// open: the question comes with it and stays in front, so that the window is not left inert
// with its question hidden behind it.
TEST(WaysIn, TheWindowComesForwardWithItsOpenQuestionInFront) {
  WaysFixture fx;
  fx.Open();
  TMainWindow &w = *fx.window;
  QDialog question;
  question.setWindowTitle(QStringLiteral("Confirm"));
  question.setWindowModality(Qt::ApplicationModal);
  question.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&question, 5000));
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != &question; }, 5000));
  w.ShowWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &question; }, 5000))
      << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
  EXPECT_TRUE(w.isVisible());
}

// The administrator lamp beside "Keep running in background": shown to administrators only,
// lit while the program runs with their rights.
TEST(WaysIn, TheAdministratorLampShowsTheRightsOfTheProgram) {
  const struct {
    bool admin, elevated, shown;
    const char *tip;
  } cases[] = {
      {false, false, false, ""},
      {true, false, true, "The program runs without administrator rights."},
      {true, true, true, "The program runs with administrator rights."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tip);
    WaysFixture fx;
    fx.Open();
    TMainWindow &w = *fx.window;
    w.AdminUser = [&] { return c.admin; };
    w.Elevated = [&] { return c.elevated; };
    w.hide();
    w.ShowWindow();
    auto *lamp = w.findChild<QLabel *>(QStringLiteral("lmpAdmin"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->isVisible(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(lamp->toolTip(), QString::fromLatin1(c.tip));
    // It stands beside "Keep running in background", at the window's edge.
    EXPECT_GT(lamp->mapTo(&w, QPoint()).x(), w.findChild<QCheckBox *>(QStringLiteral("cbSysTray"))->mapTo(&w, QPoint()).x());
  }
}

TEST(WaysIn, BackupListButtonsSignsAndDoubleClickReachTheirCommands) {
  WaysFixture fx;
  const QString a = fx.MakeTask("a");
  fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"#c", true}, TTaskListEntry{"b.buj", false}};
  fx.Open();
  TMainWindow &w = *fx.window;
  ASSERT_EQ(w.BackupList()->CurrentTask(), a);

  // A double click on a task entry opens it in the editor; on a comment line it edits the line.
  QListWidget *list = w.BackupList()->ListWidget();
  // A view takes a double click only on the item its press went to.
  const auto doubleClick = [list](int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  };
  doubleClick(0);
  ASSERT_EQ(fx.Editors().size(), 1u);
  EXPECT_EQ(fx.Editors()[0]->Session().TaskName(), a);
  fx.CloseEditors();
  QString asked;
  w.Dialogs.InputLine = [&](const QString &title, QString &) {
    asked = title;
    return false;
  };
  doubleClick(1);
  EXPECT_EQ(asked, "Edit comment");
  EXPECT_TRUE(fx.Editors().empty());

  // The method sign opens the task's settings, the option signs its other options.
  list->setCurrentRow(0);
  ASSERT_TRUE(w.BackupList()->MethodIcon()->isVisible());
  QTest::mouseClick(w.BackupList()->MethodIcon(), Qt::LeftButton);
  ASSERT_EQ(fx.Editors().size(), 1u);
  EXPECT_EQ(fx.Editors()[0]->Pages()->currentIndex(), 1);
  fx.CloseEditors();
  w.BackupList()->EditTask(2);  // the option signs' command (shown only for tasks with such options)
  ASSERT_EQ(fx.Editors().size(), 1u);
  EXPECT_EQ(fx.Editors()[0]->Pages()->currentIndex(), 2);
  fx.CloseEditors();

  // A click on the log line edits the log settings.
  QTest::mouseClick(w.BackupList()->LogLine(), Qt::LeftButton);
  EXPECT_EQ(fx.logEdits, 1);

  // Shortcut: a launcher on the desktop that runs the task.
  w.DesktopFolder = fx.root.file("Desktop");
  QDir().mkpath(w.DesktopFolder);
  // The shortcut dialog comes first; its OK makes the launcher.
  bool dialogShown = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto *d = qobject_cast<TDesktopIconDialog *>(QApplication::activeModalWidget())) {
      answer.stop();
      dialogShown = true;
      d->OkButton()->click();
    }
  });
  answer.start(20);
  w.BackupList()->ShortcutButton()->click();
  EXPECT_TRUE(dialogShown);
  const QString link = fx.root.file("Desktop/Arcavel-Bu-a.desktop");
  ASSERT_TRUE(QFileInfo::exists(link)) << fx.prompts->Asked().size();
  const QString text = QString::fromUtf8(ReadFile(link));
  EXPECT_TRUE(text.contains(a)) << text.toStdString();
  EXPECT_TRUE(text.contains("-force")) << text.toStdString();

  // Task Scheduler: the page of scheduled tasks, where the new task is made.
  ASSERT_TRUE(w.BackupList()->TaskSchedulerButton()->isEnabled());
  w.BackupList()->TaskSchedulerButton()->click();
  if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
  EXPECT_EQ(w.CurrentPage(), w.SchedulerPageIndex());
}

// The placeholder picker and the list of types stored uncompressed, each opened by the editor's
// own control (the destination's menu entry, the method page's button) in an editor the program
// window opened: the dialog opens over that editor, over the program window, inside the screen.
TEST(WaysIn, TheEditorsPickersOpenOverTheProgramWindowInsideTheScreen) {
  WaysFixture fx;
  fx.MakeTask("a");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  fx.Open();
  TMainWindow &w = *fx.window;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    const char *Name;
    std::function<void(TTaskEditor &)> Open;  // what the user does in the editor
    const char *DialogClass;
  };
  const Row rows[] = {
      {"placeholder picker from the destination's menu",
       [](TTaskEditor &ed) {
         ed.Pages()->setCurrentIndex(0);
         QAction *insert = nullptr;
         for (QAction *a : ed.DestinationPanel()->ToolsMenu()->actions())
           if (a->text().remove(u'&') == QStringLiteral("Insert placeholder")) insert = a;
         ASSERT_NE(insert, nullptr);
         insert->trigger();
       },
       "arcavel::TPlaceHolderDialog"},
      {"types stored uncompressed from the method page's button",
       [](TTaskEditor &ed) {
         ed.Pages()->setCurrentWidget(ed.Method());
         ASSERT_TRUE(ed.Method()->NoCompButton()->isEnabled());
         ed.Method()->NoCompButton()->click();
       },
       "arcavel::TSelectFromListDialog"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    w.BackupList()->EditTask(0);
    ASSERT_EQ(fx.Editors().size(), 1u);
    TTaskEditor *ed = fx.Editors()[0];
    ed->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
    // What the dialog shows once it is up; then it is cancelled.
    QString cls;
    QRect frame, editorFrame = ed->frameGeometry();
    QWidget *opener = nullptr;
    bool modal = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      look.stop();
      cls = QString::fromLatin1(d->metaObject()->className());
      frame = d->frameGeometry();
      opener = d->parentWidget() ? d->parentWidget()->window() : nullptr;
      modal = d->isModal();
      d->reject();
    });
    look.start();
    row.Open(*ed);
    look.stop();
    EXPECT_EQ(cls, QString::fromLatin1(row.DialogClass));
    // Opened over the editor or over the program window itself, whichever was active: the
    // editor stands over the program window too.
    EXPECT_EQ(ed->parentWidget() ? ed->parentWidget()->window() : nullptr, &w);
    EXPECT_TRUE(opener == ed || opener == &w) << (opener ? opener->metaObject()->className() : "none");
    EXPECT_TRUE(modal) << "the dialog waits for its answer";
    EXPECT_TRUE(area.contains(frame)) << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height();
    EXPECT_TRUE(frame.intersects(editorFrame)) << "away from the editor it was opened in";
    fx.CloseEditors();
  }
}

TEST(WaysIn, KeepRunningInBackgroundNamesTheExitButtonAndClosingHides) {
  WaysFixture fx;
  fx.Open();
  TMainWindow &w = *fx.window;
  w.SetTrayAvailable(true);
  EXPECT_EQ(w.ExitButton()->text(), "End");
  w.KeepRunningBox()->click();
  EXPECT_TRUE(fx.prefs.SysTray);
  EXPECT_EQ(w.ExitButton()->text(), "Standby");
  EXPECT_NE(w.MenuAction("Actions", "Move Arcavel to background"), nullptr);
  int ended = 0;
  w.EndProgram = [&] { ++ended; };
  w.ExitButton()->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(ended, 0);
  w.ShowWindow();
  w.KeepRunningBox()->click();
  EXPECT_FALSE(fx.prefs.SysTray);
  EXPECT_EQ(w.ExitButton()->text(), "End");
  w.ExitButton()->click();
  EXPECT_EQ(ended, 1);
}

TEST(WaysIn, HelpMenuShowsTheChangeLogReferencesAndHomePage) {
  WaysFixture fx;
  fx.Open();
  TMainWindow &w = *fx.window;
  QAction *home = w.MenuAction("Help", "Homepage");
  QAction *refs = w.MenuAction("Help", "References");
  QAction *changes = w.MenuAction("Help", "Changelog");
  ASSERT_TRUE(home && refs && changes);
  home->trigger();
  ASSERT_EQ(fx.urls.size(), 1);
  EXPECT_TRUE(fx.urls[0].startsWith("https://"));
  refs->trigger();
  ASSERT_FALSE(AskedTexts(*fx.prompts, mdtInformation).isEmpty());
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtInformation).last().contains("zlib"));
  QStringList shown;
  w.Dialogs.ViewText = [&](const QString &file) { shown << file; };
  // The build lays the change log beside the program, as the package installs it.
  const QString program = ProgramFolder(), data = ProgramDataFolder();
  const QString bin = BuildDir() + QStringLiteral("/bin/");
  SetProgramFolders(bin, bin);
  changes->trigger();
  SetProgramFolders(program, data);
  ASSERT_EQ(shown, QStringList{bin + "changelog-e.txt"}) << AskedTexts(*fx.prompts, mdtError).join(u'\n').toStdString();
  QFile log(shown[0]);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Version ") + QStringLiteral(ARCAVEL_VERSION))) << text.left(200).toStdString();
}

TEST(WaysIn, AnAfterRunActionPickedInTheFinalStatusIsPerformed) {
  for (const int action : {1, 3}) {  // "Shutdown", "Standby"
    SCOPED_TRACE(action);
    WaysFixture fx;
    fx.MakeTask("a");
    fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
    fx.Open();
    TMainWindow &w = *fx.window;
    QList<int> performed;
    w.PerformAction = [&](int br) { performed << br; };
    w.BackupList()->StartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProgressWindow() && w.ProgressWindow()->InFinalStatus(); }, kWaitMs));
    w.ProgressWindow()->SelectAction(action);
    w.ProgressWindow()->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !performed.isEmpty(); }, kWaitMs));
    EXPECT_EQ(performed, QList<int>{action == 1 ? int(brShutdown) : int(brStandby)});
  }
}

// The notification icon's entries on the program window itself.
TEST(WaysIn, TrayEntriesActOnTheProgramWindow) {
  WaysFixture fx;
  fx.prefs.FormPos.xprim = 400;
  fx.prefs.FormPos.w = 600;
  fx.prefs.FormPos.h = 400;
  fx.Open();
  TMainWindow &w = *fx.window;
  TTrayIcon tray(w, fx.prefs, false);
  tray.Prompts = fx.prompts;
  int startupFile = 0;
  w.UpdateStartupFile = [&] { ++startupFile; };
  auto entry = [&](const QString &menu, const QString &caption) -> QAction * {
    for (QAction *a : tray.Menu()->actions()) {
      if (menu.isEmpty() && a->text() == caption) return a;
      if (a->menu() && a->text() == menu)
        for (QAction *s : a->menu()->actions())
          if (s->text() == caption) return s;
    }
    return nullptr;
  };
  tray.RebuildMenu();
  // Help and licence open the manual, the version is told.
  entry("Sho&w", "Help")->trigger();
  entry("Sho&w", "License")->trigger();
  EXPECT_EQ(fx.helpTopics, (QStringList{QString(), "arcavel-info#license"}));
  entry("Sho&w", "Version info")->trigger();
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtInformation).last().startsWith("Arcavel"));
  // Utilities: the companion programs of the window's utilities menu.
  QAction *utilities = nullptr;
  for (QAction *a : tray.Menu()->actions())
    if (a->text() == "&Utilities") utilities = a;
  ASSERT_NE(utilities, nullptr);
  EXPECT_EQ(utilities->menu()->actions(), w.UtilityEntries());
  EXPECT_FALSE(w.UtilityEntries().isEmpty());
  // "Reset program": the window at its default place, the stored place too, the logon file.
  w.hide();
  entry(QString(), "Reset program")->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(fx.prefs.FormPos.xprim, 50);
  EXPECT_EQ(startupFile, 1);
  // "Arcavel" shows the backups page.
  w.Tools()->ShowPage(1);
  entry(QString(), "&Arcavel")->trigger();
  EXPECT_EQ(w.CurrentPage(), 0);
  // With the window shown the other button asks whether its windows go back to their places.
  fx.prompts->Answer = true;
  w.move(300, 300);
  tray.RightClick(QPoint(5, 5));
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtConfirm).last().endsWith("Reset program windows to default position?"));
  EXPECT_NE(w.pos(), QPoint(300, 300));
}

// A click on the icon while a run of the window uses its progress window concerns that window:
// the left button restores it when minimised, and during a run of the schedules ("Start
// backups" of the icon's menu) either button brings it forward; any other click leaves all as
// it is (no overview, no menu, the hidden program window stays hidden). After the run a click
// opens the overview again.
TEST(WaysIn, ATrayClickDuringARunConcernsItsProgressWindow) {
  for (const bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled ? "Start backups" : "Start button");
    WaysFixture fx;
    const QString task = fx.MakeTask("a");
    fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
    fx.prefs.AutoTasks[0] = TAutoTask(task);
    fx.prefs.AutoTasks[0].TaskName = QStringLiteral("a");
    fx.Open();
    TMainWindow &w = *fx.window;
    TTrayIcon tray(w, fx.prefs, false);
    tray.Prompts = fx.prompts;
    tray.AskStartImm = [](QPoint, const QString &) { return int(mrOk); };
    // Every overview that opens is counted and closed.
    int overviews = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto *d = qobject_cast<TShowInfoDialog *>(QApplication::activeModalWidget())) {
        ++overviews;
        d->reject();
      }
    });
    poll.start(5);
    if (scheduled) {
      tray.RebuildMenu();
      QAction *entry = tray.Menu()->findChild<QAction *>(QStringLiteral("itmAuto1"));
      ASSERT_NE(entry, nullptr);
      entry->trigger();
    } else {
      w.BackupList()->StartButton()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProgressWindow() && w.ProgressWindow()->InFinalStatus(); }, kWaitMs));
    TProgressWindow *p = w.ProgressWindow();
    w.hide();
    p->showMinimized();
    tray.LeftClick();
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(p->isMinimized());
    p->showMinimized();
    tray.RightClick(QPoint(5, 5));
    EXPECT_EQ(p->isMinimized(), !scheduled);
    p->showNormal();
    tray.LeftClick();
    tray.RightClick(QPoint(5, 5));
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(tray.Menu()->isVisible());
    EXPECT_EQ(overviews, 0);
    EXPECT_EQ(AskedTexts(*fx.prompts, mdtConfirm), QStringList());
    p->CancelButton()->click();  // "Done"
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.IsRunning(); }, kWaitMs));
    tray.LeftClick();
    EXPECT_EQ(overviews, 1);
  }
}

// "Show log", Alt+L and the icon's "Show > Log file" on a task whose log is missing ask "View
// log": "Select" shows the log the user picks, "Default" the default log, cancelling shows none.
TEST(WaysIn, AMissingLogAsksForAnotherOrTheDefault) {
  WaysFixture fx;
  fx.MakeTask("a");  // its log, a.log, was never written
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  fx.prefs.CurrentTasks[tlBackup] = QStringLiteral("a.buj");
  const QString defaultLog = fx.root.file("logs/Arcavel.log");
  const QString other = fx.root.file("logs/other.log");
  WriteFile(defaultLog, "Arcavel - default\r\n");
  WriteFile(other, "Arcavel - other\r\n");
  fx.prefs.DefaultLogFile = defaultLog;
  fx.Open();
  QStringList chooserStarts;
  fx.window->Menus()->Dialogs.SelectLogFile = [&](const QString &dir) {
    chooserStarts << dir;
    return other;
  };
  TTrayIcon tray(*fx.window, fx.prefs, false);
  tray.Prompts = fx.prompts;
  tray.RebuildMenu();
  QAction *trayLog = nullptr;
  for (QAction *a : tray.Menu()->actions())
    if (a->menu() && a->text() == "Sho&w")
      for (QAction *e : a->menu()->actions())
        if (e->text() == "Log file") trayLog = e;
  ASSERT_NE(trayLog, nullptr);
  const QString missing = fx.root.file("a.log");
  const struct {
    const char *way;
    std::function<void()> act;
  } ways[] = {{"Show log", [&] { QTest::mouseClick(fx.window->BackupList()->ViewLogButton(), Qt::LeftButton); }},
              {"Alt+L", [&] { fx.Type(QStringLiteral("Alt+L")); }},
              {"Show > Log file", [&] { trayLog->trigger(); }}};
  const struct {
    int answer;
    QStringList viewed;
  } answers[] = {{0, {other}}, {1, {defaultLog}}, {-1, {}}};
  for (const auto &w : ways) {
    for (const auto &a : answers) {
      SCOPED_TRACE(std::string(w.way) + " answer " + std::to_string(a.answer));
      fx.window->SelectMainPage(0);
      fx.viewedLogs.clear();
      chooserStarts.clear();
      fx.prompts->Push(TPromptAnswer{a.answer, {}, {}, false, {}});
      const size_t before = fx.prompts->Asked().size();
      w.act();
      const std::vector<TPromptRequest> asked = fx.prompts->Asked();
      ASSERT_EQ(asked.size(), before + 1);
      const TPromptRequest &q = asked.back();
      EXPECT_EQ(q.Kind, TPromptKind::Choice);
      EXPECT_EQ(q.Caption, QStringLiteral("View log"));
      EXPECT_EQ(q.Text, "Log file not found: \r\n" + missing + "\r\nShow other log file?");
      EXPECT_EQ(q.Buttons, QStringList({"Select", "Default"}));
      EXPECT_EQ(fx.viewedLogs, a.viewed);
      EXPECT_EQ(chooserStarts, a.answer == 0 ? QStringList{fx.root.path()} : QStringList{});
    }
  }
}
