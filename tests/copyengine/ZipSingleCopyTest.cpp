/*
 * Checks ZIP copies that hold a single file, first through the stream functions and then through
 * the worker classes that use them. WriteSingleZip, VerifySingleZip and UnzipStream return 0 or a
 * code such as ceVerify and leave details in a TZipEntryWork. The CRC that writing puts there is
 * what verifying later needs. A stream must stand at its start before each pass, so the tests
 * rewind it between two of them. The last test calls Run() on each worker and reads ErrorCode()
 * before starting the next.
 */
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/ZipCopyThreads.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipSingleCopy.h"
#include "copyengine/ZipStream.h"
#include "tests/copyengine/ZipTestTools.h"

namespace arcavel {
namespace {

using test::HaveTool;
using test::Q;
using test::ReadFile;
using test::RunShell;
using test::TempDir;
using test::WriteFile;

// Writes a single-file zip copy of data named name; returns the copy's bytes.
QByteArray WriteCopy(const QString &path, const QString &name, const QByteArray &data, bool compress,
                     TEncryption *enc, uint32_t *crc = nullptr) {
  TMemoryStream source;
  WriteAll(source, data.constData(), data.size());
  // Filling the stream leaves its position at the end; without the rewind there would be nothing
  // left to read.
  SeekOrThrow(source, 0, soBeginning);
  TSingleZipSource info;
  info.FileName = name;
  info.Size = data.size();
  info.LastWrite = NowFileTime();
  info.Attr = 0x20;
  TZipEntryWork work;
  {
    // The copy is written under a name of its own in the same place and renamed to path only
    // afterwards. The block ends before ReadFile so that the finished copy is read back.
    auto dest = TZipStream::CreateBeside(path);
    EXPECT_EQ(WriteSingleZip(work, source, info, *dest, compress, true, enc), 0) << work.SysErrMsg.toStdString();
    ::rename(dest->FileName().toUtf8().constData(), path.toUtf8().constData());
  }
  if (crc) *crc = work.Crc;
  return ReadFile(path);
}

TEST(ZipSingleCopy, CopiesAreMarkedAndReadableByOthers) {
  TempDir tmp;
  TEncryption aes(PasswordBytes(QStringLiteral("pw")), 3, 65536);
  // The rows sit on the limits. An empty file is stored with method 0 even when compression is
  // asked for. With encryption the method is 99, and the AES version changes from 2 at 19 bytes to
  // 1 at 20.
  struct Case {
    const char *label;
    qsizetype size;
    bool compress;
    bool encrypt;
    uint16_t method;
    uint16_t aeVersion;  // 0: no AES field
  } cases[] = {
      {"empty", 0, true, false, 0, 0},       {"stored", 5000, false, false, 0, 0},
      {"deflated", 5000, true, false, 8, 0}, {"aes-19", 19, true, true, 99, 2},
      {"aes-20", 20, true, true, 99, 1},     {"aes-empty", 0, true, true, 99, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = tmp.file(QString::fromUtf8(c.label) + QStringLiteral(".txt.zip"));
    const QByteArray data = test::TestBytes(c.size, true, 7);
    uint32_t crc = 0;
    // The euro sign does not exist in code page 437, the traditional ZIP character set, so the
    // name needs UTF-8 and the matching flag checked below.
    const QByteArray z = WriteCopy(path, QString::fromUtf8("d\u00e9j\u00e0 \u20ac.txt"), data, c.compress,
                                   c.encrypt ? &aes : nullptr, &crc);
    // The local header starts at byte 0, with the flags at offset 6, the method at 8, the CRC at
    // 14 and the name's length at 26.
    const auto *p = reinterpret_cast<const uint8_t *>(z.constData());
    const uint16_t flags = GetLE16(p + 6);
    EXPECT_TRUE(flags & kZfSingleCopy);
    EXPECT_TRUE(flags & kZfUtf8);
    EXPECT_EQ(GetLE16(p + 8), c.method);
    if (c.aeVersion) {
      // Skips the 30 fixed bytes, the name, and the id and size of the extra field, two bytes
      // each. The name takes 14 bytes in UTF-8, so the version is read at 30 + 14 + 4 = 48. This
      // holds only while the AES field comes first among the extra fields.
      EXPECT_EQ(GetLE16(p + 30 + GetLE16(p + 26) + 4), c.aeVersion);
      // Version 2 leaves the CRC field zero and relies on the authentication code; version 1 keeps
      // the CRC of the plain data.
      EXPECT_EQ(GetLE32(p + 14), c.aeVersion == 2 ? 0u : crc);
    }
    // IsZipCopy takes the name without ".zip", hence the four characters cut off.
    EXPECT_TRUE(IsZipCopy(path.chopped(4)));
    std::string out;
    REQUIRE_TOOL("7z");
    REQUIRE_TOOL("unzip");
    EXPECT_EQ(RunShell("7z t -bd -ppw " + Q(path), &out), 0) << out;
    // unzip cannot read AES entries, so the encrypted copies are left to 7z.
    if (!c.encrypt) {
      EXPECT_EQ(RunShell("unzip -t " + Q(path), &out), 0) << out;
    }
    // Back again, and verified.
    TZipStream copy(path, fmOpenRead);
    TMemoryStream restored;
    TZipEntryWork work;
    EXPECT_EQ(UnzipStream(work, copy, restored, c.encrypt ? &aes : nullptr), 0) << work.SysErrMsg.toStdString();
    EXPECT_TRUE(restored.Data() == data);
    SeekOrThrow(copy, 0, soBeginning);
    EXPECT_EQ(VerifySingleZip(work, copy, crc, c.encrypt ? &aes : nullptr), 0);
  }
}

TEST(ZipSingleCopy, DamageAndMissingKeysAreReported) {
  TempDir tmp;
  TEncryption aes(PasswordBytes(QStringLiteral("pw")), 1, 65536);
  const QByteArray data = test::TestBytes(3000, true, 3);
  // The cast gives both list elements the same type; a bare nullptr beside a pointer would not
  // compile in this loop.
  for (TEncryption *enc : {static_cast<TEncryption *>(nullptr), &aes}) {
    const QString path = tmp.file(enc ? QStringLiteral("e.zip") : QStringLiteral("p.zip"));
    uint32_t crc = 0;
    QByteArray z = WriteCopy(path, QStringLiteral("f.txt"), data, true, enc, &crc);
    // The last byte of the entry data (before the central header).
    const qsizetype dir = z.indexOf(QByteArray("PK\x01\x02", 4));
    // In the encrypted copy this byte belongs to the authentication code that closes the entry; in
    // the plain one it is the end of the deflated data.
    z[dir - 1] = char(z[dir - 1] ^ 0x01);
    WriteFile(path, z);
    TZipStream copy(path, fmOpenRead);
    TZipEntryWork work;
    EXPECT_EQ(VerifySingleZip(work, copy, crc, enc), ceVerify);
    SeekOrThrow(copy, 0, soBeginning);
    TMemoryStream restored;
    const int r = UnzipStream(work, copy, restored, enc);
    // Verifying reports ceVerify for both copies, but unpacking tells them apart: a failed
    // authentication is ceDecrypt, broken deflate data is ceRead.
    EXPECT_EQ(r, enc ? int(ceDecrypt) : int(ceRead));
  }
  // Encrypted copy without a key.
  const QString path = tmp.file(QStringLiteral("k.zip"));
  WriteCopy(path, QStringLiteral("f.txt"), data, true, &aes);
  TZipStream copy(path, fmOpenRead);
  TMemoryStream restored;
  TZipEntryWork work;
  EXPECT_EQ(UnzipStream(work, copy, restored, nullptr), ceDecrypt);
  // A ZIP file of another program has no single-copy mark.
  REQUIRE_TOOL("zip");
  WriteFile(tmp.file(QStringLiteral("o.txt")), "other");
  // The archive is named o.zip so that IsZipCopy finds a real file for "o" and has to decide by
  // its content.
  ASSERT_EQ(RunShell("cd " + Q(tmp.path()) + " && zip -q o.zip o.txt"), 0);
  EXPECT_FALSE(IsZipCopy(tmp.file(QStringLiteral("o"))));
}

// The copy workers write, verify, compare and restore single-file zip copies with these steps.
TEST(ZipSingleCopy, WorkersWriteVerifyCompareAndRestore) {
  TempDir tmp;
  const QByteArray data = test::TestBytes(2000000, true, 11);
  WriteFile(tmp.file(QStringLiteral("doc.txt")), data);
  TEncryption aes(PasswordBytes(QStringLiteral("pw")), 2, 65536);
  for (TEncryption *enc : {static_cast<TEncryption *>(nullptr), &aes}) {
    SCOPED_TRACE(enc ? "encrypted" : "plain");
    // Both rounds use the same name, so the encrypted copy replaces the plain one and the writer
    // needs coOverwrite.
    const QString copy = tmp.file(QStringLiteral("doc.txt.zip"));
    TFileCopyThread writer(tmp.file(QStringLiteral("doc.txt")), copy, enc,
                          CopyOption(coZipCompress) | CopyOption(coCompress) | CopyOption(coVerify) |
                              CopyOption(coOverwrite) | CopyOption(coTimeStamp),
                          1 << 16);
    writer.Run();
    ASSERT_EQ(writer.ErrorCode(), 0) << writer.SysErrorMsg().toStdString();
    EXPECT_TRUE(IsZipCopy(tmp.file(QStringLiteral("doc.txt"))));
    TCompareThread compare(copy, tmp.file(QStringLiteral("doc.txt")), enc, false, true, 1 << 16);
    compare.Run();
    EXPECT_EQ(compare.ErrorCode(), 0) << compare.SysErrorMsg().toStdString();
    const QString restored = tmp.file(QStringLiteral("restored.txt"));
    // A file already at the target makes SetOverwrite(true) matter, and its different content
    // shows that it was really replaced.
    WriteFile(restored, "old");
    TUnZipThread unzip(copy, restored, enc, 1 << 16);
    unzip.SetOverwrite(true);
    unzip.Run();
    ASSERT_EQ(unzip.ErrorCode(), 0) << unzip.SysErrorMsg().toStdString();
    EXPECT_TRUE(ReadFile(restored) == data);
    if (enc) {
      // The wrong key leaves the existing file as it was.
      TEncryption wrong(PasswordBytes(QStringLiteral("nope")), 2, 65536);
      // The successful restore above left the full data here, so the marker is written again
      // before the failing run.
      WriteFile(restored, "old");
      TUnZipThread bad(copy, restored, &wrong, 1 << 16);
      bad.SetOverwrite(true);
      bad.Run();
      // Only the low twelve bits are compared, as the error code can carry further bits above
      // them.
      EXPECT_EQ(bad.ErrorCode() & 0xFFF, int(ceDecrypt));
      EXPECT_EQ(ReadFile(restored), QByteArray("old"));
    }
  }
}

}  // namespace
}  // namespace arcavel
