// The window-free rules of a start with the program window: start timer, second start,
// dispatch, notification texts, menu captions, the logon start file and the start dialog's
// reading of a task file.
#include "app/ProgramStart.h"
#include "app/StartDialogInfo.h"
#include "base/CommaText.h"
#include "model/TaskFile.h"
#include "model/AutoTask.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

// The timer table pins three combinations: with the second argument true, the first decides
// between 3000 and 500, and with both false the interval is 1500.
TEST(ProgramStart, StartTimerAndInstanceCheck) {
  EXPECT_EQ(StartTimerInterval(true, true), 3000);
  EXPECT_EQ(StartTimerInterval(false, true), 500);
  EXPECT_EQ(StartTimerInterval(false, false), 1500);
  // Flags are tried one at a time. No flag and sfLogon join the instance check; the other four
  // stay out of it.
  const struct {
    uint8_t flags;
    bool check;
  } cases[] = {{0, true}, {sfLogon, true}, {sfBatch, false}, {sfEdit, false}, {sfEndAction, false}, {sfOwnIni, false}};
  // The cast matters for the message: a uint8_t would be streamed as a character, not as a number.
  for (const auto &c : cases) EXPECT_EQ(TakesPartInInstanceCheck(c.flags), c.check) << int(c.flags);
}

TEST(ProgramStart, SecondStartPlans) {
  TempDir dir;
  // The two files must really exist, because a name without a file plans only Show, as the last
  // row proves.
  WriteFile(dir.file("a.buj"), "[Global]\r\n");
  WriteFile(dir.file("v.vfj"), "[Global]\r\n");
  // Planned paths are compared as text with dir.file(), so a doubled or lost separator between
  // folder and name would fail the row.
  const QString folder = dir.path() + "/";
  const struct {
    uint8_t flags;
    QStringList tasks;
    TSecondStart what;
    QString file;
  } cases[] = {
      {0, {}, TSecondStart::Show, {}},
      {sfLogon, {}, TSecondStart::Leave, {}},
      {0, {"a"}, TSecondStart::AskDialog, dir.file("a.buj")},       // extension added, task folder
      {0, {"#2", "a.buj"}, TSecondStart::AskDialog, dir.file("a.buj")},  // "#" forms are no file
      {0, {"v.vfj"}, TSecondStart::Edit, dir.file("v.vfj")},        // tool tasks: no dialog
      {sfEdit, {"a"}, TSecondStart::Edit, dir.file("a.buj")},
      {0, {"missing"}, TSecondStart::Show, {}},                      // no such file: only show
  };
  for (const auto &c : cases) {
    const TSecondStartPlan plan = PlanSecondStart(c.flags, c.tasks, folder);
    EXPECT_EQ(plan.What, c.what) << c.tasks.join(u',').toStdString();
    EXPECT_EQ(plan.TaskFile, c.file) << c.tasks.join(u',').toStdString();
  }
}

// Nothing is written into this folder, unlike in the test of the second start: these plans follow
// from options, flags and names alone.
TEST(ProgramStart, DispatchPlans) {
  TempDir dir;
  const QString folder = dir.path() + "/";
  TCmdLineOptions plain;
  EXPECT_EQ(PlanDispatch(plain, 0, folder, "/logs").Kind, TDispatchKind::Show);
  TCmdLineOptions logon;
  logon.StartTask = true;
  EXPECT_EQ(PlanDispatch(logon, sfLogon, folder, "/logs").Kind, TDispatchKind::Logon);
  TCmdLineOptions edit;
  edit.DoEdit = true;
  EXPECT_EQ(PlanDispatch(edit, sfEdit, folder, "/logs").Kind, TDispatchKind::NewTask);
  // DoEdit is still set from above, so naming a task is what turns NewTask into Edit. The bare "a"
  // gets the task folder and ".buj" although no such file exists.
  edit.CmdTasks = {"a"};
  TDispatchPlan p = PlanDispatch(edit, sfEdit, folder, "/logs");
  EXPECT_EQ(p.Kind, TDispatchKind::Edit);
  EXPECT_EQ(p.TaskFile, dir.file("a.buj"));
  TCmdLineOptions task;
  task.CmdTasks = {"/x/b.buj"};
  EXPECT_EQ(PlanDispatch(task, 0, folder, "/logs").Kind, TDispatchKind::Ask);
  // The additional instance after "Start" runs the task without asking again.
  EXPECT_EQ(PlanDispatch(task, sfAddInstance, folder, "/logs").Kind, TDispatchKind::Run);
  // A numbered automatic backup runs at once with no flag set, where a task file would lead to
  // Ask. It is handed on unchanged in RunTasks.
  task.CmdTasks = {"#3"};
  p = PlanDispatch(task, 0, folder, "/logs");
  EXPECT_EQ(p.Kind, TDispatchKind::Run);
  EXPECT_EQ(p.RunTasks, QStringList{"#3"});
  // The extension decides here: a .cuj file opens its tool, while the .buj file with the same
  // flags was asked about.
  task.CmdTasks = {"/x/c.cuj"};
  EXPECT_EQ(PlanDispatch(task, 0, folder, "/logs").Kind, TDispatchKind::OpenTool);
  TCmdLineOptions log;
  log.ProtTask = true;
  // Without a task name the plan carries no log file, rather than the bare log folder.
  EXPECT_EQ(PlanDispatch(log, sfBatch, folder, "/logs").TaskFile, QString());
  log.CmdTasks = {"daily"};
  EXPECT_EQ(PlanDispatch(log, sfBatch, folder, "/logs").TaskFile, "/logs/daily.log");
  log.CmdTasks = {"/var/x.LOG"};
  // A full path keeps its own folder, and its upper-case extension already counts as one, so no
  // second ".log" is added.
  EXPECT_EQ(PlanDispatch(log, sfBatch, folder, "/logs").TaskFile, "/var/x.LOG");
}

TEST(ProgramStart, TrayTaskTextKeepsTo244Characters) {
  // The head is built from the version text, and the lengths below are worked out from it, so a
  // longer version number does not upset them.
  const QString head = ProgramVersionText(3) + "\nBackup task: ";
  EXPECT_EQ(TrayTaskText("Backup task", {}), head);
  EXPECT_EQ(TrayTaskText("Backup task", {"#3"}), head + "\n- Automatic backup 3: ");
  // The text after the comma is dropped and only the number counts. A "#" with no number, or with
  // 0, stands for all automatic backups.
  EXPECT_EQ(TrayTaskText("Backup task", {"#12,x"}), head + "\n- Automatic backup 12: ");
  EXPECT_EQ(TrayTaskText("Backup task", {"#"}), head + "\n- all Automatic backups");
  EXPECT_EQ(TrayTaskText("Backup task", {"#0"}), head + "\n- all Automatic backups");
  EXPECT_EQ(TrayTaskText("Backup task", {"a", "b"}), head + "\n- a\n- b");
  // Each item is tested by itself: a long one gives " ff.", a short one after it still fits.
  const QString room = QString(244 - head.length() - 3 - 10, u'x');
  // The first item brings the text to 234 characters. Twenty more would pass 244, so " ff." takes
  // the place of the y item and makes 238; "\n- z" then ends at 242.
  const QString text = TrayTaskText("Backup task", {room, QString(20, u'y'), "z"});
  EXPECT_EQ(text, head + "\n- " + room + " ff.\n- z");
  EXPECT_LE(text.length(), 244 + 4);
  // Exactly 244 is still taken.
  const QString exact = QString(244 - head.length(), u'e');
  // The separator "\n- " is not counted: head and item make 244, so the item is taken although the
  // result has 247 characters. One "e" more makes 245 and leaves only " ff.".
  EXPECT_EQ(TrayTaskText("Backup task", {exact}), head + "\n- " + exact);
  EXPECT_EQ(TrayTaskText("Backup task", {exact + "e"}), head + " ff.");
}

TEST(ProgramStart, ProgressTipAndMenuCaptions) {
  EXPECT_EQ(ProgressInfoText("Copying", "photos.buj", 42), " - Copying\nphotos.buj - 42%");
  EXPECT_EQ(ProgressInfoText("", "photos.buj", 7), "\nphotos.buj - 7%");
  // The line break belongs to the file name: with no name, the percentage follows on the same
  // line.
  EXPECT_EQ(ProgressInfoText("Copying", "", 100), " - Copying - 100%");
  EXPECT_EQ(ProgressInfoText("", "", 0), " - 0%");
  EXPECT_EQ(TaskMenuCaption(1, "Daily"), "1 - Daily");
  EXPECT_EQ(TaskMenuCaption(3, "Photos"), "3 - Photos");
  // The number is written in base 16 with small letters, so 12 becomes "c" and entries up to 15
  // keep a prefix of one character; 16 is the first with two.
  EXPECT_EQ(TaskMenuCaption(12, "Music"), "c - Music");
  EXPECT_EQ(TaskMenuCaption(16, "Last"), "10 - Last");
}

TEST(ProgramStart, ImmediateStartDialogStaysInsideTheWorkArea) {
  const QRect area(0, 0, 1920, 1040);
  // Here the dialog lies up and left of the click, by its own size and 20 more: 1900 - 400 - 20 =
  // 1480 and 1030 - 100 - 20 = 910.
  EXPECT_EQ(StartImmPosition(QPoint(1900, 1030), QSize(400, 100), area), QPoint(1480, 910));
  // Clicked near the top-left corner: 10 pixels inside.
  EXPECT_EQ(StartImmPosition(QPoint(5, 5), QSize(400, 100), area), QPoint(10, 10));
  // The margin counts from the work area's own corner, not from the screen's: 100 + 10 and 50 +
  // 10.
  EXPECT_EQ(StartImmPosition(QPoint(5, 5), QSize(400, 100), QRect(100, 50, 800, 600)), QPoint(110, 60));
}

TEST(ProgramStart, LogonStartFile) {
  const struct {
    bool disabled, autoActive, background;
    int action;
    const char *args;
  } cases[] = {
      {true, true, true, TStartupLinkPlan::Keep, ""},
      {false, false, false, TStartupLinkPlan::Remove, ""},
      {false, true, false, TStartupLinkPlan::Write, "-auto"},
      {false, false, true, TStartupLinkPlan::Write, "-auto -stay"},
      {false, true, true, TStartupLinkPlan::Write, "-auto"},
  };
  for (const auto &c : cases) {
    // The order of precedence is what the rows pin: disabled leaves the file alone whatever else
    // is set, and an active automatic backup wins over background, so "-stay" appears only when
    // background stands alone.
    const TStartupLinkPlan plan = PlanStartupLink(c.disabled, c.autoActive, c.background);
    EXPECT_EQ(int(plan.Action), c.action);
    EXPECT_EQ(plan.Arguments, QString::fromLatin1(c.args));
  }

  // Placed after the table, so the plans are checked even where the tool is missing, and before
  // the environment is changed.
  REQUIRE_TOOL("desktop-file-validate");
  TempDir dir;
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  // Sends the start file into the temporary folder; otherwise the test would write and delete in
  // the user's real autostart folder.
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  const QString link = dir.path() + "/autostart/arcavel.desktop";
  EXPECT_EQ(StartupLinkFile(), link);
  // The test does not make the autostart folder, so this call has to create it along with the
  // file.
  EXPECT_EQ(UpdateStartupLink(PlanStartupLink(false, false, true), "/usr/bin/arcavel", dir.path()), 0);
  ASSERT_TRUE(QFileInfo::exists(link));
  const QByteArray text = ReadFile(link);
  EXPECT_TRUE(text.contains("-auto -stay")) << text.toStdString();
  EXPECT_EQ(RunShell("desktop-file-validate '" + link.toStdString() + "'"), 0) << text.toStdString();
  // With neither an automatic backup nor background wanted, the plan is Remove, which must delete
  // the file just written.
  EXPECT_EQ(UpdateStartupLink(PlanStartupLink(false, false, false), "/usr/bin/arcavel", dir.path()), 0);
  EXPECT_FALSE(QFileInfo::exists(link));
  qputenv("XDG_CONFIG_HOME", old);
}

TEST(ProgramStart, StartDialogReadsTheTaskFile) {
  TempDir dir;
  // A missing file is reported through Exists, and the schedules may be null here.
  EXPECT_FALSE(ReadStartDialogInfo(dir.file("none.buj"), nullptr).Exists);

  // Encrypted without compression; a note of three items with a double quote stored as "#".
  const QString a = dir.file("a.buj");
  // The note as the task editor stores it: a comma list whose quotes and the user's double
  // quotes are swapped with "#"; a "#" the user typed must come back as "#".
  const QStringList note{"Disk #2 first", "say \"hi\"", "third"};
  WriteFile(a, "[Global]\r\nEncrypt=2\r\nCompress=0\r\nDestination=/media/d\r\nDestMode=1\r\nNote=" +
                   EncodeHashQuotes(ListToCommaText(note)).toUtf8() +
                   "\r\nSendMail=1\r\nLastBackup=2026-12-01 10:00:00\r\n");
  std::array<TAutoTask, 16> schedules;
  // Slot 2 is reported below as schedule 3: the number is the index plus one, which leaves 0 free
  // for "no schedule".
  schedules[2] = TAutoTask(a);
  schedules[2].BuProcess = asDaily;
  TStartDialogInfo info = ReadStartDialogInfo(a, &schedules);
  ASSERT_TRUE(info.Exists);
  EXPECT_EQ(info.ModeIcon, 0);
  EXPECT_EQ(info.ModeHint, "Encrypt files");
  EXPECT_EQ(info.NoteLines, note);
  EXPECT_EQ(info.Destination, "/media/d");
  EXPECT_TRUE(info.SendMail);
  EXPECT_FALSE(info.SecurityCopies);
  EXPECT_FALSE(info.ExternalPrograms);
  EXPECT_EQ(info.Schedule, 3);
  EXPECT_TRUE(info.ScheduleActive);
  EXPECT_TRUE(info.ScheduleHint.startsWith("Time schedule for backup: "));
  EXPECT_EQ(info.LastRunLine, "Last backed up: 2026-12-01 10:00:00");

  // One ZIP archive without a name: the default name with ".zip" behind the destination.
  const QString b = dir.file("b.buj");
  // PostWait and BakFiles are new compared with a.buj, and ExternalPrograms and SecurityCopies
  // turn true with them. There is no Note or LastBackup, so both texts must come back empty.
  WriteFile(b, "[Global]\r\nCompress=1\r\nEncrypt=3\r\nDestination=/media/d\r\nDestMode=4\r\nPostWait=8192\r\nBakFiles=1\r\n");
  info = ReadStartDialogInfo(b, &schedules);
  EXPECT_EQ(info.ModeIcon, 2);
  EXPECT_EQ(info.Destination, "/media/d/" + DefaultZipName() + ".zip");
  EXPECT_TRUE(info.NoteLines.isEmpty());
  EXPECT_TRUE(info.ExternalPrograms);
  EXPECT_TRUE(info.SecurityCopies);
  // Slot 2 still names a.buj, so this task has no schedule although the table is not empty.
  EXPECT_EQ(info.Schedule, 0);
  EXPECT_TRUE(info.LastRunLine.isEmpty());
  // A schedule whose file differs only in case is another file.
  schedules[2] = TAutoTask(dir.file("B.buj"));
  EXPECT_EQ(ReadStartDialogInfo(b, &schedules).Schedule, 0);
}
