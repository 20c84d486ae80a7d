// The status list (modal, open, fed from another thread), the two confirmations and the file
// view that never leaves its folder.
#include "controls/StatusDialogs.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

namespace arcavel {
namespace {

using test::RunModal;
using test::WaitFor;

// The area starts at y 30, not 0, so a position that forgot to add the area's own origin would
// fail in every row.
TEST(StatusList, CornersOfTheWorkArea) {
  const QRect area(0, 30, 1920, 1010);
  const QSize size(400, 300);
  // The corners keep 5 pixels from the edges: x = 1920 - 400 - 5 = 1515 and y = 30 + 1010 - 300 -
  // 5 = 735. The other corners mix these with 5 and 30 + 5 = 35.
  EXPECT_EQ(StatusListPosition(spBottomRight, area, size), QPoint(1920 - 400 - 5, 30 + 1010 - 300 - 5));
  EXPECT_EQ(StatusListPosition(spTopLeft, area, size), QPoint(5, 35));
  EXPECT_EQ(StatusListPosition(spTopRight, area, size), QPoint(1515, 35));
  EXPECT_EQ(StatusListPosition(spBottomLeft, area, size), QPoint(5, 735));
  // Centred without the 5 pixels: x = (1920 - 400) / 2 = 760, y = 30 + (1010 - 300) / 2 = 385.
  EXPECT_EQ(StatusListPosition(spCenter, area, size), QPoint(760, 385));
}

TEST(StatusList, OpenListCollectsLinesFromAnyThreadAndEmptiesOnReopen) {
  if (!StatusListWindow()) {  // the window lives for the process: only the first run sees none
    AddStatusListItem(QStringLiteral("before"));  // no window yet: nothing happens
    CloseStatusList();
    EXPECT_EQ(StatusListWindow(), nullptr);
  }
  OpenStatusList(spBottomRight, QStringLiteral("Errors"), QStringLiteral("Errors of the running task"));
  TShowStringListDialog *w = StatusListWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->CloseButton()->isVisible());
  AddStatusListItem(QStringLiteral("one"));
  std::thread runner([] {
    for (int i = 0; i < 3; ++i) AddStatusListItem(QStringLiteral("from run %1").arg(i));
  });
  runner.join();
  // The join only shows that the three calls have returned. The wait lets this thread run events
  // until the lines are in the list: "one" and three from the thread.
  ASSERT_TRUE(WaitFor([&] { return w->Lines()->count() == 4; }));
  // Index 3 holding "from run 2" shows that the lines arrive in the order in which they were
  // added.
  EXPECT_EQ(w->Lines()->item(3)->text(), QStringLiteral("from run 2"));
  CloseStatusList();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->Lines()->count(), 4);  // kept until the next opening
  OpenStatusList(spCenter, QStringLiteral("Errors"), QString());
  EXPECT_EQ(w->Lines()->count(), 0);
  CloseStatusList();
  // Modal: the same window with its status and "Close".
  QTimer poll;
  // ShowStatusList blocks until its window closes, so the timer that answers it must be running
  // before the call. Comparing with w also proves that the earlier window is reused: another modal
  // window would never be closed here.
  QObject::connect(&poll, &QTimer::timeout, [w] {
    if (QApplication::activeModalWidget() == w) w->CloseButton()->click();
  });
  poll.start(5);
  ShowStatusList(kCentreOnScreen, QStringLiteral("Export"), QStringLiteral("Not exported:"), QStringLiteral("2 tasks"),
                 {QStringLiteral("a.buj"), QStringLiteral("b.buj")});
  EXPECT_EQ(w->StatusLabel()->text(), QStringLiteral("2 tasks"));
  EXPECT_EQ(w->Lines()->count(), 2);
}

TEST(ConfirmDialogs, RemoveSourceDirResultsFollowTheBox) {
  // The clicks step the box through three states, and Yes returns a different result for each:
  // mrOk, mrYes, mrNo. No gives mrCancel whatever the box shows.
  struct Case { int clicks; bool yes; int expected; } cases[] = {
      {0, true, mrOk}, {1, true, mrYes}, {2, true, mrNo}, {0, false, mrCancel}, {1, false, mrCancel},
  };
  for (const Case &c : cases) {
    // A new dialog for each case, so that the clicks count from the box's initial state.
    TConfirmDelDirDialog dlg;
    dlg.Setup(kCentreOnScreen, QStringLiteral("/home/user/Documents/Projects/2026/Very long folder name"),
              QStringLiteral("/media/backup/Documents"));
    const int r = RunModal(dlg, [&] {
      for (int i = 0; i < c.clicks; ++i) dlg.ConfirmBox()->click();
      (c.yes ? dlg.YesButton() : dlg.NoButton())->click();
    });
    EXPECT_EQ(r, c.expected) << c.clicks << c.yes;
  }
}

TEST(ConfirmDialogs, DeleteAtSourceRewritesOnlyOnYes) {
  TConfirmDeleteDialog dlg;
  // 2 | 8 has bit 1 clear and bit 2 set, hence the first box is off and the second on. With both
  // ticked the result is 1 | 2 = 3, and the 8 passed in is gone.
  dlg.Setup(QStringLiteral("Task"), 2 | 8);
  EXPECT_FALSE(dlg.DeleteDirsBox()->isChecked());
  EXPECT_TRUE(dlg.DeleteRootBox()->isChecked());
  dlg.DeleteDirsBox()->setChecked(true);
  EXPECT_EQ(dlg.DelDirs(), 3);  // other bits cleared
  int delDirs = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [] {
    if (auto *d = qobject_cast<TConfirmDeleteDialog *>(QApplication::activeModalWidget())) d->reject();
  });
  poll.start(5);
  EXPECT_FALSE(ConfirmDeleteAtSource(QStringLiteral("Task"), delDirs));
  // The value belongs to the caller and keeps its 1 when the dialog is rejected.
  EXPECT_EQ(delDirs, 1);
}

TEST(ShowFiles, StaysBelowItsFolder) {
  test::TempDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("sub/deeper"));
  test::WriteFile(dir.file(QStringLiteral("sub/a.txt")), "a");
  TShowFilesDialog dlg;
  ASSERT_TRUE(dlg.Setup(QString(), dir.path()));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Show files"));
  EXPECT_FALSE(dlg.UpButton()->isEnabled());
  // Going one level down is what enables the Up button; it is disabled again as soon as the start
  // folder is reached.
  dlg.EnterFolder(dir.file(QStringLiteral("sub")));
  EXPECT_TRUE(dlg.UpButton()->isEnabled());
  dlg.EnterFolder(QStringLiteral("/"));  // outside: refused
  EXPECT_EQ(dlg.CurrentFolder(), dir.file(QStringLiteral("sub")));
  dlg.DirUp();
  EXPECT_EQ(dlg.CurrentFolder(), dir.path());
  EXPECT_FALSE(dlg.UpButton()->isEnabled());
  // At the start folder DirUp does nothing, even when it is called directly and not through the
  // disabled button.
  dlg.DirUp();
  EXPECT_EQ(dlg.CurrentFolder(), dir.path());
}

}  // namespace
}  // namespace arcavel
