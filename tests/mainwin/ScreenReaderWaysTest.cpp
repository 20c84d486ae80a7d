// The program window and the task editor as a screen reader and a small screen meet them: the
// page buttons' "Toggle", the editor's menu buttons' "show menu", Close pressed past a dialog
// that waits for an answer, the editor's "Homepage", and task names of any length.
#include "app/ui/BackupListPage.h"
#include "app/ui/MainWindow.h"
#include "editor/ui/TaskEditor.h"
#include "model/ui/HelpWindow.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/SelectTaskDialog.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

QStringList ActionsOf(QWidget *w) {
  QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
  return i && i->actionInterface() ? i->actionInterface()->actionNames() : QStringList();
}

void DoAccessibly(QWidget *w, const QString &action) {
  QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
  ASSERT_TRUE(i && i->actionInterface());
  ASSERT_TRUE(i->actionInterface()->actionNames().contains(action)) << ActionsOf(w).join(u',').toStdString();
  i->actionInterface()->doAction(action);
}

QAbstractButton *NavButton(QWidget *window, const QString &text) {
  for (QToolButton *b : window->findChildren<QToolButton *>())
    if (b->text() == text && b->isCheckable()) return b;
  return nullptr;
}

struct ReaderFixture : TEditorWindowFixture {
  QString MakeTask(const QString &name) {
    TBackupTask task = BackupOf(QStringLiteral("t"), 1, 10);
    const QString path = SaveBackup(name, task);
    prefs.TaskLists[tlBackup].push_back(TTaskListEntry{QFileInfo(path).fileName(), false});
    return path;
  }
};

class QuietSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &, QString *) override { return 0; }
};

}  // namespace

// "Toggle" on a page button shows its page, as a click does; the page it left is no longer
// shown, and its button is up.
TEST(ScreenReaderWays, PageButtonsToggleToTheirPage) {
  ReaderFixture fx;
  fx.Open();
  TMainWindow &w = *fx.window;
  for (const char *name : {"Schedules", "Tools", "Backups"}) {
    QAbstractButton *b = NavButton(&w, QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    // The page a click shows, from another page.
    b->click();
    const int page = w.CurrentPage();
    w.SelectMainPage(page == 0 ? 1 : 0);
    ASSERT_NE(w.CurrentPage(), page);
    ASSERT_NO_FATAL_FAILURE(DoAccessibly(b, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(w.CurrentPage(), page) << name;
    EXPECT_TRUE(b->isChecked()) << name;
    int down = 0;
    for (const char *other : {"Backups", "Schedules", "Scheduled tasks", "Tools"})
      down += NavButton(&w, QString::fromLatin1(other))->isChecked();
    EXPECT_EQ(down, 1) << name;
  }
  // A click on the button that is down shows its page again, once.
  QAbstractButton *tools = NavButton(&w, QStringLiteral("Tools"));
  tools->click();
  tools->click();
  EXPECT_NE(w.CurrentPage(), 0);
  EXPECT_TRUE(tools->isChecked());
}

// "Backup task" and "Help" of the editor open their menus for "show menu" (and a click).
TEST(ScreenReaderWays, EditorMenuButtonsShowTheirMenus) {
  ReaderFixture fx;
  fx.MakeTask(QStringLiteral("a"));
  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  for (QPushButton *b : {ed->TaskMenuButton(), ed->HelpButton()}) {
    QPointer<QWidget> shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QWidget *p = QApplication::activePopupWidget()) {
        shown = p;
        p->close();
      }
    });
    poll.start(10);
    ASSERT_NO_FATAL_FAILURE(DoAccessibly(b, QAccessibleActionInterface::showMenuAction()));
    poll.stop();
    EXPECT_EQ(shown.data(), b->menu()) << b->text().toStdString();
  }
  // The help menu ends with a separator and "Homepage", which opens the manual's start page.
  const QList<QAction *> help = ed->HelpMenu()->actions();
  ASSERT_GE(help.size(), 2);
  EXPECT_TRUE(help[help.size() - 2]->isSeparator());
  EXPECT_EQ(help.last()->text(), "Homepage");
  SetHelpFolder(SourceDir() + QStringLiteral("/docs/manual/"));
  QList<QUrl> opened;
  ed->OpenUrl = [&](const QUrl &url) { opened << url; };
  help.last()->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/manual/index.md")) << opened[0].toString().toStdString();
  EXPECT_TRUE(QFileInfo::exists(opened[0].toLocalFile()));
  SetHelpFolder(QString());
}

// Close pressed (by a screen reader, past the modal dialog) while the editor's "Edit scheduled
// task" shows "Select Scheduled Task": the editor stays until the dialog is answered, then
// closes as asked again.
TEST(ScreenReaderWays, EditorStaysWhileItsScheduledTaskDialogWaits) {
  ReaderFixture fx;
  const QString task = fx.MakeTask(QStringLiteral("a"));
  fx.Open();
  fx.window->Systemctl = std::make_shared<QuietSystemctl>();
  fx.window->ProgramFile = "/usr/bin/arcavel";
  fx.window->Wizard()->RunningProgram = "/usr/bin/arcavel";
  fx.window->ScheduledTasksPage()->OwnProgram = "arcavel";
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  {
    TTaskScheduler writer(std::make_shared<QuietSystemctl>(), units, "/usr/bin/arcavel");
    ASSERT_EQ(writer.Init(), kSchedOk);
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = task + " -force";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(writer.RegisterTask("Daily", t), 0);
  }
  // The page lists the task first (the editor's command then finds the scheduler connected).
  NavButton(fx.window.get(), QStringLiteral("Scheduled tasks"))->click();
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 1; }, 20000));
  QPointer<TTaskEditor> ed = fx.EditListed();
  ASSERT_NE(ed, nullptr);
  QAction *edit = nullptr;
  for (QAction *a : ed->TaskMenuButton()->menu()->actions())
    if (a->menu())
      for (QAction *s : a->menu()->actions())
        if (s->text() == "Edit scheduled task") edit = s;
  ASSERT_NE(edit, nullptr);

  bool editorStayed = false, dialogSeen = false, dialogEnded = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *dlg = qobject_cast<TSelectTaskDialog *>(QApplication::activeModalWidget());
    if (!dlg || dialogSeen) return;
    dialogSeen = true;
    // The press lands a moment later (the button shows itself pressed first).
    QPushButton *closeButton = ButtonOf(ed, QStringLiteral("Close"));
    bool pressed = false;
    const auto seen = QObject::connect(closeButton, &QPushButton::clicked, [&] { pressed = true; });
    QAccessible::queryAccessibleInterface(closeButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed; }, 5000));
    if (ed) QObject::disconnect(seen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    editorStayed = ed && ed->isVisible();
    dlg->EndWith(mrCancel);
    dialogEnded = true;
  });
  poll.start(10);
  edit->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogEnded; }, 20000));
  poll.stop();
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(editorStayed);
  ASSERT_FALSE(ed.isNull());
  // Asked again once nothing waits, it closes.
  ButtonOf(ed, QStringLiteral("Close"))->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ed.isNull(); }, 5000));
  QDir(units).removeRecursively();
}

// A task name of 60 or 251 characters shows shortened, whole as the hint: neither the program
// window nor the editor grows past a 1024-pixel screen, and a width larger than the screen is
// never kept.
TEST(ScreenReaderWays, LongTaskNamesNeverWidenTheWindows) {
  for (int length : {60, 251}) {
    ReaderFixture fx;
    const QString name = QString(length - 1, u'n') + u'e';
    fx.MakeTask(name);
    fx.Open();
    TMainWindow &w = *fx.window;
    w.SelectMainPage(0);
    w.BackupList()->ListWidget()->setCurrentRow(0);
    QCoreApplication::processEvents();
    EXPECT_LE(w.minimumSizeHint().width(), 1024) << length;
    EXPECT_TRUE(w.BackupList()->NameLabel()->toolTip().contains(name)) << length;
    TTaskEditor *ed = fx.EditListed();
    ASSERT_NE(ed, nullptr);
    QCoreApplication::processEvents();
    EXPECT_LE(ed->minimumSizeHint().width(), 1024) << length;
    EXPECT_TRUE(ed->TaskLine()->toolTip().contains(name)) << length;
    const int screenWidth = ed->screen()->availableGeometry().width();
    ed->resize(screenWidth + 800, ed->height());
    ButtonOf(ed, QStringLiteral("Close"))->click();
    EXPECT_LE(ed->Layout.Width, screenWidth) << length;
  }
}

// "Start backup" waits for a task: with none listed it is off.
TEST(ScreenReaderWays, StartBackupIsOffWithoutATask) {
  ReaderFixture fx;
  fx.Open();
  fx.window->SelectMainPage(0);
  EXPECT_FALSE(fx.window->BackupList()->StartButton()->isEnabled());
}
