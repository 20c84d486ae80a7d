// Steps of the restore engine that decide what is deleted and counted: the list a
// synchronising restore asks to delete is the list it deletes (its root the destination, each
// file with its folder, size and time, only the ticked ones go), and files the scan could not
// take (an unsafe stored name) are errors of the run, never taken from the count restored.

#include "backup/ExitCodes.h"
#include "jobs/ConfirmModel.h"
#include "jobs/RestoreEngine.h"
#include "tests/support/FileLog.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

struct SilentPrompts : IUserPrompts {
  TPromptAnswer Ask(const TPromptRequest &) override { return {}; }
};

// A gzip copy of an empty file whose header names it storedName.
QByteArray GzipOfEmptyFileNamed(const QByteArray &storedName) {
  QByteArray g = QByteArray::fromHex("1f8b0808000000000003") + storedName + '\0';
  g += QByteArray::fromHex("0300") + QByteArray(8, '\0');  // empty deflate block, CRC 0, size 0
  return g;
}

}  // namespace

TEST(RestoreDeletionsAndCounts, TheSynchronisationDeletesWhatItsListShowsAndTheUserKept) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  test::WriteFile(dir.file("bak/sub/b.txt"), "beta");
  const QString out = dir.file("out");
  test::WriteFile(out + "/a.txt", "alpha");
  test::WriteFile(out + "/extra.txt", "12345");
  test::WriteFile(out + "/sub/old.bin", "1234567");
  test::WriteFile(out + "/sub/keep.bin", "123");
  test::SetMtime(out + "/sub/old.bin", 1500000000);
  struct Case {
    const char *name;
    bool answer;
    QStringList untick, gone, kept;
  } cases[] = {
      {"all confirmed", true, {}, {"extra.txt", "sub/old.bin", "sub/keep.bin"}, {"a.txt", "sub/b.txt"}},
      {"one unticked", true, {"keep.bin"}, {"extra.txt", "sub/old.bin"}, {"a.txt", "sub/keep.bin"}},
      {"declined", false, {}, {}, {"extra.txt", "sub/old.bin", "sub/keep.bin"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(out + "/extra.txt", "12345");
    test::WriteFile(out + "/sub/old.bin", "1234567");
    test::WriteFile(out + "/sub/keep.bin", "123");
    test::SetMtime(out + "/sub/old.bin", 1500000000);
    TRestoreRequest req;
    req.Task.Source = dir.file("bak");
    req.Task.DestDir = out;
    req.Task.Overwrite = owAll;
    req.Task.SyncMode = true;
    req.InterAct = iaPrompt;
    TRestoreHost host;
    SilentPrompts prompts;
    host.Prompts = &prompts;
    int deletionLists = 0;
    host.Confirm = [&](TFileTransferList &list, bool forDeletion) {
      if (!forDeletion) return true;
      ++deletionLists;
      // The root is the destination; each file stands below its folder with its size and time.
      int root = -1;
      for (int i = 0; i < list.Count() && root < 0; ++i)
        if (list.GetFileType(i) == ftRoot) root = i;
      EXPECT_EQ(root, 0);
      EXPECT_EQ(list.GetFileTransferInfo(root).FSource, out);
      TConfirmModel model(list, cmCleanupFiles, false);
      EXPECT_EQ(model.SelectedCount(), 3);
      EXPECT_EQ(model.SelectedSize(), 5 + 7 + 3);
      QStringList shown;
      for (int d : model.Dirs())
        for (int f : model.FilesOf(d)) shown << list.GetFileTransferInfo(f).FDest;
      shown.sort();
      EXPECT_EQ(shown, QStringList({"extra.txt", "sub/keep.bin", "sub/old.bin"}));
      for (int i = 0; i < list.Count(); ++i) {
        const TFileTransferInfo &info = list.GetFileTransferInfo(i);
        if (info.FDest == "sub/old.bin") EXPECT_EQ(info.FTimeStamp.toSecsSinceEpoch(), 1500000000);
        if (c.untick.contains(list.Name(i))) model.SetSelected(i, false);
      }
      return c.answer;
    };
    test::FileLog log(dir.file("log"));
    const TRestoreOutcome o = RunRestore(req, host, log.log);
    const QString text = log.Text();
    EXPECT_EQ(o.ExitCode, ecSuccess) << o.StatusText.toStdString() << text.toStdString();
    EXPECT_EQ(deletionLists, 1);
    for (const QString &g : c.gone) {
      EXPECT_FALSE(QFileInfo::exists(out + u'/' + g)) << g.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("File was deleted: \"%1\"").arg(g))) << text.toStdString();
    }
    for (const QString &k : c.kept) EXPECT_TRUE(QFileInfo::exists(out + u'/' + k)) << k.toStdString();
    EXPECT_EQ(o.Deleted, uint32_t(c.gone.size()));
  }
}

// A copy whose stored name would lead out of its folder is an error of the scan: the files
// restored beside it are counted in full.
TEST(RestoreDeletionsAndCounts, ScanErrorsAreNotTakenFromTheFilesRestored) {
  test::TempDir dir;
  test::WriteFile(dir.file("bak/a.txt"), "alpha");
  test::WriteFile(dir.file("bak/b.txt"), "beta");
  test::WriteFile(dir.file("bak/evil.gz"), GzipOfEmptyFileNamed("../evil"));
  TRestoreRequest req;
  req.Task.Source = dir.file("bak");
  req.Task.DestDir = dir.file("out");
  req.Task.Overwrite = owAll;
  req.Task.UnCompress = 1;
  req.InterAct = iaQuiet;
  TRestoreHost host;
  test::FileLog log(dir.file("log"));
  const TRestoreOutcome o = RunRestore(req, host, log.log);
  const QString text = log.Text();
  EXPECT_EQ(o.ExitCode, ecRunErrors);
  EXPECT_TRUE(text.contains(QStringLiteral("Status: 1 error(s) during restore (2 files restored)"))) << text.toStdString();
  EXPECT_EQ(test::ReadFile(dir.file("out/a.txt")), "alpha");
  EXPECT_FALSE(QFileInfo::exists(dir.file("evil")));
}
