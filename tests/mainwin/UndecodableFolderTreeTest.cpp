// The editor's folder tree, reached from the program window, with folders whose names are not
// UTF-8: each is listed under its exact path (its bytes shown as "\xNN"), can be ticked and
// unticked, the marks reach the task file with the names' bytes, and a run started from the
// program window copies exactly the folders the marks and the mode say.

#include "app/ui/MainWindow.h"
#include "editor/ui/BackgroundScan.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TaskEditor.h"
#include "model/TaskFile.h"
#include "platform/FileName.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/RawNames.h"
#include "tests/support/TestSupport.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <vector>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 20000;

bool ScansDone() { return QTest::qWaitFor([] { return BackgroundScansRunning() == 0; }, kWaitMs); }

// The visible radio button of the editor with this text.
QRadioButton *RadioOf(QWidget *editor, const QString &text) {
  for (QRadioButton *b : editor->findChildren<QRadioButton *>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

// The tab of the widget with this text made current; false when there is none.
bool ShowTab(QTabWidget *tabs, const QString &text) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i).remove(u'&') != text) continue;
    tabs->setCurrentIndex(i);
    return true;
  }
  return false;
}

TEST(EditorFolderTree, FoldersThatAreNotUtf8AreTickedSavedAndBackedUp) {
  const std::vector<QByteArray> &names = UndecodableNames();
  const int last = int(names.size()) - 1;
  // Folders are named by their index in the names; kPlain is the folder "plain", kRoot the
  // source folder itself.
  constexpr int kPlain = -1, kRoot = -2;
  struct Case {
    const char *Name;
    std::vector<int> Tick, Untick;  // clicked in this order: first all of Tick, then Untick
    const char *Mode;               // the radio button chosen before saving
    std::set<int> Copied;           // the folders whose files reach the destination
  } cases[] = {
      {"two ticked, tagged only", {0, last}, {}, "Tagged only", {0, last}},
      // Ticking the source folder marks every folder; unticking one splits that mark into
      // marks of the others, each named by its bytes.
      {"all ticked, two unticked, tagged only", {kRoot}, {1, kPlain}, "Tagged only", {0, 2, 3, last}},
      {"ticked and unticked again, all except tagged", {1, 2, 3}, {1}, "All except tagged", {0, 1, last, kPlain}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TEditorWindowFixture fx;
    const QByteArray src = FileNameToBytes(fx.root.file("src"));
    for (const QByteArray &n : names) WriteRaw(src + '/' + n + "/a.txt", "in " + n);
    WriteRaw(src + "/plain/p.txt", "plain");
    WriteRaw(src + "/top.txt", "top");
    TBackupTask task;
    task.Destination = fx.root.file("dest");
    task.DestMode = bmOneFolder;
    task.TaskLogName = fx.root.file("t.log");
    task.TaskProtMode = 2;
    task.Dirs.push_back(test::Folder(fx.root.file("src")));
    const QString file = fx.root.file("t.buj");
    ASSERT_TRUE(SaveTaskFile(file, task));
    fx.prefs.TaskLists[tlBackup] = {TTaskListEntry{"t.buj", false}};
    const auto pathOf = [&](int i) {
      return FileNameFromBytes(src + '/' + (i == kRoot ? QByteArray() : i == kPlain ? QByteArray("plain") : names[size_t(i)]) +
                               (i == kRoot ? "" : "/"));
    };

    // "Edit" on the listed task, its folder chosen and the "Subdirectories" page shown.
    TTaskEditor *ed = fx.OpenEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ScansDone());
    ed->Sources()->List()->setCurrentRow(0);
    ASSERT_TRUE(ShowTab(ed->Sources()->SubPages(), QStringLiteral("Subdirectories")));
    ASSERT_TRUE(ScansDone());
    TSubDirPage *subs = ed->Sources()->SubDirs();
    ASSERT_TRUE(subs->Tree()->isVisible());

    // Every folder is in the tree under its own path, its name showing the bytes as "\xNN".
    const QString shown[] = {QStringLiteral("caf\\xe9"), QStringLiteral("\\xff\\xfe"), QStringLiteral("\\x80"),
                             QStringLiteral("\\xc0\\xaf"), QString::fromUtf8("ok-\xc3\xa9-\\xe9")};
    ASSERT_EQ(std::size(shown), names.size());
    QTreeWidgetItem *top = subs->ItemOf(pathOf(kRoot));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->childCount(), int(names.size()) + 1);
    for (size_t i = 0; i < names.size(); ++i) {
      QTreeWidgetItem *item = subs->ItemOf(pathOf(int(i)));
      ASSERT_NE(item, nullptr) << Printable(names[i]);
      EXPECT_EQ(item->text(0), shown[i]) << Printable(names[i]);
      EXPECT_EQ(item->checkState(0), Qt::Unchecked) << Printable(names[i]);
    }

    // The clicks on the boxes, then the mode.
    const auto click = [&](int i, Qt::CheckState to) {
      QTreeWidgetItem *item = subs->ItemOf(pathOf(i));
      ASSERT_NE(item, nullptr) << i;
      item->setCheckState(0, to);
      ASSERT_TRUE(ScansDone());
      if (i != kRoot) {
        EXPECT_EQ(item->checkState(0), to) << i;
      }
    };
    for (const int i : c.Tick) click(i, Qt::Checked);
    for (const int i : c.Untick) click(i, Qt::Unchecked);
    QRadioButton *mode = RadioOf(ed, QString::fromUtf8(c.Mode));
    ASSERT_NE(mode, nullptr) << c.Mode;
    mode->click();
    ASSERT_TRUE(mode->isChecked());
    // Marked folders are those outside the copied set in "All except tagged", inside in "Tagged
    // only"; the tree shows each as the marks say.
    const bool only = mode == subs->TaggedOnly();
    for (int i = kPlain; i <= last; ++i) {
      const bool marked = (c.Copied.count(i) != 0) == only;
      EXPECT_EQ(subs->ItemOf(pathOf(i))->checkState(0), marked ? Qt::Checked : Qt::Unchecked) << i;
    }
    EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
    ed->SaveButton()->click();
    const QPointer<TTaskEditor> open(ed);
    ed->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kWaitMs));

    // The task file holds the marks by the names' bytes, and the mode.
    TBackupTask saved;
    ASSERT_EQ(LoadTaskFile(file, saved, {}), tlOK);
    ASSERT_EQ(saved.Dirs.size(), 1u);
    EXPECT_EQ(saved.Dirs[0].IncludeDirs, only);
    std::set<std::string> marks, wantMarks;
    for (const QString &p : saved.Dirs[0].SubDirList.Paths()) marks.insert(Printable(FileNameToBytes(p)));
    for (int i = kPlain; i <= last; ++i)
      if ((c.Copied.count(i) != 0) == only) wantMarks.insert(Printable(FileNameToBytes(pathOf(i))));
    EXPECT_EQ(marks, wantMarks);

    // The run from the program window: exactly the folders the marks let through, and the
    // source folder's own file unless the marks are an include list.
    fx.RunFromWindow();
    std::set<std::string> got, want;
    if (!only) want.insert("top.txt = top");
    for (const auto &[rel, data] : FilesBelowRaw(FileNameToBytes(fx.root.file("dest"))))
      got.insert(Printable(rel) + " = " + data.toStdString());
    for (const int i : c.Copied)
      want.insert(i == kPlain ? std::string("plain/p.txt = plain")
                              : Printable(names[size_t(i)] + "/a.txt") + " = " + ("in " + names[size_t(i)]).toStdString());
    EXPECT_EQ(got, want) << ReadFile(fx.root.file("t.log")).constData();
  }
}

}  // namespace
