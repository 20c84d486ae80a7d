// As root, a cleanup or restore whose own folder belongs to another user, who replaces it with a
// link to a folder of root's before the run starts: the run refuses the folder with a line that
// names the link and its owner, exits with an error, and root's folder stays as it was.

#include "jobs/CleanupEngine.h"
#include "jobs/RestoreEngine.h"
#include "tests/support/FileLog.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace arcavel;

namespace {

struct NoAnswers : IUserPrompts {
  TPromptAnswer Ask(const TPromptRequest &) override { return {}; }
};

void ExpectRefusal(const test::FolderSwap &swap, int exitCode, const QString &text) {
  swap.ExpectVictimUntouched();
  EXPECT_NE(exitCode, 0);
  EXPECT_TRUE(text.contains(QStringLiteral("Symbolic link \"%1\" of user").arg(swap.Folder)) &&
              text.contains(QStringLiteral("65534")))
      << text.toStdString();
}

}  // namespace

TEST(RunFolderLink, CleanupOfAFolderReplacedByAnotherUsersLinkDeletesNothing) {
  SKIP_UNLESS_ROOT("the folder belongs to another user, who replaces it");
  for (int subject : {csFiles, csRootDirs}) {
    SCOPED_TRACE(subject);
    test::TempDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    test::FolderSwap swap;
    swap.Prepare(root.file("victim"), root.file("user/bak"), 20);
    swap.Swap();
    TCleanupRequest req;
    req.Task.Directory = swap.Folder;
    req.Task.AgeMode = 0;  // everything
    req.Task.Subject = subject;
    req.InterAct = iaQuiet;
    TCleanupHost host;
    test::FileLog log(root.file("log"));
    const TCleanupOutcome out = RunCleanup(req, host, log.log);
    ExpectRefusal(swap, out.ExitCode, log.Text());
  }
}

TEST(RunFolderLink, RestoreIntoAFolderReplacedByAnotherUsersLinkWritesAndDeletesNothing) {
  SKIP_UNLESS_ROOT("the folder belongs to another user, who replaces it");
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synchronisation" : "plain copies");
    test::TempDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    test::FolderSwap swap;
    swap.Prepare(root.file("victim"), root.file("user/out"), 20, sync);
    for (const QString &n : swap.Names)
      if (!sync) test::WriteFile(root.file("bak/") + n, "restored");
    test::WriteFile(root.file("bak/keep.txt"), "keep");
    swap.Swap();
    TRestoreRequest req;
    req.Task.Source = root.file("bak");
    req.Task.DestDir = swap.Folder;
    req.Task.Overwrite = owAll;
    req.Task.SyncMode = sync;
    req.InterAct = iaQuiet;
    TRestoreHost host;
    NoAnswers prompts;
    host.Prompts = &prompts;
    test::FileLog log(root.file("log"));
    const TRestoreOutcome o = RunRestore(req, host, log.log);
    ExpectRefusal(swap, o.ExitCode, log.Text());
  }
}
