// The verify walk over a backup held in memory: the rules that decide what is compared with
// what (stored forms, links, the program's own files, missing references) without a disk tree
// or a server; and a fault injected at every call of a run, which must end as an error (or a
// cancel) of the run and change nothing.

#include "jobs/VerifyEngine.h"
#include "platform/OldVersionMark.h"
#include "tests/support/FileLog.h"
#include "tests/support/MemoryStorage.h"
#include "tests/support/StorageTrees.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <unistd.h>
#include <functional>
#include <thread>

using namespace arcavel;

namespace {

struct TStorageVerifyRun {
  TVerifyOutcome Out;
  QString Log;
};

// Verifies the backup in st against the reference folder ref; the task's own folder is an
// empty one that the storage stands in for.
TStorageVerifyRun Verify(IStorage &st, const QString &ref, const test::TempDir &dir, bool unCompress = true,
            TRunControl *control = nullptr, const std::function<void(TVerifyTask &)> &tune = {}) {
  QDir().mkpath(dir.file("stand-in"));
  TVerifyRequest req;
  req.Task.Source = dir.file("stand-in");
  req.Task.DestDir = ref;
  req.Task.Origin = false;
  req.Task.UnCompress = unCompress;
  if (tune) tune(req.Task);
  req.InterAct = iaQuiet;
  TVerifyHost host;
  host.Workers = 2;
  host.Control = control;
  host.Storage = [&st](IStorage &) { return &st; };
  QDir(dir.file("log")).removeRecursively();
  test::FileLog log(dir.file("log"));
  TStorageVerifyRun run;
  run.Out = RunVerify(req, host, log.log);
  run.Log = log.Text();
  return run;
}

// A verify task's security copies as a task file gives them: versions "bak" in "~" folders,
// synchronisation copies in "_" folders, both left out.
void WithSecurityCopies(TVerifyTask &t) {
  t.BakSec.DirPrefix = QStringLiteral("~");
  t.BakSec.FileSuffix = QStringLiteral("bak");
  t.BakSec.Selection = {ssDirs, ssFiles};
  t.SyncSec.DirPrefix = QStringLiteral("_");
  t.SyncSec.FileSuffix = QStringLiteral("sync");
  t.SyncSec.Selection = {ssDirs, ssFiles};
}

}  // namespace

TEST(VerifyStorage, WhatIsComparedWithWhat) {
  test::TempDir dir;
  const QString ref = dir.file("ref");
  test::WriteFile(ref + "/a.txt", "alpha");
  test::WriteFile(ref + "/sub/b.txt", "beta");
  test::WriteFile(ref + "/.hidden", "dot");
  test::WriteFile(ref + "/noext", "none");
  test::WriteFile(ref + "/trail.", "trailing dot");
  test::WriteFile(ref + "/Case.txt", "upper");
  const QByteArray gz = test::GzipOf(dir, "beta");
  struct Case {
    const char *name;
    void (*change)(test::TMemoryStorage &st, const QByteArray &gz);
    int exitCode;
    uint32_t count;
    const char *inLog;
  } cases[] = {
      {"equal", [](test::TMemoryStorage &, const QByteArray &) {}, 0, 6, "Status: OK (6 files verified)"},
      {"content differs", [](test::TMemoryStorage &st, const QByteArray &) { st.AddFile("a.txt", "alphA"); },
       4, 6, "a.txt"},
      {"copy without reference",
       [](test::TMemoryStorage &st, const QByteArray &) { st.AddFile("sub/gone.txt", "x"); }, 4, 7,
       "Reference file not found"},
      {"name differing only in case has no reference",
       [](test::TMemoryStorage &st, const QByteArray &) { st.AddFile("case.txt", "upper"); }, 4, 7,
       "Reference file not found"},
      {"gzip copy compared unpacked",
       [](test::TMemoryStorage &st, const QByteArray &g) {
         st.Remove("sub/b.txt");
         st.AddFile("sub/b.txt.gz", g);
       },
       0, 6, "Status: OK (6 files verified)"},
      {"damaged gzip copy",
       [](test::TMemoryStorage &st, const QByteArray &g) {
         st.Remove("sub/b.txt");
         st.AddFile("sub/b.txt.gz", g.left(g.size() - 6));
       },
       4, 6, "sub/b.txt.gz"},
      // A link is no copy: neither a file link nor what a folder link leads to is compared.
      {"links are passed over",
       [](test::TMemoryStorage &st, const QByteArray &) {
         st.AddLink("sub/link.txt", TStorageKind::File);
         st.AddLink("elsewhere", TStorageKind::Folder);
       },
       0, 6, "Status: OK (6 files verified)"},
      // The program's own files in a backup are no copies.
      {"time stamp and run temporary",
       [](test::TMemoryStorage &st, const QByteArray &) {
         st.AddFile("$TimeStamp.arcavelu", "stamp");
         st.AddFile("sub/$timestamp.ARCAVELU", "stamp");
       },
       0, 6, "Status: OK (6 files verified)"},
      {"empty backup",
       [](test::TMemoryStorage &st, const QByteArray &) {
         for (const char *f : {"a.txt", "sub/b.txt", ".hidden", "noext", "trail.", "Case.txt"}) st.Remove(f);
       },
       0, 0, "No files found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TMemoryStorage st;
    st.AddFile("a.txt", "alpha");
    st.AddFile("sub/b.txt", "beta");
    st.AddFile(".hidden", "dot");
    st.AddFile("noext", "none");
    st.AddFile("trail.", "trailing dot");
    st.AddFile("Case.txt", "upper");
    c.change(st, gz);
    const TStorageVerifyRun run = Verify(st, ref, dir);
    EXPECT_EQ(run.Out.ExitCode, c.exitCode) << run.Log.toStdString();
    EXPECT_EQ(run.Out.Count, c.count) << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(QString::fromUtf8(c.inLog))) << run.Log.toStdString();
  }
}

// Each fault at each call of a run: the run never ends as verified, never changes the backup
// or the reference, and a lost connection stops the walk (a read tries the session once more).
TEST(VerifyStorage, AFaultAtEveryCallEndsAsAnErrorAndChangesNothing) {
  test::TempDir dir;
  const QString ref = dir.file("ref");
  const char *files[] = {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "z.txt"};
  test::TMemoryStorage clean;
  for (const char *f : files) {
    test::WriteFile(ref + "/" + f, QByteArray("data of ") + f);
    clean.AddFile(f, QByteArray("data of ") + f);
  }
  const auto refBefore = test::FilesBelow(ref);
  int calls = 0;
  {
    test::TMemoryStorage st = clean;
    test::TFaultyStorage counting(st, test::TFault::None, 0);
    const TStorageVerifyRun run = Verify(counting, ref, dir);
    ASSERT_EQ(run.Out.ExitCode, 0) << run.Log.toStdString();
    calls = counting.Calls();
  }
  ASSERT_GT(calls, 5);
  for (test::TFault fault : {test::TFault::Refused, test::TFault::ShortRead, test::TFault::LostConnection,
                             test::TFault::FullVolume}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at call " << at);
      test::TMemoryStorage st = clean;
      test::TFaultyStorage faulty(st, fault, at);
      const TStorageVerifyRun run = Verify(faulty, ref, dir);
      ASSERT_TRUE(faulty.Hit());
      // Verified only where a later call read every copy after all (a folder counted in vain).
      if (run.Out.ExitCode == 0) {
        EXPECT_EQ(run.Out.Count, 4u) << run.Log.toStdString();
        EXPECT_EQ(run.Out.Errors + run.Out.NotFound, 0u);
      } else {
        EXPECT_EQ(run.Out.ExitCode, 4) << run.Log.toStdString();
        EXPECT_GE(run.Out.Errors + run.Out.NotFound, 1u);
        EXPECT_TRUE(run.Log.contains("during verification")) << run.Log.toStdString();
      }
      EXPECT_EQ(st.Nodes().size(), clean.Nodes().size());
      for (const auto &[path, node] : clean.Nodes())
        EXPECT_EQ(st.Data(path), node.Data) << path.toStdString();
      if (fault == test::TFault::LostConnection)
        EXPECT_LE(faulty.Calls(), at + 1) << "the walk went on after the loss";
    }
  }
  EXPECT_EQ(test::FilesBelow(ref), refBefore);
}

// A read whose connection drops (a transfer that stalled until its time-out) is that copy's
// error; the copies after it are still verified on a new session, wherever the dropped one
// stands in the walk. Two drops in a row end the walk, with the second copy the error it is.
TEST(VerifyStorage, ADroppedReadIsThatCopysErrorAndTheWalkGoesOn) {
  test::TempDir dir;
  const QString ref = dir.file("ref");
  const char *files[] = {"a.txt", "b.txt", "c.txt"};
  test::TMemoryStorage st;
  for (const char *f : files) {
    test::WriteFile(ref + "/" + f, f);
    st.AddFile(f, f);
  }
  // Calls: the count's listing, the walk's listing, then one read per file in walk order.
  for (int at = 3; at <= 5; ++at) {
    SCOPED_TRACE(testing::Message() << "dropped at call " << at);
    test::TFaultyStorage faulty(st, test::TFault::Dropped, at);
    const TStorageVerifyRun run = Verify(faulty, ref, dir);
    ASSERT_TRUE(faulty.Hit());
    EXPECT_EQ(run.Out.ExitCode, 4) << run.Log.toStdString();
    EXPECT_EQ(run.Out.Errors, 1u) << run.Log.toStdString();
    EXPECT_EQ(run.Log.count("Verified: "), 2) << run.Log.toStdString();
  }
  {
    SCOPED_TRACE("lost for good at the first read");
    test::TFaultyStorage faulty(st, test::TFault::LostConnection, 3);
    const TStorageVerifyRun run = Verify(faulty, ref, dir);
    EXPECT_EQ(run.Out.ExitCode, 4) << run.Log.toStdString();
    EXPECT_EQ(faulty.Calls(), 4) << run.Log.toStdString();
    EXPECT_EQ(run.Out.Errors, 2u) << run.Log.toStdString();
    EXPECT_EQ(run.Log.count("Verified: "), 0) << run.Log.toStdString();
  }
}

// A call that hangs is ended by the cancel: the run stops as cancelled, not as an error.
TEST(VerifyStorage, AStalledCallEndsWithTheCancel) {
  test::TempDir dir;
  const QString ref = dir.file("ref");
  test::TMemoryStorage st;
  for (const char *f : {"a.txt", "b.txt"}) {
    test::WriteFile(ref + "/" + f, f);
    st.AddFile(f, f);
  }
  TRunControl control;
  // Calls: the count's listing, the walk's listing, then the first file read.
  test::TFaultyStorage faulty(st, test::TFault::Stall, 3, [&control] { return control.Stopped(); });
  std::thread canceller([&] {
    if (faulty.WaitStalled(120000)) control.Cancel(false);
  });
  const TStorageVerifyRun run = Verify(faulty, ref, dir, true, &control);
  canceller.join();
  EXPECT_TRUE(faulty.Hit());
  EXPECT_EQ(run.Out.ExitCode, 5) << run.Log.toStdString();
  EXPECT_EQ(run.Out.Errors, 0u);
}

// On the disk too: a link in the backup folder, to a file or to a folder outside it, is no
// copy the backup made; what it leads to is neither compared nor walked.
TEST(VerifyStorage, OnTheDiskALinkIsNoCopy) {
  test::TempDir dir;
  const QString ref = dir.file("ref"), copy = dir.file("copy"), outside = dir.file("outside");
  test::WriteFile(ref + "/a.txt", "alpha");
  test::WriteFile(copy + "/a.txt", "alpha");
  test::WriteFile(outside + "/other.txt", "not in the source");
  ASSERT_EQ(symlink((outside + "/other.txt").toUtf8().constData(), (copy + "/b.txt").toUtf8().constData()),
            0);
  ASSERT_EQ(symlink(outside.toUtf8().constData(), (copy + "/linked").toUtf8().constData()), 0);
  TVerifyRequest req;
  req.Task.Source = copy;
  req.Task.DestDir = ref;
  req.Task.Origin = false;
  req.InterAct = iaQuiet;
  TVerifyHost host;
  test::FileLog log(dir.file("log"));
  const TVerifyOutcome out = RunVerify(req, host, log.log);
  const QString text = log.Text();
  EXPECT_EQ(out.ExitCode, 0) << text.toStdString();
  EXPECT_EQ(out.Count, 1u) << text.toStdString();
  EXPECT_FALSE(text.contains("other.txt")) << text.toStdString();
}

// Each stored form of a name is decided as the restore decides: a listed name that cannot be
// used is an error and never compared; one that stands for several source files is compared
// with the one the backup stored under it (the source names lead there); a name shaped
// like a security copy or a copy folder is left out only where nothing but its shape can tell
// and the source holds no entry of its name (a server keeps no marks), or by the versions
// folder's own name.
TEST(VerifyStorage, EveryStoredFormOfANameAsTheRestoreTakesIt) {
  test::TempDir dir;
  const QByteArray gzBeta = test::GzipOf(dir, "beta");
  struct Case {
    const char *name;
    std::function<void(test::TMemoryStorage &st, const QString &ref)> setUp;
    int exitCode;
    uint32_t count, errors;
    const char *inLog, *notInLog;
  } cases[] = {
      {"a name that is no plain name here",
       [](test::TMemoryStorage &st, const QString &) {
         st.AddFile("we\\ird.txt", "x");
         st.SetNameUse("we\\ird.txt", TNameUse::Unsafe);
       },
       4, 1, 1, "Unsafe name in the listing of the server: we\\ird.txt", nullptr},
      {"a name the change of names turns into another file's",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("Other.txt", "x");
         st.SetNameUse("Other.txt", TNameUse::Unreachable);
         test::WriteFile(ref + "/other.txt", "x");
       },
       4, 1, 1, "leads to another file on the FTP server: \"Other.txt\"", nullptr},
      {"a folder of such a name is not entered",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("Bad/in.txt", "x");
         st.SetNameUse("Bad", TNameUse::Unreachable);
         test::WriteFile(ref + "/bad/in.txt", "x");
       },
       4, 1, 1, "leads to another file on the FTP server: \"Bad\"", "in.txt"},
      {"a name standing for two source files is compared with the one stored under it",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("report.txt", "r");
         st.SetSharedSourceNames("", {{"report.txt", {"Report.txt", "report.txt"}}});
         test::WriteFile(ref + "/Report.txt", "R");
         test::WriteFile(ref + "/report.txt", "r");
       },
       0, 2, 0, "Status: OK (2 files verified)", "stands for several local entries"},
      {"its gzip copy",
       [&gzBeta](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("report.txt.gz", gzBeta);
         st.SetSharedSourceNames("", {{"report.txt", {"Report.txt", "report.txt"}}});
         test::WriteFile(ref + "/Report.txt", "beta");
         test::WriteFile(ref + "/report.txt", "beta");
       },
       0, 2, 0, "Status: OK (2 files verified)", "stands for several local entries"},
      {"a folder standing for two source folders",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("docs/x.txt", "x");
         st.SetSharedSourceNames("", {{"docs", {"Docs", "docs"}}});
         test::WriteFile(ref + "/Docs/x.txt", "x");
         test::WriteFile(ref + "/docs/x.txt", "x");
       },
       0, 2, 0, "Status: OK (2 files verified)", "stands for several local entries"},
      {"a case-changed name leads back to its source file",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("readme.txt", "r");
         st.SetSourceNames("", {{"readme.txt", "README.txt"}});
         test::WriteFile(ref + "/README.txt", "r");
       },
       0, 2, 0, "Status: OK (2 files verified)", nullptr},
      {"a user's file shaped like a version, in the source",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("a.bak.txt", "mine");
         test::WriteFile(ref + "/a.bak.txt", "mine");
       },
       0, 2, 0, "Verified: a.bak.txt", nullptr},
      {"a version whose name the source does not hold",
       [](test::TMemoryStorage &st, const QString &) { st.AddFile("a.bak.txt", "old alpha"); },
       0, 1, 0, "Status: OK (1 file verified)", "a.bak.txt"},
      {"a version stored packed",
       [&gzBeta](test::TMemoryStorage &st, const QString &) { st.AddFile("a.bak.txt.gz", gzBeta); },
       0, 1, 0, "Status: OK (1 file verified)", "a.bak.txt"},
      {"a user's folder shaped like a copy folder, in the source, differing",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("~tmp/t.txt", "T");
         test::WriteFile(ref + "/~tmp/t.txt", "t");
       },
       4, 2, 1, "~tmp/t.txt", nullptr},
      {"a user's folder shaped like a synchronisation's, in the source",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("_build/o.txt", "o");
         test::WriteFile(ref + "/_build/o.txt", "o");
       },
       0, 2, 0, "Verified: _build/o.txt", nullptr},
      {"a copy folder the source does not hold",
       [](test::TMemoryStorage &st, const QString &) { st.AddFile("_old/o.txt", "o"); },
       0, 1, 0, "Status: OK (1 file verified)", "o.txt"},
      {"the versions folder by its name, dated, even where the source holds one",
       [](test::TMemoryStorage &st, const QString &ref) {
         st.AddFile("~bak/a.txt", "old");
         st.AddFile("~bak-2026-12-01/a.txt", "older");
         test::WriteFile(ref + "/~bak/a.txt", "new");
         test::WriteFile(ref + "/~bak-2026-12-01/a.txt", "new");
       },
       0, 1, 0, "Status: OK (1 file verified)", "~bak"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString ref = dir.file("ref");
    QDir(ref).removeRecursively();
    test::WriteFile(ref + "/a.txt", "alpha");
    test::TMemoryStorage st;
    st.AddFile("a.txt", "alpha");
    c.setUp(st, ref);
    const TStorageVerifyRun run = Verify(st, ref, dir, true, nullptr, WithSecurityCopies);
    EXPECT_EQ(run.Out.ExitCode, c.exitCode) << run.Log.toStdString();
    EXPECT_EQ(run.Out.Count, c.count) << run.Log.toStdString();
    EXPECT_EQ(run.Out.Errors, c.errors) << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(QString::fromUtf8(c.inLog))) << run.Log.toStdString();
    if (c.notInLog) EXPECT_FALSE(run.Log.contains(QString::fromUtf8(c.notInLog))) << run.Log.toStdString();
  }
}

// On the disk the mark the backup gave a kept copy decides, as in the restore: a marked version
// is left out even where the source now holds a file of its name, a folder the synchronisation
// kept likewise; a user's file or folder of that shape without the mark is verified.
TEST(VerifyStorage, OnTheDiskTheMarkTellsAKeptCopy) {
  test::TempDir dir;
  const QString ref = dir.file("ref"), copy = dir.file("copy");
  for (const QString &root : {ref, copy}) test::WriteFile(root + "/a.txt", "alpha");
  test::WriteFile(copy + "/a.bak.txt", "old alpha");
  test::WriteFile(ref + "/a.bak.txt", "the user's own");
  test::WriteFile(copy + "/_kept/f.txt", "kept");
  test::WriteFile(ref + "/_kept/f.txt", "the user's own");
  test::WriteFile(copy + "/b.bak.txt", "mine");
  test::WriteFile(ref + "/b.bak.txt", "mine");
  test::WriteFile(copy + "/_mine/g.txt", "mine");
  test::WriteFile(ref + "/_mine/g.txt", "mine");
  if (!MarkOldVersionAt(copy + "/a.bak.txt", QStringLiteral("a.txt")) ||
      !MarkKeptFolderAt(copy + "/_kept", QStringLiteral("kept")))
    GTEST_SKIP() << "this file system keeps no user attributes";
  TVerifyRequest req;
  req.Task.Source = copy;
  req.Task.DestDir = ref;
  req.Task.Origin = false;
  WithSecurityCopies(req.Task);
  req.InterAct = iaQuiet;
  TVerifyHost host;
  test::FileLog log(dir.file("log"));
  const TVerifyOutcome out = RunVerify(req, host, log.log);
  const QString text = log.Text();
  EXPECT_EQ(out.ExitCode, 0) << text.toStdString();
  EXPECT_EQ(out.Count, 3u) << text.toStdString();
  for (const char *verified : {"Verified: a.txt", "Verified: b.bak.txt", "Verified: _mine/g.txt"})
    EXPECT_TRUE(text.contains(verified)) << verified << "\n" << text.toStdString();
}
