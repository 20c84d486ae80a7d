// The display of a command-line batch, offscreen: a verify run (the launcher's, held by the test
// until it looks) shows in the progress window and animates the notification icon; its result
// shows in the final status. Kept in the icon ("hide"), the window stays away until a click on
// the icon or the result. The batch runs on a controller thread as in the program.
#include "app/CmdOptions.h"
#include "app/ui/BatchDisplay.h"
#include "app/ui/TrayIcon.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "model/PreferencesFile.h"
#include "controls/ShowInfoDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace arcavel;

namespace {

constexpr int kBatchWaitMs = 20000;

struct TDisplayCase {
  bool keepInTray;
  int exitCode;
};

}  // namespace

TEST(BatchDisplay, JobRunShowsProgressAnimatesTheIconAndShowsItsResult) {
  const TDisplayCase cases[] = {{false, 0}, {false, 4}, {true, 0}, {true, 4}};
  for (const TDisplayCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "keepInTray " << c.keepInTray << " exit " << c.exitCode);
    TPreferences prefs;
    TProgressDisplay progress(false, 0);
    TProgressWindowControl control(progress.Window());
    TTrayIcon tray(control, prefs);
    TBatchDisplay display(progress, tray, c.keepInTray);
    TProgressWindow *w = progress.Window();

    // A verify run that holds until the test has looked at it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TRunLauncher launcher;
    const std::shared_ptr<TLaunchedRun> run = launcher.Launch(TRunKind::Verify, [&c, released](TLaunchedRun &) {
      released.wait();
      return TRunEnd{c.exitCode, c.exitCode == 0 ? brOK : brError, QStringLiteral("done"), QString()};
    });
    std::atomic<int> status{-1};
    std::thread controller([&] {
      display.Begin(run, QStringLiteral("Weekly check"));
      const TRunEnd end = run->End().get();
      status = display.End(run, end, 0);
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.Animating(); }, kBatchWaitMs));
    EXPECT_EQ(w->isVisible(), !c.keepInTray);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Arcavel => Weekly check"));
    if (c.keepInTray) {
      // A click on the icon shows the run kept there.
      tray.LeftClick();
      EXPECT_TRUE(w->isVisible());
      w->hide();
    }
    release.set_value();
    // The result: the final status in the window, the icon still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->InFinalStatus(); }, kBatchWaitMs));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(tray.Animating());
    EXPECT_EQ(w->CancelButton()->text(), QStringLiteral("Done"));
    w->CancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.load() >= 0; }, kBatchWaitMs));
    controller.join();
    EXPECT_FALSE(w->isVisible());
  }
}

// A click on the icon of a batch process: while a run kept in the icon uses the window (up to the
// end of its final status) it shows or hides the window; between runs it tells the process's start flags; a process that an
// end action of the command line made interactive shows the overview of the coming backups.
TEST(BatchDisplay, AClickBetweenRunsTellsTheStartOptions) {
  TPreferences prefs;
  TProgressDisplay progress(false, 0);
  TProgressWindowControl control(progress.Window());
  TTrayIcon tray(control, prefs);
  auto prompts = std::make_shared<test::TConfirmingPrompts>();
  tray.Prompts = prompts;
  tray.StartFlags = sfBatch;
  TBatchDisplay display(progress, tray, true);
  TProgressWindow *w = progress.Window();

  // Before the first run, with either button.
  tray.LeftClick();
  tray.RightClick(QPoint(5, 5));
  EXPECT_EQ(test::AskedTexts(*prompts, mdtInformation), (QStringList{"Startoptions: 0001", "Startoptions: 0001"}));
  EXPECT_FALSE(w->isVisible());

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TRunLauncher launcher;
  const std::shared_ptr<TLaunchedRun> run = launcher.Launch(TRunKind::Cleanup, [released](TLaunchedRun &) {
    released.wait();
    return TRunEnd{0, brOK, QStringLiteral("done"), QString()};
  });
  std::atomic<int> status{-1};
  std::thread controller([&] {
    display.Begin(run, QStringLiteral("Old copies"));
    status = display.End(run, run->End().get(), 0);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.Animating(); }, kBatchWaitMs));
  // During the run: the window kept in the icon comes up.
  tray.LeftClick();
  EXPECT_TRUE(w->isVisible());
  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->InFinalStatus(); }, kBatchWaitMs));
  // Its result is still the run's: a click puts it away, the next brings it back, nothing is told.
  tray.RightClick(QPoint(5, 5));
  EXPECT_FALSE(w->isVisible());
  tray.LeftClick();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(test::AskedTexts(*prompts, mdtInformation).size(), 2);
  w->CancelButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.load() >= 0; }, kBatchWaitMs));
  controller.join();
  QCoreApplication::processEvents();
  tray.LeftClick();
  EXPECT_EQ(test::AskedTexts(*prompts, mdtInformation).size(), 3);

  // "force" with "end": the overview of the coming backups instead.
  tray.StartFlags = sfBatch | sfEndAction;
  bool overview = false;
  QTimer poll;
  test::ActOnModal<TShowInfoDialog>(poll, [&](TShowInfoDialog *dlg) {
    overview = true;
    dlg->reject();
  });
  tray.LeftClick();
  EXPECT_TRUE(overview);
  EXPECT_EQ(test::AskedTexts(*prompts, mdtInformation).size(), 3);
}
