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
  EXPECT_EQ(m.Snapshot().View.Total, 99);
  EXPECT_EQ(m.LastTotal(), 99);
  m.SetTotalProgress(60);
  m.SetTempTotalProgress(50);
  EXPECT_EQ(m.Snapshot().View.Total, 99);
  EXPECT_EQ(m.LastTotal(), 60);
  m.UpdateTotalProgress(30);
  EXPECT_EQ(m.Snapshot().View.Total, 90);
  EXPECT_EQ(m.LastTotal(), 90);
  m.ShowFinal(psOK, "", "done", "", 0);
  EXPECT_EQ(m.Snapshot().View.Total, 100);
}

TEST(ProgressModel, ActionTextsAndVerifySuffix) {
  TProgressModel m;
  m.Start("t", "Destination", "", 0, 0, false);
  m.SetAction(paCopy);
  m.SetAction(paAddVerify);
  m.SetAction(paAddVerify);
  EXPECT_EQ(m.Snapshot().View.Action, QStringLiteral("is being copied and verified"));
  m.SetActionHint("");
  EXPECT_EQ(m.Snapshot().View.Action, QStringLiteral("is being copied and verified"));
  m.SetActionHint("is being deleted");
  EXPECT_EQ(m.Snapshot().ActionCode, paNone);
  m.UpdatePrompt(ssFile, "", "/src/a.txt", 10);
  auto s = m.Snapshot();
  EXPECT_EQ(s.View.Subject, QStringLiteral("File "));
  EXPECT_EQ(s.View.Hinweis, QStringLiteral("/src/a.txt"));
  EXPECT_EQ(s.View.FSize, 10);
}

TEST(ProgressModel, StatusLinesWithSwappedFirstLine) {
  TProgressModel m;
  m.Start("t", "d", "", 0, 0, true);
  m.WriteStatus(1, "copied");  // before any index-2 line: goes to the top
  EXPECT_EQ(m.Snapshot().View.Status1, QStringLiteral("copied"));
  m.WriteStatus(2, "deleted");
  m.WriteStatus(1, "copied 2");
  auto s = m.Snapshot();
  EXPECT_EQ(s.View.Status1, QStringLiteral("deleted"));
  EXPECT_EQ(s.View.Status2, QStringLiteral("copied 2"));
}

TEST(ProgressModel, FinalStatusResults) {
  EXPECT_EQ(FinalStatusResult(psOK, 0, false, false), 1);
  EXPECT_EQ(FinalStatusResult(psOK, 3, false, false), 11);
  EXPECT_EQ(FinalStatusResult(psCancel, 3, false, false), 7);
  EXPECT_EQ(FinalStatusResult(psError, 1, true, true), 13 + 256);
  EXPECT_EQ(ActionToStatusResult(7), 1);
  EXPECT_EQ(ElapsedText(((2 * 60 + 5) * 60 + 7) * 1000LL), QStringLiteral("02:05:07"));
  EXPECT_EQ(ElapsedText(27 * 3600 * 1000LL), QStringLiteral("27:00:00"));
}
