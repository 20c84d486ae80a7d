// The restore engine in this process, on a backup folder of plain copies made by hand: "Reset
// archive bit" records the restored files in the archive-state store under their final names,
// the confirmation seam can take files out of the run, and a cancel keeps what was written.

#include "backup/ExitCodes.h"
#include "backup/RunControl.h"
#include "jobs/RestoreEngine.h"
#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"
#include "tests/support/FileLog.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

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

namespace {

// Marks path as a temporary of another run, alive (the parent of this test) or gone (a
// child that ended). False where the file system keeps no user attributes.
bool MarkAsLeftover(const QString &path, bool ownerAlive) {
  pid_t pid = ::getppid();
  if (!ownerAlive) {
    pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
  }
  const QByteArray mark = OwnTempMark("1234abcd", pid);
  return ::setxattr(QFile::encodeName(path).constData(), kOwnTempAttribute, mark.constData(), size_t(mark.size()), 0) == 0;
}

}  // namespace

// As root, into a folder of another user, who swaps it for a link to a folder of root's the
// moment the run opens it: nothing is written into root's folder or deleted there (plain and
// gzip copies; the synchronisation's deletions), and the run names the link.
TEST(RestoreEngine, AFolderSwappedForALinkMidRunKeepsItsTargetAndIsReported) {
  SKIP_UNLESS_ROOT("the folder belongs to another user, who swaps it");
  REQUIRE_TOOL("gzip");
  struct Case {
    const char *name;
    bool gzip, sync;
  } cases[] = {{"plain copies", false, false}, {"gzip copies", true, false}, {"synchronisation", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString out = root.file("out");
    test::FolderSwap swap;
    // The backup holds copies of root's file names; when synchronising, the user's folder holds
    // files the backup lacks, which the synchronisation deletes.
    swap.Prepare(root.file("victim"), out + "/sub", 40, c.sync);
    for (const QString &n : swap.Names)
      if (!c.sync) test::WriteFile(root.file("bak/sub/") + n, "restored");
    test::WriteFile(root.file("bak/sub/keep.txt"), "keep");
    if (c.gzip) {
      ASSERT_EQ(test::RunShell("gzip -r '" + root.file("bak/sub").toStdString() + "'"), 0);
    }
    TRestoreRequest req;
    req.Task.Source = root.file("bak");
    req.Task.DestDir = out;
    req.Task.Overwrite = owAll;
    req.Task.SyncMode = c.sync;
    TRestoreHost host;
    // Before anything is written; when synchronising, once the files to delete are chosen.
    host.OnFolderOpen = [&](const QString &dir) {
      if (dir == swap.Folder && !c.sync && swap.Swaps == 0) swap.Swap();
    };
    struct NoAnswers : IUserPrompts {
      TPromptAnswer Ask(const TPromptRequest &) override { return {}; }
    } prompts;
    host.Prompts = &prompts;
    host.Confirm = [&](TFileTransferList &, bool forDeletion) {
      if (forDeletion) swap.Swap();
      return true;
    };
    req.InterAct = c.sync ? iaPrompt : iaQuiet;
    test::FileLog log(root.file("log"));
    const TRestoreOutcome o = RunRestore(req, host, log.log);
    const QString text = log.Text();
    EXPECT_EQ(swap.Swaps, 1);
    swap.ExpectVictimUntouched();
    EXPECT_EQ(o.ExitCode, ecRunErrors) << o.StatusText.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Symbolic link: \"%1\"").arg(swap.Folder))) << text.toStdString();
  }
}

// A restore killed before its renames left a marked temporary; the next restore of that folder
// removes it, but never one whose run is still going, nor a user's file of that name form.
TEST(RestoreEngine, LeftoverTemporariesOfGoneRunsAreSwept) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  const QString out = dir.file("out");
  QDir().mkpath(out);
  const QString gone = out + "/.arcavel-1234567800000001.tmp";
  const QString user = out + "/.arcavel-1234567800000002.tmp";
  const QString running = out + "/.arcavel-1234567800000003.tmp";
  test::WriteFile(gone, "partial");
  test::WriteFile(user, "user's");
  test::WriteFile(running, "partial");
  if (!MarkAsLeftover(gone, /*ownerAlive=*/false)) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_TRUE(MarkAsLeftover(running, /*ownerAlive=*/true));
  TRestoreHost host;
  const TRestoreOutcome o = Restore(dir.file("bak"), out, false, host);
  EXPECT_EQ(o.ExitCode, 0) << o.StatusText.toStdString();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "alpha");
  EXPECT_FALSE(QFileInfo::exists(gone));
  EXPECT_TRUE(QFileInfo::exists(user));
  EXPECT_TRUE(QFileInfo::exists(running));
  TArchiveStateStore::ReopenDefault();
}

// A run that may ask says why nothing is restored: what the overwrite rule kept (up to date,
// already there) or that nothing tells where the files of a restore to the source belong.
TEST(RestoreEngine, AnInteractiveRunThatRestoresNothingSaysWhy) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  test::WriteFile(dir.file("bak/b.txt"), "beta");
  test::SetMtime(dir.file("bak/a.txt"), 1600000000);
  test::SetMtime(dir.file("bak/b.txt"), 1600000000);
  test::WriteFile(dir.file("out/a.txt"), "mine");
  test::WriteFile(dir.file("out/b.txt"), "mine");
  test::SetMtime(dir.file("out/a.txt"), 1600000000);
  test::SetMtime(dir.file("out/b.txt"), 1600000000);
  struct Case {
    int overwrite;
    bool origin;
    const char *said;
  } cases[] = {
      {owOlder, false, "No matching files for Restore found!\r\n2 files are up to date!"},
      {owNone, false, "No matching files for Restore found!\r\n2 files are already existing!"},
      {owAll, true, "No information found to which source the files are to be restored!"},
  };
  for (const Case &c : cases) {
    TScriptedPrompts prompts;
    TRestoreHost host;
    host.Prompts = &prompts;
    bool confirmed = false;
    host.Confirm = [&](TFileTransferList &, bool) { return confirmed = true; };
    TRestoreRequest req;
    req.Task.Source = dir.file("bak");
    req.Task.DestDir = dir.file("out");
    req.Task.Origin = c.origin;
    req.Task.Overwrite = c.overwrite;
    req.InterAct = iaPrompt;
    test::FileLog log(dir.file(QStringLiteral("log%1").arg(c.overwrite)));
    const TRestoreOutcome out = RunRestore(req, host, log.log);
    EXPECT_EQ(out.ExitCode, 0) << c.said;
    EXPECT_EQ(out.StatusText, "OK") << c.said;
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(test::AskedTexts(prompts, mdtInformation), QStringList{c.said});
    EXPECT_TRUE(log.Text().contains(QStringLiteral("  ==> ") + QString(c.said).section(u'\r', 0, 0))) << c.said;
    EXPECT_EQ(test::ReadFile(dir.file("out/a.txt")), "mine");
  }
}

// A cancel while a batch synced in the background takes its final names: that batch is renamed
// to its end, the files written meanwhile are synced and renamed as well, no temporary is left,
// and the run ends as cancelled with what it restored in the log.
TEST(RestoreEngine, ACancelWhileABatchTakesItsNamesKeepsEveryWrittenFile) {
  test::TempDir dir;
  constexpr int kFiles = 1200;  // more than one batch of a thousand
  for (int i = 0; i < kFiles; ++i)
    test::WriteFile(dir.file(QStringLiteral("bak/d%1/f%2.txt").arg(i % 8).arg(i)), QByteArray::number(i));
  TRunControl control;
  TRestoreHost host;
  host.Control = &control;
  std::atomic<int> renamed{0};
  // Cancelled after the tenth of the batch's renames, on the sync's thread.
  host.OnBatchRename = [&](const QString &) {
    if (++renamed == 10) control.Cancel(false);
  };
  TRestoreRequest req;
  req.Task.Source = dir.file("bak");
  req.Task.DestDir = dir.file("out");
  req.Task.Overwrite = owAll;
  req.InterAct = iaQuiet;
  test::FileLog log(dir.file("log"));
  const TRestoreOutcome out = RunRestore(req, host, log.log);
  EXPECT_EQ(out.ExitCode, ecCancelled) << out.StatusText.toStdString();
  EXPECT_EQ(out.StatusText, "Canceled by user");
  EXPECT_GE(renamed.load(), 1000);  // the whole batch, not just the files before the cancel

  int onDisk = 0;
  QStringList temporaries;
  QDirIterator it(dir.file("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (IsOwnTempName(FileNameToBytes(it.fileName()).constData())) {
      temporaries << f;
      continue;
    }
    ++onDisk;
    EXPECT_EQ(test::ReadFile(f), test::ReadFile(dir.file("bak") + f.mid(dir.file("out").size()))) << f.toStdString();
  }
  EXPECT_TRUE(temporaries.isEmpty()) << temporaries.join(u' ').toStdString();
  EXPECT_GE(onDisk, 1000);
  // Every file on disk is one the log reports as restored, and no file failed.
  const QString text = log.Text();
  EXPECT_EQ(text.count(QStringLiteral("Restored: ")), onDisk) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("*** "))) << text.toStdString();
  TArchiveStateStore::ReopenDefault();
}
