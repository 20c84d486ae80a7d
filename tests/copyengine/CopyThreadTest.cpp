/*
 * Tests the copy workers from start to result: data, times and attributes, progress, pause,
 * cancel, injected write failures and verification. A test builds a TFileCopyThread or
 * TCopyStreamThread, sets its callbacks, options or fault plan, then starts it and waits with a
 * time limit. The error code, the destination and the list of leftover files are judged after
 * that. A failed or cancelled copy must leave neither a destination nor a temporary file in the
 * folder, which is why many tests end with Leftovers.
 */
#include "copyengine/CopyStreamThread.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/StreamIo.h"
#include "platform/FileAttributes.h"
#include "tests/copyengine/CopyTestUtil.h"
#include "tests/copyengine/FaultStream.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <thread>

using namespace arcavel;
using namespace arcavel::test;
using namespace std::chrono_literals;

namespace {

constexpr TCopyOptions kKeep = CopyOption(coAttributes) | CopyOption(coTimeStamp);

}  // namespace

TEST(CopyThreadTest, PlainCopyKeepsDataTimeAndAttributes) {
  TempDir dir;
  const QByteArray data = TestData(3'000'000, 2, false);
  WriteFile(dir.file("src.bin"), data);
  // Set after the data is written, since writing moves the time on. The value lies in the past, so
  // a copy that merely takes the clock's time cannot match it.
  SetMtime(dir.file("src.bin"), 1'600'000'000);
  ASSERT_EQ(chmod(dir.file("src.bin").toUtf8().constData(), 0444), 0);
  // Without verification the kernel copies; with it the loop does, computing the CRC.
  for (TCopyOptions extra : {TCopyOptions(0), CopyOption(coVerify)}) {
    const QString dest = dir.file(extra ? "verified.bin" : "copy.bin");
    TFileCopyThread t(dir.file("src.bin"), dest, nullptr, kKeep | extra, 1 << 16);
    EXPECT_EQ(RunWorker(t), 0) << t.SysErrorMsg().toStdString();
    EXPECT_EQ(t.ErrorType(), eaCopy);
    EXPECT_EQ(t.Ratio(), 1000);
    EXPECT_EQ(ReadFile(dest), data);
    EXPECT_EQ(Mtime(dest), 1'600'000'000);
    EXPECT_TRUE(FileGetAttributes(dest, false) & faReadOnly);
    EXPECT_EQ(t.PlainBytes(), data.size());
  }
  // Without the options the copy gets neither.
  TFileCopyThread t(dir.file("src.bin"), dir.file("bare.bin"), nullptr, 0, 1 << 16);
  EXPECT_EQ(RunWorker(t), 0);
  EXPECT_NE(Mtime(dir.file("bare.bin")), 1'600'000'000);
  EXPECT_FALSE(FileGetAttributes(dir.file("bare.bin"), false) & faReadOnly);
  EXPECT_TRUE(Leftovers(dir.path(), {"src.bin", "copy.bin", "verified.bin", "bare.bin"}).isEmpty());
}

TEST(CopyThreadTest, ExistingDestinationAndMissingFiles) {
  TempDir dir;
  WriteFile(dir.file("src"), "new");
  WriteFile(dir.file("dst"), "old");
  {
    TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, 0, 4096);
    EXPECT_EQ(RunWorker(t), eaCopy | ceCreate);
    EXPECT_EQ(ReadFile(dir.file("dst")), QByteArray("old"));
  }
  // An ordinary user cannot open a read-only file for writing, so the overwrite below has to
  // replace the file under its name instead of writing into it.
  ASSERT_EQ(chmod(dir.file("dst").toUtf8().constData(), 0444), 0);
  {
    TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, CopyOption(coOverwrite), 4096);
    EXPECT_EQ(RunWorker(t), 0) << t.SysErrorMsg().toStdString();
    EXPECT_EQ(ReadFile(dir.file("dst")), QByteArray("new"));
  }
  {
    TFileCopyThread t(dir.file("missing"), dir.file("x"), nullptr, 0, 4096);
    EXPECT_EQ(RunWorker(t), eaCopy | ceNotFound);
  }
  {
    // An empty name and a missing folder are both troubles of the destination and give ceCreate;
    // ceNotFound above stands for the missing source.
    TFileCopyThread t(dir.file("src"), QString(), nullptr, 0, 4096);
    EXPECT_EQ(RunWorker(t), eaCopy | ceCreate);
  }
  {
    TFileCopyThread t(dir.file("src"), dir.file("no/such/folder/x"), nullptr, 0, 4096);
    EXPECT_EQ(RunWorker(t), eaCopy | ceCreate);
    EXPECT_FALSE(t.SysErrorMsg().isEmpty());
  }
  EXPECT_TRUE(Leftovers(dir.path(), {"src", "dst"}).isEmpty());
}

TEST(CopyThreadTest, ProgressAnnouncesThenCounts) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(1'000'000));
  TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, CopyOption(coVerify), 1 << 16);
  std::vector<std::pair<TFileAction, int64_t>> calls;
  t.SetOnProgress([&](TFileAction a, int64_t n, bool) { calls.emplace_back(a, n); });
  ASSERT_EQ(RunWorker(t), 0);
  // Copying and verifying each give at least two calls: the announcement, which is the size as a
  // negative number, and one running count.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), std::make_pair(acCopy, int64_t(-1'000'000)));
  int64_t last = 0;
  // Declared outside the loop because it then marks the first call after the copy phase, which has
  // to be the announcement of the verification.
  size_t i = 1;
  for (; i < calls.size() && calls[i].first == acCopy; ++i) {
    EXPECT_GT(calls[i].second, last);
    last = calls[i].second;
  }
  EXPECT_EQ(last, 1'000'000);
  ASSERT_LT(i, calls.size());
  EXPECT_EQ(calls[i], std::make_pair(acVerify, int64_t(-1'000'000)));
  EXPECT_EQ(calls.back(), std::make_pair(acVerify, int64_t(1'000'000)));
}

TEST(CopyThreadTest, PauseHoldsTheWorkerUntilResumed) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(4'000'000));
  // With coVerify the data goes through the loop in buffers of 65,536 bytes instead of through the
  // kernel; the expected value of held relies on that.
  TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, CopyOption(coVerify), 1 << 16);
  std::atomic<int64_t> seen{0};
  // The callback closes the gate while the worker is inside it, so the worker stops before its
  // next buffer. The count is atomic because the test thread reads it while the worker is still
  // alive.
  t.SetOnProgress([&](TFileAction a, int64_t n, bool) {
    if (a == acCopy && n > 0) {
      if (seen == 0) t.SetPaused(true);  // pause from the sink, after the first buffer
      seen = n;
    }
  });
  t.Start();
  EXPECT_FALSE(t.WaitFor(200ms));
  const int64_t held = seen;
  EXPECT_EQ(held, 1 << 16);
  EXPECT_TRUE(t.Paused());
  t.SetPaused(false);
  ASSERT_TRUE(t.WaitFor(60s));
  EXPECT_EQ(t.ErrorCode(), 0);
  EXPECT_EQ(ReadFile(dir.file("dst")).size(), 4'000'000);
  t.SetPaused(true);  // ignored once ended
  EXPECT_FALSE(t.Paused());
}

TEST(CopyThreadTest, CancelEndsTheWorkerAlsoWhilePaused) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(4'000'000));
  const struct {
    const char *what;
    TCopyOptions options;
    bool pausedFirst;
  } cases[] = {
      {"paused before start", 0, true},
      {"paused in the loop", CopyOption(coVerify), false},
      {"gzip, paused in the loop", CopyOption(coCompress), false},
  };
  for (const auto &c : cases) {
    TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, c.options, 1 << 16);
    // Pauses again at each positive count, so the worker cannot run to its end before the cancel.
    // The wait of 100 ms below confirms that it is still held.
    t.SetOnProgress([&](TFileAction, int64_t n, bool) {
      if (n > 0) t.SetPaused(true);
    });
    if (c.pausedFirst) t.SetPaused(true);
    t.Start();
    EXPECT_FALSE(t.WaitFor(100ms)) << c.what;
    t.CancelThread();
    ASSERT_TRUE(t.WaitFor(10s)) << c.what;
    // The action part differs between plain and gzip copies, so it is taken from the worker; only
    // the cause is fixed.
    EXPECT_EQ(t.ErrorCode(), t.ErrorType() | ceUserBreak) << c.what;
    EXPECT_TRUE(IsUserBreak(t.ErrorCode()));
    EXPECT_FALSE(QFileInfo::exists(dir.file("dst"))) << c.what;
    EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty()) << c.what;
  }
  // A worker destroyed while paused ends instead of hanging.
  auto t = std::make_unique<TFileCopyThread>(dir.file("src"), dir.file("dst"), nullptr, 0, 1 << 16);
  t->SetPaused(true);
  t->Start();
  // The destructor has to release the paused worker as well as wait for it: waiting alone would
  // never end, as nobody opens the gate any more.
  t.reset();
  EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty());
}

TEST(CopyThreadTest, NoExceptionLeavesTheWorker) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(100'000));
  TFileCopyThread t(dir.file("src"), dir.file("dst"), nullptr, 0, 1 << 16);
  // An exception that leaves a thread's function would end the whole process, so the worker must
  // turn it into an error code and keep its text. The announcement has a negative count and does
  // not throw; the failure comes once data has moved.
  t.SetOnProgress([](TFileAction, int64_t n, bool) {
    if (n > 0) throw std::runtime_error("sink failed");
  });
  const int32_t code = RunWorker(t);
  EXPECT_TRUE(IsCopyError(code));
  EXPECT_EQ(t.SysErrorMsg(), QStringLiteral("sink failed"));
  EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty());
}

TEST(CopyThreadTest, WriteFailuresReachTheResult) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(500'000, 3, false));
  // A write that crosses failWriteAt is cut short there and only the next one fails. With 499,999
  // the last write falls one byte short, and the retry for that byte gets ENOSPC. The worker must
  // therefore go on after a short write, as the last row checks with pieces of 777 bytes.
  const struct {
    const char *what;
    TFaultPlan plan;
    int32_t expected;
  } cases[] = {
      {"disk full at byte 100000", {.failWriteAt = 100000}, ceDiskFull},
      {"disk full at the last byte", {.failWriteAt = 499999}, ceDiskFull},
      {"I/O error", {.failWriteAt = 1000, .writeErrno = EIO}, ceWrite},
      {"sync fails", {.flushError = ERROR_IO_DEVICE}, ceWrite},
      {"sync finds the disk full", {.flushError = ERROR_DISK_FULL}, ceDiskFull},
      {"close or rename fails", {.commitError = ERROR_ACCESS_DENIED}, ceRename},
      {"short writes", {.writeChunk = 777}, 0},
  };
  for (const auto &c : cases) {
    TFaulty<TFileCopyThread> t(dir.file("src"), dir.file("dst"), nullptr, CopyOption(coOverwrite), 1 << 16);
    // Has to come before the start: CreateDest hands the plan to the destination by reference when
    // the worker opens it.
    t.plan = c.plan;
    EXPECT_EQ(RunWorker(t), c.expected ? (eaCopy | c.expected) : 0) << c.what;
    if (c.expected) {
      EXPECT_FALSE(QFileInfo::exists(dir.file("dst"))) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dir.file("dst")), ReadFile(dir.file("src")));
      // Needed for the check below, which accepts no file but "src".
      QFile::remove(dir.file("dst"));
    }
    EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty()) << c.what;
  }
}

TEST(CopyThreadTest, StreamCopier) {
  const QByteArray data = TestData(300'000);
  {
    TFaultStream src(data);
    TMemoryStream dst;
    TCopyStreamThread t(src, dst, data.size(), false, 1 << 16);
    std::vector<int64_t> counts;
    t.OnProgress = [&](TFileAction a, int64_t n, bool) {
      EXPECT_EQ(a, acCopy);
      counts.push_back(n);
    };
    t.Start();
    ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_EQ(t.ErrorCode(), 0);
    EXPECT_EQ(dst.Data(), data);
    EXPECT_EQ(counts.back(), data.size());
  }
  {
    TFaultStream src(data.left(1000));  // delivers fewer bytes than announced
    TMemoryStream dst;
    TCopyStreamThread t(src, dst, data.size(), false, 1 << 16);
    t.Start();
    ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_EQ(t.ErrorCode(), eaCopy | ceHeaderRead);
  }
  {
    TFaultStream src(data), dst;
    // The limit lies inside the second buffer of 4096 bytes. A stream copy reports this as
    // ceShortWrite, where the file copies above give ceDiskFull or ceWrite.
    dst.failWriteAt = 5000;
    TCopyStreamThread t(src, dst, data.size(), false, 4096);
    t.Start();
    ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_EQ(t.ErrorCode(), eaCopy | ceShortWrite);
  }
  {
    TFaultStream src(data);
    TMemoryStream dst;
    TCopyStreamThread t(src, dst, data.size(), false, 4096);
    t.SetPaused(true);
    t.Start();
    EXPECT_FALSE(t.WaitFor(100ms));
    t.CancelThread();
    ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_EQ(t.ErrorCode(), eaCopy | ceUserBreak);
  }
}

TEST(CopyThreadTest, ShellCopyAndSummaryProperties) {
  TempDir dir;
  const QByteArray data = TestData(2'000'000, 13);
  WriteFile(dir.file("src"), data);
  SetMtime(dir.file("src"), 1'300'000'000);
  {
    TFileCopyThread t(dir.file("src"), dir.file("shell"), nullptr, CopyOption(coVerify), 1 << 16);
    t.SetShellCopy(scmCopy);
    std::vector<int64_t> announced;
    t.SetOnProgress([&](TFileAction a, int64_t n, bool) {
      // Keeps announcements only; -2 marks one from an action other than copying. The desktop copy
      // is expected to begin with -1, not with the negative size.
      if (n < 0) announced.push_back(a == acCopy ? n : -2);
    });
    EXPECT_EQ(RunWorker(t), 0) << t.SysErrorMsg().toStdString();
    EXPECT_EQ(ReadFile(dir.file("shell")), data);
    EXPECT_EQ(Mtime(dir.file("shell")), 1'300'000'000);  // the desktop copy keeps it
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.front(), -1);
  }
  // The summary (extended attributes of the desktop's tools) goes with coStorage.
  const QByteArray src = QFile::encodeName(dir.file("src"));
  // The length 7 covers "holiday" without a terminator. Some file systems refuse user attributes;
  // the test is then skipped, with the checks above already done.
  if (setxattr(src.constData(), "user.xdg.comment", "holiday", 7, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  TFileCopyThread t(dir.file("src"), dir.file("summary"), nullptr, CopyOption(coStorage), 1 << 16);
  EXPECT_EQ(RunWorker(t), 0) << t.SysErrorMsg().toStdString();
  // Zeroed because getxattr adds no terminator and the value is compared as a C string.
  char value[32] = {};
  EXPECT_EQ(getxattr(QFile::encodeName(dir.file("summary")).constData(), "user.xdg.comment", value, sizeof value), 7);
  EXPECT_STREQ(value, "holiday");
}

// A verified copy is read back only while its name still holds the file written: whoever can
// write its folder may put another file, a link to a file of someone else's or a FIFO there
// between the copy taking its name and its verification. That fails at once as 278, with the
// reason, and the other file is neither read into the result, changed nor waited for.
TEST(CopyThreadTest, VerificationReadsOnlyTheCopyItsNameHolds) {
  struct Row {
    const char *what;
    TCopyOptions form;  // plain, gzip or single zip
    const char *swap;   // "", "file", "link", "fifo"
  };
  const Row rows[] = {
      {"nothing swapped", 0, ""},
      {"another file with the same bytes", 0, "file"},
      {"a link to a file outside", 0, "link"},
      {"a FIFO", 0, "fifo"},
      {"gzip copy, a link", CopyOption(coCompress), "link"},
      {"zip copy, another file", CopyOption(coZipCompress), "file"},
      {"zip copy, a FIFO", CopyOption(coZipCompress), "fifo"},
  };
  const QByteArray data = TestData(200'000, 5);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    WriteFile(dir.file("src"), data);
    WriteFile(dir.file("secret"), "not for the copy");
    // Set explicitly so that the check at the end can tell whether attributes meant for the copy
    // were applied through the link.
    ASSERT_EQ(chmod(dir.file("secret").toUtf8().constData(), 0600), 0);
    const QString dest = dir.file("dst");
    TFileCopyThread t(dir.file("src"), dest, nullptr, CopyOption(coVerify) | r.form, 1 << 16);
    const QString swap = QString::fromLatin1(r.swap);
    bool placed = false;
    t.SetOnPlaced([&](const QString &name) {
      placed = true;
      EXPECT_EQ(name, dest);
      const QByteArray n = name.toUtf8();
      if (swap == u"file") {
        // The copy's own bytes: only the identity tells it from the copy.
        const QByteArray copy = ReadFile(name);
        // Written beside the copy and renamed over it, so both files exist for a moment and cannot
        // share an inode number. Deleting the copy first could let the new file get the same
        // number.
        WriteFile(dir.file("other"), copy);
        ASSERT_EQ(::rename(dir.file("other").toUtf8().constData(), n.constData()), 0);
      } else if (swap == u"link") {
        ASSERT_EQ(::unlink(n.constData()), 0);
        ASSERT_EQ(::symlink(dir.file("secret").toUtf8().constData(), n.constData()), 0);
      } else if (swap == u"fifo") {
        // mkfifo and symlink fail on an existing name, so the copy is removed first. An ordinary
        // open of a FIFO for reading waits for a writer, and none comes here.
        ASSERT_EQ(::unlink(n.constData()), 0);
        ASSERT_EQ(::mkfifo(n.constData(), 0666), 0);
      }
    });
    const int32_t rc = RunWorker(t);
    // The first row swaps nothing, so only this flag shows there that the callback ran.
    EXPECT_TRUE(placed);
    if (swap.isEmpty()) {
      EXPECT_EQ(rc, 0) << t.SysErrorMsg().toStdString();
    } else {
      EXPECT_EQ(rc, t.ErrorType() | ceVerifyOpen);
      EXPECT_EQ(ceVerifyOpen, 278);
      EXPECT_TRUE(t.SysErrorMsg().contains(u"Another file took the name of the file being written"))
          << t.SysErrorMsg().toStdString();
    }
    EXPECT_EQ(ReadFile(dir.file("secret")), QByteArray("not for the copy"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("secret").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}
