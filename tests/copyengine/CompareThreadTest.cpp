/*
 * Tests two ways of telling whether a copy holds the right data. Two tests make copies with
 * TFileCopyThread and run TCompareThread, which reads a plain, gzip or encrypted copy against its
 * plain reference and reports the outcome as an error code. The last test calls
 * CopiesHoldSameData, which answers yes or no for two names in an open folder. A copy has to be
 * complete before it is compared, so RunWorker takes its worker to the end first.
 */
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/PlainCompare.h"
#include "tests/copyengine/CopyTestUtil.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

TEST(CompareThreadTest, PlainGzipAndEncryptedCopies) {
  TempDir dir;
  const QByteArray data = TestData(400'000, 11);
  WriteFile(dir.file("ref"), data);
  QByteArray changed = data;
  // TestData draws from lower case letters and the space here, so a capital X is a real change
  // whatever byte stood at this place.
  changed[123'456] = 'X';
  WriteFile(dir.file("changed"), changed);
  WriteFile(dir.file("shorter"), data.left(1000));
  // The same TEncryption serves two copy workers and several comparisons. They do not overlap,
  // because RunWorker waits for one worker to end before the next starts.
  TEncryption enc("pw", 3, 1 << 16);
  {
    TFileCopyThread gz(dir.file("ref"), dir.file("ref.gz"), nullptr, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gz), 0);
    TFileCopyThread gze(dir.file("ref"), dir.file("ref.gze"), &enc, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gze), 0);
    TFileCopyThread encf(dir.file("ref"), dir.file("ref.enc"), &enc, 0, 1 << 16);
    ASSERT_EQ(RunWorker(encf), 0);
    TFileCopyThread gzc(dir.file("changed"), dir.file("changed.gz"), nullptr, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gzc), 0);
  }
  TEncryption wrong("wrong", 3, 1 << 16);
  // A missing reference gives ceNotFound, a missing copy ce2NotFound. Plain comparisons carry no
  // action bits; unpacking adds eaGunzip, also when the copy is encrypted as well, and decrypting
  // alone adds eaDecrypt. A wrong password must come out as ceDecrypt, not as different content.
  const struct {
    const char *copy, *ref;
    TEncryption *enc;
    bool gzip;
    int32_t expected;
  } cases[] = {
      {"ref", "ref", nullptr, false, 0},
      {"changed", "ref", nullptr, false, ceDifferent},
      {"shorter", "ref", nullptr, false, ceSizeMismatch},
      {"ref", "missing", nullptr, false, ceNotFound},
      {"missing", "ref", nullptr, false, ce2NotFound},
      {"ref.gz", "ref", nullptr, true, 0},
      {"changed.gz", "ref", nullptr, true, eaGunzip | ceDifferent},
      {"missing.gz", "ref", nullptr, true, eaGunzip | ce2NotFound},  // 0x330E
      {"ref.gze", "ref", &enc, true, 0},
      {"ref.gze", "ref", &wrong, true, eaGunzip | ceDecrypt},
      {"ref.enc", "ref", &enc, false, 0},
      {"ref.enc", "changed", &enc, false, eaDecrypt | ceDifferent},
      {"ref.enc", "ref", &wrong, false, eaDecrypt | ceDecrypt},
  };
  for (const auto &c : cases) {
    TCompareThread t(dir.file(c.copy), dir.file(c.ref), c.enc, c.gzip, false, 1 << 16);
    EXPECT_EQ(RunWorker(t), c.expected) << c.copy << " vs " << c.ref << ": " << t.SysErrorMsg().toStdString();
  }
}

TEST(CompareThreadTest, LargeReferenceStagesInAnAnonymousFile) {
  // Over 50 MiB the unpacked copy goes to a staging file in TempDir, which leaves no name.
  TempDir dir;
  // 50 MiB are 52,428,800 bytes, so this is the smallest size above the limit.
  const QByteArray data = TestData(52'428'801, 12);
  WriteFile(dir.file("ref"), data);
  TFileCopyThread gz(dir.file("ref"), dir.file("ref.gz"), nullptr, CopyOption(coCompress), 1 << 20);
  gz.SetCompressionLevel(zcFastest);
  ASSERT_EQ(RunWorker(gz), 0);
  QDir().mkpath(dir.file("staging"));
  TCompareThread t(dir.file("ref.gz"), dir.file("ref"), nullptr, true, false, 1 << 20);
  t.SetTempDir(dir.file("staging"));
  bool sawStaging = false;
  t.SetOnProgress([&](TFileAction a, int64_t, bool) {
    if (a != acUnCompress || sawStaging) return;
    // An open descriptor on a file in the staging folder that has no name there.
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
      char target[4096];
      // readlink writes no terminator, hence the explicit length below. For a file without a name
      // Linux still gives a path in its folder, so the prefix is enough. A descriptor closed since
      // the listing gives -1 and is skipped.
      const ssize_t n = readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target - 1);
      if (n > 0 && QString::fromUtf8(target, n).startsWith(dir.file("staging") + u'/')) sawStaging = true;
    }
    EXPECT_TRUE(QDir(dir.file("staging")).isEmpty());
  });
  EXPECT_EQ(RunWorker(t), 0) << t.SysErrorMsg().toStdString();
  EXPECT_TRUE(sawStaging);
  EXPECT_TRUE(QDir(dir.file("staging")).isEmpty());
}

// Whether the copy a new one replaces holds the same data, so that it is not kept as an old
// version: only the time in our gzip header may differ, and only in a gzip copy.
TEST(CompareThreadTest, CopiesHoldSameDataOnlyWhenNothingButTheGzipTimeDiffers) {
  TempDir dir;
  const QByteArray body = TestData(300'000, 5);  // longer than one read: the header is the first
  // The body is not deflated and the CRC is a fixed number, so rows that expect true can pass only
  // if the stored bytes are compared without unpacking.
  const auto gz = [&](uint32_t time, int32_t keyMode, const QByteArray &b) {
    return BuildGzipHeader("a.txt", time, keyMode) + b + BuildGzipTrailer(0x12345678, b.size());
  };
  QByteArray lastByte = body;
  lastByte[body.size() - 1] = char(lastByte.back() ^ 1);
  QByteArray plainTime = gz(1000, -1, body);  // a user's own gzip file copied plainly
  // Same is the expected answer. The encrypted and the truncated row hold identical bytes and
  // still expect false: a gzip copy counts as the same only when its header can be read in full
  // and shows no encryption.
  struct TCase {
    const char *Name;
    QByteArray First, Second;
    bool Gzip, Same;
  } cases[] = {
      {"plain equal", body, body, false, true},
      {"plain last byte", body, lastByte, false, false},
      {"plain shorter", body, body.left(body.size() - 1), false, false},
      {"plain empty", {}, {}, false, true},
      {"gzip bytes as a plain copy, time differs", plainTime, gz(2000, -1, body), false, false},
      {"gzip time differs", gz(1000, -1, body), gz(2000, -1, body), true, true},
      {"gzip body differs", gz(1000, -1, body), gz(1000, -1, lastByte), true, false},
      {"gzip encrypted", gz(1000, 1, body), gz(1000, 1, body), true, false},
      {"gzip truncated header", QByteArray("\x1f\x8b\x08"), QByteArray("\x1f\x8b\x08"), true, false},
  };
  const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir.file("first"), c.First);
    WriteFile(dir.file("second"), c.Second);
    EXPECT_EQ(CopiesHoldSameData(folder, "first", "second", c.Gzip), c.Same);
  }
  // A link in the place of a copy is never followed.
  ASSERT_EQ(::symlink("first", QFile::encodeName(dir.file("link")).constData()), 0);
  // The link leads to "first" itself, so following it would find equal bytes and answer true.
  EXPECT_FALSE(CopiesHoldSameData(folder, "first", "link", false));
  EXPECT_FALSE(CopiesHoldSameData(folder, "first", "missing", false));
  ::close(folder);
}
