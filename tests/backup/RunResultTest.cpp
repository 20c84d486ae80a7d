/*
 * Checks how the facts of an ended run become its exit code, result, status mode, texts and the
 * decision to record statistics. A helper fills a TRunFacts with fixed file counts and the values
 * that a case varies; the tests hand it to RunResultOf or PostProgramStatus and compare what comes
 * back. No backup is run and no file is touched, so the tests share no state and may run in any
 * order.
 */
#include "backup/RunResult.h"

#include "backup/ExitCodes.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

struct TCase {
  const char *Name;
  TRunFacts Facts;
  int ExitCode;
  TBuResult Result;
  TResultStatus Mode;
  const char *Status;
  bool Record;
};

// The fixed counts give the "2 of 3 files copied" that the summary test expects. Fields not set
// here, such as Simulate and SyncAllowed, keep the defaults of TRunFacts.
TRunFacts Facts(TBuStatus status, int exitCode, const char *fail, int errors, int warnings, bool ext = false,
                int64_t failedBytes = 0) {
  TRunFacts f;
  f.Status = status;
  f.ExitCode = exitCode;
  f.FailText = QString::fromUtf8(fail);
  f.ErrorTotal = errors;
  f.WarningTotal = warnings;
  f.ExternalFailed = ext;
  f.FailedBytes = failedBytes;
  f.ExamCount = 3;
  f.CopiedCount = 2;
  return f;
}

}  // namespace

TEST(RunResult, StatusExitCodeAndRecordingPerOutcome) {
  // The rows fix an order of precedence. A cancel beats errors and a fail text: with
  // ecSourceFailed, "x" and 4 errors the run still ends as ecCancelled with "Canceled by user". A
  // fail text gives brError, while counted errors alone leave brOK. Both turn an exit code of 0
  // into ecRunErrors but keep a code that is already set. A failed external program adds to the
  // text and turns OK into a warning, with the exit code unchanged.
  const TCase cases[] = {
      {"clean", Facts(bsOK, 0, "", 0, 0), ecSuccess, brOK, psOK, "OK", true},
      {"warnings only", Facts(bsOK, 0, "", 0, 2), ecSuccess, brOK, psWarning, "2 warnings during backup", true},
      {"errors", Facts(bsOK, 0, "", 3, 1), ecRunErrors, brOK, psError, "3 errors during backup", false},
      {"errors with failed bytes", Facts(bsOK, 0, "", 1, 0, false, 2048), ecRunErrors, brOK, psError,
       "1 error during backup (2.00 KiB)", false},
      {"a missed source keeps 3", Facts(bsOK, ecSourceFailed, "", 1, 0), ecSourceFailed, brOK, psError,
       "1 error during backup", false},
      {"fail text", Facts(bsOK, 0, "Directory gone", 0, 0), ecRunErrors, brError, psError, "Directory gone", false},
      {"fail text keeps 2", Facts(bsOK, ecDestinationUnavailable, "Directory gone", 0, 0), ecDestinationUnavailable,
       brError, psError, "Directory gone", false},
      {"cancelled", Facts(bsCanceled, ecSourceFailed, "x", 4, 0), ecCancelled, brError, psCancel, "Canceled by user",
       false},
      {"cancel all", Facts(bsCancelAll, 0, "", 0, 0), ecCancelled, brError, psCancel, "Canceled by user", false},
      {"full destination", Facts(bsFull, 0, "", 0, 0), ecCancelled, brError, psCancel,
       "Canceled because of full destination volume", false},
      {"external program failed", Facts(bsOK, 0, "", 0, 0, true), ecSuccess, brOK, psWarning,
       "OK (External program failed)", true},
      {"external program failed keeps 3", Facts(bsOK, ecSourceFailed, "", 1, 0, true), ecSourceFailed, brOK,
       psError, "1 error during backup (External program failed)", false},
      {"external program failed after errors", Facts(bsOK, 0, "", 1, 0, true), ecRunErrors, brOK, psError,
       "1 error during backup (External program failed)", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult r = RunResultOf(c.Facts);
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(r.Result, c.Result);
    EXPECT_EQ(r.Mode, c.Mode);
    EXPECT_EQ(r.StatusText.toStdString(), c.Status);
    EXPECT_EQ(r.RecordStatistics, c.Record);
  }
}

TEST(RunResult, SimulationRecordsNothing) {
  // These are the facts of the clean row above, which does record, so Simulate alone makes the
  // difference.
  TRunFacts f = Facts(bsOK, 0, "", 0, 0);
  f.Simulate = true;
  EXPECT_FALSE(RunResultOf(f).RecordStatistics);
}

TEST(RunResult, SummaryAndFinalLines) {
  TRunFacts f = Facts(bsOK, 0, "", 0, 0);
  // Sizes are shown in units of 1024: 3000 / 1024 gives 2.93 KiB and 2000 / 1024 gives 1.95 KiB.
  f.ExamBytes = 3000;
  f.CopiedBytes = 2000;
  f.ElapsedMs = 61000;
  TRunResult r = RunResultOf(f);
  ASSERT_EQ(r.Summary.size(), 2);
  // Only the start is compared, which leaves the format of the elapsed time open.
  EXPECT_TRUE(r.Summary[0].startsWith(QStringLiteral("  Status: OK - Elapsed time: "))) << r.Summary[0].toStdString();
  EXPECT_EQ(r.Summary[1].toStdString(), "          Backup: 2 of 3 files copied (1.95 KiB of 2.93 KiB)");
  EXPECT_EQ(r.FinalLine.toStdString(), "2 of 3 files copied (1.95 KiB of 2.93 KiB)");
  EXPECT_TRUE(r.SyncWarning.isEmpty());

  // A synchronising task gets a third line; its deletions show on a clean final line only.
  f.SyncAllowed = true;
  f.SyncDeleted = 4;
  f.SyncFailed = true;
  r = RunResultOf(f);
  ASSERT_EQ(r.Summary.size(), 3);
  EXPECT_EQ(r.Summary[2].toStdString(), "          Synchronization: 4 files deleted");
  EXPECT_EQ(r.FinalLine.toStdString(), "2 of 3 files copied (1.95 KiB of 2.93 KiB) (4 files deleted)");
  EXPECT_FALSE(r.SyncWarning.isEmpty());
  // One warning puts the status text in front and drops the deletions from the line, although
  // SyncDeleted is still 4.
  f.WarningTotal = 1;
  EXPECT_EQ(RunResultOf(f).FinalLine.toStdString(), "1 warning during backup - 2 of 3 files copied (1.95 KiB of 2.93 KiB)");

  // From 10,000 files on both counts get thousands separators; below, plain numbers.
  const struct {
    int copied, examined;
    const char *line;
  } counts[] = {{9999, 9999, "9999 of 9999 files copied"},
                {10000, 10000, "10,000 of 10,000 files copied"},
                {12, 123456, "12 of 123,456 files copied"}};
  for (const auto &c : counts) {
    TRunFacts g = Facts(bsOK, 0, "", 0, 0);
    g.CopiedCount = c.copied;
    g.ExamCount = c.examined;
    EXPECT_TRUE(RunResultOf(g).FinalLine.startsWith(QString::fromUtf8(c.line))) << RunResultOf(g).FinalLine.toStdString();
  }
}

TEST(RunResult, StatusForTheProgramAfterTheBackup) {
  EXPECT_EQ(PostProgramStatus(Facts(bsOK, 0, "", 0, 0)), 0);
  EXPECT_EQ(PostProgramStatus(Facts(bsOK, ecSourceFailed, "", 0, 0)), ecSourceFailed);
  EXPECT_EQ(PostProgramStatus(Facts(bsOK, 0, "fail", 0, 0)), ecRunErrors);
  EXPECT_EQ(PostProgramStatus(Facts(bsOK, ecDestinationUnavailable, "fail", 0, 0)), ecDestinationUnavailable);
  // Here a single warning gives ecRunErrors, while RunResultOf leaves ecSuccess for warnings
  // alone.
  EXPECT_EQ(PostProgramStatus(Facts(bsOK, 0, "", 0, 1)), ecRunErrors);
  EXPECT_EQ(PostProgramStatus(Facts(bsCanceled, 0, "", 0, 0)), ecCancelled);
}
