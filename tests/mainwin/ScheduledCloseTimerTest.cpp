// A "daily at a time" schedule started by the resident program's timer (on a fixed clock) with
// the window in the background: its final status follows the schedule's own window mode, so
// "Close automatically" closes by itself and "Wait for prompt" waits; either way the run is
// recorded the moment it ends: the preferences file and the schedules page show its time and
// the next start while the final status is still there.
#include "app/ui/MainWindow.h"
#include "app/ui/ResidentSchedules.h"
#include "model/DateTimeText.h"
#include "model/PreferencesFile.h"
#include "schedule/ScheduleList.h"
#include "schedule/ScheduleSteps.h"
#include "schedule/ui/SchedulePage.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kSchedCloseWaitMs = 60000;

QDateTime SchedCloseLocal(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second)).toUTC();
}

// Every text of the schedules list.
QString SchedCloseListText(QTreeWidget *list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    for (int col = 0; col < list->columnCount(); ++col) out << list->topLevelItem(i)->text(col);
  return out.join(u'|');
}

}  // namespace

TEST(ScheduledCloseTimer, ATimedRunFollowsItsWindowModeAndIsRecordedWhenItEnds) {
  const struct {
    const char *name;
    TInteraction autoEnd;
    bool waitsForDone;
  } cases[] = {
      {"close automatically", iaDelay, false},
      {"wait for prompt", iaPrompt, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock(SchedCloseLocal(4, 8, 0));  // Monday
    TProgramWindowFixture<TScriptedPrompts> fx;
    const QString task = fx.SaveBackup("photos", fx.BackupOf("photos", 2, 64));
    fx.prefs.Settings.ViewSettings.AutoWaitTime = 1;
    TAutoTask &t = fx.prefs.AutoTasks[0];
    t = TAutoTask(task);
    t.BuProcess = asDailyAt;
    t.WeekDay = 0x7F;
    t.AutoEnd = c.autoEnd;
    SetNextRunTime(t, QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
    UpdateScheduleFlags(fx.prefs);
    fx.prefs.SaveToIni();
    fx.OpenWindow();
    fx.window->show();
    fx.window->ShowSchedulePage(0);
    TSchedulePage *page = fx.window->SchedulesPage();
    EXPECT_EQ(page->LastRun()->text(), "Not yet run");

    // In the background at 09:00 the timer starts the schedule.
    fx.window->hide();
    TResidentSchedules resident(*fx.window, fx.prefs);
    clock.Set(SchedCloseLocal(4, 9, 0, 30));
    resident.Tick();
    ASSERT_TRUE(fx.window->IsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.window->ProgressWindow()->InFinalStatus(); }, kSchedCloseWaitMs));

    // The final status is up: the run is already recorded, in the file and on the page.
    TPreferences stored;
    stored.LoadSettings(fx.prefs.IniName);
    EXPECT_GT(stored.AutoTasks[0].LastTime, 0);
    EXPECT_EQ(NextRunTime(stored.AutoTasks[0]), QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.prefs.AutoTasks[0].LastTime > 0; }, kSchedCloseWaitMs));
    EXPECT_EQ(page->LastRun()->text(), FormatDateTimeText(stored.AutoTasks[0].LastTime));
    EXPECT_FALSE(SchedCloseListText(page->List()).contains("Missed at")) << SchedCloseListText(page->List()).toStdString();

    if (c.waitsForDone) {
      // "Wait for prompt" waits for the user, however long: no countdown closes it.
      EXPECT_EQ(fx.window->ProgressWindow()->CloseCount(), 0);
      EXPECT_TRUE(fx.window->ProgressWindow()->InFinalStatus());
      EXPECT_TRUE(fx.window->IsRunning());
      fx.window->ProgressWindow()->CancelButton()->click();
    }
    // "Close automatically" goes by itself after its second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning(); }, kSchedCloseWaitMs));
    EXPECT_FALSE(fx.window->ProgressWindow() && fx.window->ProgressWindow()->isVisible());
    int copied = 0;
    for (QDirIterator it(fx.root.file("destphotos"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
      ++copied;
    EXPECT_EQ(copied, 2);
    EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join('|').toStdString();
  }
}
