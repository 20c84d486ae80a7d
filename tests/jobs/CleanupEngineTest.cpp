// The cleanup engine in this process, as root, on a backup folder whose subfolder belongs to
// another user, who swaps it for a link to a folder of root's the moment the run opens it:
// nothing of root's goes, and the run names the link.

#include "jobs/CleanupEngine.h"
#include "tests/support/FileLog.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace arcavel;

TEST(CleanupEngine, AFolderSwappedForALinkMidRunKeepsItsTargetAndIsReported) {
  SKIP_UNLESS_ROOT("the folder belongs to another user, who swaps it");
  struct Case {
    const char *name;
    int subject;
    int swapAtOpen;  // the scan opens the folder first when it walks files
  } cases[] = {{"files", csFiles, 2}, {"root folders", csRootDirs, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString bak = root.file("bak");
    test::FolderSwap swap;
    swap.Prepare(root.file("victim"), bak + "/sub", 50);
    test::WriteFile(bak + "/top.txt", "t");
    TCleanupRequest req;
    req.Task.Directory = bak;
    req.Task.AgeMode = 0;  // everything
    req.Task.Subject = c.subject;
    req.InterAct = iaQuiet;
    TCleanupHost host;
    int opens = 0;
    host.OnFolderOpen = [&](const QString &dir) {
      if (dir == swap.Folder && ++opens == c.swapAtOpen) swap.Swap();
    };
    test::FileLog log(root.file("log"));
    const TCleanupOutcome out = RunCleanup(req, host, log.log);
    const QString text = log.Text();
    EXPECT_EQ(swap.Swaps, 1);
    swap.ExpectVictimUntouched();
    EXPECT_EQ(out.ExitCode, ecRunErrors) << out.StatusText.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Symbolic link: \"%1\"").arg(swap.Folder))) << text.toStdString();
  }
}
