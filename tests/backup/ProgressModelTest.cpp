/*
 * Drives a progress model through the calls a run makes and checks the snapshots it hands out.
 * Start begins a run, updates change the item, percentages, counts and status lines, and ShowFinal
 * and then Finish close it. Free functions turn snapshot data, result codes and times into text or
 * numbers, so they are checked beside the model.
 */
#include "backup/EngineText.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"

#include <gtest/gtest.h>

#include <thread>

using namespace arcavel;

TEST(ProgressModel, TotalNeverShowsCompletionBeforeTheEnd) {
  TProgressModel m;
  m.Start("t", "Destination", "", poBackup, 0, false);
  m.SetTotalProgress(150);
  EXPECT_EQ(m.Snapshot().TotalPercent, 99);
  EXPECT_EQ(m.LastTotal(), 99);
  m.SetTotalProgress(60);
  // A temporary share shows on top of the stored total without being stored: 60 + 50 is capped at
  // 99, while LastTotal stays 60.
  m.SetTempTotalProgress(50);
  EXPECT_EQ(m.Snapshot().TotalPercent, 99);
  EXPECT_EQ(m.LastTotal(), 60);
  // Adds to the stored 60, not to the 99 on display, and keeps the sum of 90.
  m.UpdateTotalProgress(30);
  EXPECT_EQ(m.Snapshot().TotalPercent, 90);
  EXPECT_EQ(m.LastTotal(), 90);
  m.ShowFinal(psOK, "", "done", "");
  EXPECT_EQ(m.Snapshot().TotalPercent, 100);
}

TEST(ProgressModel, ActionTextsAndVerifySuffix) {
  TProgressModel m;
  m.Start("t", "Destination", "", 0, 0, false);
  m.SetAction(paCopy);
  m.SetAction(paAddVerify);
  // Asking for verification twice must not add the suffix twice.
  m.SetAction(paAddVerify);
  EXPECT_EQ(ProgressActionLine(m.Snapshot().Item), QStringLiteral("is being copied and verified"));
  // An empty hint leaves the current action in place; a real one replaces it and resets the code
  // to paNone.
  m.SetActionHint("");
  EXPECT_EQ(ProgressActionLine(m.Snapshot().Item), QStringLiteral("is being copied and verified"));
  m.SetActionHint("is being deleted");
  EXPECT_EQ(m.Snapshot().Item.ActionCode, paNone);
  m.UpdatePrompt(ssFile, "", "/src/a.txt", 10);
  auto s = m.Snapshot();
  EXPECT_EQ(ProgressSubjectText(s.Item.Source), QStringLiteral("File "));
  EXPECT_EQ(s.Item.Name, QStringLiteral("/src/a.txt"));
  EXPECT_EQ(s.Item.Size, 10);
}

TEST(ProgressModel, StatusLinesWithSwappedFirstLine) {
  TProgressModel m;
  m.Start("t", "d", "", 0, 0, true);
  m.WriteStatus(1, "copied");  // before any index-2 line: goes to the top
  EXPECT_EQ(m.Snapshot().Status1, QStringLiteral("copied"));
  m.WriteStatus(2, "deleted");
  // Once an index-2 line has been written it holds the top, so the same index 1 now lands on the
  // second line.
  m.WriteStatus(1, "copied 2");
  auto s = m.Snapshot();
  EXPECT_EQ(s.Status1, QStringLiteral("deleted"));
  EXPECT_EQ(s.Status2, QStringLiteral("copied 2"));
}

TEST(ProgressModel, FinalStatusResults) {
  EXPECT_EQ(FinalStatusResult(psOK, 0, false, false), 1);
  EXPECT_EQ(FinalStatusResult(psOK, 3, false, false), 11);
  EXPECT_EQ(FinalStatusResult(psCancel, 3, false, false), 7);
  EXPECT_EQ(FinalStatusResult(psError, 1, true, true), 13 + 256);
  EXPECT_EQ(ActionToStatusResult(7), 1);
  EXPECT_EQ(ElapsedText(((2 * 60 + 5) * 60 + 7) * 1000LL), QStringLiteral("02:05:07"));
  // Hours run on past a day instead of wrapping to 03:00:00.
  EXPECT_EQ(ElapsedText(27 * 3600 * 1000LL), QStringLiteral("27:00:00"));
}

TEST(ProgressModel, CarriesDataAndCountsEveryChange) {
  TProgressModel m;
  EXPECT_EQ(m.Snapshot().Phase, TRunPhase::Idle);
  m.Start("t", "Destination", "/dest", poBackup, 0, false);
  // The snapshot is a copy, so it still holds the old Change value when the later one is compared
  // with it.
  const TProgressSnapshot started = m.Snapshot();
  EXPECT_EQ(started.Phase, TRunPhase::Preparing);
  m.UpdatePrompt(ssFile, "", "/src/a.txt", 10);
  m.SetElapsed(3723000);
  TProgressCounts counts;
  counts.Examined = 3;
  counts.Copied = 2;
  counts.CopiedBytes = 4096;
  m.SetCounts(counts);
  const TProgressSnapshot running = m.Snapshot();
  EXPECT_GT(running.Change, started.Change);
  EXPECT_EQ(running.Phase, TRunPhase::Copying);
  EXPECT_EQ(running.ElapsedMs, 3723000);
  EXPECT_EQ(running.Counts, counts);
  // The same counts again change nothing, so a window has nothing to redraw.
  m.SetCounts(counts);
  EXPECT_EQ(m.Snapshot().Change, running.Change);
  m.ShowFinal(psCancel, "Backup completed", "done", "");
  const TProgressSnapshot final = m.Snapshot();
  EXPECT_EQ(final.Phase, TRunPhase::Final);
  EXPECT_EQ(final.FinalMode, psCancel);
  // The closing text takes the place of the action line, whatever the final mode.
  EXPECT_EQ(ProgressActionLine(final.Item), QStringLiteral("Backup completed"));
  m.Finish();
  EXPECT_EQ(m.Snapshot().Phase, TRunPhase::Ended);
}
