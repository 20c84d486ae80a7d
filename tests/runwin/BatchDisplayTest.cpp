// The display of a command-line batch, offscreen: a verify run (the launcher's, held by the test
// until it looks) shows in the progress window and animates the notification icon; its result
// shows in the final status. Kept in the icon ("hide"), the window stays away until a click on
// the icon or the result. The batch runs on a controller thread as in the program.
#include "app/ui/BatchDisplay.h"
#include "app/ui/TrayIcon.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "model/PreferencesFile.h"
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
