// The task editor's keys, its log line, its "Info" button and its desktop-shortcut menu item,
// each reached from the program window: the editor is opened with the window's "Edit" button,
// the key goes to the control that has the focus (the window sees its keys first), and the
// effect is checked on screen or in the saved task.
#include "app/ui/MainWindow.h"
#include "backup/ui/ProgressWindow.h"
#include "base/UserPrompts.h"
#include "editor/OptionsList.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/PreviewWindow.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TypeListsPanel.h"
#include "editor/ui/TypesPage.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/LogDialog.h"
#include "model/ui/TextViewer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

struct KeysFixture : TEditorWindowFixture {
  // A listed task backing up "src" (a file and the sub-folder "sub1") and "other" to "dest",
  // with the directory filter "sub*".
  QString ListedTask(const QString &name, int logMode = 0) {
    WriteFile(root.file("src/a.txt"), "a");
    WriteFile(root.file("src/sub1/b.txt"), "b");
    WriteFile(root.file("other/o.txt"), "o");
    TBackupTask task;
    task.Destination = root.file("dest");
    for (const char *dir : {"src", "other"}) {
      TExtensionList e;
      e.SPath = e.VPath = root.file(QString::fromLatin1(dir));
      task.Dirs.push_back(e);
    }
    task.MaskExprs = {QStringLiteral("sub*")};
    task.TaskProtMode = logMode;
    const QString file = root.file(name);
    EXPECT_TRUE(SaveTaskFile(file, task));
    prefs.TaskLists[tlBackup] = {TTaskListEntry{name, false}};
    return file;
  }
};

bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

// The key as a user types it: to the control that has the focus.
void Press(TTaskEditor *ed, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget *target = ed->focusWidget();
  QTest::keyClick(target ? target : ed, key, mods);
}

bool HasFolder(const std::vector<TExtensionList> &dirs, const QString &path) {
  for (const TExtensionList &d : dirs)
    if (d.VPath == path) return true;
  return false;
}

bool FocusIn(TTaskEditor *ed, QWidget *w) {
  QWidget *f = ed->focusWidget();
  return f && (f == w || w->isAncestorOf(f));
}

// The messages of one kind asked since From.
QStringList AskedSince(const TScriptedPrompts &prompts, size_t from, TMsgDialogType type) {
  QStringList out;
  const std::vector<TPromptRequest> asked = prompts.Asked();
  for (size_t i = from; i < asked.size(); ++i)
    if (asked[i].Kind == TPromptKind::Message && asked[i].Type == type) out << asked[i].Text;
  return out;
}

// The whole key table of the editor, in one window: each row prepares the window (another
// page, the focus somewhere), presses its key at the focused control and checks what the key
// did. Keys that change the task are saved at the end and read back from the task file.
TEST(EditorKeys, EachKeyOfTheWindowFromTheProgramWindow) {
  KeysFixture fx;
  const QString file = fx.ListedTask("keys.buj");
  WriteFile(fx.root.file("more/m.txt"), "m");
  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  ed->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
  ASSERT_TRUE(ScansDone());
  ed->Sources()->Select(0);
  ASSERT_TRUE(ScansDone());
  QStringList help;
  ed->OpenHelpTopic = [&](const QString &topic) { help << topic; };
  QStringList patternLists;
  ed->Sources()->SubDirs()->EditPatternList = [&](QStringList &patterns, QString &) {
    patternLists << patterns.join(u',');
    patterns << QStringLiteral("extra");
    return true;
  };
  int typeFilters = 0;
  ed->Sources()->Types()->EditTypeFilter = [&](TTextFilter &f) {
    ++typeFilters;
    f.SetFilter(QStringLiteral("txt"));
    f.SetMode(fmInclude);
    return true;
  };
  int nameFilters = 0;
  ed->Sources()->Files()->EditNameFilter = [&](TTextFilter &) {
    ++nameFilters;
    return false;  // cancelled: the folder's filter stays as it was
  };
  QTabWidget *pages = ed->Pages();
  QTabWidget *sub = ed->Sources()->SubPages();
  QTabWidget *tools = ed->Tools();

  struct Row {
    const char *Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    std::function<void()> Prepare;
    std::function<void(size_t asked)> Check;
  };
  const auto onPage = [&](int page, QWidget *focus = nullptr) {
    return [&, page, focus] {
      pages->setCurrentIndex(page);
      tools->setCurrentIndex(1);
      if (focus) focus->setFocus();
    };
  };
  const Row rows[] = {
      {"F1", Qt::Key_F1, Qt::NoModifier, onPage(1, ed->Method()->ModeBox()),
       [&](size_t) { EXPECT_EQ(help.value(0), "arcavel-settings"); }},
      {"F2 (with Shift)", Qt::Key_F2, Qt::ShiftModifier, onPage(2, ed->Switches()->SyncBox()),
       [&](size_t) { EXPECT_EQ(help.value(1), "arcavel-task"); }},
      {"F5", Qt::Key_F5, Qt::NoModifier,
       [&] {
         onPage(1)();
         ASSERT_TRUE(QDir(fx.root.file("other")).removeRecursively());
       },
       [&](size_t) {
         ASSERT_TRUE(ScansDone());
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_FALSE(ed->Sources()->Dirs()[1].IsAvailable);
         EXPECT_TRUE(ed->Sources()->List()->item(1)->text().endsWith(" (not available)"));
       }},
      {"F10", Qt::Key_F10, Qt::NoModifier, onPage(0, ed->Destination()),
       [&](size_t) {
         EXPECT_EQ(QApplication::activePopupWidget(), ed->TaskMenu());
         ed->TaskMenu()->close();
       }},
      {"F11 on the folder list", Qt::Key_F11, Qt::NoModifier, onPage(0, ed->Sources()->List()),
       [&](size_t asked) {
         EXPECT_EQ(AskedSince(*fx.prompts, asked, mdtCustom), QStringList({"Backup of directory enabled"}));
       }},
      {"F11 on an unticked folder", Qt::Key_F11, Qt::NoModifier,
       [&] {
         onPage(0, ed->Sources()->List())();
         ed->Sources()->List()->item(1)->setCheckState(Qt::Unchecked);
         ed->Sources()->List()->setCurrentRow(1);
       },
       [&](size_t asked) {
         EXPECT_EQ(AskedSince(*fx.prompts, asked, mdtCustom), QStringList({"Backup of directory disabled"}));
         ed->Sources()->List()->item(1)->setCheckState(Qt::Checked);
         ed->Sources()->Select(0);
         ASSERT_TRUE(ScansDone());
       }},
      {"F11 on a button", Qt::Key_F11, Qt::NoModifier, onPage(0, ed->Sources()->AddButton()),
       [&](size_t asked) {
         EXPECT_EQ(AskedSince(*fx.prompts, asked, mdtCustom), QStringList({"Select and add directory to task"}));
       }},
      {"F11 on the folder tree", Qt::Key_F11, Qt::NoModifier,
       [&] {
         tools->setCurrentIndex(0);
         ed->FolderTree()->setFocus();
       },
       [&](size_t asked) { EXPECT_EQ(fx.prompts->Asked().size(), asked); }},
      {"F12", Qt::Key_F12, Qt::NoModifier, onPage(1, ed->Method()->ModeBox()),
       [&](size_t) {
         EXPECT_TRUE(ed->NavigationMenu()->isVisible());
         ed->NavigationMenu()->close();
       }},
      {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, onPage(2),
       [&](size_t) {
         ASSERT_TRUE(ScansDone());
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_EQ(sub->currentIndex(), 0);
         EXPECT_TRUE(ed->Sources()->Dirs()[0].SubDirList.Contains(fx.root.file("src/sub1")) ||
                     ed->Sources()->Dirs()[0].SubDirList.Contains(fx.root.file("src/sub1/")))
             << ed->Sources()->Dirs()[0].SubDirList.Paths().join(u'|').toStdString();
       }},
      {"Ctrl+Shift+B", Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, onPage(1),
       [&](size_t) {
         TPreviewWindow *preview = nullptr;
         ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = ed->findChild<TPreviewWindow *>()) != nullptr; }, kWaitMs));
         EXPECT_EQ(preview->windowTitle(), "Preview of files to be backed up");
         EXPECT_EQ(sub->currentIndex(), 0);
         preview->close();
       }},
      {"Ctrl+Shift+D", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, onPage(1),
       [&](size_t) {
         EXPECT_EQ(patternLists, QStringList({"sub*"}));
         EXPECT_EQ(sub->currentIndex(), 0);
         EXPECT_EQ(ed->Sources()->SubDirs()->FilterList()->count(), 2);
       }},
      {"Ctrl+Shift+F", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, onPage(2),
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_EQ(sub->currentIndex(), 1);
         EXPECT_EQ(nameFilters, 1);
       }},
      {"Ctrl+Shift+Y", Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, onPage(1),
       [&](size_t) {
         EXPECT_EQ(typeFilters, 1);
         EXPECT_EQ(sub->currentIndex(), 2);
         EXPECT_EQ(tools->currentWidget(), ed->TypeLists());
         EXPECT_EQ(ed->Sources()->Dirs()[0].EFilter.Filter(), "txt");
         ASSERT_TRUE(ScansDone());
       }},
      {"Ctrl+B", Qt::Key_B, Qt::ControlModifier, onPage(2, ed->Switches()->SyncBox()),
       [&](size_t) {
         EXPECT_EQ(sub->currentIndex(), 0);
         EXPECT_TRUE(FocusIn(ed, ed->Sources()->List()));
       }},
      {"Ctrl+D", Qt::Key_D, Qt::ControlModifier,
       [&] {
         onPage(1)();
         fx.dialogs.SourceDirs = {fx.root.file("more")};
       },
       [&](size_t) {
         ASSERT_TRUE(ScansDone());
         EXPECT_EQ(tools->currentIndex(), 0);
         ASSERT_EQ(ed->Sources()->Dirs().size(), 3u);
         EXPECT_TRUE(HasFolder(ed->Sources()->Dirs(), fx.root.file("more")));
       }},
      {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, onPage(2),
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_EQ(sub->currentIndex(), 1);
       }},
      {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, onPage(0, ed->Destination()),
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 2);
         EXPECT_TRUE(FocusIn(ed, ed->Switches()->SyncBox()));
       }},
      {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, onPage(0, ed->Destination()),
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 1);
         EXPECT_TRUE(FocusIn(ed, ed->Method()));
         EXPECT_TRUE(qobject_cast<QRadioButton *>(ed->focusWidget()) != nullptr);
       }},
      {"Ctrl+T", Qt::Key_T, Qt::ControlModifier,
       [&] {
         onPage(2)();
         fx.dialogs.Destinations = {fx.root.file("new dest")};
       },
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_EQ(tools->currentIndex(), 0);
         EXPECT_EQ(ed->Destination()->text(), fx.root.file("new dest"));
       }},
      // In the destination field: the window's key, not the field's, and the text stays.
      {"Ctrl+U", Qt::Key_U, Qt::ControlModifier, onPage(0, ed->Destination()),
       [&](size_t) {
         EXPECT_EQ(sub->currentIndex(), 0);
         EXPECT_TRUE(FocusIn(ed, ed->Sources()->SubDirs()->ExceptTagged()));
         EXPECT_EQ(ed->Destination()->text(), fx.root.file("new dest"));
       }},
      {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, onPage(2),
       [&](size_t) {
         EXPECT_EQ(pages->currentIndex(), 0);
         EXPECT_EQ(sub->currentIndex(), 2);
         EXPECT_EQ(tools->currentWidget(), ed->TypeLists());
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    row.Prepare();
    const size_t asked = fx.prompts->Asked().size();
    Press(ed, row.Key, row.Mods);
    row.Check(asked);
  }
  EXPECT_EQ(AskedSince(*fx.prompts, 0, mdtError), QStringList());

  // What the keys changed reaches the task file.
  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  EXPECT_EQ(back.Destination, fx.root.file("new dest"));
  EXPECT_EQ(back.MaskExprs, QStringList({"sub*", "extra"}));
  ASSERT_EQ(back.Dirs.size(), 3u);
  EXPECT_EQ(back.Dirs[0].EFilter.Filter(), "txt");
  // The filters applied to the folder are kept with it (its tagged folders follow from them).
  EXPECT_EQ(back.Dirs[0].DirMask, QStringList({"sub*"}));
  EXPECT_TRUE(HasFolder(back.Dirs, fx.root.file("more")));
}

// The log line beside "Start backup" shows the task's log mode and opens the "Log settings"
// page of the options list. "Show log" of a task without logging asks to switch it on; the
// log named in the settings dialog is then the one shown (the run's log, read from disk), and
// the log line follows.
TEST(EditorLogLine, ShowsTheModeOpensItsPageAndShowLogTakesTheNewLog) {
  KeysFixture fx;
  LogDirSetting = fx.root.file("logs") + u'/';
  const QString log = fx.root.file("logs/keys-run.log");
  WriteFile(log, "Arcavel - keys run\r\n");
  fx.ListedTask("keys.buj", 0);
  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  QPushButton *line = ed->LogLine();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "Log: " + LogModeText(0));
  ed->Pages()->setCurrentIndex(1);
  ed->OptionsList()->ShowTopic(otDescription);
  line->click();
  EXPECT_EQ(ed->Pages()->currentIndex(), 2);
  EXPECT_EQ(ed->OptionsList()->Topic(), int(otLogSettings));

  QTimer poll;
  ActOnModal<TLogDialog>(poll, [](TLogDialog *d) {
    d->TaskLogButton()->click();
    d->NameEdit()->setText(QStringLiteral("keys-run"));
    d->OkButton()->click();
  });
  fx.prompts->PushResult(mrYes);  // "Logging is disabled for opened task! Change settings?"
  auto *show = ed->findChild<QPushButton *>("ShowLogButton");
  ASSERT_NE(show, nullptr);
  show->click();
  poll.stop();
  ASSERT_NE(ShowTextDialog, nullptr);
  EXPECT_EQ(ShowTextDialog->TextName(), log);
  FreeTextViewer();
  EXPECT_EQ(AskedTexts(*fx.prompts), QStringList({"Logging is disabled for opened task!\r\nChange settings?"}));
  EXPECT_EQ(line->text(), "Log: " + LogModeText(1));
  EXPECT_EQ(ed->Session().Task.TaskLogName, "keys-run.log");
  fx.prompts->PushResult(mrNo);  // "Save changed task ...?"
  ed->reject();
}

// "Info" tells the program's version as the program window's "Version" does; "Create Desktop
// shortcut" > "for current task ..." writes the launcher of the task.
TEST(EditorButtons, InfoAndShortcutForTheCurrentTask) {
  KeysFixture fx;
  const QString file = fx.ListedTask("keys.buj");
  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  QPushButton *info = nullptr;
  for (QPushButton *b : ed->findChildren<QPushButton *>())
    if (b->text() == "Info") info = b;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->toolTip(), "Version info");
  info->click();
  fx.window->ShowVersionInfo();
  const QStringList shown = AskedSince(*fx.prompts, 0, mdtInformation);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_TRUE(shown[0].startsWith(ProgramVersionText(4))) << shown[0].toStdString();

  ed->ShortcutFolder = fx.root.file("Desktop");
  QTimer poll;
  QString tasks;
  ActOnModal<TDesktopIconDialog>(poll, [&](TDesktopIconDialog *d) {
    tasks = d->TasksEdit()->text();
    d->OkButton()->click();
  });
  QAction *item = nullptr;
  for (QAction *a : ed->TaskMenu()->actions())
    if (a->menu() && a->text() == "Create Desktop shortcut")
      for (QAction *b : a->menu()->actions())
        if (b->text() == "for current task ...") item = b;
  ASSERT_NE(item, nullptr);
  item->trigger();
  poll.stop();
  EXPECT_TRUE(tasks.contains(file)) << tasks.toStdString();
  QFile launcher(fx.root.file("Desktop/Arcavel-Bu-keys.desktop"));
  ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(launcher.readAll());
  EXPECT_TRUE(text.contains("Exec=")) << text.toStdString();
  EXPECT_TRUE(text.contains(file)) << text.toStdString();
}

// Sends a drag of Mime onto Target as a drag and drop does: enter, then the drop when the
// enter was taken. True when it was.
bool DragOnto(QWidget *target, QMimeData &mime) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// A folder dragged from the folder tree onto the source list is added as the tree's button
// adds it; a line of the list dragged onto the tree is removed as "Remove" removes it; the
// tree takes nothing else (a file manager's drop leaves its files alone). Saved, and the run
// backs up what the list holds.
TEST(EditorSources, DragsBetweenTheFolderTreeAndTheSourceList) {
  KeysFixture fx;
  const QString file = fx.ListedTask("drag.buj");
  WriteFile(fx.root.file("more/m.txt"), "m");
  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  auto *model = qobject_cast<QFileSystemModel *>(ed->FolderTree()->model());
  ASSERT_NE(model, nullptr);
  const QModelIndex more = model->index(fx.root.file("more"));
  ed->FolderTree()->setCurrentIndex(more);
  std::unique_ptr<QMimeData> fromTree(model->mimeData({more}));
  ASSERT_TRUE(DragOnto(ed->Sources()->List()->viewport(), *fromTree));
  ASSERT_TRUE(ScansDone());
  const auto names = [ed] {
    QStringList out;
    for (const TExtensionList &d : ed->Sources()->Dirs()) out << QFileInfo(d.VPath).fileName();
    return out;
  };
  ASSERT_EQ(names().size(), 3) << names().join(u',').toStdString();
  const int other = int(names().indexOf("other"));
  ASSERT_GE(other, 0);
  EXPECT_TRUE(names().contains("more")) << names().join(u',').toStdString();

  // "other" dragged onto the tree; the removal asks whether to delete its backup too: no.
  QListWidget *list = ed->Sources()->List();
  list->setCurrentRow(other);
  ASSERT_TRUE(ScansDone());
  std::unique_ptr<QMimeData> line(list->model()->mimeData({list->model()->index(other, 0)}));
  fx.prompts->Push(TPromptAnswer{0, {}, {}, false, {}});
  ASSERT_TRUE(DragOnto(ed->FolderTree()->viewport(), *line));
  ASSERT_TRUE(ScansDone());
  QStringList left = names();
  left.sort();
  EXPECT_EQ(left, QStringList({"more", "src"}));

  // Files of another program are not dropped on the tree.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(fx.root.file("more/m.txt"))});
  EXPECT_FALSE(DragOnto(ed->FolderTree()->viewport(), files));
  EXPECT_TRUE(QFileInfo(fx.root.file("more/m.txt")).isFile());
  EXPECT_EQ(ed->Sources()->Dirs().size(), 2u);

  ed->SaveButton()->click();
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, {}), tlOK);
  QStringList saved;
  for (const TExtensionList &d : back.Dirs) saved << QFileInfo(d.VPath).fileName();
  EXPECT_EQ(saved, names());
  ed->reject();
  fx.RunFromWindow();
  QStringList copied;
  for (QDirIterator it(fx.root.file("dest"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    copied << QFileInfo(it.next()).fileName();
  copied.sort();
  EXPECT_EQ(copied, QStringList({"a.txt", "b.txt", "m.txt"}));
}

}  // namespace
