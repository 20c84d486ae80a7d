// The backup wizard without its window: the checks of each step (the editor's own checks, on
// path components), the schedule step's controls per start kind, and the task and schedule a
// finished wizard stores.

#include "editor/WizardModel.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestSupport.h"

#include "model/TaskFile.h"
#include "net/FtpParams.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// The drive lookup comes from the test support, so the checks that depend on drives are decided by
// its answers and not by what is mounted where the test runs.
TCheckEnv FakeEnv() {
  TCheckEnv env;
  env.DriveOf = test::FakeDrive;
  return env;
}

// Sets only the four fields that the checks below vary; the others keep the defaults of the state.
// Method and archive name may be left out by cases that do not need them.
TBackupWizardState State(const char *dest, QStringList folders, int method = 0, const char *zip = "") {
  TBackupWizardState s;
  s.Destination = QString::fromUtf8(dest);
  s.Folders = std::move(folders);
  s.Method = method;
  s.ZipName = QString::fromUtf8(zip);
  return s;
}

TEST(WizardModel, DestinationStep) {
  const TCheckEnv env = FakeEnv();
  EXPECT_FALSE(CheckDestinationStep(State("", {}), env).Error.isEmpty());
  // Blanks alone count as an empty destination, so both calls must give an error and not merely a
  // question.
  EXPECT_FALSE(CheckDestinationStep(State("  ", {}), env).Error.isEmpty());
  // A mount point (a "drive") asks before it is taken; a folder on it does not.
  EXPECT_FALSE(CheckDestinationStep(State("/media/usb", {}), env).Question.isEmpty());
  EXPECT_FALSE(CheckDestinationStep(State("/media/usb/", {}), env).Question.isEmpty());
  EXPECT_FALSE(CheckDestinationStep(State("/", {}), env).Question.isEmpty());
  EXPECT_TRUE(CheckDestinationStep(State("/media/usb/Backup", {}), env).Ok());
  // For FTP the server root plays the part of the mount point: with an empty FtpDirectory the step
  // asks, and with "Backup" set it passes without a question.
  TBackupWizardState ftp = State("ftp://host/", {});
  ftp.Ftp = true;
  EXPECT_FALSE(CheckDestinationStep(ftp, env).Question.isEmpty());
  ftp.FtpDirectory = QStringLiteral("Backup");
  EXPECT_TRUE(CheckDestinationStep(ftp, env).Ok());
}

TEST(WizardModel, SourcesAndMethodSteps) {
  const TCheckEnv env = FakeEnv();
  // The column "fallback" is the method offered in place of a refused one, -1 for none. A refused
  // folder method (1 or 3) falls back to 0 and a refused zip method (4 or 5) to 6. Both
  // /home/a/docs and /home/b/docs end in "docs", so methods by root name would mix them; "DOCS"
  // collides as well, so case does not keep names apart.
  struct Case {
    const char *name;
    TBackupWizardState state;
    bool sourcesOk, methodOk;
    int fallback;
  } cases[] = {
      {"no folder", State("/media/usb/B", {}), false, true, -1},
      // Components, not text: /data2 is no part of /data.
      {"sibling with common prefix", State("/data2", {"/data"}), true, true, -1},
      {"destination inside a source", State("/data/backup", {"/data"}), false, false, -1},
      {"destination equals a source", State("/data", {"/data/"}), false, false, -1},
      // A source inside the destination is refused where the method mixes them.
      {"source inside destination", State("/srv/b", {"/srv/b/docs"}, 1), false, false, -1},
      {"one folder, any method", State("/media/usb/B", {"/home/u/docs"}, 1), true, true, -1},
      {"same last names, by root", State("/media/usb/B", {"/home/a/docs", "/home/b/docs"}, 3), true, false, 0},
      {"same last names, zip by root", State("/media/usb/B", {"/home/a/docs", "/home/b/DOCS"}, 5), true, false, 6},
      {"two drives, full structure", State("/media/usb/B", {"/home/a", "/media/x/a2"}, 1), true, false, 0},
      {"two drives, one zip", State("/media/usb/B", {"/home/a", "/media/x/a2"}, 4, "z"), true, false, 6},
      {"two drives, by drive", State("/media/usb/B", {"/home/a", "/media/x/a2"}, 0), true, true, -1},
      // The destination itself is the root of a source drive, not merely its parent.
      {"destination is the source root", State("/media/x", {"/media/x/a"}, 1), false, false, -1},
      {"destination below the source root", State("/media/x/B", {"/media/x/a"}, 1), true, true, -1},
      {"zip without name", State("/media/usb/B", {"/home/a"}, 4, " "), true, false, -1},
      {"zip by root needs no name", State("/media/usb/B", {"/home/a"}, 5), true, true, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckSourcesStep(c.state).Ok(), c.sourcesOk);
    // A state without folders ends with the sources check. The methodOk and fallback values in the
    // row "no folder" are therefore not compared.
    if (c.state.Folders.isEmpty()) continue;
    const TStepCheck m = CheckMethodStep(c.state, env);
    EXPECT_EQ(m.Ok(), c.methodOk) << m.Error.toStdString();
    EXPECT_EQ(m.FallbackMode, c.fallback);
  }
}

TEST(WizardModel, PickedRootGetsBackupFolderAndFoldersAreAddedOnce) {
  const TCheckEnv env = FakeEnv();
  // A picked root gets "Backup" appended, which gives a path the destination step accepts without
  // asking. A deeper folder only loses its trailing slash.
  EXPECT_EQ(DestinationFromPick("/media/usb/", env), "/media/usb/Backup");
  EXPECT_EQ(DestinationFromPick("/media/usb/x/", env), "/media/usb/x");
  QStringList list;
  EXPECT_TRUE(AddFolderOnce(list, "/home/u/Documents"));
  // The trailing slash is ignored when looking for duplicates, but case counts: "Documents" and
  // "documents" both stay, which makes two entries in the end.
  EXPECT_FALSE(AddFolderOnce(list, "/home/u/Documents/"));
  EXPECT_FALSE(AddFolderOnce(list, ""));
  EXPECT_TRUE(AddFolderOnce(list, "/home/u/documents"));
  EXPECT_EQ(list.size(), 2);
}

TEST(WizardModel, StartKindLayouts) {
  // The column "resume" is compared with both ResumeShown and ResumeChecked, so wherever the box
  // is shown it starts ticked. The preset is a bit mask: 0x7F has its seven lowest bits set, 1
  // only the lowest.
  struct Case {
    TAutoStart kind;
    bool time, now, days, up;
    uint32_t preset;
    bool resume;
  } cases[] = {
      {asNone, false, false, false, false, 1, false},    {asLogon, false, false, false, false, 1, false},
      {asDaily, false, false, false, false, 1, false},   {asDailyAt, true, true, true, false, 0x7F, true},
      {asLogoff, true, false, false, false, 1, false},   {asWeekly, false, false, true, true, 1, true},
      {asWeekDay, false, false, true, true, 1, true},    {asByRequest, false, false, true, true, 0x7F, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.kind));
    const TStartKindLayout l = StartKindLayout(c.kind);
    EXPECT_EQ(l.TimeShown, c.time);
    EXPECT_EQ(l.TimeIsNow, c.now);
    EXPECT_EQ(l.WeekdaysShown, c.days);
    EXPECT_EQ(l.WeekdaysMovedUp, c.up);
    EXPECT_EQ(l.WeekdaysPreset, c.preset);
    EXPECT_EQ(l.ResumeShown, c.resume);
    EXPECT_EQ(l.ResumeChecked, c.resume);
  }
  // There must be one caption for each start kind from 0 to asByRequest. A kind added to the
  // enumeration needs its caption too, or the list and the kinds no longer match.
  EXPECT_EQ(StartKindCaptions().size(), int(asByRequest) + 1);
}

// One finished wizard for the storing tests. The second folder contains a space and is therefore
// quoted in DirList; AutoTime is a fraction of a day, so 0.75 means 18:00; AutoNr selects element
// 2 of the schedules.
TWizardResult SampleResult(const QString &taskFile) {
  TWizardResult r;
  r.NewTaskName = taskFile;
  r.TargetDir = QStringLiteral("/media/usb/Backup");
  r.DirList = QStringLiteral("/home/u/docs,\"/home/u/my music\"");
  r.TargetMode = 4;
  r.ZipName = QStringLiteral("Docs");
  r.Options = BoBit(boZipComp) | BoBit(boEncrypt) | BoBit(boVerify);
  r.EncPwd = QStringLiteral("secret pass");
  r.AutoNr = 2;
  r.AutoMode = asDailyAt;
  r.AutoTime = 0.75;
  r.AutoDays = 0x1F;
  r.Resume = true;
  return r;
}

TEST(WizardModel, FinishedWizardStoresTaskAndSchedule) {
  test::TempDir dir;
  const TWizardResult r = SampleResult(dir.file("Docs.buj"));
  TTaskDefaults defaults;
  defaults.BufferSize = 4 << 20;
  std::array<TAutoTask, kAutoTaskCount> schedules;
  QString error;
  ASSERT_TRUE(StoreWizardTask(r, defaults, &schedules, 46000, &error)) << error.toStdString();
  TBackupTask t;
  // The task is read back from disk, so the expectations below cover the writer and the reader
  // together.
  ASSERT_EQ(LoadTaskFile(r.NewTaskName, t, {}), tlOK);
  EXPECT_EQ(t.Destination, "/media/usb/Backup");
  EXPECT_EQ(t.DestMode, 4);
  EXPECT_EQ(t.UserZipName, "Docs");
  EXPECT_TRUE(t.Compress && t.CompressAsZip && t.Verify && t.FixPassword);
  EXPECT_EQ(t.Encrypt, 1);
  EXPECT_EQ(t.CryptPwd, "secret pass");
  EXPECT_EQ(t.TaskBufferSize, 4 << 20);
  ASSERT_EQ(t.Dirs.size(), 2u);
  // The quotes of DirList are gone and the space did not split the path: two entries, not three.
  EXPECT_EQ(t.Dirs[1].VPath, "/home/u/my music");
  EXPECT_EQ(schedules[2].TaskPath, r.NewTaskName);
  EXPECT_EQ(schedules[2].TaskName, "Docs");
  EXPECT_EQ(schedules[2].BuProcess, asDailyAt);
  EXPECT_EQ(schedules[2].WeekDay, 0x1Fu);
  EXPECT_TRUE(schedules[2].RunIfMissed);
  // The day number 46000 passed in plus the time 0.75 gives the next start.
  EXPECT_DOUBLE_EQ(schedules[2].NextTime, 46000.75);
  EXPECT_TRUE(schedules[0].IsFree());
}

// A new task sends names to an FTP server as they are (on Linux a case change would make
// "Notes.txt" and "notes.txt" one name there); a stored task without the key keeps lower case.
TEST(WizardModel, NewFtpTasksKeepTheCaseOfNames) {
  test::TempDir dir;
  TWizardResult r = SampleResult(dir.file("Ftp.buj"));
  r.FtpTarget = true;
  TBackupTask fresh = NewBackupTask({});
  // Fills FtpSettings from a fresh task first; host and user are set afterwards, so the case mode
  // stored later is the one a new task brings along.
  ReadFtpParams(fresh.Ftp, fresh.Proxy, r.FtpSettings);  // what the wizard starts from
  EXPECT_EQ(r.FtpSettings.CaseMode, tcNone);
  r.FtpSettings.Host = QStringLiteral("ftp.example.org");
  r.FtpSettings.Username = QStringLiteral("anna");
  std::array<TAutoTask, kAutoTaskCount> schedules;
  QString error;
  ASSERT_TRUE(StoreWizardTask(r, {}, &schedules, 46000, &error)) << error.toStdString();
  TBackupTask t;
  ASSERT_EQ(LoadTaskFile(r.NewTaskName, t, {}), tlOK);
  TFtpParams p;
  ReadFtpParams(t.Ftp, t.Proxy, p);
  EXPECT_EQ(p.CaseMode, tcNone);
  // The same variable still holds tcNone from the check above. Getting tcLower shows that a
  // missing key sets the default and does not leave the old value standing.
  ReadFtpParams(TIniValues{{QStringLiteral("Host"), QStringLiteral("h")}}, {}, p);
  EXPECT_EQ(p.CaseMode, tcLower);
}

TEST(WizardModel, FailedWriteTakesNoSchedule) {
  test::TempDir dir;
  test::WriteFile(dir.file("file"), "x");
  // "file" is a regular file, so no task file can be created below it. The write fails whatever
  // permissions the test runs with.
  TWizardResult r = SampleResult(dir.file("file/Docs.buj"));
  std::array<TAutoTask, kAutoTaskCount> schedules;
  QString error;
  EXPECT_FALSE(StoreWizardTask(r, {}, &schedules, 46000, &error));
  EXPECT_FALSE(error.isEmpty());
  // Element 2 is the one SampleResult asks for. It must stay free, or a schedule would point to a
  // task that was not written.
  EXPECT_TRUE(schedules[2].IsFree());
}

TEST(WizardModel, FreeScheduleSlot) {
  std::array<TAutoTask, kAutoTaskCount> schedules;
  // A schedule is free while its TaskPath is empty. The search gives the first free index, 0 here,
  // and -1 when each element has a path.
  EXPECT_EQ(FreeAutoTask(schedules), 0);
  for (auto &s : schedules) s.TaskPath = QStringLiteral("/t.buj");
  EXPECT_EQ(FreeAutoTask(schedules), -1);
  schedules[9].TaskPath.clear();
  EXPECT_EQ(FreeAutoTask(schedules), 9);
}

}  // namespace
}  // namespace arcavel
