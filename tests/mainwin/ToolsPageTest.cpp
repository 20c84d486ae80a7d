// The tools page of the program window: the restore, verify and cleanup lists read, sorted and
// started through their entry points, a task opened in its dialog from the list, the utilities
// menu after an edit, and old logs deleted from the log menu.
#include "app/ui/DateDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/TrayIcon.h"
#include "app/ui/UpdateDialog.h"
#include "controls/ShowInfoDialog.h"
#include "backup/ui/ProgressWindow.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "jobs/ui/CleanupDialog.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/VerifyDialog.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "tests/support/PromptTexts.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLocale>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <utime.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// The window's messages (the page and the menus show theirs through it); questions get Answer.
struct ToolsFixture : TProgramWindowFixture<test::TConfirmingPrompts> {
  // The entries are deliberately out of alphabetical order and one restore entry has no file
  // behind it, so sorting and the missing-file path can be tested without further setup. Tests
  // that need other entries change prefs.TaskLists themselves.
  ToolsFixture() {
    LogDirSetting = root.file("logs/");
    // Two verify tasks over a backup whose copies match, a restore and a cleanup task.
    WriteFile(root.file("backup/a.txt"), "alpha");
    // Same name and content as the copy in backup, so a verify of the two folders finds no
    // difference and its run can end with exit code 0.
    WriteFile(root.file("orig/a.txt"), "alpha");
    TVerifyTask verify;
    verify.Source = root.file("backup");
    verify.Origin = false;
    verify.DestDir = root.file("orig");
    // Age mode 4 with a count of 1 is what the info label later shows as "All files not older than
    // 1 day". The same struct is then saved again with mode 0, so Alpha.vfj differs from zeta.vfj
    // in that mode alone.
    verify.AgeMode = 4;
    verify.TimeCount = 1;
    SaveJob(SaveVerifyTask, "zeta.vfj", verify);
    verify.AgeMode = 0;
    SaveJob(SaveVerifyTask, "Alpha.vfj", verify);
    TRestoreTask restore;
    // This archive is never created: the tests list the restore task and read its labels but do
    // not run it.
    restore.Source = root.file("backup/all.zip");
    restore.RestoreMode = rmSingleZip;
    restore.DestDir = root.file("restored");
    SaveJob(SaveRestoreTask, "weekly.rsj", restore);
    TCleanupTask cleanup;
    cleanup.Directory = root.file("backup");
    cleanup.Subject = csSecCopies;
    cleanup.AgeMode = 0;
    SaveJob(SaveCleanupTask, "tidy.cuj", cleanup);
    prefs.TaskLists[tlVerify] = {{QStringLiteral("zeta.vfj"), false}, {QStringLiteral("Alpha.vfj"), false}};
    // No job is saved as gone.rsj, which makes it the entry whose file cannot be found.
    prefs.TaskLists[tlRestore] = {{QStringLiteral("weekly.rsj"), false}, {QStringLiteral("gone.rsj"), false}};
    prefs.TaskLists[tlCleanup] = {{QStringLiteral("tidy.cuj"), false}};
  }
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
  QStringList Questions() const { return test::AskedTexts(*prompts, mdtConfirm); }
  // Window and page get the same prompt recorder before anything is shown, so Errors() and
  // Questions() see the messages of both. The returned page belongs to the window and must not be
  // used once the window is replaced or reset.
  TToolsPage &Open() {
    window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
    window->Prompts = prompts;
    TToolsPage &page = *window->Tools()->Page();
    page.Prompts = prompts;
    window->show();
    return page;
  }
};

// Reads what the widget displays, from top to bottom. Tests compare it with Mirror() and the
// preferences, which have to agree with it after a sort or a removal.
QStringList Rows(QListWidget *list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

// Follows one list from display through sorting to a finished run. The order matters: the current
// entry is still zeta.vfj after the sort, and that is the task started below.
TEST(ToolsPage, ListsShowSortAndStartAVerifyTask) {
  ToolsFixture f;
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkVerify);
  EXPECT_EQ(f.window->CurrentPage(), f.window->Tools()->PageIndex());
  EXPECT_EQ(f.window->ContextHelpTopic(), HelpTopicPage(4));
  EXPECT_EQ(Rows(page.ListWidget(tkVerify)), (QStringList{"zeta.vfj", "Alpha.vfj"}));
  // The list holds bare names while the current task is a full path. No row was selected by the
  // test, so showing the page has made the first entry current.
  EXPECT_EQ(page.CurrentTask(tkVerify), f.root.file("zeta.vfj"));
  EXPECT_EQ(page.InfoLabel(tkVerify)->text(), QStringLiteral("All files not older than 1 day\n"));
  EXPECT_EQ(page.SourceLabel(tkVerify)->text(), QStringLiteral("Verify separated files from:"));
  EXPECT_TRUE(page.StartButton(tkVerify)->isEnabled());

  // The question is recorded and answered with yes, so the sort goes ahead. "Alpha" comes before
  // "zeta" whether or not case counts, so this order says nothing about case handling.
  page.Sort(tkVerify);
  EXPECT_EQ(f.Questions().last(), QStringLiteral("Sort tasks alphabetically?"));
  EXPECT_EQ(Rows(page.ListWidget(tkVerify)), (QStringList{"Alpha.vfj", "zeta.vfj"}));
  EXPECT_EQ(page.ListWidget(tkVerify)->currentRow(), 1);  // the current entry is followed
  // The new order has to reach the mirror and the preferences too, or the next start would bring
  // the old order back.
  EXPECT_EQ(page.Mirror(tkVerify), (QStringList{"Alpha.vfj", "zeta.vfj"}));
  EXPECT_EQ(f.prefs.TaskLists[tlVerify].first().Text, QStringLiteral("Alpha.vfj"));

  // Start asks first, then runs the task with the progress window.
  TScriptedPrompts prompts;
  TJobRunner *runner = f.window->Tools()->JobRunner();
  // The run gets prompts of its own. The question before the start still goes to f.prompts, which
  // is why the answer below is switched there.
  runner->Settings.Prompts = &prompts;
  runner->Settings.ShowFinalStatus = false;
  TProgressWindow *progress = nullptr;
  // Keeps the progress window handed out at the start, so the test can tell right after the click
  // that a run was really launched.
  runner->Settings.OnRunWindow = [&](TProgressWindow *w, const std::shared_ptr<TRunControl> &) { progress = w; };
  std::vector<TRunEnd> ends;
  QObject::connect(runner, &TJobRunner::RunEnded, [&](const std::shared_ptr<TLaunchedRun> &, const TRunEnd &end) { ends.push_back(end); });
  // A refused question must give no run at all, hence the null result. The answer is then set back
  // to yes for the click on the button.
  f.prompts->Answer = false;
  EXPECT_EQ(page.StartCurrent(tkVerify), nullptr);
  EXPECT_EQ(f.Questions().last(), QStringLiteral("Start verify task \"zeta.vfj\"?"));
  f.prompts->Answer = true;
  QTest::mouseClick(page.StartButton(tkVerify), Qt::LeftButton);
  ASSERT_NE(progress, nullptr);
  // The run ends after the click has returned; waiting here keeps the event loop going so that
  // RunEnded can be delivered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 60000));
  // Both copies of a.txt were written moments ago, so they fall within the one-day limit of
  // zeta.vfj, and their contents match.
  EXPECT_EQ(ends[0].ExitCode, 0) << ends[0].StatusText.toStdString();
}

TEST(ToolsPage, MissingRestoreTaskIsNamedAndDropped) {
  ToolsFixture f;
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkRestore);
  EXPECT_EQ(page.SourceLabel(tkRestore)->text(), QStringLiteral("Restore from single zip archive:"));
  // Selecting the row is enough to have the file looked up: the error is there as soon as the call
  // returns, and the entry is already gone from widget and mirror.
  page.ListWidget(tkRestore)->setCurrentRow(1);
  ASSERT_EQ(f.Errors().size(), 1);
  EXPECT_EQ(f.Errors()[0], QStringLiteral("File\r\n\"%1\"\r\nnot found!").arg(f.root.file("gone.rsj")));
  EXPECT_EQ(Rows(page.ListWidget(tkRestore)), QStringList{"weekly.rsj"});
  EXPECT_EQ(page.Mirror(tkRestore), QStringList{"weekly.rsj"});
  // A missing file from the tray menu is named and leaves list and mirror as well.
  f.prefs.TaskLists[tlRestore].push_back({QStringLiteral("other.rsj"), false});
  // other.rsj was added to the preferences without a file, so the click below takes the
  // missing-file path by name and not by a selected row.
  f.window->Tools()->ShowPage(tkRestore);
  page.HistoryClick(tkRestore, QStringLiteral("other.rsj"));
  EXPECT_EQ(page.Mirror(tkRestore), QStringList{"weekly.rsj"});
}

TEST(ToolsPage, CleanupDialogOpensFromTheListAndItsTaskComesBack) {
  ToolsFixture f;
  TToolsPage &page = f.Open();
  f.window->Tools()->ShowPage(tkCleanup);
  // The task has age mode 0, so the label holds the subject line without an age line.
  EXPECT_EQ(page.InfoLabel(tkCleanup)->text(), QStringLiteral("Security backups\n"));
  QListWidget *list = page.ListWidget(tkCleanup);
  // The dialog does not block: the click returns while it is open, and the page hands it out
  // through OpenDialog().
  QTest::mouseClick(page.EditButton(tkCleanup), Qt::LeftButton);
  auto *dialog = qobject_cast<TCleanupDialog *>(page.OpenDialog());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->TaskFileName(), f.root.file("tidy.cuj"));
  dialog->reject();
  // The page may let go of the dialog only after reject() has returned, so the test waits before
  // it opens the next one.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));
  EXPECT_EQ(Rows(list), QStringList{"tidy.cuj"});
  // A handed-over file opens in its dialog and the tools page shows its sub-page.
  f.window->EditTask(f.root.file("Alpha.vfj"));
  EXPECT_EQ(page.Shown(), tkVerify);
  ASSERT_NE(page.OpenDialog(), nullptr);
  page.OpenDialog()->reject();
}

// Both outside steps, editing the list and starting a program, are replaced by callbacks, so no
// dialog opens and neither script is executed.
TEST(ToolsPage, UtilitiesMenuStartsTheEntryShownAfterAnEdit) {
  ToolsFixture f;
  f.Open();
  TToolsMenus &menus = *f.window->Menus();
  const QString one = f.root.file("bin/one"), two = f.root.file("bin/two");
  for (const QString &p : {one, two}) {
    WriteFile(p, "#!/bin/sh\n");
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QStringList started;
  menus.Dialogs.StartDetached = [&](const QString &program, const QStringList &) {
    started << program;
    return true;
  };
  // One is added at index 0 and Two at index 1; MoveUp(1) swaps them. The menu must follow the
  // final order, so miApp00 is Two and miApp01 is One. Returning true accepts the edit.
  menus.Dialogs.EditAppList = [&](TAppList &apps) {
    apps.AddApp(QStringLiteral("One"), one);
    apps.AddApp(QStringLiteral("Two"), two);
    apps.MoveUp(1);
    return true;
  };
  menus.EditUtilities();
  QAction *first = menus.UtilitiesMenu()->findChild<QAction *>(QStringLiteral("miApp00"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), QStringLiteral("Two"));
  first->trigger();
  EXPECT_EQ(started, QStringList{two});
  // A program that went away is named.
  QFile::remove(one);
  // Two was started before, so miApp01 is One, whose file has just been removed.
  menus.UtilitiesMenu()->findChild<QAction *>(QStringLiteral("miApp01"))->trigger();
  EXPECT_EQ(f.Errors().last(), QStringLiteral("Program \"%1\" not found!").arg(one));
  // The list is written with the preferences and read back.
  f.prefs.SaveToIni();
  TAppList again;
  again.LoadFromIni(TMemIniFile(f.prefs.IniName), kUtilitiesSection);
  // Two entries were added, but One's program no longer exists, so Two alone is read back.
  EXPECT_EQ(again.Count(), 1);
}

TEST(ToolsPage, LogMenuShowsTheShownTasksLogAndDeletesOldLogs) {
  ToolsFixture f;
  f.Open();
  TToolsMenus &menus = *f.window->Menus();
  f.window->Tools()->ShowPage(tkCleanup);
  // The log offered follows the list on show: with the cleanup list open it is the one named after
  // tidy.cuj.
  EXPECT_EQ(menus.CurrentLog(), GetJobLogName(QStringLiteral("Cleanup"), f.root.file("tidy.cuj")));
  const QString logs = GetLogDir();
  const QDateTime old = QDateTime::currentDateTime().addDays(-30);
  for (const char *name : {"ArcavelErrors.log", "foreign.log"}) {
    WriteFile(logs + QLatin1String(name), "x\n");
    // Set after the writing, since writing a file stamps it with the current time. Thirty days
    // lies well beyond the fourteen chosen below.
    const utimbuf t{time_t(old.toSecsSinceEpoch()), time_t(old.toSecsSinceEpoch())};
    utime((logs + QLatin1String(name)).toLocal8Bit().constData(), &t);
  }
  menus.Dialogs.SelectDate = [](const QString &, TDateSelection &sel) {
    sel = {2, 2, 0, 0};  // two weeks
    return true;
  };
  menus.DeleteOldLogsClicked();
  // Both files are equally old, so age alone does not decide: foreign.log stays because of its
  // name.
  EXPECT_EQ(test::AskedTexts(*f.prompts, mdtInformation), QStringList{logs + QStringLiteral("\r\n1 file deleted")});
  EXPECT_FALSE(QFile::exists(logs + QStringLiteral("ArcavelErrors.log")));
  EXPECT_TRUE(QFile::exists(logs + QStringLiteral("foreign.log")));
}

// The icon's Restore, Verify and Cleanup menus over the window's lists: shown as the lists keep
// them before the page was ever shown, a chosen task opens in its dialog and starts from it
// through the window's runner, a missing one is named and leaves the list, and "Open dialog ..."
// opens a new task.
TEST(ToolsPage, TrayMenusOpenTheListedTasksWhichStartFromTheirDialog) {
  // The list entries are added before the window is opened, and the tools page is not shown before
  // the first menu is read, so the menu cannot depend on the page having filled its lists.
  ToolsFixture f;
  f.prefs.TaskLists[tlVerify].insert(1, TTaskListEntry{QStringLiteral("; note"), true});
  // Without its extension the name still means zeta.vfj. The four entries therefore give two
  // captions: the note is left out and the repeated task appears once.
  f.prefs.TaskLists[tlVerify].push_back({QStringLiteral("zeta"), false});  // zeta.vfj again
  TToolsPage &page = f.Open();
  TTrayIcon tray(*f.window, f.prefs, false);
  // Emitting aboutToShow has the menus brought up to date as if the user opened them. Pending
  // deletions are carried out at once, so that the search cannot find a submenu already given up.
  // Fetch a submenu again after each call instead of keeping an older pointer.
  auto menu = [&](const char *name) {
    emit tray.Menu()->aboutToShow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return tray.Menu()->findChild<QMenu *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
  };
  auto captions = [](const QMenu *m) {
    QStringList c;
    for (QAction *a : m->actions()) c << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return c;
  };
  QMenu *verify = menu("itVerify");
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(captions(verify), (QStringList{"Open dialog ...", "-", "zeta.vfj", "Alpha.vfj"}));

  TScriptedPrompts prompts;
  // This is the window's own runner. A run started in the dialog has to report here, which proves
  // that the dialog does not use a separate one.
  TJobRunner *runner = f.window->Tools()->JobRunner();
  runner->Settings.Prompts = &prompts;
  runner->Settings.ShowFinalStatus = false;
  std::vector<TRunEnd> ends;
  std::vector<TRunKind> kinds;
  QObject::connect(runner, &TJobRunner::RunEnded, [&](const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end) {
    ends.push_back(end);
    kinds.push_back(run->Kind());
  });
  // Index 0 is "Open dialog ...", 1 the separator and 2 zeta.vfj, so 3 is Alpha.vfj.
  verify->actions().at(3)->trigger();
  auto *dialog = qobject_cast<TVerifyDialog *>(page.OpenDialog());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->TaskFileName(), f.root.file("Alpha.vfj"));
  ASSERT_TRUE(dialog->StartButton()->isEnabled());
  QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 60000));
  EXPECT_EQ(ends[0].ExitCode, 0) << ends[0].StatusText.toStdString();
  EXPECT_EQ(kinds[0], TRunKind::Verify);
  // The end of the run and the dialog's own running state are waited for separately, so the dialog
  // is not closed while it still counts as running.
  QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 20000);
  dialog->reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.OpenDialog() == nullptr; }, 5000));

  // A task file that is gone is named and leaves the list and the next menu.
  QMenu *restore = menu("itRestore");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(captions(restore), (QStringList{"Open dialog ...", "-", "weekly.rsj", "gone.rsj"}));
  restore->actions().at(3)->trigger();
  ASSERT_FALSE(f.Errors().isEmpty());
  EXPECT_EQ(f.Errors().last(), QStringLiteral("File\r\n\"%1\"\r\nnot found!").arg(f.root.file("gone.rsj")));
  EXPECT_EQ(page.OpenDialog(), nullptr);
  // The menu is fetched anew, as the entry has to be missing from the next one opened and also
  // from the preferences.
  EXPECT_EQ(captions(menu("itRestore")), (QStringList{"Open dialog ...", "-", "weekly.rsj"}));
  EXPECT_EQ(f.prefs.TaskLists[tlRestore].size(), 1);

  // "Open dialog ...": a new task of the kind.
  menu("itCleanup")->actions().at(0)->trigger();
  auto *cleanup = qobject_cast<TCleanupDialog *>(page.OpenDialog());
  ASSERT_NE(cleanup, nullptr);
  // An empty file name marks a task that has not been saved yet, as opposed to one opened from the
  // list.
  EXPECT_TRUE(cleanup->TaskFileName().isEmpty());
  cleanup->reject();
}

}  // namespace

namespace {

TEST(ToolsDialogs, InfoDialogGrowsByItsLinesAndStaysInTheWorkArea) {
  TShowInfoDialog one, three;
  TShowInfoRequest r;
  r.Title = QStringLiteral("Schedules");
  r.Text = QStringLiteral("x");
  one.Prepare(r);
  r.Text = QStringLiteral("x\r\ny\r\nz");
  three.Prepare(r);
  const int line = one.Info()->fontMetrics().lineSpacing();
  // Three lines against one make two extra line heights; two pixels are allowed for rounding.
  EXPECT_GE(three.Info()->sizeHint().height() - one.Info()->sizeHint().height(), 2 * line - 2);
  // The dialog is never shown here, so isVisible() would be false for every button. isVisibleTo()
  // tells whether a button would appear together with its dialog.
  EXPECT_FALSE(one.OpenButton()->isVisibleTo(&one));
  EXPECT_FALSE(one.StartButton()->isVisibleTo(&one));
  // Near the bottom-right corner: above and left of the point, inside the work area.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The request is reused and still carries the three-line text, so the placement is tested with
  // the taller dialog.
  r.Pos = area.bottomRight();
  r.BottomRight = true;
  // With a file list supplied the start button appears, while the requests above had none and kept
  // it hidden.
  r.FileList = [] { return QStringList{"a", "b"}; };
  TShowInfoDialog placed;
  placed.Prepare(r);
  EXPECT_TRUE(area.contains(placed.geometry())) << placed.geometry().x() << "," << placed.geometry().y();
  EXPECT_LE(placed.geometry().right(), area.right() - 20);
  EXPECT_TRUE(placed.StartButton()->isVisibleTo(&placed));
}

TEST(ToolsDialogs, UpdateDialogAnswersLaterByItselfAndKeepsTheChoices) {
  TUpdateDialog dlg;
  dlg.AutoCloseMs = 50;
  bool clean = false;
  int hash = 1;
  // Nobody answers, so the 50 ms limit ends the dialog as "later". Both choices are passed by
  // reference and must keep the values they came with.
  EXPECT_EQ(dlg.Execute(QStringLiteral("6.1"), false, true, clean, hash), mrCancel);
  EXPECT_FALSE(clean);
  EXPECT_EQ(hash, 1);
  EXPECT_FALSE(dlg.NoButton()->isVisibleTo(&dlg));
  EXPECT_TRUE(dlg.Message()->text().contains(QStringLiteral("Arcavel Version 6.1")));
  // "Yes" hands the choices back.
  QTimer::singleShot(0, &dlg, [&] {
    dlg.DeleteOld()->setChecked(true);
    // The button's id in the group is the value handed back, so hash changes from 1 to 2.
    dlg.HashChoice()->button(2)->setChecked(true);
    dlg.YesButton()->click();
  });
  EXPECT_EQ(dlg.Execute(QStringLiteral("6.1"), true, false, clean, hash), mrYes);
  EXPECT_TRUE(clean);
  EXPECT_EQ(hash, 2);
}

TEST(ToolsDialogs, DateDialogTakesTheDayWithoutTimeAndTheRelativeUnit) {
  TSelectDateDialog dlg;
  // A fixed clock keeps the relative date below the same on whatever day the test runs.
  dlg.Now = [] { return QDateTime(QDate(2026, 12, 9), QTime(12, 0)); };
  // Dates are counted in days from 30 December 1899, with the time as a fraction. 5 January 2026
  // is day 46027, so 46027.5 is its noon, and the result must be the whole number 46027.
  dlg.Load(QStringLiteral("Delete"), TDateSelection{0, 3, 0, double(QDate(1899, 12, 30).daysTo(QDate(2026, 1, 5))) + 0.5});
  TDateSelection sel = dlg.Result({});
  EXPECT_EQ(sel.Mode, 0);
  EXPECT_EQ(sel.Date, double(QDate(1899, 12, 30).daysTo(QDate(2026, 1, 5))));
  dlg.RelativeButton()->setChecked(true);
  dlg.Unit()->setCurrentIndex(1);
  dlg.Number()->setValue(2);
  // Two weeks back from 9 December 2026 is 25 November. The expected text is built with the
  // current locale, so the check does not depend on one date format.
  EXPECT_EQ(dlg.ResultLabel()->text(), QStringLiteral("< ") + QLocale().toString(QDate(2026, 11, 25), QLocale::ShortFormat));
  sel = dlg.Result({});
  // Mode 0 stands for a fixed date, so the relative units follow from 1: unit index 1, weeks,
  // gives mode 2.
  EXPECT_EQ(sel.Mode, 2);
  EXPECT_EQ(sel.Count, 2);
}

}  // namespace
