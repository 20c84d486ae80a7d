/*
 * Checks encrypted copies from the bytes on disk up to the result codes of the worker threads.
 * Encrypt runs a copy thread that writes a 10-byte prefix (signature, flag byte, time, attributes)
 * and then the encrypted stream; Decrypt runs the thread that turns such a file back into the
 * plain one. The tests cut, patch or bare these files to see which facts the reader takes from the
 * prefix and which from the file or the key object. Failing runs must return the action combined
 * with the cause and leave the directory as it was.
 */
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/EncryptedFile.h"
#include "platform/FileAttributes.h"
#include "tests/copyengine/CopyTestUtil.h"
#include "tests/support/Requires.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr TCopyOptions kKeepTimes = CopyOption(coAttributes) | CopyOption(coTimeStamp);

int32_t Encrypt(const QString &src, const QString &dst, TEncryption &enc, TCopyOptions options = kKeepTimes) {
  TFileCopyThread t(src, dst, &enc, options, 1 << 16);
  const int32_t r = RunWorker(t);
  EXPECT_EQ(t.ErrorType(), eaEncrypt);
  return r;
}

// Overwriting is on, so a failure over an existing file comes from the data or the password and
// not from the file being there.
int32_t Decrypt(const QString &src, const QString &dst, TEncryption *enc) {
  TDecryptThread t(src, dst, enc, 1 << 16);
  t.SetOverwrite(true);
  return RunWorker(t);
}

}  // namespace

TEST(EncryptedFileTest, LayoutAndIndependentCheck) {
  TempDir dir;
  WriteFile(dir.file("empty"), QByteArray());
  for (int mode : {1, 2, 3}) {
    TEncryption enc("pw", mode, 4096);
    const QString out = dir.file("empty" + QString::number(mode) + ".enc");
    ASSERT_EQ(Encrypt(dir.file("empty"), out, enc), 0);
    const QByteArray bytes = ReadFile(out);
    // With no data the file is the 10-byte prefix, the salt (8, 12 or 16 bytes) and 12 more bytes
    // of the stream.
    EXPECT_EQ(bytes.size(), 22 + SaltLength(mode));  // 30, 34, 38 bytes
    EXPECT_EQ(bytes.left(3), QByteArray("ZVE"));
    // Bits 3 and 4 of the flag byte hold the key mode: 0x43 + 8 * 2 = 0x53 for mode 2.
    EXPECT_EQ(uint8_t(bytes[3]), 0x43 + 8 * mode);  // 0x4B, 0x53, 0x5B
  }
  // The stream after the prefix is the layout the independent reference reads.
  REQUIRE_TOOL("openssl");
  const QByteArray data = TestData(100'000, 3, false);
  WriteFile(dir.file("data"), data);
  SetMtime(dir.file("data"), 1'234'567'890);
  TEncryption enc(PasswordBytes(QStringLiteral("p\u00e4ss")), 2, 4096);
  ASSERT_EQ(Encrypt(dir.file("data"), dir.file("data.enc"), enc), 0);
  const QByteArray bytes = ReadFile(dir.file("data.enc"));
  EXPECT_EQ(uint32_t(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16 | uint8_t(bytes[7]) << 24),
            1'234'567'890u);
  WriteFile(dir.file("stream"), bytes.mid(10));
  std::string out;
  // The password crosses the shell as hex digits, so its non-ASCII bytes need no quoting.
  ASSERT_EQ(RunShell("/usr/bin/python3 " + SourceDir().toStdString() + "/tests/copyengine/aes_reference.py decrypt 2 " +
                         PasswordBytes(QStringLiteral("p\u00e4ss")).toHex().toStdString() + " '" +
                         dir.file("stream").toStdString() + "' '" + dir.file("plain").toStdString() + "'",
                     &out),
            0)
      << out;
  EXPECT_EQ(ReadFile(dir.file("plain")), data);
}

TEST(EncryptedFileTest, RestoreGivesBackTimeAndAttributes) {
  TempDir dir;
  const QByteArray data = TestData(300'000, 4);
  WriteFile(dir.file("doc.txt"), data);
  SetMtime(dir.file("doc.txt"), 1'111'111'111);
  ASSERT_EQ(chmod(QFile::encodeName(dir.file("doc.txt")).constData(), 0444), 0);
  TEncryption enc("secret", 3, 1 << 16);
  ASSERT_EQ(Encrypt(dir.file("doc.txt"), dir.file("doc.txt.enc"), enc, kKeepTimes | CopyOption(coVerify)), 0);
  TGzFileInfo info;
  info.Filename = "kept";
  ASSERT_TRUE(GetEncFileInfo(dir.file("doc.txt.enc"), info));
  EXPECT_EQ(info.UnixTime, 1'111'111'111u);
  EXPECT_TRUE(info.Attr & faReadOnly);
  // The prefix has no room for a size. The 300,000 is the file length less the 38 bytes that mode
  // 3 adds.
  EXPECT_EQ(info.USize, data.size());
  EXPECT_EQ(info.Filename, QStringLiteral("kept"));
  // The copy on disk already has the source's time; the restore takes it from the prefix.
  SetMtime(dir.file("doc.txt.enc"), 1'999'999'999);
  // Built with mode 1 although the file was written with mode 3: the flag byte decides, and the
  // object supplies just the password.
  TEncryption dec("secret", 1, 1 << 16);
  ASSERT_EQ(Decrypt(dir.file("doc.txt.enc"), dir.file("restored.txt"), &dec), 0);
  EXPECT_EQ(ReadFile(dir.file("restored.txt")), data);
  EXPECT_EQ(Mtime(dir.file("restored.txt")), 1'111'111'111);
  EXPECT_TRUE(FileGetAttributes(dir.file("restored.txt"), false) & faReadOnly);
  EXPECT_TRUE(IsEncFile(QStringLiteral("x/doc.txt.ENC")));
  EXPECT_FALSE(IsEncFile(QStringLiteral("x.enc/doc")));
  // A plain file has no prefix: false, the record unchanged.
  TGzFileInfo plain;
  plain.USize = 77;
  EXPECT_FALSE(GetEncFileInfo(dir.file("restored.txt"), plain));
  EXPECT_EQ(plain.USize, 77);
}

TEST(EncryptedFileTest, ShortPrefixAndBareStream) {
  TempDir dir;
  const QByteArray data = TestData(5000, 5);
  WriteFile(dir.file("d"), data);
  SetMtime(dir.file("d"), 1'000'000'000);
  TEncryption enc("pw", 1, 4096);
  ASSERT_EQ(Encrypt(dir.file("d"), dir.file("d.enc"), enc), 0);
  const QByteArray full = ReadFile(dir.file("d.enc"));
  // A 4-byte prefix (flag bit 0 clear): the copy's own time is kept.
  QByteArray shortPrefix = full.left(3) + char(full[3] & ~1) + full.mid(10);
  // Signature and flag byte (0x4B becomes 0x4A) are followed directly by the stream, which began
  // at offset 10 in the full file. Time and attributes are gone.
  WriteFile(dir.file("short.enc"), shortPrefix);
  SetMtime(dir.file("short.enc"), 1'300'000'000);
  TEncryption dec("pw", 1, 4096);
  ASSERT_EQ(Decrypt(dir.file("short.enc"), dir.file("short.out"), &dec), 0);
  EXPECT_EQ(ReadFile(dir.file("short.out")), data);
  EXPECT_EQ(Mtime(dir.file("short.out")), 1'300'000'000);
  // No prefix at all: the whole file is the encrypted stream, with the object's key mode.
  WriteFile(dir.file("bare.enc"), full.mid(10));
  // With no flag byte to correct it, dec has to have the mode the file was written with, here 1.
  ASSERT_EQ(Decrypt(dir.file("bare.enc"), dir.file("bare.out"), &dec), 0);
  EXPECT_EQ(ReadFile(dir.file("bare.out")), data);
}

TEST(EncryptedFileTest, ResetArchiveBitAndPlainCopyWithoutKey) {
  TempDir dir;
  WriteFile(dir.file("a"), "abc");
  // The source has the archive bit (never backed up); the copy records it without.
  TEncryption enc("pw", 1, 4096);
  ASSERT_EQ(Encrypt(dir.file("a"), dir.file("keep.enc"), enc), 0);
  ASSERT_EQ(Encrypt(dir.file("a"), dir.file("reset.enc"), enc, kKeepTimes | CopyOption(coResetArchive)), 0);
  // Byte 8 is the low byte of the attributes, behind signature (0 to 2), flag (3) and time (4 to
  // 7).
  EXPECT_TRUE(uint8_t(ReadFile(dir.file("keep.enc"))[8]) & faArchive);
  EXPECT_FALSE(uint8_t(ReadFile(dir.file("reset.enc"))[8]) & faArchive);
  // A null key turns the decrypting thread into a plain copier, and its ErrorType changes to
  // eaCopy accordingly.
  TDecryptThread t(dir.file("a"), dir.file("b"), nullptr, 4096);
  EXPECT_EQ(RunWorker(t), 0);
  EXPECT_EQ(t.ErrorType(), eaCopy);
  EXPECT_EQ(ReadFile(dir.file("b")), QByteArray("abc"));
}

TEST(EncryptedFileTest, WrongPasswordOrDamageLeavesTheDestination) {
  TempDir dir;
  WriteFile(dir.file("d"), TestData(200'000, 6));
  TEncryption enc("right", 2, 1 << 16);
  ASSERT_EQ(Encrypt(dir.file("d"), dir.file("d.enc"), enc), 0);
  QByteArray damaged = ReadFile(dir.file("d.enc"));
  // One flipped bit halfway into the data, far behind prefix and salt, so the right password alone
  // does not reveal it.
  damaged[100'000] = char(damaged[100'000] ^ 4);
  WriteFile(dir.file("damaged.enc"), damaged);
  WriteFile(dir.file("existing"), "keep me");
  TEncryption wrong("wrong", 2, 1 << 16);
  EXPECT_EQ(Decrypt(dir.file("d.enc"), dir.file("existing"), &wrong), eaDecrypt | ceDecrypt);
  TEncryption right("right", 2, 1 << 16);
  EXPECT_EQ(Decrypt(dir.file("damaged.enc"), dir.file("existing"), &right), eaDecrypt | ceDecrypt);
  // Both failures ran with overwriting allowed, so the old content survives only if nothing
  // replaces it before the stream has been verified.
  EXPECT_EQ(ReadFile(dir.file("existing")), QByteArray("keep me"));
  EXPECT_TRUE(Leftovers(dir.path(), {"d", "d.enc", "damaged.enc", "existing"}).isEmpty());
}

TEST(EncryptedFileTest, WriteFailuresReachTheResult) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(300'000, 7, false));
  // 22 fixed bytes plus the 8-byte salt of mode 1 give 300,030. The limits below fall in the
  // prefix, just behind it, in the data and in the code that ends the stream.
  const int64_t full = 300'000 + 22 + 8;
  for (int64_t at : {int64_t(5), int64_t(12), int64_t(150'000), full - 3}) {
    TEncryption enc("pw", 1, 1 << 16);
    TFaulty<TFileCopyThread> t(dir.file("src"), dir.file("dst.enc"), &enc, kKeepTimes, 1 << 16);
    t.plan.failWriteAt = at;
    EXPECT_EQ(RunWorker(t), eaEncrypt | ceDiskFull) << at;
    EXPECT_FALSE(QFileInfo::exists(dir.file("dst.enc")));
  }
  EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty());
}
