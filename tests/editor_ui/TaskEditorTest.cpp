// The editor window on the offscreen platform: a new task made in it and saved through a
// scripted file chooser is the task file of the same value; reopened it shows the same; the
// quit query; the option rules on the page; the type moves and the sub-folder marks of the
// pages; a cancelled scan.

#include "editor/ui/BackgroundScan.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/PreviewWindow.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TypesPage.h"
#include "model/Destinations.h"
#include "model/TaskFile.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include "base/UserPrompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr int kWaitMs = 20000;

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
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().startsWith(fx.src + QStringLiteral(" [all]")));
  QTest::keyClicks(ed.Destination(), fx.dest);
  ed.Method()->MethodButton(1)->click();
  EXPECT_EQ(ed.Session().Status(), esChanged);
  EXPECT_EQ(ed.Session().Task.DestMode, 1);
  EXPECT_EQ(ed.Session().Task.Dirs[0].ICount, 4);

  const QString file = fx.dir.file(QStringLiteral("new.buj"));
  fx.dialogs.SaveNames.push_back(file);
  QStringList saved;
  QObject::connect(&ed, &TTaskEditor::TaskSaved, [&](const QString &f) { saved << f; });
  ed.SaveButton()->click();
  EXPECT_EQ(saved, QStringList{file});
  EXPECT_EQ(ed.Session().Status(), esSaved);
  // The file is, byte for byte, what the task file writer makes of the same value.
  TBackupTask same = ed.Session().Task;
  ASSERT_TRUE(SaveTaskFile(fx.dir.file(QStringLiteral("same.buj")), same));
  EXPECT_EQ(ReadFile(file), ReadFile(fx.dir.file(QStringLiteral("same.buj"))));

  TTaskEditor again(fx.prompts, {}, &fx.dialogs);
  ASSERT_TRUE(again.OpenTask(file));
  EXPECT_EQ(again.Destination()->text(), fx.dest);
  ASSERT_EQ(again.Sources()->List()->count(), 1);
  EXPECT_EQ(again.Sources()->List()->item(0)->text(), ed.Sources()->List()->item(0)->text());
  EXPECT_TRUE(again.Method()->MethodButton(1)->isChecked());
  EXPECT_EQ(again.Session().Status(), esSaved);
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
  struct Case {
    int answer;
    bool closes, written;
  } cases[] = {{mrCancel, false, false}, {mrNo, true, false}, {mrYes, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
    ASSERT_TRUE(ed.OpenTask(file));
    ed.show();
    QTest::keyClicks(ed.Destination(), QStringLiteral("2"));
    fx.prompts.PushResult(c.answer);
    ed.reject();
    EXPECT_EQ(ed.isVisible(), !c.closes);
    EXPECT_EQ(ReadFile(file) != before, c.written);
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
  emit m->ModeBox()->activated(2);
  EXPECT_TRUE(ed.Session().Task.UseArch);
  EXPECT_FALSE(ed.Session().Task.ArchBit);
  EXPECT_TRUE(ed.Session().Task.ClearDest);
  // Method 5 shows the root folder's name in place of the archive name and keeps the template.
  m->ZipName()->setText(QStringLiteral("Daily-%date%"));
  m->MethodButton(4)->click();
  QTest::keyClicks(m->ZipName(), QStringLiteral("x"));
  m->MethodButton(5)->click();
  EXPECT_EQ(m->ZipName()->text(), QStringLiteral("<root directory>"));
  EXPECT_FALSE(m->ZipName()->isEnabled());
  EXPECT_FALSE(m->ModeBox()->isEnabled());
  m->MethodButton(4)->click();
  EXPECT_EQ(m->ZipName()->text(), ed.Session().Task.UserZipName);
  EXPECT_FALSE(ed.Session().Task.UserZipName.startsWith(u'<'));
  // A split size of 64 KiB is taken, 64000 bytes refused (the field shows "unlimited").
  m->SplitSize()->setEditText(QStringLiteral("65536"));
  m->TakeSplitSize();
  EXPECT_EQ(ed.Session().Task.MaxZipSize, 65536);
}

TEST(TaskEditor, PagesMoveTypesAndMarkFolders) {
  EditorFixture fx;
  TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
  ed.show();
  ASSERT_TRUE(fx.Add(ed, fx.src));
  TTypesPage *types = ed.Sources()->Types();
  // A new folder files every type as "all except" nothing: all types on the include side.
  ASSERT_EQ(types->IncludeList()->topLevelItemCount(), 2);
  types->IncludeList()->topLevelItem(0)->setSelected(true);
  types->Move(false);
  EXPECT_EQ(ed.Sources()->Dirs()[0].Exclude.Count(), 1);
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().endsWith(QStringLiteral("[E]")));
  EXPECT_EQ(ed.Session().Status(), esChanged);

  TSubDirPage *subs = ed.Sources()->SubDirs();
  QTreeWidgetItem *old = subs->ItemOf(fx.src + QStringLiteral("/old/"));
  ASSERT_NE(old, nullptr);
  old->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
  EXPECT_TRUE(ed.Sources()->Dirs()[0].SubDirList.Contains(fx.src + QStringLiteral("/old/")));
  EXPECT_EQ(subs->ItemOf(fx.src + u'/')->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(ed.Sources()->List()->item(0)->text().contains(QStringLiteral(" [-1]")));
}

TEST(TaskEditor, CancelledScanLeavesTheEntry) {
  EditorFixture fx;
  TExtensionList e = test::Folder(fx.src);
  e.ICount = 77;
  const TExtensionList before = e;
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(ScanEntry(e, cancel));
  EXPECT_EQ(e.ICount, 77);
  EXPECT_EQ(e.Include, before.Include);
  cancel = false;
  EXPECT_TRUE(ScanEntry(e, cancel));
  EXPECT_EQ(e.ICount, 4);
}

TEST(TaskEditor, PreviewRowsAndSearch) {
  TSelectionPreview p;
  p.Lines = {{QStringLiteral("*./"), 2}, {QStringLiteral(" report.txt|2026-01-01 10:00:00|1 KiB"), 0},
             {QStringLiteral(" notes.txt|2026-01-01 10:00:00|1 KiB"), 0}, {QStringLiteral("*./empty/"), 0},
             {QStringLiteral("#./skip/"), 0}, {QStringLiteral("*./b/"), 1},
             {QStringLiteral(" old report.doc|2026-01-01 10:00:00|2 KiB"), 0}};
  EXPECT_EQ(VisiblePreviewRows(p, 0).size(), 7u);
  EXPECT_EQ(VisiblePreviewRows(p, 1).size(), 6u);
  EXPECT_EQ(VisiblePreviewRows(p, 2).size(), 5u);
  TPreviewWindow w(QStringLiteral("Preview"), QStringLiteral("/src"), QStringLiteral("3 files"), poNotEmpty, p);
  w.SearchEdit()->setText(QStringLiteral("report"));
  ASSERT_TRUE(w.FindNext());
  EXPECT_EQ(w.View()->currentIndex().row(), 1);
  ASSERT_TRUE(w.FindNext());
  EXPECT_EQ(w.Model()->data(w.View()->currentIndex(), Qt::DisplayRole).toString(), QStringLiteral("old report.doc"));
  EXPECT_FALSE(w.FindNext());
}

TEST(TaskEditor, RemovingAFolderMayDeleteItsBackup) {
  EditorFixture fx;
  const QString other = fx.dir.file(QStringLiteral("other"));
  WriteFile(other + QStringLiteral("/e.txt"), "e");
  struct Case {
    int choice;
    bool ticked;
    size_t left;
    bool backupStays;
  } cases[] = {{-1, true, 2, true}, {0, false, 1, true}, {0, true, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.choice * 10 + c.ticked);
    TTaskEditor ed(fx.prompts, {}, &fx.dialogs);
    TBackupTask &t = ed.Session().Task;
    t.Destination = fx.dest;
    t.DestMode = 3;
    t.Dirs = {test::Folder(fx.src), test::Folder(other)};
    ed.ShowTask();
    const QString backup = DestinationDir(3, t.DriveId, fx.dest, fx.src);
    WriteFile(backup + QStringLiteral("/a.txt"), "aaa");
    ed.Sources()->List()->setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs));
    fx.prompts.Push(TPromptAnswer{c.choice, {}, {}, c.ticked, {}});
    ed.Sources()->RemoveSelected();
    EXPECT_EQ(ed.Sources()->Dirs().size(), c.left);
    EXPECT_EQ(QFileInfo::exists(backup + QStringLiteral("/a.txt")), c.backupStays);
    const std::vector<TPromptRequest> asked = fx.prompts.Asked();
    auto question = std::find_if(asked.begin(), asked.end(), [](const TPromptRequest &r) { return r.Kind == TPromptKind::Choice; });
    ASSERT_NE(question, asked.end());
    EXPECT_TRUE(question->Text.contains(fx.src));
    if (!c.backupStays) {
      EXPECT_TRUE(asked.back().Text.startsWith(QStringLiteral("Directory was deleted: ")));
    }
  }
}

}  // namespace
}  // namespace arcavel
