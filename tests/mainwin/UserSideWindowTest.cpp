// From the user's side, on the program window: desktop shortcuts into the user's XDG desktop
// folder (made when it is missing) through the shortcut dialog, "Delete task files ..." on the
// kind of the page shown, the names a screen reader speaks for buttons, and the rule that keeps
// a window's frame inside its screen.
#include "app/ui/MainWindow.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsPage.h"
#include "controls/ScreenWindows.h"
#include "controls/WindowPlacement.h"
#include "editor/ui/DesktopIconDialog.h"
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "base/ShellServices.h"
#include "jobs/RestoreTask.h"
#include "schedule/ScheduleSteps.h"
#include "schedule/ui/SchedulePage.h"
#include "tests/mainwin/ProgramWindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Drives the real program window through its buttons, keys and dialogs and checks the files,
// prompts and texts that result. The fixture saves task files and answers questions from a script;
// a test fills the preferences' task lists first and then calls Open, which builds the window from
// them and hands the tools page the same prompts. Dialogs that block their caller are handled by a
// polling timer armed before the click. Desktop folder, environment and language belong to the
// whole process, so the tests that change them put them back.
struct UserSideFixture : TProgramWindowFixture<TScriptedPrompts> {
  QString MakeTask(const QString &name) { return SaveBackup(name, BackupOf(name, 1, 10)); }
  QString MakeRestore(const char *name) {
    TRestoreTask r;
    r.Source = root.file("dest");
    r.DestDir = root.file("restored");
    return SaveJob(&SaveRestoreTask, name, r);
  }
  void Open() {
    OpenWindow();
    window->Tools()->Page()->Prompts = prompts;
    window->show();
  }
  QStringList Errors() const { return AskedTexts(*prompts, mdtError); }
  QStringList Questions() const { return AskedTexts(*prompts, mdtConfirm); }
};

// Acts on the next modal dialog of type T once it shows (a test never leaves one waiting: the
// action closes it).
template <class T>
void UserSideWhenModal(std::function<void(T *)> act) {
  // The click that opens a modal dialog does not return until the dialog closes, so the action has
  // to be armed beforehand. The dialog's own event loop still delivers timer events, and that is
  // where the poll finds it. A modal window of another type leaves the timer waiting.
  auto *timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
      // Stopped before the action runs: if the action runs an event loop itself, the timer must
      // not fire again and act twice on the same dialog.
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

// The user's desktop folder as the desktop names it ($XDG_CONFIG_HOME/user-dirs.dirs), pointed
// at a folder that does not exist yet; the file is put back afterwards.
class UserSideDesktop {
 public:
  UserSideDesktop() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules accept only absolute paths here, so an empty or relative value falls back to
    // .config in the home folder.
    if (!config.startsWith(u'/')) config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    file_ = config + QStringLiteral("/user-dirs.dirs");
    // saved_ stays null when there was no such file, and the destructor then removes the file
    // instead of writing it back.
    if (QFileInfo::exists(file_)) saved_ = ReadFile(file_);
    // The process id keeps test processes that run at the same time from using one another's
    // folder.
    const QString name = QStringLiteral("Schreibtisch-%1").arg(::getpid());
    Folder = qEnvironmentVariable("HOME") + u'/' + name;
    // "$HOME" is written literally, as the file format expects, whereas Folder holds the expanded
    // path that the tests compare with.
    WriteFile(file_, "XDG_DESKTOP_DIR=\"$HOME/" + name.toUtf8() + "\"\n");
  }
  ~UserSideDesktop() {
    QDir(Folder).removeRecursively();
    if (saved_.isNull()) QFile::remove(file_);
    else WriteFile(file_, saved_);
  }
  QString Folder;

 private:
  QString file_;
  QByteArray saved_;
};

TEST(UserSideWindow, ShortcutOpensTheShortcutDialogAndWritesIntoTheXdgDesktopItMakes) {
  // Declared before the fixture, so the window is destroyed before the user's desktop setting is
  // restored.
  UserSideDesktop desktop;
  ASSERT_FALSE(QFileInfo::exists(desktop.Folder));
  UserSideFixture fx;
  const QString a = fx.MakeTask("a");
  const QString b = fx.MakeTask("b");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}, TTaskListEntry{"b.buj", false}};
  // The array counts from 0 and the dialog from 1, so entry 2 appears as "3: a" in the schedule
  // box below.
  fx.prefs.AutoTasks[2] = TAutoTask(a);
  fx.Open();
  // Ends the test here unless the temporary folder is in effect, before any launcher could land on
  // the real desktop.
  ASSERT_EQ(GetDesktopDir(), desktop.Folder);
  TBackupListPage *page = fx.window->BackupList();
  page->ListWidget()->setCurrentRow(0);
  ASSERT_EQ(page->CurrentTask(), a);

  // One task: the dialog with the task, its schedule and the status-window choices; a start
  // option chosen there goes into the launcher.
  bool shown = false;
  UserSideWhenModal<TDesktopIconDialog>([&](TDesktopIconDialog *d) {
    shown = true;
    EXPECT_EQ(d->TasksEdit()->text(), a);
    EXPECT_EQ(d->ShortcutEdit()->text(), QStringLiteral("Arcavel-Bu-a"));
    EXPECT_GE(d->AutoTaskBox()->findText(QStringLiteral("3: a")), 0);
    // This choice has to come out as "-prompt:wait" in the launcher's command line.
    d->StatusButton(2)->setChecked(true);  // always wait for the prompt
    d->OkButton()->click();
  });
  page->ShortcutButton()->click();
  ASSERT_TRUE(shown);
  const QString one = desktop.Folder + QStringLiteral("/Arcavel-Bu-a.desktop");
  ASSERT_TRUE(QFileInfo::exists(one)) << fx.Errors().join(u'|').toStdString();
  const QByteArray launcher = ReadFile(one);
  EXPECT_TRUE(launcher.contains(QFile::encodeName(a) + " -force")) << launcher.constData();
  EXPECT_TRUE(launcher.contains("-prompt:wait")) << launcher.constData();

  // Two tasks selected: the dialog lists both, the launcher is named after the current task
  // and starts both (its replacement asked first).
  page->ListWidget()->item(1)->setSelected(true);
  // Cleared so that the check after the second click shows that the dialog opened again, not that
  // it opened the first time.
  shown = false;
  UserSideWhenModal<TDesktopIconDialog>([&](TDesktopIconDialog *d) {
    shown = true;
    EXPECT_TRUE(d->TasksEdit()->text().contains(u'2')) << d->TasksEdit()->text().toStdString();
    EXPECT_EQ(d->DescriptionEdit()->text(), QStringLiteral("Backup: a, b"));
    d->OkButton()->click();
  });
  // The launcher is named after the current task, still "a", so it meets the file from the first
  // part. The answer to the replacement question must be queued before the click.
  fx.prompts->PushResult(mrYes);
  page->ShortcutButton()->click();
  ASSERT_TRUE(shown);
  // Questions holds everything asked since the fixture was made, so a list of exactly one also
  // shows that the first shortcut was written without a question.
  EXPECT_EQ(fx.Questions(), QStringList{QStringLiteral("Replace existing desktop shortcut \"Arcavel-Bu-a\"?")});
  const QByteArray both = ReadFile(one);
  EXPECT_TRUE(both.contains(QFile::encodeName(a)) && both.contains(QFile::encodeName(b))) << both.constData();
  EXPECT_TRUE(fx.Errors().isEmpty()) << fx.Errors().join(u'|').toStdString();
}

// Unlike on the backup list, no modal dialog is handled here; one queued "Yes" is enough for the
// launcher to be written. Its presence also proves that the desktop folder was made on the way.
TEST(UserSideWindow, ToolsShortcutMakesTheMissingDesktopFolder) {
  UserSideDesktop desktop;
  UserSideFixture fx;
  const QString r = fx.MakeRestore("r.rsj");
  fx.prefs.TaskLists[tlRestore] = {TTaskListEntry{"r.rsj", false}};
  fx.Open();
  fx.window->Tools()->ShowPage(tkRestore);
  TToolsPage *tools = fx.window->Tools()->Page();
  ASSERT_EQ(tools->CurrentTask(tkRestore), r);
  fx.prompts->PushResult(mrYes);
  tools->ShortcutButton(tkRestore)->click();
  EXPECT_TRUE(fx.Errors().isEmpty()) << fx.Errors().join(u'|').toStdString();
  EXPECT_TRUE(QFileInfo::exists(desktop.Folder + QStringLiteral("/Arcavel-Rest-r.desktop")));
}

TEST(UserSideWindow, DeleteTaskFilesPreselectsTheKindOfThePageShown) {
  UserSideFixture fx;
  fx.MakeTask("a");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  fx.Open();
  struct Row {
    const char *Page;
    std::function<void()> Show;
    // Counts from 1 in the order backup, restore, cleanup, verify. The schedules page has no task
    // files of its own kind and falls back to 1, the backup tasks.
    int Index;
    const char *Filter;
  };
  const Row rows[] = {
      {"backups", [&] { fx.window->SelectMainPage(0); }, 1, "Backup tasks (*.buj)"},
      {"restore", [&] { fx.window->Tools()->ShowPage(tkRestore); }, 2, "Restore tasks (*.rsj)"},
      {"cleanup", [&] { fx.window->Tools()->ShowPage(tkCleanup); }, 3, "Cleanup tasks (*.cuj)"},
      {"verify", [&] { fx.window->Tools()->ShowPage(tkVerify); }, 4, "Verify tasks (*.vfj)"},
      {"schedules", [&] { fx.window->SelectMainPage(1); }, 1, "Backup tasks (*.buj)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Page);
    row.Show();
    EXPECT_EQ(fx.window->DeleteFilterIndex(), row.Index);
    QString filter, title;
    // Both strings are filled only inside this action, so they stay empty and fail the comparisons
    // if no file dialog opens. Rejecting it makes FilesToDelete return an empty list, and nothing
    // is deleted.
    UserSideWhenModal<QFileDialog>([&](QFileDialog *d) {
      filter = d->selectedNameFilter();
      title = d->windowTitle();
      d->reject();
    });
    EXPECT_TRUE(fx.window->Dialogs.FilesToDelete().isEmpty());
    EXPECT_EQ(filter, QLatin1String(row.Filter));
    EXPECT_EQ(title, QStringLiteral("Delete selected tasks"));
  }
}

TEST(UserSideWindow, DeletingTheOpenRestoreTaskSaysSoAndTheSubPageShowsTheNext) {
  UserSideFixture fx;
  const QString r1 = fx.MakeRestore("r1.rsj");
  const QString r2 = fx.MakeRestore("r2.rsj");
  fx.prefs.TaskLists[tlRestore] = {TTaskListEntry{"r1.rsj", false}, TTaskListEntry{"r2.rsj", false}};
  fx.Open();
  fx.window->Tools()->ShowPage(tkRestore);
  TToolsPage *tools = fx.window->Tools()->Page();
  ASSERT_EQ(tools->CurrentTask(tkRestore), r1);
  // Replaces the file dialog with a fixed choice, so DeleteTaskFiles runs straight on to its
  // question.
  fx.window->Dialogs.FilesToDelete = [&] { return QStringList{r1}; };
  fx.prompts->PushResult(mrYes);
  // The command sits on the backup list but deletes task files of other kinds too. Besides the
  // file, the entry has to leave both the list on the restore page and the preferences, and the
  // selection moves on to r2.
  fx.window->BackupList()->DeleteTaskFiles();
  EXPECT_EQ(fx.Questions(), QStringList{"Delete currently opened Restore task:\r\n\"" + r1 + "\"?"});
  EXPECT_FALSE(QFileInfo::exists(r1));
  EXPECT_EQ(tools->ListWidget(tkRestore)->count(), 1);
  EXPECT_EQ(tools->CurrentTask(tkRestore), r2);
  EXPECT_EQ(fx.prefs.TaskLists[tlRestore].size(), 1);
}

// The name a screen reader speaks for a button holds its visible caption.
QStringList UserSideMisnamedButtons(QWidget *window) {
  QStringList out;
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
    QString caption = b->text();
    // The "&" only marks the shortcut letter and is not part of what is read aloud.
    caption.remove(u'&');
    // Buttons without text have no caption to compare, and hidden ones are not reachable for the
    // user.
    if (caption.isEmpty() || !b->isVisible()) continue;
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
    // A button without an accessible interface yields an empty name and is therefore reported as
    // misnamed.
    const QString spoken = a ? a->text(QAccessible::Name) : QString();
    // The spoken name may say more than the caption and differ in case, but it must contain the
    // caption. Returning the offenders as text lets a failed comparison print which buttons they
    // are.
    if (!spoken.contains(caption, Qt::CaseInsensitive))
      out << b->objectName() + QStringLiteral(": \"") + caption + QStringLiteral("\" spoken as \"") + spoken + u'"';
  }
  return out;
}

TEST(UserSideWindow, ButtonsAreSpokenWithTheirCaptions) {
  InstallScreenWindows();
  UserSideFixture fx;
  fx.MakeTask("a");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  fx.Open();
  EXPECT_EQ(UserSideMisnamedButtons(fx.window.get()), QStringList());
  // The cleanup dialog's start button keeps its long text as the description.
  fx.window->Tools()->ShowPage(tkCleanup);
  TToolsPage *tools = fx.window->Tools()->Page();
  // NewTask returns while the dialog is still open, so it can be examined directly, without the
  // timer used for blocking dialogs.
  tools->NewTask(tkCleanup);
  QDialog *cleanup = tools->OpenDialog();
  ASSERT_TRUE(cleanup);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(cleanup));
  EXPECT_EQ(UserSideMisnamedButtons(cleanup), QStringList());
  cleanup->close();
}

TEST(UserSideWindow, AFrameIsFittedIntoTheAvailableArea) {
  struct Row {
    const char *Name;
    QPoint TopLeft;
    // Both are sizes of the content without the frame, whereas Expected includes it.
    QSize Size, Min;
    QRect Expected;  // the frame
  };
  const QRect area(0, 0, 1024, 740);  // a 1024x768 screen with a panel of 28 pixels
  // Left, top, right and bottom: the frame adds 4 + 4 = 8 to the width and 30 + 4 = 34 to the
  // height, so 400x300 becomes 408x334.
  const QMargins frame(4, 30, 4, 4);
  // Past the bottom right, the frame moves back to x = 1024 - 408 = 616 and y = 740 - 334 = 406.
  // With a content height of 740, the frame would need 774 and is cut to the area's 740. In the
  // last row the minimum of 800 gives 800 + 34 = 834, which is kept although it exceeds the area.
  const Row rows[] = {
      {"inside stays", {100, 100}, {400, 300}, {0, 0}, {100, 100, 408, 334}},
      {"title above the screen", {50, -20}, {400, 300}, {0, 0}, {50, 0, 408, 334}},
      {"as tall as the screen", {0, 0}, {891, 740}, {0, 0}, {0, 0, 899, 740}},
      {"past the bottom right", {900, 600}, {400, 300}, {0, 0}, {616, 406, 408, 334}},
      {"minimum wins", {0, 0}, {500, 900}, {500, 800}, {0, 0, 508, 834}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.Name);
    const QRect got = FitFrameInto(area, r.TopLeft, r.Size, frame, r.Min);
    EXPECT_EQ(got, r.Expected) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
  }
}


TEST(UserSideWindow, TheScheduleTimeTakesTypedDigits) {
  UserSideFixture fx;
  const QString a = fx.MakeTask("a");
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"a.buj", false}};
  TAutoTask &t = fx.prefs.AutoTasks[0];
  // Replaces the whole entry, so the schedule fields have to be set after it.
  t = TAutoTask(a);
  t.BuProcess = asDailyAt;
  t.WeekDay = 0x7F;
  SetNextRunTime(t, QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)));
  fx.Open();
  fx.window->activateWindow();
  // Key events and focus need an active window; without it the Ctrl+1 below might not reach the
  // page switch.
  ASSERT_TRUE(QTest::qWaitForWindowActive(fx.window.get()));
  QTest::keyClick(fx.window.get(), Qt::Key_1, Qt::ControlModifier);
  TSchedulePage *page = fx.window->SchedulesPage();
  ASSERT_TRUE(page->isVisible());
  QTimeEdit *time = nullptr;
  // The page can hold several time fields, so the one being shown is picked.
  for (QTimeEdit *e : page->findChildren<QTimeEdit *>())
    if (e->isVisible()) time = e;
  ASSERT_TRUE(time);
  ASSERT_EQ(time->time(), QTime(9, 0));
  // A click into the hours leaves the cursor there, nothing selected.
  time->setFocus();
  // Setting the position also clears any selection made on gaining the focus. The digits then have
  // to overwrite "09:00" from within the hours: "14" for the hours, "30" for the minutes, with no
  // separator typed.
  time->findChild<QLineEdit *>()->setCursorPosition(1);
  QTest::keyClicks(time, QStringLiteral("1430"));
  QTest::keyClick(time, Qt::Key_Return);
  EXPECT_EQ(time->time(), QTime(14, 30));
  QStringList texts;
  // The list has to show the new time too, not just the field; column 1 of every row is gathered,
  // so the check does not depend on the row's position.
  for (int i = 0; i < page->List()->topLevelItemCount(); ++i) texts << page->List()->topLevelItem(i)->text(1);
  EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("14:30"))) << texts.join(u'|').toStdString();
}

TEST(UserSideWindow, TheCleanupSizeFieldShowsItsWholeTextInGerman) {
  UserSideFixture fx;
  ::setenv("XDG_CONFIG_HOME", fx.root.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), BuildDir() + QStringLiteral("/bin/"));
  InitLanguage(fx.root.path(), QStringLiteral("Arcavel.cfg"), {}, {});
  // Switched before Open, so the window and the cleanup dialog are built with the German texts
  // from the start.
  ChangeLanguage(QStringLiteral("de"));
  fx.Open();
  fx.window->Tools()->ShowPage(tkCleanup);
  TToolsPage *tools = fx.window->Tools()->Page();
  tools->NewTask(tkCleanup);
  QDialog *cleanup = tools->OpenDialog();
  ASSERT_TRUE(cleanup);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(cleanup));
  auto *size = cleanup->findChild<QLineEdit *>(QStringLiteral("edVolSize"));
  ASSERT_TRUE(size);
  ASSERT_TRUE(size->isVisible());
  {
    // The text's width in the field's own font, with 8 pixels more for the border and inner
    // margins around it.
    const int needed = size->fontMetrics().horizontalAdvance(size->text());
    EXPECT_GE(size->width(), needed + 8) << size->text().toStdString();
    // A line edit scrolls to keep its cursor in view, so a cursor at the end could push the
    // beginning of a long text out of sight.
    EXPECT_EQ(size->cursorPosition(), 0);
  }
  cleanup->close();
  // The window goes first, so that no open window is left to react when the language changes back.
  // Language and handler are shared by the whole process and would otherwise carry over into later
  // tests.
  fx.window.reset();
  ChangeLanguage(QStringLiteral("en"));
  SetLanguageChangedHandler({});
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
