// What a run holds while it lasts (the running-backup lock, the keep-awake inhibitor), the time
// slot asked for on the command line, and the statistics a job writes back into its task file.
#include "backup/BackupEngine.h"
#include "backup/TimeStampFile.h"
#include "model/TaskFile.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// A task file of three files in a source tree, run through the job entry.
struct JobFixture : TBasicRunFixture<TScriptedPrompts> {
  QString settings;

  JobFixture() : settings(root.file("settings")) {
    QDir().mkpath(settings);
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", QByteArray(1000, 'b'));
    WriteFile(src + "/sub/deep/c.txt", "gamma");
    task.TaskLogName = "job.log";
    task.TaskProtMode = 3;
    host.Settings.LockFolder = settings;
  }
  void Save() {
    QString error;
    ASSERT_TRUE(SaveTaskFile(taskPath, task, {}, &error)) << error.toStdString();
  }
  TBackupOutcome Job(TBackupRequest req = {}) {
    req.TaskPath = taskPath;
    return DoBackupJob(req, host);
  }
  // A program before the backup (run by sh) that sees what the run holds.
  void Before(const QString &script) {
    WriteFile(root.file("before.sh"), script.toUtf8());
    task.BuPreCmd = TExternalProg{"before.sh", 1, 0x2000};
  }
  QString Log() const { return QString::fromUtf8(ReadFile(root.file("logs/job.log"))); }
  QString Lock() const { return settings + "/Arcavel.lock"; }
};

QByteArray Utf16Le(const QString &s) {
  return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

}  // namespace

TEST(RunPreparation, RunningLockIsHeldDuringTheRunAndOnlyOurOwnIsRemoved) {
  JobFixture fx;
  fx.Before("cp '" + fx.Lock() + "' '" + fx.root.file("seen.lock") + "'\n");
  fx.Save();
  TBackupOutcome o = fx.Job();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(fx.root.file("seen.lock")), Utf16Le(fx.taskPath));
  EXPECT_FALSE(QFileInfo::exists(fx.Lock()));

  // A lock someone else left or holds: the run goes on and leaves it as it is.
  WriteFile(fx.Lock(), Utf16Le("/tasks/other.buj"));
  WriteFile(fx.src + "/new.txt", "new");
  o = fx.Job();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(fx.dest + "/new.txt"), QByteArray("new"));
  EXPECT_EQ(ReadFile(fx.Lock()), Utf16Le("/tasks/other.buj"));

  // An invalid task ends before the lock.
  QFile::remove(fx.Lock());
  fx.task.Dirs.clear();
  fx.Save();
  EXPECT_EQ(fx.Job().ExitCode, ecInvalidTask);
  EXPECT_FALSE(QFileInfo::exists(fx.Lock()));
}

TEST(RunPreparation, TimeSlotAskedOnTheCommandLine) {
  struct Case {
    const char *name;
    TInteraction interAct;
    int answer;          // 1 answered, 0 cancelled
    TTimeMode answered;  // the slot given
    int exitCode, copied;
    const char *logLine;
    size_t asked;
  };
  const Case cases[] = {
      {"cancelled", iaPrompt, 0, tmAll, ecRunErrors, 0, "  *** Canceled by user", 1},
      {"all files", iaPrompt, 1, tmAll, 0, 3, nullptr, 1},
      {"newer than tomorrow", iaErrorPrompt, 1, tmNewer, 0, 0, nullptr, 1},
      {"quiet", iaQuiet, 1, tmAll, ecRunErrors, 0,
       "  *** No time slot selected! A backup without user interaction cannot ask for it.", 0},
      {"delayed", iaDelay, 1, tmAll, ecRunErrors, 0, "  *** No time slot selected!", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JobFixture fx;
    fx.Save();
    TScriptedPrompts::Answer a;
    a.Result = c.answer;
    a.Period.Mode = c.answered;
    a.Period.Dat1 = double(QDate(1899, 12, 30).daysTo(QDate::currentDate().addDays(1)));
    fx.prompts.Push(a);
    TBackupRequest req;
    req.InterAct = c.interAct;
    req.CmdTimePeriod.Mode = tmPrompt;
    const TBackupOutcome o = fx.Job(req);
    EXPECT_EQ(o.ExitCode, c.exitCode) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, c.copied);
    EXPECT_EQ(fx.prompts.Asked().size(), c.asked);
    if (c.logLine) {
      EXPECT_TRUE(fx.Log().contains(c.logLine)) << fx.Log().toStdString();
      EXPECT_TRUE(o.StatusText.startsWith("Backup was canceled!")) << o.StatusText.toStdString();
      EXPECT_FALSE(QFileInfo::exists(fx.dest));
    }
  }
}

TEST(RunPreparation, StatisticsAreWrittenBackOnlyAfterACleanRun) {
  JobFixture fx;
  fx.task.BackupCount = 4;
  fx.Save();
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  TBackupOutcome o = fx.Job();
  ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  TBackupTask read;
  ASSERT_EQ(LoadTaskFile(fx.taskPath, read, {}), tlOK);
  EXPECT_EQ(read.BackupCount, 5);
  EXPECT_GE(o.StartTime, before);
  EXPECT_NEAR(read.LastBackupTime, DateTimeToDays(o.StartTime), 1.0 / 86400);
  ASSERT_EQ(read.Dirs.size(), 1u);
  EXPECT_EQ(read.Dirs[0].ICount, 3);
  EXPECT_EQ(read.Dirs[0].IBytes, 1010);

  // A run with an error, and a run of a replacement source folder, leave the file as it is.
  const QByteArray saved = ReadFile(fx.taskPath);
  fx.task.Dirs.push_back(fx.task.Dirs[0]);
  fx.task.Dirs[1].SPath = fx.task.Dirs[1].VPath = fx.root.file("missing");
  fx.Save();
  const QByteArray withMissing = ReadFile(fx.taskPath);
  o = fx.Job();
  EXPECT_EQ(o.ExitCode, ecSourceFailed);
  EXPECT_EQ(ReadFile(fx.taskPath), withMissing);

  WriteFile(fx.taskPath, saved);
  TBackupRequest req;
  req.ReplSourceDir = fx.src;
  o = fx.Job(req);
  EXPECT_EQ(o.ExitCode, 0);
  EXPECT_TRUE(o.RecordStatistics);
  EXPECT_EQ(ReadFile(fx.taskPath), saved);
}

namespace {

// A fake login manager on a private session bus.
class KeepAwakeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("dbus-send");
    ASSERT_EQ(TFakeLogind::Missing(), "");
    calls_ = fx_.root.file("calls.log");
    ASSERT_NO_FATAL_FAILURE(logind_.Start(calls_));
  }
  void TearDown() override {
    qunsetenv("ARCAVEL_LOGIND_BUS");
    logind_.Stop();
  }
  int Held() { return TFakeLogind::Call("HeldInhibitors").toInt(); }
  QString Calls() const { return QString::fromUtf8(ReadFile(calls_)); }

  JobFixture fx_;
  QString calls_;
  TFakeLogind logind_;
};

}  // namespace

TEST_F(KeepAwakeRun, InhibitorIsHeldWhileTheRunLastsAndWithdrawnAfter) {
  // The program before the backup asks the login manager how many locks are held.
  fx_.Before("dbus-send --session --print-reply=literal --reply-timeout=10000 --dest=org.freedesktop.login1 "
             "/org/freedesktop/login1 org.arcavel.Test.HeldInhibitors > '" + fx_.root.file("held.txt") + "'\n");
  fx_.Save();
  TBackupOutcome o = fx_.Job();
  EXPECT_EQ(o.ExitCode, 0) << fx_.Log().toStdString();
  EXPECT_EQ(QString::fromUtf8(ReadFile(fx_.root.file("held.txt"))).simplified(), "int32 1");
  EXPECT_EQ(Held(), 0);
  EXPECT_TRUE(Calls().contains("Inhibit sleep:idle Arcavel Backup task \"Task\" is running block")) << Calls().toStdString();

  // The display may switch off: only sleep is held off. A run that ends early withdraws it too.
  fx_.task.DisplayOff = true;
  fx_.task.BuPreCmd = TExternalProg{};
  fx_.task.Destination.clear();
  fx_.Save();
  EXPECT_EQ(fx_.Job().ExitCode, ecInvalidTask);
  EXPECT_EQ(Held(), 0);
  EXPECT_TRUE(Calls().contains("Inhibit sleep Arcavel")) << Calls().toStdString();
}

TEST_F(KeepAwakeRun, RefusedInhibitorDoesNotStopTheRun) {
  TFakeLogind::Call("Refuse", {QStringLiteral("Inhibit")});
  fx_.Save();
  const TBackupOutcome o = fx_.Job();
  EXPECT_EQ(o.ExitCode, 0) << fx_.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 3);
  EXPECT_EQ(Held(), 0);
}

// The encryption password of a task that stores none is asked as a new password: typed twice
// and at least as long as the preferences ask, so that a typo cannot make the backup unreadable.
TEST(RunPreparation, EncryptionPasswordIsAskedTwiceWithTheMinimumLength) {
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "given" : "cancelled");
    JobFixture fx;
    fx.task.Encrypt = 3;
    fx.task.FixPassword = false;
    fx.task.DestMode = bmZipDriveFolders;  // a zip archive holds the encrypted copies
    fx.host.Settings.MinPwdLength = 7;
    fx.Save();
    if (given) fx.prompts.PushPassword(QStringLiteral("Long-enough-1"));
    else fx.prompts.PushResult(mrCancel);
    TBackupRequest req;
    req.InterAct = iaPrompt;
    const TBackupOutcome out = fx.Job(req);
    std::vector<TPromptRequest> asked;
    for (const TPromptRequest &r : fx.prompts.Asked())
      if (r.Kind == TPromptKind::NewPassword || r.Kind == TPromptKind::Password) asked.push_back(r);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, TPromptKind::NewPassword);
    EXPECT_EQ(asked[0].MinLength, 7);
    if (given) EXPECT_EQ(out.ExitCode, 0) << out.StatusText.toStdString();
    else EXPECT_NE(out.ExitCode, 0);
  }
}
