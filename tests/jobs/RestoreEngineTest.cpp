// The restore engine in this process, on a backup folder of plain copies made by hand: "Reset
// archive bit" records the restored files in the archive-state store under their final names,
// and the confirmation seam can take files out of the run.

#include "jobs/RestoreEngine.h"
#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

bool ArchiveSet(const QString &path) {
  TFileStat st;
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  EXPECT_EQ(StatPath(abs, false, st), 0u) << path.toStdString();
  return TArchiveStateStore::Default().IsArchiveSet(abs, st);
}

TRestoreOutcome Restore(const QString &backup, const QString &dest, bool archBit, TRestoreHost &host) {
  TRestoreRequest req;
  req.Task.Source = backup;
  req.Task.DestDir = dest;
  req.Task.Overwrite = owAll;
  req.Task.ArchBit = archBit;
  req.InterAct = iaQuiet;
  TTaskLog log;
  return RunRestore(req, host, log);
}

}  // namespace

TEST(RestoreEngine, ResetArchiveBitRecordsTheFinalNames) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  test::WriteFile(dir.file("bak/sub/b.txt"), "beta");
  TRestoreHost host;
  TRestoreOutcome out = Restore(dir.file("bak"), dir.file("out"), true, host);
  ASSERT_EQ(out.ExitCode, 0) << out.StatusText.toStdString();
  EXPECT_FALSE(ArchiveSet(dir.file("out/a.txt")));
  EXPECT_FALSE(ArchiveSet(dir.file("out/sub/b.txt")));
  // Without the option a restored file is a changed file for the next backup.
  out = Restore(dir.file("bak"), dir.file("out2"), false, host);
  ASSERT_EQ(out.ExitCode, 0);
  EXPECT_TRUE(ArchiveSet(dir.file("out2/a.txt")));
  TArchiveStateStore::ReopenDefault();
}

TEST(RestoreEngine, TheConfirmationDecidesWhatIsRestored) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  test::WriteFile(dir.file("bak/b.txt"), "beta");
  TRestoreHost host;
  struct NoAnswers : IUserPrompts {
    TPromptAnswer Ask(const TPromptRequest &) override { return {}; }
  } prompts;
  host.Prompts = &prompts;
  int asked = 0;
  host.Confirm = [&](TFileTransferList &list, bool forDeletion) {
    ++asked;
    EXPECT_FALSE(forDeletion);
    for (int i = 0; i < list.Count(); ++i)
      if (list.GetFileTransferInfo(i).FName == "b.txt" || list.Name(i) == "b.txt") list.SetSelected(i, false);
    return true;
  };
  TRestoreRequest req;
  req.Task.Source = dir.file("bak");
  req.Task.DestDir = dir.file("out");
  req.InterAct = iaPrompt;
  TTaskLog log;
  TRestoreOutcome out = RunRestore(req, host, log);
  EXPECT_EQ(out.ExitCode, 0) << out.StatusText.toStdString();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(test::ReadFile(dir.file("out/a.txt")), "alpha");
  EXPECT_FALSE(QFileInfo::exists(dir.file("out/b.txt")));

  // Refused: nothing is restored, and that is no error.
  host.Confirm = [&](TFileTransferList &, bool) { return false; };
  req.Task.DestDir = dir.file("out2");
  out = RunRestore(req, host, log);
  EXPECT_EQ(out.ExitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(dir.file("out2/a.txt")));
}
