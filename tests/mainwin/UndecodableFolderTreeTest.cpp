// The editor's folder tree, reached from the program window, with folders whose names are not
// UTF-8: each is listed (its bytes shown as "\xNN"), can be marked, the mark is written to the
// task file with the name's bytes, and a run from the program window honours it on disk.

#include "app/ui/MainWindow.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TaskEditor.h"
#include "model/TaskFile.h"
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/RawNames.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

TEST(EditorFolderTree, FoldersThatAreNotUtf8AreShownMarkedAndBackedUp) {
  TEditorWindowFixture fx;
  const QByteArray src = FileNameToBytes(fx.root.file("src"));
  for (const QByteArray &n : UndecodableNames()) WriteRaw(src + '/' + n + "/a.txt", "in " + n);
  WriteRaw(src + "/plain/p.txt", "plain");
  WriteRaw(src + "/top.txt", "top");
  TBackupTask task;
  task.Destination = fx.root.file("dest");
  task.DestMode = 2;
  task.TaskLogName = fx.root.file("t.log");
  task.TaskProtMode = 2;
  task.Dirs.push_back(test::Folder(fx.root.file("src")));
  const QString file = fx.root.file("t.buj");
  ASSERT_TRUE(SaveTaskFile(file, task));
  fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"t.buj", false}};

  TTaskEditor *ed = fx.OpenEditor();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ScansDone());
  ed->Sources()->Select(0);
  ASSERT_TRUE(ScansDone());
  TSubDirPage *subs = ed->Sources()->SubDirs();
  // Every folder is in the tree under its own path; its name shows the bytes.
  QTreeWidgetItem *top = subs->ItemOf(FileNameFromBytes(src + '/'));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->childCount(), int(UndecodableNames().size()) + 1);
  for (const QByteArray &n : UndecodableNames()) {
    QTreeWidgetItem *item = subs->ItemOf(FileNameFromBytes(src + '/' + n + '/'));
    ASSERT_NE(item, nullptr) << Printable(n);
    EXPECT_EQ(item->text(0), FileNameForDisplay(FileNameFromBytes(n))) << Printable(n);
  }
  // Two of them marked by a click each, and "Tagged only".
  const QByteArray first = UndecodableNames().front(), last = UndecodableNames().back();
  for (const QByteArray &n : {first, last}) {
    subs->ItemOf(FileNameFromBytes(src + '/' + n + '/'))->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(ScansDone());
  }
  subs->TaggedOnly()->click();
  EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
  ed->SaveButton()->click();
  ed->reject();

  // The task file holds both marks with their bytes.
  TBackupTask saved;
  ASSERT_EQ(LoadTaskFile(file, saved, {}), tlOK);
  ASSERT_EQ(saved.Dirs.size(), 1u);
  EXPECT_TRUE(saved.Dirs[0].IncludeDirs);
  QStringList marks = saved.Dirs[0].SubDirList.Paths();
  marks.sort();
  QStringList want{FileNameFromBytes(src + '/' + first + '/'), FileNameFromBytes(src + '/' + last + '/')};
  want.sort();
  EXPECT_EQ(marks, want);

  // The run copies the two folders and nothing else.
  fx.RunFromWindow();
  std::map<QByteArray, QByteArray> copied = FilesBelowRaw(FileNameToBytes(fx.root.file("dest")));
  const std::map<QByteArray, QByteArray> expected{{first + "/a.txt", "in " + first}, {last + "/a.txt", "in " + last}};
  std::map<std::string, std::string> got, wanted;
  for (const auto &[k, v] : copied) got[Printable(k)] = v.toStdString();
  for (const auto &[k, v] : expected) wanted[Printable(k)] = v.toStdString();
  EXPECT_EQ(got, wanted) << ReadFile(fx.root.file("t.log")).constData();
}

}  // namespace
