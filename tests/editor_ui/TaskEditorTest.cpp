// The editor window on the offscreen platform: a new task made in it and saved through a
// scripted file chooser is the task file of the same value; reopened it shows the same; the
// quit query; the option rules on the page; the type moves and the sub-folder marks of the
// pages; a cancelled scan; the navigation menu, help topics and the folder tree's file view.

#include "controls/ListDialogs.h"
#include "controls/StatusWindow.h"
#include "editor/OptionsList.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/PreviewWindow.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TimeSlotPanel.h"
#include "editor/ui/TypeListsPanel.h"
#include "editor/ui/TypesPage.h"
#include "editor/TypeLists.h"
#include "model/Destinations.h"
#include "model/DirFilters.h"
#include "model/TaskFile.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/SecCopyDialogs.h"
#include "tests/controls/ModalDriver.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include "base/ProgramPaths.h"
#include "base/UserPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Upper limit in milliseconds for waiting on background work. The waits end as soon as their
// condition holds, so a passing run does not take this long.
constexpr int kWaitMs = 20000;

// Folders and scripted answers for one editor. The member "dir" must stay before "src" and "dest",
// whose initialisers use it. An editor declared after the fixture is destroyed first, so the
// prompts and dialogs it refers to outlive it. The source has four files, three of type txt and
// one doc, and the counts in the tests rest on that.
struct EditorFixture {
  TempDir dir;
  QString src = dir.file(QStringLiteral("src"));
  QString dest = dir.file(QStringLiteral("dest"));
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  EditorFixture() {
    WriteFile(src + QStringLiteral("/a.txt"), "aaa");
    WriteFile(src + QStringLiteral("/b.doc"), "bb");
    WriteFile(src + QStringLiteral("/sub/c.txt"), "c");
    WriteFile(src + QStringLiteral("/old/d.txt"), "d");
  }
  // Adds a folder as the user would and runs the event loop until the callback reports the result.
  // "finished" is kept apart from "added" so that a refused folder ends the wait at once instead
  // of running into the time limit.
  bool Add(TTaskEditor &ed, const QString &path) {
    bool finished = false, added = false;
    ed.Sources()->AddDirectory(path, sdmNormal, [&](bool ok) {
      finished = true;
      added = ok;
    });
    return QTest::qWaitFor([&] { return finished; }, kWaitMs) && added;
  }
};

TEST(TaskEditor, NewTaskSavedAndReopened) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  ASSERT_EQ(ed.Sources()->List()->count(), 1);
  // Only the start of the caption is compared: the path followed by the mark for a folder taken
  // with all its types.
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().startsWith(fx.src + QStringLiteral(" [all]")));
  // Typed as keys, so the field sends the same edit signals as for a user. Text set from code
  // would not emit textEdited.
  QTest::keyClicks(ed.Destination(), fx.dest);
  ed.Method()->MethodButton(1)->click();
  EXPECT_EQ(ed.Session().Status(), esChanged);
  EXPECT_EQ(ed.Session().Task.DestMode, 1);
  // a.txt, b.doc, sub/c.txt and old/d.txt.
  EXPECT_EQ(ed.Session().Task.Dirs[0].ICount, 4);
  // Linux cannot set creation times: a new task does not tick "Copy creation time".
  const QList<QCheckBox *> boxes = ed.findChildren<QCheckBox *>();
  const auto creation = std::find_if(boxes.begin(), boxes.end(), [](QCheckBox *b) { return b->text() == "Copy creation time"; });
  // Guards the dereference below: a box with another caption would otherwise be read through the
  // end iterator.
  ASSERT_NE(creation, boxes.end());
  EXPECT_FALSE((*creation)->isChecked());

  const QString file = fx.dir.file(QStringLiteral("new.buj"));
  // The task has no file yet, so saving asks for a name. The answer has to be queued before the
  // click, because the chooser is asked while the click is handled.
  fx.dialogs.SaveNames.push_back(file);
  QStringList saved;
  QObject::connect(&ed, &TTaskEditor::TaskSaved, [&](const QString &f) { saved << f; });
  ed.SaveButton()->click();
  // Comparing with a list of one name also shows that the signal came exactly once.
  EXPECT_EQ(saved, QStringList{file});
  EXPECT_EQ(ed.Session().Status(), esSaved);
  // The file is, byte for byte, what the task file writer makes of the same value.
  TBackupTask same = ed.Session().Task;
  ASSERT_TRUE(SaveTaskFile(fx.dir.file(QStringLiteral("same.buj")), same));
  EXPECT_EQ(ReadFile(file), ReadFile(fx.dir.file(QStringLiteral("same.buj"))));

  // A second editor with a session of its own, so what it shows can only come from the file.
  TTaskEditor again(fx.prompts, {}, &fx.dialogs);
  ASSERT_TRUE(again.OpenTask(file));
  EXPECT_EQ(again.Destination()->text(), fx.dest);
  ASSERT_EQ(again.Sources()->List()->count(), 1);
  EXPECT_EQ(again.Sources()->List()->item(0)->text(), ed.Sources()->List()->item(0)->text());
  EXPECT_TRUE(again.Method()->MethodButton(1)->isChecked());
  EXPECT_FALSE(again.Session().Task.CreationTime);
  EXPECT_EQ(again.Session().Status(), esSaved);
  // Neither saving nor reopening may ask anything through the prompts; the file name went through
  // the scripted dialogs.
  EXPECT_TRUE(fx.prompts.Asked().empty());
}

TEST(TaskEditor, QuitQuery) {
  EditorFixture fx;
  const QString file = fx.dir.file(QStringLiteral("q.buj"));
  TBackupTask task;
  task.Destination = fx.dest;
  task.Dirs = {test::Folder(fx.src)};
  ASSERT_TRUE(SaveTaskFile(file, task));
  const QByteArray before = ReadFile(file);
  // The order of the rows matters. All of them share one file and the one copy in "before", so the
  // case that writes has to come last; after it the comparison would see a difference in each
  // later round.
  struct Case {
    int answer;
    bool closes, written;
  } cases[] = {{mrCancel, false, false}, {mrNo, true, false}, {mrYes, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
    ASSERT_TRUE(ed.OpenTask(file));
    ed.show();
    // One more character in the destination makes the task differ from its file, which is what the
    // quit query is about.
    QTest::keyClicks(ed.Destination(), QStringLiteral("2"));
    // Queued before reject(), which asks its question while it runs.
    fx.prompts.PushResult(c.answer);
    ed.reject();
    EXPECT_EQ(ed.isVisible(), !c.closes);
    EXPECT_EQ(ReadFile(file) != before, c.written);
    // The prompts are shared by all rounds, so the last request is the one of this round.
    EXPECT_TRUE(fx.prompts.Asked().back().Text.startsWith(QStringLiteral("Save changed task to \"q.buj\"?")));
  }
}

TEST(TaskEditor, MethodPageFollowsTheRules) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  TMethodPage *m = ed.Method();
  // "Differential" uses the archive bit without resetting it.
  m->ModeBox()->setCurrentIndex(2);
  // Changing the index from code does not emit activated(), which Qt keeps for a choice made by
  // the user. It is therefore sent by hand, or a handler connected to it would not run.
  emit m->ModeBox()->activated(2);
  EXPECT_TRUE(ed.Session().Task.UseArch);
  EXPECT_FALSE(ed.Session().Task.ArchBit);
  // Clearing the destination and using the archive bit are separate settings; choosing the mode
  // sets both of them.
  EXPECT_TRUE(ed.Session().Task.ClearDest);
  // Method 5 shows the root folder's name in place of the archive name and keeps the template.
  m->ZipName()->setText(QStringLiteral("Daily-%date%"));
  m->MethodButton(4)->click();
  // setText() left the cursor at the end, so the key is appended to the template. Unlike the call
  // it also counts as an edit by the user.
  QTest::keyClicks(m->ZipName(), QStringLiteral("x"));
  m->MethodButton(5)->click();
  EXPECT_EQ(m->ZipName()->text(), QStringLiteral("<root directory>"));
  EXPECT_FALSE(m->ZipName()->isEnabled());
  EXPECT_FALSE(m->ModeBox()->isEnabled());
  m->MethodButton(4)->click();
  // Back at method 4 the field shows the task's own name again. The line after it makes sure that
  // the text in angle brackets was not taken over as an archive name.
  EXPECT_EQ(m->ZipName()->text(), ed.Session().Task.UserZipName);
  EXPECT_FALSE(ed.Session().Task.UserZipName.startsWith(u'<'));
  // A split size of 64 KiB is taken, 64000 bytes refused (the field shows "unlimited").
  m->SplitSize()->setEditText(QStringLiteral("65536"));
  // The text was set from code, so the method that takes it into the task is called directly.
  // 65536 is 64 * 1024.
  m->TakeSplitSize();
  EXPECT_EQ(ed.Session().Task.MaxZipSize, 65536);
}

// The types never compressed: shown with compression, edited in their dialog (its default the
// program's list, a file without extension entered as an empty line), stored with the task.
TEST(TaskEditor, TypesNotCompressedAreEditedInTheirDialog) {
  EditorFixture fx;
  TTaskDefaults defaults;
  defaults.NoCompress = QStringLiteral("zip,jpg");
  TTaskEditor ed(fx.prompts, defaults, &fx.dialogs);
  ed.show();
  TMethodPage *m = ed.Method();
  // Brings the box to "off" whatever a new task starts with, so that the next click is sure to
  // switch compression on.
  if (m->Compress()->isChecked()) m->Compress()->click();
  // Asks for visibility relative to the page. isVisible() would also be false merely because
  // another tab is in front.
  EXPECT_FALSE(m->NoCompList()->isVisibleTo(m));
  m->Compress()->click();
  ASSERT_TRUE(m->NoCompList()->isVisibleTo(m));
  // ListDialogAsk() hands out shared hooks, so the old ones are kept here and put back at the end.
  // Keep ASSERT macros out from between: they return at once and would leave this test's hook in
  // place for later tests.
  const TListDialogAsk saved = ListDialogAsk();
  // The two texts are taken in turn by the two Add() calls of the accepted round. takeFirst()
  // needs an entry, so the list has to match the number of calls.
  QStringList entered{QStringLiteral("PNG"), QString()};
  ListDialogAsk().EnterText = [&entered](QPoint, const QString &, const QString &, QString &text) {
    text = entered.takeFirst();
    return true;
  };
  // Both rounds expect the same list. The second starts from the result of the first, so its
  // RemoveAll() followed by Cancel must leave no trace.
  const auto cases = {std::pair{true, QStringList{"<ohne>", "jpg", "png", "zip"}},
                      std::pair{false, QStringList{"<ohne>", "jpg", "png", "zip"}}};
  for (const auto &[ok, expected] : cases) {
    // Has to be armed before the button is clicked: the click returns only after the modal dialog
    // is closed, and until then nothing but the timer can act on it.
    QTimer poll;
    test::ActOnModal<TSelectFromListDialog>(poll, [ok = ok](TSelectFromListDialog *dlg) {
      if (!ok) {
        // Cancel keeps the list as it was.
        dlg->RemoveAll();
        dlg->reject();
        return;
      }
      // The default gives zip and jpg. The two entries follow: "PNG" ends up as "png" and the
      // empty line as "<ohne>", which makes the four sorted entries expected above.
      dlg->ResetToDefault();
      dlg->Add();
      dlg->Add();
      dlg->OkButton()->click();
    });
    m->NoCompButton()->click();
    QStringList shown;
    for (int i = 0; i < m->NoCompList()->count(); ++i) shown << m->NoCompList()->item(i)->text();
    EXPECT_EQ(shown, expected) << ok;
    // The task holds the same texts as the list on the page, including the one that stands for a
    // file without extension.
    EXPECT_EQ(ed.Session().Task.NoCompTypes, expected) << ok;
  }
  ListDialogAsk() = saved;
}

TEST(TaskEditor, PagesMoveTypesAndMarkFolders) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  TTypesPage *types = ed.Sources()->Types();
  // A new folder files every type as "all except" nothing: all types on the include side.
  ASSERT_EQ(types->IncludeList()->topLevelItemCount(), 2);
  // Takes one of the two types out. Move(false) goes from the include side to the exclude side, so
  // one excluded type and the mark "[E]" in the caption follow.
  types->IncludeList()->topLevelItem(0)->setSelected(true);
  types->Move(false);
  EXPECT_EQ(ed.Sources()->Dirs()[0].Exclude.Count(), 1);
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().endsWith(QStringLiteral("[E]")));
  EXPECT_EQ(ed.Session().Status(), esChanged);

  TSubDirPage *subs = ed.Sources()->SubDirs();
  // Folders are looked up by their full path with a trailing slash. An unknown path gives null,
  // hence the check before the item is used.
  QTreeWidgetItem *old = subs->ItemOf(fx.src + QStringLiteral("/old/"));
  ASSERT_NE(old, nullptr);
  // A tick means that the folder is left out. The change starts a new scan in the background.
  old->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
  EXPECT_TRUE(ed.Sources()->Dirs()[0].SubDirList.Contains(fx.src + QStringLiteral("/old/")));
  // The root is neither ticked nor clear, because only one of its two subfolders is marked. The
  // caption counts that one as "-1".
  EXPECT_EQ(subs->ItemOf(fx.src + u'/')->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().contains(QStringLiteral(" [-1]")));
}

TEST(TaskEditor, CancelledScanLeavesTheEntry) {
  EditorFixture fx;
  TExtensionList e = test::Folder(fx.src);
  // A value no scan of this folder can give, as it has four files. If it is still there
  // afterwards, the cancelled scan wrote nothing.
  e.ICount = 77;
  const TExtensionList before = e;
  // Set before the call, so the scan finds itself cancelled from the beginning. It is atomic
  // because a scan normally runs in the background while the flag is set elsewhere.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(ScanEntry(e, cancel));
  EXPECT_EQ(e.ICount, 77);
  EXPECT_EQ(e.Include, before.Include);
  cancel = false;
  // The same entry is scanned again without the flag, which shows that the cancelled attempt left
  // it usable.
  EXPECT_TRUE(ScanEntry(e, cancel));
  EXPECT_EQ(e.ICount, 4);
}

// The editor closed while it scans a folder: once the scan ends its status window closes and the
// count of running scans drops, and nothing is handed to the closed editor.
TEST(TaskEditor, ClosedWhileScanningLeavesNoStatusWindow) {
  EditorFixture fx;
  // Held by pointer, so that the editor can be destroyed in the middle of the test while the scan
  // goes on.
  auto ed = std::make_unique<TTaskEditor>(fx.prompts, TTaskDefaults{}, &fx.dialogs);
  ed->show();
  bool handed = false;
  // Not the fixture's Add(), which waits for the end of the scan. The captured flag outlives the
  // editor, so a late callback would be noticed.
  ed->Sources()->AddDirectory(fx.src, sdmNormal, [&](bool) { handed = true; });
  // Checked straight after the start, before an event loop runs. Waiting here would let the scan
  // end, and the editor would no longer be closed during it.
  ASSERT_EQ(BackgroundScansRunning(), 1);
  EXPECT_TRUE(StatusWindow()->isVisible());
  ed.reset();
  ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
  EXPECT_FALSE(StatusWindow()->isVisible());
  EXPECT_FALSE(handed);
}

TEST(TaskEditor, PreviewRowsAndSearch) {
  TSelectionPreview p;
  // The number beside a folder line is the count of file lines that follow it: 2 for the root, 0
  // for "empty" and "skip", 1 for "b".
  p.Lines = {{QStringLiteral("*./"), 2}, {QStringLiteral(" report.txt|2026-01-01 10:00:00|1 KiB"), 0},
             {QStringLiteral(" notes.txt|2026-01-01 10:00:00|1 KiB"), 0}, {QStringLiteral("*./empty/"), 0},
             {QStringLiteral("#./skip/"), 0}, {QStringLiteral("*./b/"), 1},
             {QStringLiteral(" old report.doc|2026-01-01 10:00:00|2 KiB"), 0}};
  // Of the seven lines the display options leave 7, 6 and 5 rows.
  EXPECT_EQ(VisiblePreviewRows(p, 0).size(), 7u);
  EXPECT_EQ(VisiblePreviewRows(p, 1).size(), 6u);
  EXPECT_EQ(VisiblePreviewRows(p, 2).size(), 5u);
  TPreviewWindow w(QStringLiteral("Preview"), QStringLiteral("/src"), QStringLiteral("3 files"), poNotEmpty, p);
  w.SearchEdit()->setText(QStringLiteral("report"));
  ASSERT_TRUE(w.FindNext());
  // Row 0 is the root folder, so "report.txt" is row 1.
  EXPECT_EQ(w.View()->currentIndex().row(), 1);
  ASSERT_TRUE(w.FindNext());
  // The second match has the word in the middle of the name. The text shown is the name alone,
  // without the leading blank and without date and size.
  EXPECT_EQ(w.Model()->data(w.View()->currentIndex(), Qt::DisplayRole).toString(), QStringLiteral("old report.doc"));
  // The search does not start again at the top: after the last match it reports that there is
  // none.
  EXPECT_FALSE(w.FindNext());
}

TEST(TaskEditor, RemovingAFolderMayDeleteItsBackup) {
  EditorFixture fx;
  const QString other = fx.dir.file(QStringLiteral("other"));
  WriteFile(other + QStringLiteral("/e.txt"), "e");
  // "choice" is the answer to the question: -1 dismisses it, 0 confirms. The tick alone deletes
  // nothing: in the first row it is set, yet both folders and the backup stay. Only the last row,
  // confirmed and ticked, loses the backup file.
  struct Case {
    int choice;
    bool ticked;
    size_t left;
    bool backupStays;
  } cases[] = {{-1, true, 2, true}, {0, false, 1, true}, {0, true, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.choice * 10 + c.ticked);
    TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
    // The task is filled directly through this reference, so the pages know nothing of it until
    // ShowTask() brings them up to date.
    TBackupTask &t = ed.Session().Task;
    t.Destination = fx.dest;
    t.DestMode = bmRootFolders;
    t.Dirs = {test::Folder(fx.src), test::Folder(other)};
    ed.ShowTask();
    // The model works out where the backup of this source lies, so the file is placed where the
    // editor will look for it.
    const QString backup = DestinationDir(3, t.DriveId, fx.dest, fx.src);
    WriteFile(backup + QStringLiteral("/a.txt"), "aaa");
    // The wait that follows keeps work started by this selection apart from the removal, which
    // needs a quiet start.
    ed.Sources()->List()->setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
    fx.prompts.Push(TPromptAnswer{c.choice, {}, {}, c.ticked, {}});
    ed.Sources()->RemoveSelected();
    // The backup goes in the background.
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
    EXPECT_EQ(ed.Sources()->Dirs().size(), c.left);
    EXPECT_EQ(QFileInfo::exists(backup + QStringLiteral("/a.txt")), c.backupStays);
    const std::vector<TPromptRequest> asked = fx.prompts.Asked();
    // Picks the question out by its kind, because the message about the deletion is a request as
    // well and comes after it.
    auto question = std::find_if(asked.begin(), asked.end(), [](const TPromptRequest &r) { return r.Kind == TPromptKind::Choice; });
    ASSERT_NE(question, asked.end());
    EXPECT_TRUE(question->Text.contains(fx.src));
    if (!c.backupStays) {
      EXPECT_TRUE(asked.back().Text.startsWith(QStringLiteral("Directory was deleted: ")));
    }
  }
}

// The item at the end of a path of menu texts; null when the menu has none.
QAction *MenuItem(QMenu *menu, const QStringList &path) {
  // Goes down one menu for each text of the path. An item without a submenu sets "menu" to null,
  // which ends the loop before the next round, so a path that is too long gives null like an
  // unknown text. An empty path gives null too.
  for (qsizetype i = 0; menu && i < path.size(); ++i) {
    const QList<QAction *> actions = menu->actions();
    const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction *a) { return a->text() == path[i]; });
    if (it == actions.end()) return nullptr;
    if (i + 1 == path.size()) return *it;
    menu = (*it)->menu();
  }
  return nullptr;
}

// Asks the window for its focus widget, which is known even when the window is not the active one.
// Descendants count, because the focus of a combo box may sit in its inner edit field.
bool HasFocusIn(const TTaskEditor &ed, const QWidget *w) {
  const QWidget *f = ed.focusWidget();
  return f && (f == w || w->isAncestorOf(f));
}

TEST(TaskEditor, NavigationMenuReachesEveryPage) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
  ASSERT_TRUE(fx.Add(ed, fx.src));
  QTabWidget *sub = ed.Sources()->SubPages();
  // -1 in "page" or "subPage" means that this value is not checked. Pages are 0 for the sources, 1
  // for the method and 2 for the options.
  struct Case {
    QStringList path;
    int page, subPage;
    QWidget *focus;
  } cases[] = {
      {{"Backup destination", "Local or network", "Edit backup destination directory"}, -1, -1,
       ed.DestinationPanel()->Combo()},
      {{"Directories to be backed up", "List of directories to be backed up"}, 0, 0, ed.Sources()->List()},
      {{"Detailed selections", "Subdirectories", "Select"}, 0, 0, ed.Sources()->SubDirs()->Tree()},
      {{"Detailed selections", "Files", "Select"}, 0, 1, ed.Sources()->Files()->SettingsButton()},
      {{"Detailed selections", "Files", "Time slot"}, 0, 1, ed.Sources()->Files()->TimeSlot()->TimeSlotBox()},
      {{"Detailed selections", "Types", "Select"}, 0, 2, ed.Sources()->Types()->IncludeList()},
      {{"Task settings", "Select"}, 1, -1, ed.Method()->MethodButton(0)},
      {{"Task settings", "Backup mode"}, 1, -1, ed.Method()->ModeBox()},
      {{"Task settings", "File processing"}, 1, -1, ed.Method()->Compress()},
      {{"Other options", "Synchronize backup directory"}, 2, -1, ed.Switches()->SyncBox()},
      {{"Other options", "Settings for automatic E-Mail delivery after backup"}, 2, -1, ed.Switches()->MailBox()},
      {{"Other options", "Apply external programs before and after backup"}, 2, -1, ed.Switches()->PreBox()},
  };
  for (const Case &c : cases) {
    const std::string name = c.path.join(QStringLiteral(" > ")).toStdString();
    // Starts from a page and a subpage other than the expected ones. If the item did nothing, the
    // old position would otherwise pass for the new one.
    ed.Pages()->setCurrentIndex(c.page == 2 ? 0 : 2);
    sub->setCurrentIndex(c.subPage == 1 ? 0 : 1);
    // Takes the focus away from the target of the previous case, which may be on the same page.
    ed.StartButton()->setFocus();
    QAction *a = MenuItem(ed.NavigationMenu(), c.path);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
    if (c.page >= 0) {
      EXPECT_EQ(ed.Pages()->currentIndex(), c.page) << name;
    }
    if (c.subPage >= 0) {
      EXPECT_EQ(sub->currentIndex(), c.subPage) << name;
    }
    EXPECT_TRUE(HasFocusIn(ed, c.focus)) << name;
  }

  // The method items choose the method; the archive name is reached once it is shown.
  const QStringList method{QStringLiteral("Task settings"), QStringLiteral("Backup method")};
  ed.Pages()->setCurrentIndex(0);
  MenuItem(ed.NavigationMenu(), method + QStringList{"Zip archive(s)", "All files into one zip archive"})->trigger();
  EXPECT_EQ(ed.Pages()->currentIndex(), 1);
  EXPECT_EQ(ed.Session().Task.DestMode, 4);
  // Needs the step before it: the name of the archive can be reached only after a zip method has
  // been chosen.
  MenuItem(ed.NavigationMenu(), method + QStringList{"Zip archive(s)", "Name of zip archive"})->trigger();
  EXPECT_TRUE(HasFocusIn(ed, ed.Method()->ZipName()));
  MenuItem(ed.NavigationMenu(), method + QStringList{"Separate files", "One directory without full path"})->trigger();
  EXPECT_EQ(ed.Session().Task.DestMode, 2);

  // Every topic of the options list, in the list's order ("Power options" is "Status display").
  for (int t = 0; t < kOptionsTopicCount; ++t) {
    // Leaves the options page in each round, so that the change back to page 2 is really seen.
    ed.Pages()->setCurrentIndex(0);
    QAction *a = MenuItem(ed.NavigationMenu(), {"Other options", "Miscellaneous", OptionsTopicCaption(t)});
    ASSERT_NE(a, nullptr) << OptionsTopicCaption(t);
    a->trigger();
    EXPECT_EQ(ed.Pages()->currentIndex(), 2);
    EXPECT_EQ(ed.OptionsList()->Topic(), t);
  }
  // The loop ended with the last topic, so its item is the current one.
  EXPECT_EQ(ed.OptionsList()->List()->currentItem()->text(), QStringLiteral("Removable media"));
  // Back to the first topic, so that the item triggered next has to move the list.
  ed.OptionsList()->ShowTopic(0);
  MenuItem(ed.NavigationMenu(), {"Other options", "Miscellaneous", "Power options"})->trigger();
  EXPECT_EQ(ed.OptionsList()->List()->currentItem()->text(), QStringLiteral("Status display"));

  // F12 opens the menu; so does the window's context menu.
  QTest::keyClick(&ed, Qt::Key_F12);
  // keyClick() has returned while the menu is still open. It is closed again before the second way
  // of opening it is tried.
  EXPECT_TRUE(ed.NavigationMenu()->isVisible());
  ed.NavigationMenu()->close();
  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), ed.mapToGlobal(QPoint(5, 5)));
  // Sent straight to the window with a position inside it, so no real mouse is needed.
  QApplication::sendEvent(&ed, &right);
  EXPECT_TRUE(ed.NavigationMenu()->isVisible());
  ed.NavigationMenu()->close();
}

TEST(TaskEditor, TypesItemWithoutTypesPageShowsTheSourcesOnly) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  // An entry made of single files, for which the page of types is hidden; the assertion on tab 2
  // below confirms it.
  ed.Sources()->AddFiles({fx.src + QStringLiteral("/a.txt")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ed.Sources()->List()->count() == 1 && BackgroundScansRunning() == 0; },
                              kWaitMs));
  ed.Sources()->Select(0);
  QTabWidget *sub = ed.Sources()->SubPages();
  ASSERT_FALSE(sub->isTabVisible(2));
  sub->setCurrentIndex(1);
  ed.Pages()->setCurrentIndex(2);
  // A copy, not a reference: it has to keep the state from before the menu items for the
  // comparison.
  const TExtensionList before = ed.Sources()->Dirs()[0];
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Types", "Select"})->trigger();
  // The item still leads to the sources, but subpage 1 stays in front, because tab 2 cannot be
  // shown.
  EXPECT_EQ(ed.Pages()->currentIndex(), 0);
  EXPECT_EQ(sub->currentIndex(), 1);
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Types", "Exclude all file types"})->trigger();
  EXPECT_EQ(ed.Sources()->Dirs()[0].Exclude.Count(), before.Exclude.Count());
  EXPECT_EQ(sub->currentIndex(), 1);
}

TEST(TaskEditor, HelpOpensTheTopicOfTheShownPage) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  QStringList opened;
  // Takes the place of opening a help window and records the topic asked for.
  ed.OpenHelpTopic = [&](const QString &topic) { opened << topic; };
  ed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
  ASSERT_TRUE(fx.Add(ed, fx.src));
  // The topic depends on the focus as well as on the page. With subpage 2 in front, the list of
  // types gives "types" while the list of sources gives "destination", or "ftp" once the server is
  // chosen.
  struct Case {
    int page, subPage;
    QWidget *focus;
    bool ftp;
    QString topic, heading;
  } cases[] = {
      {2, -1, ed.OptionsList()->List(), false, "arcavel-options", ""},
      {2, -1, ed.Switches()->SyncBox(), true, "arcavel-options", ""},
      {1, -1, ed.Method()->ModeBox(), false, "arcavel-settings", ""},
      {0, 0, ed.Sources()->SubDirs()->Tree(), false, "arcavel-selections#subdir", "Subdirectories"},
      {0, 1, ed.Sources()->Files()->SettingsButton(), true, "arcavel-selections#files", "Files"},
      {0, 2, ed.Sources()->Types()->IncludeList(), false, "arcavel-selections#types", "Types"},
      {0, 2, ed.Sources()->List(), false, "arcavel-task#destination", "Destination"},
      {0, 1, ed.Sources()->List(), true, "arcavel-task#ftp", "FTP server"},
  };
  // The help folder is shared by the whole program, so the old value is kept and set again at the
  // end.
  const QString savedFolder = HelpFolder();
  SetHelpFolder(test::SourceDir() + QStringLiteral("/docs/manual/"));
  THelpWindow help;
  // Switching to the FTP server opens its settings, as a click does: they are answered here.
  ed.DestinationPanel()->EditFtp = [](TBackupTask &t) {
    // Returning true accepts the settings, as the OK button of the dialog would.
    t.Ftp = {{QStringLiteral("Server"), QStringLiteral("ftp.example.org")}, {QStringLiteral("User"), QStringLiteral("u")}};
    return true;
  };
  for (const Case &c : cases) {
    // First the kind: a switch of the destination kind shows the page of the destination.
    (c.ftp ? ed.DestinationPanel()->FtpButton() : ed.DestinationPanel()->FolderButton())->setChecked(true);
    ASSERT_EQ(ed.DestinationPanel()->FtpButton()->isChecked(), c.ftp) << c.topic.toStdString();
    // Page, then subpage, then focus: changing a page can move the focus, so it is set last.
    ed.Pages()->setCurrentIndex(c.page);
    if (c.subPage >= 0) ed.Sources()->SubPages()->setCurrentIndex(c.subPage);
    c.focus->setFocus();
    // Drops what earlier rounds recorded, so that exactly the topic of this key press is compared.
    opened.clear();
    QTest::keyClick(c.focus, Qt::Key_F1);
    EXPECT_EQ(opened, QStringList{c.topic}) << c.topic.toStdString();
    // The topic is a page of the manual, at the heading it names.
    ASSERT_TRUE(help.ShowTopic(HelpTargetOf(c.topic))) << c.topic.toStdString();
    // A topic without "#" opens a page but names no heading, so there is nothing to compare.
    if (!c.heading.isEmpty()) {
      EXPECT_EQ(help.CurrentHeading(), c.heading);
    }
  }
  ed.Pages()->setCurrentIndex(1);
  opened.clear();
  // With the method page in front, "Data backups" opens the topic of that page. F2 and "Overview"
  // both open "arcavel-task", whichever page is shown.
  MenuItem(ed.HelpMenu(), {"Data backups"})->trigger();
  QTest::keyClick(ed.Method()->ModeBox(), Qt::Key_F2);
  MenuItem(ed.HelpMenu(), {"Overview"})->trigger();
  MenuItem(ed.HelpMenu(), {"License"})->trigger();
  EXPECT_EQ(opened, (QStringList{"arcavel-settings", "arcavel-task", "arcavel-task", "arcavel-info#license"}));
  ASSERT_TRUE(help.ShowTopic(HelpTargetOf(QStringLiteral("arcavel-task"))));
  EXPECT_TRUE(help.CurrentFile().endsWith(QStringLiteral("arcavel-task.md")));
  SetHelpFolder(savedFolder);
}

TEST(TaskEditor, MissingChangelogAndFilesOfASubfolder) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  const QString program = ProgramFolder(), data = ProgramDataFolder();
  // Points both folders to the temporary one, which holds no changelog, so the menu item has to
  // report the missing file.
  SetProgramFolders(fx.dir.path() + u'/', fx.dir.path() + u'/');
  MenuItem(ed.HelpMenu(), {"Changelog"})->trigger();
  // Put back before the assertions, so that a failing one cannot leave the changed folders to
  // later tests.
  SetProgramFolders(program, data);
  ASSERT_FALSE(fx.prompts.Asked().empty());
  EXPECT_EQ(fx.prompts.Asked().back().Text,
            QStringLiteral("File\r\n\"") + fx.dir.path() + QStringLiteral("/changelog-e.txt\"\r\nnot found!"));

  TSubDirPage *subs = ed.Sources()->SubDirs();
  QStringList shown;
  subs->ShowFiles = [&](const QString &folder) { shown << folder; };
  // Without a current item there is no folder to show, and the hook must not be called.
  subs->Tree()->setCurrentItem(nullptr);
  subs->ShowFilesOfSelected();
  EXPECT_TRUE(shown.isEmpty());
  subs->Tree()->setCurrentItem(subs->ItemOf(fx.src + QStringLiteral("/old/")));
  subs->ShowFilesOfSelected();
  EXPECT_EQ(shown, QStringList{fx.src + QStringLiteral("/old/")});
}

// Saves the editor's task under Name and checks it is, byte for byte, the task file writer's
// output of the same value; returns the task read back.
TBackupTask SaveAndCompare(EditorFixture &fx, TTaskEditor &ed, const QString &name) {
  const QString file = fx.dir.file(name);
  // Typing adds to the text already there, so a destination entered earlier by the test is left
  // alone.
  if (ed.Destination()->text().isEmpty()) QTest::keyClicks(ed.Destination(), fx.dest);
  fx.dialogs.SaveNames.push_back(file);
  ed.SaveButton()->click();
  // EXPECT is used throughout, because an ASSERT can only stand in a function that returns void.
  EXPECT_EQ(ed.Session().Status(), esSaved);
  TBackupTask same = ed.Session().Task;
  const QString other = fx.dir.file(QStringLiteral("same-") + name);
  EXPECT_TRUE(SaveTaskFile(other, same));
  EXPECT_EQ(ReadFile(file), ReadFile(other));
  TBackupTask back;
  TTaskLoadOptions options;
  options.Full = true;
  // The patterns are applied to each folder while loading, so the marks they make can be compared
  // in the task read back.
  options.ApplySubDirFilter = [](TExtensionList &dir) { ApplySubDirFilter(dir, true); };
  EXPECT_EQ(LoadTaskFile(file, back, options), tlOK);
  return back;
}

// Waits until no background scan is running and gives false when the time is up. Call it after
// each step that starts a scan, before reading counts or marks.
bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

TEST(TaskEditor, DirectoryFiltersMarkFoldersAndAreSaved) {
  EditorFixture fx;
  // The fifth file, in a second folder named "old" one level deeper.
  WriteFile(fx.src + QStringLiteral("/sub/old/e.txt"), "e");
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  TSubDirPage *subs = ed.Sources()->SubDirs();
  // Stands in for the dialog of patterns. "#^s" is an expression for names beginning with "s";
  // "#(" has an open bracket and is not a valid one, but it stays in the list.
  subs->EditPatternList = [](QStringList &patterns, QString &selected) {
    patterns = {QStringLiteral("old"), QStringLiteral("#^s"), QStringLiteral("#(")};
    selected = QStringLiteral("old");
    return true;
  };
  subs->EditFilterButton()->click();
  EXPECT_EQ(subs->FilterList()->count(), 3);
  EXPECT_EQ(ed.Session().Status(), esChanged);
  // "old" alone: both folders of that name; "sub/old" is found below the unmatched "sub".
  subs->FilterList()->item(0)->setSelected(true);
  subs->ApplyFilterButton()->click();
  ASSERT_TRUE(ScansDone());
  const TExtensionList &e = ed.Sources()->Dirs()[0];
  EXPECT_EQ(e.DirMask, QStringList{QStringLiteral("old")});
  EXPECT_EQ(e.SubDirList.Paths(), (QStringList{fx.src + QStringLiteral("/old/"), fx.src + QStringLiteral("/sub/old/")}));
  // a.txt, b.doc and sub/c.txt are left; the files of both "old" folders are out.
  EXPECT_EQ(e.ICount, 3);
  EXPECT_EQ(subs->ItemOf(fx.src + QStringLiteral("/old/"))->checkState(0), Qt::Checked);
  // Nothing selected applies every pattern; the invalid one is skipped.
  subs->FilterList()->clearSelection();
  subs->ApplyFilterButton()->click();
  ASSERT_TRUE(ScansDone());
  // "#^s" adds "sub". The folder "sub/old" keeps its own entry, although its parent is now marked
  // as well.
  EXPECT_EQ(ed.Sources()->Dirs()[0].SubDirList.Paths(),
            (QStringList{fx.src + QStringLiteral("/old/"), fx.src + QStringLiteral("/sub/"),
                         fx.src + QStringLiteral("/sub/old/")}));
  // A pattern edited in the list follows in the folder that uses it.
  subs->EditPatternText = [](QString &text) {
    // Replaces "#^s" in row 1. Since "#^o" fits only the folders named "old", the mark on "sub"
    // has to go.
    text = QStringLiteral("#^o");
    return true;
  };
  subs->FilterList()->setCurrentRow(1);
  subs->EditSelectedPattern();
  // Compared before the scan is waited for: the pattern in the folder's own list changes at once,
  // only the marks need the scan.
  EXPECT_EQ(ed.Sources()->Dirs()[0].DirMask,
            (QStringList{QStringLiteral("old"), QStringLiteral("#^o"), QStringLiteral("#(")}));
  ASSERT_TRUE(ScansDone());
  const TBackupTask back = SaveAndCompare(fx, ed, QStringLiteral("filters.buj"));
  EXPECT_EQ(back.MaskExprs, (QStringList{QStringLiteral("old"), QStringLiteral("#^o"), QStringLiteral("#(")}));
  ASSERT_EQ(back.Dirs.size(), 1u);
  EXPECT_EQ(back.Dirs[0].SubDirList.Paths(),
            (QStringList{fx.src + QStringLiteral("/old/"), fx.src + QStringLiteral("/sub/old/")}));
  // The entry is known to come from a pattern and not from a tick made by hand, even after saving
  // and loading.
  EXPECT_TRUE(back.Dirs[0].SubDirList.FromMask(fx.src + QStringLiteral("/old/")));
  // "Remove" with the selection of the folder's patterns leaves nothing marked.
  subs->FilterList()->selectAll();
  subs->RemoveFilterButton()->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_TRUE(ed.Sources()->Dirs()[0].DirMask.isEmpty());
  EXPECT_EQ(ed.Sources()->Dirs()[0].SubDirList.Count(), 0);
  // With no folder marked all five files count again.
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 5);
}

TEST(TaskEditor, TypeFilterAndPreconfiguredListsAreSaved) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  TPresetTypeLists lists;
  // The editor gets a pointer, so what the panel adds or deletes shows up directly in "lists".
  ed.SetTypeLists(&lists);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  TTypesPage *types = ed.Sources()->Types();
  TTypeListsPanel *panel = ed.TypeLists();
  // A list made from the folder: "all except" doc.
  for (int i = 0; i < types->IncludeList()->topLevelItemCount(); ++i)
    types->IncludeList()->topLevelItem(i)->setSelected(types->IncludeList()->topLevelItem(i)->text(0) == QStringLiteral("DOC"));
  types->Move(false);
  // Replaces the question for a name; true accepts it.
  panel->EnterName = [](QString &name) {
    name = QStringLiteral("No documents");
    return true;
  };
  panel->NewButton()->click();
  ASSERT_EQ(lists.Count(), 1);
  // The new list takes its types and its mode from the folder: DOC was moved out, so it becomes
  // "all except" DOC.
  EXPECT_EQ(lists[0], (TTypeListFile{QStringLiteral("No documents"), buExclude, {QStringLiteral("DOC")}}));
  EXPECT_EQ(panel->ModeLabel()->text(), QStringLiteral("all except these file types"));
  // Saved to a ".but" file, deleted, and loaded back.
  const QString but = fx.dir.file(QStringLiteral("nodoc.but"));
  // The hook is given the name of the list as a suggestion and returns the file to write.
  panel->SaveFileName = [&](const QString &name) {
    EXPECT_EQ(name, QStringLiteral("No documents"));
    return but;
  };
  panel->SaveButton()->click();
  // Deleting asks first, so the answer has to be waiting before the click.
  fx.prompts.PushResult(mrYes);
  panel->DeleteButton()->click();
  EXPECT_EQ(lists.Count(), 0);
  EXPECT_EQ(panel->Types()->count(), 0);
  panel->OpenFileName = [&] { return but; };
  panel->LoadButton()->click();
  // Loading adds the list again under the name stored in the file and selects it in the box.
  ASSERT_EQ(lists.Count(), 1);
  EXPECT_EQ(panel->Combo()->currentText(), QStringLiteral("No documents"));

  // Everything back in, then the list applied.
  types->MoveAll(true);
  // Nothing may be left out at this point, or the effect of applying the list could not be told
  // from the earlier move.
  EXPECT_EQ(ed.Sources()->Dirs()[0].Exclude.Count(), 0);
  panel->ApplyButton()->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Sources()->Dirs()[0].Exclude.Keys(), QStringList{QStringLiteral("DOC")});
  // The three txt files; b.doc is left out.
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 3);

  // The type filter chooses the types by name and locks the lists and the presets.
  types->EditTypeFilter = [](TTextFilter &f) {
    // Mode and text are set on the filter passed in, and true accepts them. "Include" with "txt"
    // later shows as "only these" being chosen.
    f.SetMode(fmInclude);
    f.SetFilter(QStringLiteral("txt"));
    return true;
  };
  types->FilterButton()->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Sources()->Dirs()[0].EFilter.Mode(), fmInclude);
  EXPECT_FALSE(types->AllExcept()->isEnabled());
  EXPECT_TRUE(types->OnlyThese()->isChecked());
  // While the filter decides, a preset list must not change the types, so it cannot be applied.
  EXPECT_FALSE(panel->ApplyButton()->isEnabled());
  const TBackupTask back = SaveAndCompare(fx, ed, QStringLiteral("types.buj"));
  ASSERT_EQ(back.Dirs.size(), 1u);
  EXPECT_EQ(back.Dirs[0].EFilter.Mode(), fmInclude);
  EXPECT_EQ(back.Dirs[0].EFilter.Filter(), QStringLiteral("txt"));
}

TEST(TaskEditor, UpdateViewCountsAgainAndTestsAvailability) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 4);
  // Written behind the editor's back: the count stays 4 until the view is updated.
  WriteFile(fx.src + QStringLiteral("/e.txt"), "eeee");
  ed.Sources()->Files()->UpdateButton()->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 5);
  // F5 from another page: the sources page, and a folder gone is no longer available.
  ASSERT_TRUE(QDir(fx.src).rename(fx.src, fx.src + QStringLiteral(".away")));
  // F5 is pressed away from the sources, so the change to page 0 must come from the key.
  ed.Pages()->setCurrentIndex(1);
  QTest::keyClick(&ed, Qt::Key_F5);
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Pages()->currentIndex(), 0);
  EXPECT_FALSE(ed.Sources()->Dirs()[0].IsAvailable);
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().endsWith(QStringLiteral(" (not available)")));
  // The folder is back under its old name, but the entry learns of it only through the next
  // update.
  ASSERT_TRUE(QDir(fx.src).rename(fx.src + QStringLiteral(".away"), fx.src));
  ed.Sources()->Types()->UpdateButton()->click();
  ASSERT_TRUE(ScansDone());
  EXPECT_TRUE(ed.Sources()->Dirs()[0].IsAvailable);
  // The count is right again as well: the four files of the fixture and the one added above.
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 5);
}

TEST(TaskEditor, SecurityCopiesOfOldVersionsAreSaved) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  QTest::keyClicks(ed.Destination(), fx.dest);
  ed.Pages()->setCurrentIndex(2);
  TSwitchesPanel *sw = ed.Switches();
  EXPECT_TRUE(sw->KeepBakBox()->isEnabled());
  // The editor gives the naming dialogs: their buttons wait for their boxes.
  EXPECT_TRUE(sw->BakSettingsButton()->isVisibleTo(sw));
  EXPECT_FALSE(sw->BakSettingsButton()->isEnabled());
  int edits = 0;
  // Stands in for the naming dialog. It changes the task it is given, and true makes the change
  // count.
  sw->EditBakSec = [&](TBackupTask &t) {
    ++edits;
    t.BakSec.FileSuffix = QStringLiteral("old");
    return true;
  };
  // Ticking the box sets the flag in the task and enables the button beside it, which the next
  // step needs.
  sw->KeepBakBox()->click();
  EXPECT_TRUE(ed.Session().Task.BakFiles);
  EXPECT_TRUE(sw->BakSettingsButton()->isVisibleTo(sw));
  ASSERT_TRUE(sw->BakSettingsButton()->isEnabled());
  sw->BakSettingsButton()->click();
  EXPECT_EQ(edits, 1);
  // Without synchronisation there is nothing to keep during it.
  EXPECT_FALSE(sw->KeepSyncBox()->isEnabled());
  const TBackupTask back = SaveAndCompare(fx, ed, QStringLiteral("sec.buj"));
  EXPECT_TRUE(back.BakFiles);
  EXPECT_EQ(back.BakSec.FileSuffix, QStringLiteral("old"));
  // A method that cannot keep old versions clears and disables the box.
  ed.Method()->MethodButton(5)->click();
  // The flag in the task has to go together with the tick; a flag left set behind a disabled box
  // would still be saved.
  EXPECT_FALSE(ed.Session().Task.BakFiles);
  EXPECT_FALSE(sw->KeepBakBox()->isChecked());
  EXPECT_FALSE(sw->KeepBakBox()->isEnabled());
  // One archive without a split size keeps them inside.
  ed.Method()->MethodButton(4)->click();
  // Only the box for old versions comes back. Keeping copies during synchronisation stays off,
  // because synchronisation itself is off.
  EXPECT_TRUE(sw->KeepBakBox()->isEnabled());
  EXPECT_FALSE(sw->KeepSyncBox()->isEnabled());
}

TEST(TaskEditor, SecurityCopySettingsOfOneArchiveGoIntoTheTask) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  QTest::keyClicks(ed.Destination(), fx.dest);
  // Chosen before the box is ticked, as the method decides what the dialog opened later offers.
  ed.Method()->MethodButton(4)->click();
  ed.Pages()->setCurrentIndex(2);
  TSwitchesPanel *sw = ed.Switches();
  sw->KeepBakBox()->click();
  ASSERT_TRUE(sw->BakSettingsButton()->isEnabled());
  QTimer poll;
  bool shown = false;
  // No hook is set here, so the real dialog opens. The action is armed first because the click
  // further down does not return until the dialog is closed.
  test::ActOnModal<TSuffixDialog>(poll, [&](TSuffixDialog *dlg) {
    shown = true;
    // One archive: numbered copies beside it or in a subfolder, no placeholders.
    EXPECT_FALSE(dlg->PlaceholderButton(1)->isVisible());
    EXPECT_FALSE(dlg->LocationButton(slSepDir)->isVisible());
    EXPECT_TRUE(dlg->AgeEdit()->isVisible());
    dlg->LocationButton(slSubDir)->click();
    dlg->MaxEdit()->setValue(3);
    dlg->OkButton()->click();
  });
  sw->BakSettingsButton()->click();
  // The expectations on the dialog sit inside the callback and would pass unnoticed if no dialog
  // had appeared.
  EXPECT_TRUE(shown);
  EXPECT_EQ(ed.Session().Status(), esChanged);
  const TBackupTask back = SaveAndCompare(fx, ed, QStringLiteral("zipsec.buj"));
  EXPECT_EQ(back.BakSec.DirMode, sdSubDir);
  // This suffix was not entered by the test; it is what the dialog gives for one archive. Folder
  // and limit are the values set in it.
  EXPECT_EQ(back.BakSec.FileSuffix, QStringLiteral("bak-#"));
  EXPECT_EQ(back.BakSec.MaxHist, 3);
}

TEST(TaskEditor, NavigationReachesFiltersListsAndSecurityCopies) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  TPresetTypeLists lists;
  // Filled before the lists are handed to the editor, so the panel has an entry to select and
  // apply.
  lists.Put({QStringLiteral("texts"), buInclude, {QStringLiteral("txt")}});
  ed.SetTypeLists(&lists);
  ed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
  ASSERT_TRUE(fx.Add(ed, fx.src));
  int patternEdits = 0;
  // Counts the call and returns false, as a cancelled dialog does: the item must reach the dialog,
  // but nothing changes.
  ed.Sources()->SubDirs()->EditPatternList = [&](QStringList &, QString &) { return ++patternEdits, false; };
  ed.Pages()->setCurrentIndex(1);
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Subdirectories", "Directory filters", "Edit"})->trigger();
  EXPECT_EQ(patternEdits, 1);
  EXPECT_EQ(ed.Pages()->currentIndex(), 0);
  EXPECT_EQ(ed.Sources()->SubPages()->currentIndex(), 0);

  ed.Pages()->setCurrentIndex(1);
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Preconfigured file type lists", "Select"})->trigger();
  EXPECT_EQ(ed.Pages()->currentIndex(), 0);
  EXPECT_EQ(ed.Sources()->SubPages()->currentIndex(), 2);
  // The panel of lists is one of several tool panels, so the item has to bring it to the front as
  // well as change page and subpage.
  EXPECT_EQ(ed.Tools()->currentWidget(), ed.TypeLists());
  EXPECT_TRUE(HasFocusIn(ed, ed.TypeLists()->Combo()));
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Preconfigured file type lists", "Apply"})->trigger();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Sources()->Dirs()[0].InclMode, buInclude);
  // The applied list leaves only "txt" on the include side, so b.doc no longer counts from here
  // on.
  EXPECT_EQ(ed.Sources()->Dirs()[0].Include.Keys(), QStringList{QStringLiteral("txt")});

  int filterEdits = 0;
  ed.Sources()->Types()->EditTypeFilter = [&](TTextFilter &) { return ++filterEdits, false; };
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Types", "Apply a filter for file type selection"})->trigger();
  EXPECT_EQ(filterEdits, 1);

  WriteFile(fx.src + QStringLiteral("/f.txt"), "f");
  MenuItem(ed.NavigationMenu(), {"Detailed selections", "Files", "Update view"})->trigger();
  ASSERT_TRUE(ScansDone());
  EXPECT_EQ(ed.Sources()->SubPages()->currentIndex(), 1);
  // a.txt, sub/c.txt, old/d.txt and the new f.txt. The doc file is still kept out by the list
  // applied above, so the result is 4 and not 5.
  EXPECT_EQ(ed.Sources()->Dirs()[0].ICount, 4);

  MenuItem(ed.NavigationMenu(), {"Other options", "Security backup of old file versions"})->trigger();
  EXPECT_EQ(ed.Pages()->currentIndex(), 2);
  // Reaching the page is not enough: the box itself must have the focus, so that the keyboard can
  // go on from there.
  EXPECT_TRUE(HasFocusIn(ed, ed.Switches()->KeepBakBox()));
}

}  // namespace
}  // namespace arcavel
