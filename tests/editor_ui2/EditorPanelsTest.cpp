// The editor's destination panel, its switches and its options list, on the offscreen
// platform: the volume form toggled back, a placeholder at the caret, the FTP switch, the fixed
// password asked before a keyboard toggle changes it, the options list's apply step, and the
// time slot of a source folder.
#include "base/UserPrompts.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TimeSlotPanel.h"
#include "controls/TimeSlotDialog.h"
#include "model/LogSettings.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/model/VolumeFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace arcavel {
namespace {

struct PanelFixture {
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  TBackupTask task;
};

TEST(DestinationPanelTest, VolumeToggleTwiceReturnsThePath) {
  test::FixtureVolumes volumes;
  PanelFixture fx;
  TDestinationPanel panel(fx.prompts, fx.dialogs);
  fx.task.Destination = QStringLiteral("/home/Data");
  panel.Load(fx.task);
  panel.ToggleVolumeForm();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral(":HOME:/Data"));
  panel.ToggleVolumeForm();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral("/home/Data"));
  // A path on an unlabelled mount has no volume form: the error, the text stays.
  panel.Edit()->setText(QStringLiteral("/data/disk2/x"));
  panel.ToggleVolumeForm();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral("/data/disk2/x"));
  ASSERT_FALSE(fx.prompts.Asked().empty());
  EXPECT_TRUE(fx.prompts.Asked().back().Text.startsWith(QStringLiteral("No volume name available for ")));
  // A folder chosen on the volume's mount keeps the volume form.
  panel.Edit()->setText(QStringLiteral(":HOME:/Data"));
  fx.dialogs.Destinations.push_back(QStringLiteral("/home/Other/"));
  panel.ChooseDestination();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral(":HOME:/Other"));
  EXPECT_EQ(panel.History().value(0), QStringLiteral(":HOME:/Other"));
}

TEST(DestinationPanelTest, PlaceholderGoesInAtTheCaret) {
  PanelFixture fx;
  TDestinationPanel panel(fx.prompts, fx.dialogs);
  panel.PickPlaceholder = [](QPoint, int) { return QStringLiteral("%date%"); };
  panel.Task = [&fx]() -> const TBackupTask & { return fx.task; };
  fx.task.Destination = QStringLiteral("/backup/x");
  panel.Load(fx.task);
  // Never entered: appended.
  panel.InsertPlaceholder();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral("/backup/x%date%"));
  // Clicked into the middle of the text.
  panel.Load(fx.task);
  panel.show();
  panel.activateWindow();
  panel.Edit()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Edit()->hasFocus(); }));
  panel.Edit()->setCursorPosition(7);
  panel.InsertPlaceholder();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral("/backup%date%/x"));
  // "%volume%" without sources is refused and the text stays.
  panel.PickPlaceholder = [](QPoint, int) { return QStringLiteral("%volume%"); };
  panel.InsertPlaceholder();
  EXPECT_EQ(panel.Edit()->text(), QStringLiteral("/backup%date%/x"));
  EXPECT_EQ(fx.prompts.Asked().back().Text,
            QStringLiteral("Placeholder for volume name is only available for source directories on same drive!"));
}

TEST(DestinationPanelTest, FtpSwitchCancelledStaysOnTheFolder) {
  PanelFixture fx;
  TDestinationPanel panel(fx.prompts, fx.dialogs);
  panel.Defaults.BufferSize = 1 << 20;
  panel.Defaults.FTPBufferSize = 1 << 16;
  fx.task.TaskBufferSize = 1 << 20;
  panel.Load(fx.task);
  panel.EditFtp = [](TBackupTask &) { return false; };
  panel.FtpButton()->click();
  EXPECT_TRUE(panel.FolderButton()->isChecked());
  TBackupTask t = fx.task;
  panel.Store(t);
  EXPECT_FALSE(t.BuFtp);
  panel.EditFtp = [](TBackupTask &task) {
    task.Ftp = {{QStringLiteral("Server"), QStringLiteral("ftp.example.org")}, {QStringLiteral("User"), QStringLiteral("u")}};
    return true;
  };
  panel.FtpButton()->click();
  panel.Store(t);
  EXPECT_TRUE(t.BuFtp);
  EXPECT_EQ(t.TaskBufferSize, 1 << 16);
  EXPECT_TRUE(panel.FtpButton()->isChecked());
}

TEST(SwitchesPanelTest, KeyboardToggleOfFixedPasswordAsksForIt) {
  TScriptedPrompts prompts;
  TBackupTask task;
  task.Encrypt = 1;
  task.FixPassword = true;
  task.CryptPwd = QStringLiteral("secret");
  TSwitchesPanel panel(prompts);
  panel.Bind(&task);
  panel.Load(task);
  panel.show();
  int edits = 0;
  QObject::connect(&panel, &TSwitchesPanel::TaskEdited, [&] { ++edits; });
  ASSERT_TRUE(panel.FixPasswordBox()->isChecked());
  // Space on the box: the current password is asked; cancelled, nothing changes.
  panel.FixPasswordBox()->setFocus();
  QTest::keyClick(panel.FixPasswordBox(), Qt::Key_Space);
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Kind, TPromptKind::Password);
  EXPECT_TRUE(panel.FixPasswordBox()->isChecked());
  EXPECT_EQ(task.CryptPwd, QStringLiteral("secret"));
  EXPECT_EQ(edits, 0);
  // With the password typed it goes.
  prompts.PushPassword(QStringLiteral("secret"));
  QTest::keyClick(panel.FixPasswordBox(), Qt::Key_Space);
  EXPECT_FALSE(task.FixPassword);
  EXPECT_TRUE(task.CryptPwd.isEmpty());
  EXPECT_EQ(edits, 1);
}

TEST(SwitchesPanelTest, SyncRefusedOverDeletedSources) {
  TScriptedPrompts prompts;
  TBackupTask task;
  task.DeleteFile = true;
  TSwitchesPanel panel(prompts);
  panel.Bind(&task);
  panel.Load(task);
  prompts.PushResult(mrNo);
  panel.SyncBox()->setCurrentIndex(1);
  panel.SyncChosen(1);
  EXPECT_EQ(panel.SyncBox()->currentIndex(), 0);
  EXPECT_EQ(task.SyncMode, 0);
  EXPECT_TRUE(task.DeleteFile);
}

TEST(OptionsListPanelTest, PagesShowAndApply) {
  TScriptedPrompts prompts;
  TBackupTask task;
  task.BuFtp = true;
  task.TaskBufferSize = 32 * 1024 * 1024;
  task.TaskPriority = 0;  // idle: shown as "Normal"
  TOptionsListPanel panel(prompts);
  panel.Bind(&task);
  int edits = 0;
  QObject::connect(&panel, &TOptionsListPanel::TaskEdited, [&] { ++edits; });
  panel.ShowTopic(otCopySettings);
  EXPECT_EQ(panel.BufferEdit()->value(), 16384);
  EXPECT_EQ(panel.BufferLabel()->text(), QStringLiteral("Size of FTP buffer:"));
  EXPECT_FALSE(panel.ApplyButton()->isEnabled());
  panel.ShowTopic(otPriority);
  EXPECT_TRUE(panel.Priority()->button(0)->isChecked());
  panel.Priority()->button(3)->click();  // "High"
  EXPECT_TRUE(panel.ApplyButton()->isEnabled());
  panel.ApplyButton()->click();
  EXPECT_EQ(task.TaskPriority, 4);
  EXPECT_EQ(edits, 1);
  EXPECT_FALSE(panel.ApplyButton()->isEnabled());
  // Another topic drops what was not applied.
  panel.ShowTopic(otTimeout);
  panel.TimeoutEdit()->setValue(0);
  EXPECT_FALSE(panel.TimeoutMaxEdit()->isEnabled());
  panel.ShowTopic(otTimeout);
  EXPECT_EQ(panel.TimeoutEdit()->value(), 60);
  // A zip method: "Use link paths" disabled and unchecked.
  task.BuFtp = false;
  task.DestMode = bmZipPerSource;
  task.IgnoreJunctions = false;
  task.UseJunctions = task.FollowJunctions = true;
  panel.ShowTopic(otJunctions);
  EXPECT_FALSE(panel.FollowJunctionsBox()->isEnabled());
  EXPECT_FALSE(panel.FollowJunctionsBox()->isChecked());
  // Only the confirmation changed: refused, the button stays enabled.
  panel.ShowTopic(otSecurity);
  panel.ConfirmEdit()->setText(QStringLiteral("x"));
  panel.ApplyButton()->setEnabled(true);
  EXPECT_FALSE(panel.Apply());
  EXPECT_EQ(prompts.Asked().back().Text, QStringLiteral("Passwords do not match!"));
  EXPECT_TRUE(panel.ApplyButton()->isEnabled());
  EXPECT_TRUE(task.TaskPwd.isEmpty());
  // The error list switches the summary on.
  panel.ShowTopic(otPower);
  panel.ErrorListBox()->click();
  panel.ApplyButton()->click();
  EXPECT_EQ(task.TaskProtMode & (kLogSummary | kLogErrorList), kLogSummary | kLogErrorList);
}

TEST(OptionsListPanelTest, LogPagesKeepEachOther) {
  TScriptedPrompts prompts;
  TBackupTask task;
  task.TaskProtMode = 0x86 | kLogDeletePrevious;
  task.TaskLogName = QStringLiteral("%taskname%.log");
  TOptionsListPanel panel(prompts);
  panel.Bind(&task);
  panel.ShowTopic(otLogFile);
  EXPECT_TRUE(panel.TaskLogButton()->isChecked());
  EXPECT_TRUE(panel.DeleteLogBox()->isChecked());
  panel.DeleteLogBox()->click();
  panel.ApplyButton()->click();
  EXPECT_EQ(task.TaskProtMode, 0x86);
  panel.ShowTopic(otLogSettings);
  EXPECT_TRUE(panel.LevelButton(2)->isChecked());
  EXPECT_TRUE(panel.WarningBox()->isChecked());
  EXPECT_TRUE(panel.SummaryBox()->isChecked());
  panel.LevelButton(1)->click();
  EXPECT_FALSE(panel.WarningBox()->isChecked());
  EXPECT_TRUE(panel.SummaryBox()->isHidden());
  panel.ApplyButton()->click();
  EXPECT_EQ(task.TaskProtMode, 1);
  EXPECT_EQ(task.TaskLogName, QStringLiteral("%taskname%.log"));
}

TEST(TaskEditorPagesTest, OtherOptionsChangeTheTask) {
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  TTaskEditor ed(prompts, TTaskDefaults{}, &dialogs);
  ASSERT_EQ(ed.Pages()->tabText(2), QStringLiteral("Other options"));
  ed.Switches()->EncryptBox()->click();
  EXPECT_EQ(ed.Session().Task.Encrypt, 1);
  EXPECT_EQ(ed.Session().Status(), esChanged);
  EXPECT_TRUE(ed.Switches()->FixPasswordBox()->isEnabled());
  // The destination typed stays through an edit of another page.
  QTest::keyClicks(ed.Destination(), QStringLiteral("/backup"));
  ed.OptionsList()->ShowTopic(otSpeed);
  ASSERT_TRUE(ed.OptionsList()->Apply());
  EXPECT_EQ(ed.Destination()->text(), QStringLiteral("/backup"));
  EXPECT_EQ(ed.Session().Task.Destination, QStringLiteral("/backup"));
}

// Each mode shows its own pickers; "Apply settings" beside the last one, never for "All" and
// "Since last backup".
TEST(TimeSlotPanelTest, ModesShowTheirPickers) {
  TExtensionList entry;
  TTimeSlotPanel panel;
  panel.ShowEntry(&entry, nullptr);
  struct Case {
    TTimeMode mode;
    bool from, to, days, since, apply;
  } cases[] = {
      {tmAll, false, false, false, false, false},     {tmNewer, true, false, false, false, true},
      {tmOlder, false, true, false, false, true},     {tmSpan, true, true, false, false, true},
      {tmToday, true, false, false, false, true},     {tmLastDays, false, false, true, false, true},
      {tmPrevDays, false, false, true, false, true},  {tmUpdate, false, false, false, true, false},
  };
  for (const Case &c : cases) {
    panel.TimeSlotBox()->setCurrentIndex(int(c.mode));
    emit panel.TimeSlotBox()->activated(int(c.mode));
    EXPECT_EQ(entry.TmPeriod.Mode, c.mode);
    EXPECT_EQ(panel.FromDate()->isVisibleTo(&panel), c.from) << int(c.mode);
    EXPECT_EQ(panel.ToDate()->isVisibleTo(&panel), c.to) << int(c.mode);
    EXPECT_EQ(panel.DaysEdit()->isVisibleTo(&panel), c.days) << int(c.mode);
    EXPECT_EQ(panel.SinceLabel()->isVisibleTo(&panel), c.since) << int(c.mode);
    EXPECT_EQ(panel.ApplyButton()->isVisibleTo(&panel), c.apply) << int(c.mode);
    // "Today from" picks a time of day, the others dates.
    EXPECT_EQ(panel.FromDate()->displayFormat().contains(u'y'), c.mode != tmToday) << int(c.mode);
  }
}

TEST(TimeSlotPanelTest, DatesTakeEffectWithApplyAndCopyTakesThePrevious) {
  TExtensionList previous, entry;
  previous.TmPeriod = {tmLastDays, trCreate, 30, 0, 0, 0};
  TTimeSlotPanel panel;
  int changes = 0;
  QObject::connect(&panel, &TTimeSlotPanel::Changed, [&changes] { ++changes; });
  panel.ShowEntry(&entry, &previous);

  panel.TimeSlotBox()->setCurrentIndex(int(tmSpan));
  emit panel.TimeSlotBox()->activated(int(tmSpan));
  EXPECT_EQ(changes, 1);
  panel.FromDate()->setDate(QDate(2026, 3, 10));
  panel.ToDate()->setDate(QDate(2026, 3, 20));
  // A last day before the first moves the first back; the entry waits for "Apply settings".
  panel.ToDate()->setDate(QDate(2026, 3, 5));
  EXPECT_EQ(panel.FromDate()->date(), QDate(2026, 3, 5));
  EXPECT_EQ(entry.TmPeriod.Dat2, DaysOfDate(QDate::currentDate()));
  panel.ToDate()->setDate(QDate(2026, 3, 25));
  // The time stamp takes effect as it is ticked (by a click or a screen reader), the dates
  // still wait for "Apply settings".
  panel.TimestampGroup()->button(int(trBoth))->setChecked(true);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(entry.TmPeriod.TmRef, trBoth);
  EXPECT_EQ(entry.TmPeriod.Dat2, DaysOfDate(QDate::currentDate()));
  panel.ApplyButton()->click();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(entry.TmPeriod.Mode, tmSpan);
  EXPECT_EQ(entry.TmPeriod.TmRef, trBoth);
  EXPECT_EQ(entry.TmPeriod.Dat1, DaysOfDate(QDate(2026, 3, 5)));
  EXPECT_EQ(entry.TmPeriod.Dat2, DaysOfDate(QDate(2026, 3, 25)));

  // "Today from" stores the time of day at once, in whole minutes.
  panel.TimeSlotBox()->setCurrentIndex(int(tmToday));
  emit panel.TimeSlotBox()->activated(int(tmToday));
  panel.FromDate()->setTime(QTime(7, 30));
  EXPECT_DOUBLE_EQ(entry.TmPeriod.DayTime, 450 / 1440.0);

  ASSERT_TRUE(panel.CopyButton()->isEnabled());
  panel.CopyButton()->click();
  EXPECT_EQ(entry.TmPeriod, previous.TmPeriod);
  EXPECT_EQ(panel.TimeSlotBox()->currentIndex(), int(tmLastDays));
  EXPECT_EQ(panel.DaysEdit()->value(), 30);

  // The first folder and a folder of single files have nothing to copy from.
  panel.ShowEntry(&entry, nullptr);
  EXPECT_FALSE(panel.CopyButton()->isEnabled());
  entry.SubDirMode = sdmFiles;
  panel.ShowEntry(&entry, &previous);
  EXPECT_FALSE(panel.CopyButton()->isEnabled());
}

}  // namespace
}  // namespace arcavel
