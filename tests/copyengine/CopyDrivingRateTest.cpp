// The speed limit in the copy engine: copies beside each other share one limit, a copy without
// one is not held, the piece moved at once stays short, and a cancel ends a limited copy at once.
#include "copyengine/CopyErrors.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/RateLimit.h"
#include "copyengine/ZipWrite.h"
#include "tests/copyengine/CopyTestUtil.h"

#include <QElapsedTimer>

#include <atomic>
#include <future>

using namespace arcavel;
using namespace arcavel::test;
using namespace std::chrono_literals;

// Two copies of 100,000 bytes under one limit of 100 kByte/s take two seconds together (a
// loaded machine only makes them slower: the lower bound alone is checked); each form of copy
// is held the same way.
TEST(CopyDrivingRate, CopiesBesideEachOtherShareOneLimit) {
  struct {
    const char *Name;
    TCopyOptions Options;
  } cases[] = {{"plain", 0}, {"verified", CopyOption(coVerify)}, {"gzip", CopyOption(coCompress)}};
  for (const auto &c : cases) {
    TempDir dir;
    const QByteArray data = TestData(100000, 7, false);
    WriteFile(dir.file("a.bin"), data);
    WriteFile(dir.file("b.bin"), data);
    auto limit = std::make_shared<TRateLimit>(100);
    TFileCopyThread a(dir.file("a.bin"), dir.file("a.copy"), nullptr, c.Options, 1 << 20);
    TFileCopyThread b(dir.file("b.bin"), dir.file("b.copy"), nullptr, c.Options, 1 << 20);
    a.SetRateLimit(limit);
    b.SetRateLimit(limit);
    QElapsedTimer timer;
    timer.start();
    a.Start();
    b.Start();
    ASSERT_TRUE(a.WaitFor(60s) && b.WaitFor(60s)) << c.Name;
    const qint64 ms = timer.elapsed();
    EXPECT_EQ(a.ErrorCode(), 0) << c.Name << a.SysErrorMsg().toStdString();
    EXPECT_EQ(b.ErrorCode(), 0) << c.Name << b.SysErrorMsg().toStdString();
    // Verified copies are read twice: the second reading counts too.
    EXPECT_GE(ms, c.Options == CopyOption(coVerify) ? 3200 : 1600) << c.Name;
    if (c.Options != CopyOption(coCompress)) {
      EXPECT_EQ(ReadFile(dir.file("a.copy")), data) << c.Name;
      EXPECT_EQ(ReadFile(dir.file("b.copy")), data) << c.Name;
    }
  }
}

// Under a limit, progress comes in short pieces (about a tenth of a second of the limit), so
// that the progress shows and a stall watchdog sees a moving copy.
TEST(CopyDrivingRate, ALimitedCopyReportsShortPieces) {
  TempDir dir;
  WriteFile(dir.file("a.bin"), TestData(50000, 3, false));
  TFileCopyThread t(dir.file("a.bin"), dir.file("a.copy"), nullptr, 0, 1 << 20);
  int64_t last = 0, largest = 0;
  t.SetOnProgress([&](TFileAction, int64_t count, bool) {
    if (count < 0) return;
    largest = std::max(largest, count - last);
    last = count;
  });
  t.SetRateLimit(std::make_shared<TRateLimit>(100));
  EXPECT_EQ(RunWorker(t), 0);
  EXPECT_EQ(last, 50000);
  EXPECT_LE(largest, 10000);
}

// A cancel ends a copy that waits for its limit: a copy of 100 seconds ends soon after.
TEST(CopyDrivingRate, ACancelEndsALimitedCopy) {
  TempDir dir;
  WriteFile(dir.file("a.bin"), TestData(1000000, 5, false));
  TFileCopyThread t(dir.file("a.bin"), dir.file("a.copy"), nullptr, 0, 1 << 16);
  std::promise<void> moved;
  std::atomic<bool> told{false};
  t.SetOnProgress([&](TFileAction, int64_t count, bool) {
    if (count > 0 && !told.exchange(true)) moved.set_value();
  });
  t.SetRateLimit(std::make_shared<TRateLimit>(10));
  t.Start();
  ASSERT_EQ(moved.get_future().wait_for(30s), std::future_status::ready);
  t.CancelThread();
  ASSERT_TRUE(t.WaitFor(30s));
  EXPECT_TRUE(IsUserBreak(t.ErrorCode())) << t.ErrorCode();
  EXPECT_FALSE(QFileInfo::exists(dir.file("a.copy")));
}

// Every byte that goes into an archive under the limit is paid for once: an entry prepared on
// another thread (as the backup prepares them) or staged for a split archive is not paid again
// when it is copied into the archive, or a limited run would reach half its limit.
TEST(CopyDrivingRate, AnArchivePaysEachByteOnce) {
  TempDir dir;
  const QByteArray data = TestData(200000, 11, false);
  WriteFile(dir.file("a.bin"), data);
  struct {
    const char *Name;
    int64_t MaxSize;
    bool Prepared, Compress;
  } cases[] = {{"added", 0, false, false},
               {"prepared", 0, true, false},
               {"prepared and compressed", 0, true, true},
               {"split", 65536, false, false},
               {"split and compressed", 65536, false, true}};
  for (const auto &c : cases) {
    // Far above what the disk does: nothing waits, the bytes are counted.
    auto limit = std::make_shared<TRateLimit>(100000000);
    const QString name = dir.file(QString::fromLatin1(c.Name).replace(u' ', u'-') + QStringLiteral(".zip"));
    TZipWrite zip(name, dir.path(), c.MaxSize, QString());
    zip.SetRateLimit(limit);
    TZipSourceData source;
    ASSERT_EQ(GetZipSourceData(dir.file("a.bin"), source), 0u);
    int ratio = 0;
    if (c.Prepared) {
      const TZipEntrySettings settings = zip.EntrySettings();
      TZipPreparedEntry entry =
          PrepareZipEntry(settings, dir.file("a.bin"), c.Compress, RateLimitedProgress(nullptr, limit, nullptr));
      zip.AddPrepared(QStringLiteral("a.bin"), source, std::move(entry), ratio);
    } else {
      zip.AddFile(dir.file("a.bin"), QStringLiteral("a.bin"), source, ratio, c.Compress);
    }
    zip.WriteDirectory();
    EXPECT_EQ(limit->TakenBytes(), data.size()) << c.Name;
  }
  // Whole archives, as an independent reader takes them.
  EXPECT_EQ(RunShell("cd '" + dir.path().toStdString() + "' && unzip -p added.zip a.bin | cmp - a.bin"), 0);
  EXPECT_EQ(RunShell("cd '" + dir.path().toStdString() + "' && unzip -p prepared-and-compressed.zip a.bin | cmp - a.bin"), 0);
}

// The system's reason behind a copy error is given in the words of Linux, with its number.
TEST(CopyDrivingRate, SystemReasonsInLinuxWords) {
  struct {
    uint32_t Code;
    const char *Text;
  } cases[] = {{0x00070005, "System error: Permission denied (0x00070005)"},
               {0x00070002, "System error: No such file or folder (0x00070002)"},
               {112, "System error: No space left on device (0x00000070)"},
               {0x00070013, "System error: Read-only file system (0x00070013)"}};
  for (const auto &c : cases) EXPECT_EQ(FormatSystemError(c.Code).toStdString(), c.Text) << c.Code;
}
