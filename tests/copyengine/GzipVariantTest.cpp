/*
 * Checks the gzip copies of the copy engine against the gzip tool, against files written by other
 * programs and against damage. Gzip makes a copy, the Le helpers read its header fields, and
 * Gunzip restores it. In our own copies the fixed header is followed by subfield 1 with the packed
 * and the plain size, in encrypted ones by a second subfield with the key mode, then by the name,
 * the body and the 8-byte trailer. Tests flip or cut bytes at these offsets and expect a certain
 * error code, with an existing destination left untouched.
 */
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/StreamIo.h"
#include "tests/copyengine/CopyTestUtil.h"
#include "tests/support/Requires.h"
#include "tests/copyengine/FaultStream.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr TCopyOptions kGzip = CopyOption(coCompress) | CopyOption(coAttributes) | CopyOption(coTimeStamp);

// Appended, not "'" + ...: GCC 12 warns falsely about the inserting form at -O3.
std::string Q(const QString &path) {
  // Between single quotes the shell takes spaces and $ literally. The path itself must not contain
  // a single quote.
  std::string quoted(1, '\'');
  quoted += path.toStdString();
  quoted += '\'';
  return quoted;
}

// Reads n bytes (at most 4) as a little-endian number, starting from the highest byte: 14 00 at
// offset 10 gives 0x00 << 8 | 0x14 = 20. The caller makes sure that pos + n lies within b.
uint32_t Le(const QByteArray &b, int pos, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[pos + i]);
  return v;
}
// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Le64(const QByteArray &b, int pos) { return uint64_t(Le(b, pos, 4)) | uint64_t(Le(b, pos + 4, 4)) << 32; }

// Meant for copies that should succeed: a nonzero result is itself a test failure, reported with
// the system's message. Tests of failing copies run the thread directly.
int32_t Gzip(const QString &src, const QString &dst, TEncryption *enc = nullptr, TCopyOptions extra = 0) {
  TFileCopyThread t(src, dst, enc, kGzip | extra, 1 << 16);
  const int32_t r = RunWorker(t);
  EXPECT_EQ(t.ErrorType(), eaGzip);
  if (r) ADD_FAILURE() << t.SysErrorMsg().toStdString();
  return r;
}

// Returns the code without judging it, so it serves expected failures too. With overwriting on, an
// existing destination is no reason to fail.
int32_t Gunzip(const QString &src, const QString &dst, TEncryption *enc = nullptr, QString *message = nullptr) {
  TGUnZipThread t(src, dst, enc, 1 << 16);
  t.SetOverwrite(true);
  const int32_t r = RunWorker(t);
  if (message) *message = t.SysErrorMsg();
  return r;
}

}  // namespace

TEST(GzipVariantTest, CopiesPassGzipAndCarryTheirSizes) {
  REQUIRE_TOOL("gzip");
  TempDir dir;
  const struct {
    int64_t size;
    bool compressible;
  } cases[] = {{0, true}, {1, true}, {65536, true}, {300'000, true}, {300'000, false}};
  // 65,536 is exactly one buffer of 1 << 16 bytes, and 300,000 takes four full ones and a fifth
  // partly filled. Sizes 0 and 1 are the lower edge.
  for (const auto &c : cases) {
    const QByteArray data = TestData(c.size, 5, c.compressible);
    WriteFile(dir.file("plain.txt"), data);
    SetMtime(dir.file("plain.txt"), 1'500'000'000);
    // Gzip does not turn overwriting on, so the copy from the previous round has to go first.
    QFile::remove(dir.file("plain.txt.gz"));
    ASSERT_EQ(Gzip(dir.file("plain.txt"), dir.file("plain.txt.gz")), 0);
    std::string out;
    EXPECT_EQ(RunShell("gzip -t " + Q(dir.file("plain.txt.gz")), &out), 0) << out;
    EXPECT_EQ(RunShell("gzip -dc " + Q(dir.file("plain.txt.gz")) + " > " + Q(dir.file("back"))), 0);
    EXPECT_EQ(ReadFile(dir.file("back")), data) << c.size;
    const QByteArray gz = ReadFile(dir.file("plain.txt.gz"));
    EXPECT_EQ(uint8_t(gz[3]), 0x04 | 0x08);            // FEXTRA, FNAME
    EXPECT_EQ(Le(gz, 4, 4), 1'500'000'000u);           // MTIME
    EXPECT_EQ(uint8_t(gz[9]), 0);                      // name in Windows-1252
    EXPECT_EQ(Le(gz, 10, 2), 20u);                     // XLEN
    // The bytes 01 00 10 00: a 2-byte id and a 2-byte length. These 4 and the 16 bytes of the two
    // sizes make up the XLEN of 20.
    EXPECT_EQ(Le(gz, 12, 4), 0x00100001u);             // subfield 1, LEN 16
    EXPECT_EQ(Le64(gz, 24), uint64_t(c.size));         // plain size
    // The extra field ends at 12 + 20 = 32, and "plain.txt" with its terminating zero takes 10
    // more, so the body starts at 42.
    const int bodyStart = 32 + int(strlen("plain.txt")) + 1;
    // The packed size counts the body alone, without the header and the 8 trailer bytes.
    EXPECT_EQ(Le64(gz, 16), uint64_t(gz.size() - bodyStart - 8));
    EXPECT_EQ(Le(gz, gz.size() - 4, 4), uint32_t(c.size));
    // And back through our reader, with the stored time.
    QFile::remove(dir.file("restored"));
    EXPECT_EQ(Gunzip(dir.file("plain.txt.gz"), dir.file("restored")), 0);
    EXPECT_EQ(ReadFile(dir.file("restored")), data);
    EXPECT_EQ(Mtime(dir.file("restored")), 1'500'000'000);
  }
}

TEST(GzipVariantTest, NamesInWindows1252OrUtf8) {
  TempDir dir;
  // The e with acute exists in Windows-1252 as the single byte E9, so the OS byte stays 0. Omega
  // does not, so the name is stored as UTF-8 (CE A9) and OS value 11 tells the reader so.
  const struct {
    QString name;
    uint8_t os;
    QByteArray stored;
  } cases[] = {
      {QStringLiteral("caf\u00e9.txt"), 0, QByteArray("caf\xe9.txt")},
      {QStringLiteral("\u03a9mega.txt"), 11, QByteArray("\xce\xa9mega.txt")},
  };
  for (const auto &c : cases) {
    WriteFile(dir.file(c.name), "x");
    ASSERT_EQ(Gzip(dir.file(c.name), dir.file(c.name + ".gz")), 0);
    const QByteArray gz = ReadFile(dir.file(c.name + ".gz"));
    EXPECT_EQ(uint8_t(gz[9]), c.os);
    // One byte more than the name, to include the zero that ends it in the header.
    EXPECT_EQ(gz.mid(32, c.stored.size() + 1), c.stored + '\0');
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(dir.file(c.name + ".gz"), info));
    EXPECT_EQ(info.Filename, c.name);
    EXPECT_EQ(info.USize, 1);
    EXPECT_FALSE(info.Encrypted);
    EXPECT_EQ(info.EncMode, -1);
  }
  EXPECT_TRUE(IsGzFile(QStringLiteral("/a/b.TXT.GZ")));
  EXPECT_FALSE(IsGzFile(QStringLiteral("/a.gz/b")));
  EXPECT_TRUE(IsGzeFile(QStringLiteral("b.doc.gze")));
  EXPECT_FALSE(IsGzeFile(QStringLiteral("b.doc.gz")));
}

TEST(GzipVariantTest, ReadsFilesOfOtherPrograms) {
  TempDir dir;
  const QByteArray data = TestData(400'000, 9);
  WriteFile(dir.file("orig.txt"), data);
  SetMtime(dir.file("orig.txt"), 1'400'000'000);
  const struct {
    const char *tool, *command;
    bool keepsNameAndTime;
  } cases[] = {
      {"gzip", "gzip -c", true},
      {"gzip", "gzip -n -c", false},
      {"pigz", "pigz -c", true},
  };
  for (const auto &c : cases) {
    // Asked for in each round, so both gzip rows have already run when pigz is looked for.
    REQUIRE_TOOL(c.tool);
    ASSERT_EQ(RunShell(std::string(c.command) + " " + Q(dir.file("orig.txt")) + " > " + Q(dir.file("foreign.gz"))), 0);
    QFile::remove(dir.file("restored"));
    QString message;
    EXPECT_EQ(Gunzip(dir.file("foreign.gz"), dir.file("restored"), nullptr, &message), 0)
        << c.command << " " << message.toStdString();
    EXPECT_EQ(ReadFile(dir.file("restored")), data) << c.command;
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(dir.file("foreign.gz"), info));
    // These tools write no subfield 1, so the header does not give the size. 400,000 fits the
    // 32-bit ISIZE at the end of the file.
    EXPECT_EQ(info.USize, data.size());
    if (c.keepsNameAndTime) {
      EXPECT_EQ(info.Filename, QStringLiteral("orig.txt")) << c.command;
      EXPECT_EQ(Mtime(dir.file("restored")), 1'400'000'000) << c.command;
    } else {
      EXPECT_TRUE(info.Filename.isEmpty());
    }
  }
}

TEST(GzipVariantTest, EncryptedCopies) {
  TempDir dir;
  const QByteArray data = TestData(700'000, 4);
  WriteFile(dir.file("secret.txt"), data);
  TEncryption enc(PasswordBytes(QStringLiteral("geheim")), 3, 1 << 16);
  ASSERT_EQ(Gzip(dir.file("secret.txt"), dir.file("secret.txt.gze"), &enc, CopyOption(coVerify)), 0);
  const QByteArray gze = ReadFile(dir.file("secret.txt.gze"));
  // 0x20 on top of the flags of a plain copy marks the encryption.
  EXPECT_EQ(uint8_t(gze[3]), 0x04 | 0x08 | 0x20);
  // The 20 bytes of subfield 1 plus 6 for the second one: id "ZV", length 2 and the 2-byte key
  // mode.
  EXPECT_EQ(Le(gze, 10, 2), 26u);
  EXPECT_EQ(gze.mid(32, 4), QByteArray("ZV\x02\x00", 4));
  EXPECT_EQ(Le(gze, 36, 2), 3u);
  EXPECT_EQ(Le(gze, gze.size() - 8, 4), 0u);  // no CRC of encrypted data
  // gzip refuses the reserved flag bit instead of producing garbage.
  REQUIRE_TOOL("gzip");
  EXPECT_NE(RunShell("gzip -t " + Q(dir.file("secret.txt.gze"))), 0);
  TGzFileInfo info;
  ASSERT_TRUE(GetGzFileInfo(dir.file("secret.txt.gze"), info));
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.EncMode, 3);
  EXPECT_EQ(info.USize, data.size());

  // The right password restores; the key mode comes from the header.
  TEncryption right(PasswordBytes(QStringLiteral("geheim")), 1, 1 << 16);
  EXPECT_EQ(Gunzip(dir.file("secret.txt.gze"), dir.file("restored"), &right), 0);
  EXPECT_EQ(ReadFile(dir.file("restored")), data);

  // A wrong password, damaged data or no password leave an existing file as it was.
  WriteFile(dir.file("existing"), "keep me");
  TEncryption wrong(PasswordBytes(QStringLiteral("falsch")), 3, 1 << 16);
  QString message;
  EXPECT_EQ(Gunzip(dir.file("secret.txt.gze"), dir.file("existing"), &wrong, &message), eaGunzip | ceDecrypt);
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(Gunzip(dir.file("secret.txt.gze"), dir.file("existing"), nullptr), eaGunzip | ceDecrypt);
  QByteArray damaged = gze;
  // The middle of the file lies in the encrypted body, so the authentication has to catch this.
  damaged[gze.size() / 2] = char(damaged[gze.size() / 2] ^ 0x40);
  WriteFile(dir.file("damaged.gze"), damaged);
  EXPECT_EQ(Gunzip(dir.file("damaged.gze"), dir.file("existing"), &right), eaGunzip | ceDecrypt);
  QByteArray badCode = gze;
  badCode[gze.size() - 9] = char(badCode[gze.size() - 9] ^ 1);  // last byte of the code
  WriteFile(dir.file("badcode.gze"), badCode);
  EXPECT_EQ(Gunzip(dir.file("badcode.gze"), dir.file("existing"), &right), eaGunzip | ceDecrypt);
  // The gzip trailer after the authenticated body: its CRC (0) and its size are checked too.
  for (const int fromEnd : {8, 5, 4, 1}) {
    QByteArray badTrailer = gze;
    // Offsets 8 and 5 from the end are the first and last byte of the CRC, 4 and 1 those of the
    // size. The body is intact here, so the code is ceCorrupt and not ceDecrypt.
    badTrailer[gze.size() - fromEnd] = char(badTrailer[gze.size() - fromEnd] ^ 1);
    WriteFile(dir.file("badtrailer.gze"), badTrailer);
    EXPECT_EQ(Gunzip(dir.file("badtrailer.gze"), dir.file("existing"), &right), eaGunzip | ceCorrupt) << fromEnd;
    // secret.txt is the true content, so the data itself compares equal and the trailer alone can
    // cause the error.
    TCompareThread cmp(dir.file("badtrailer.gze"), dir.file("secret.txt"), &right, true, false, 1 << 16);
    EXPECT_EQ(RunWorker(cmp), eaGunzip | ceCorrupt) << fromEnd;
  }
  EXPECT_EQ(ReadFile(dir.file("existing")), QByteArray("keep me"));
  EXPECT_TRUE(Leftovers(dir.path(), {"secret.txt", "secret.txt.gze", "restored", "existing", "damaged.gze",
                                     "badcode.gze", "badtrailer.gze"})
                  .isEmpty());
}

TEST(GzipVariantTest, DamagedPlainCopiesFailAndLeaveTheDestination) {
  TempDir dir;
  // Data that does not compress keeps the body near 200,000 bytes, so the byte in the middle of
  // the file is a body byte.
  const QByteArray data = TestData(200'000, 6, false);
  WriteFile(dir.file("f"), data);
  ASSERT_EQ(Gzip(dir.file("f"), dir.file("f.gz")), 0);
  const QByteArray gz = ReadFile(dir.file("f.gz"));
  WriteFile(dir.file("existing"), "keep me");
  const struct {
    const char *what;
    QByteArray bytes;
    // A flipped body byte can break the deflate stream (ceRead) or decode to wrong data that the
    // CRC then rejects (ceCorrupt). Which one happens depends on the byte, so both count. The
    // 12-byte "header only" row ends right behind XLEN, before the 20 bytes it announces.
    std::vector<int32_t> expected;
  } cases[] = {
      {"body byte", [&] { QByteArray b = gz; b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10); return b; }(),
       {eaGunzip | ceRead, eaGunzip | ceCorrupt}},
      {"CRC", [&] { QByteArray b = gz; b[b.size() - 8] = char(b[b.size() - 8] ^ 1); return b; }(),
       {eaGunzip | ceCorrupt}},
      {"ISIZE", [&] { QByteArray b = gz; b[b.size() - 1] = char(b[b.size() - 1] ^ 1); return b; }(),
       {eaGunzip | ceCorrupt}},
      {"truncated", gz.left(gz.size() / 2), {eaGunzip | ceRead, eaGunzip | ceCorrupt}},
      {"no signature", QByteArray("PK") + gz.mid(2), {eaGunzip | ceBadSignature}},
      {"header only", gz.left(12), {eaGunzip | ceHeaderRead}},
  };
  for (const auto &c : cases) {
    WriteFile(dir.file("bad.gz"), c.bytes);
    const int32_t r = Gunzip(dir.file("bad.gz"), dir.file("existing"));
    EXPECT_TRUE(std::find(c.expected.begin(), c.expected.end(), r) != c.expected.end())
        << c.what << ": " << std::hex << r;
    EXPECT_EQ(ReadFile(dir.file("existing")), QByteArray("keep me")) << c.what;
  }
  EXPECT_TRUE(Leftovers(dir.path(), {"f", "f.gz", "existing", "bad.gz"}).isEmpty());
}

TEST(GzipVariantTest, SizesOverFourGigabytesFromTheHeader) {
  // A copy records the exact plain size in subfield 1; ISIZE holds it modulo 2^32. The reader
  // takes the 64-bit value (checked without writing 5 GiB: a forged header over a small body).
  TempDir dir;
  WriteFile(dir.file("f"), TestData(1000));
  ASSERT_EQ(Gzip(dir.file("f"), dir.file("f.gz")), 0);
  QByteArray gz = ReadFile(dir.file("f.gz"));
  // 5,368,710,120. Modulo 2^32 this would be 1,073,742,824, while the trailer of the real file
  // still says 1000.
  const uint64_t big = (uint64_t(5) << 30) + 1000;
  // Subfield 1 holds the size at offset 24 (little-endian); replace() checks the bounds that
  // indexing would not.
  ASSERT_GE(gz.size(), 32);
  char size[8];
  for (int i = 0; i < 8; ++i) size[i] = char(big >> (8 * i));
  // Eight bytes replace eight, so name, body and trailer keep their offsets.
  gz.replace(24, 8, QByteArray(size, 8));
  // No fault is set, so the stream just serves the bytes from memory, starting at position 0.
  TFaultStream s(gz);
  TGzipHeader h;
  ASSERT_EQ(ReadGzipHeader(s, h), 0);
  EXPECT_EQ(uint64_t(h.USize), big);
  EXPECT_TRUE(h.HasSizes);
  // Restoring checks both: the real data is 1000 bytes, not 5 GiB + 1000.
  WriteFile(dir.file("forged.gz"), gz);
  EXPECT_EQ(Gunzip(dir.file("forged.gz"), dir.file("out")), eaGunzip | ceCorrupt);
}

TEST(GzipVariantTest, WriteFailuresReachTheResult) {
  TempDir dir;
  WriteFile(dir.file("src"), TestData(600'000, 8, false));
  // An undisturbed run measures the length of the finished file, from which the limits near the
  // end are counted.
  TGZipThread probe(dir.file("src"), dir.file("probe.gz"), nullptr, 1 << 16);
  ASSERT_EQ(RunWorker(probe), 0);
  const int64_t full = QFileInfo(dir.file("probe.gz")).size();
  // Removed so that src is the single file allowed to remain in the check at the end.
  QFile::remove(dir.file("probe.gz"));
  TEncryption enc("pw", 1, 1 << 16);
  for (TEncryption *e : {static_cast<TEncryption *>(nullptr), &enc}) {
    // In the header, in the body, in the last deflate bytes, in the trailer, in the sizes
    // written back into the header at the very end.
    for (int64_t at : {int64_t(10), int64_t(100'000), full - 20, full - 4, full + (e ? 40 : 0)}) {
      TFaulty<TGZipThread> t(dir.file("src"), dir.file("dst.gz"), e, 1 << 16);
      // The limit counts bytes written in all, not offsets, so going back to the header still uses
      // it up. At exactly full, a plain copy has been appended whole and fails on the sizes.
      // Encryption with mode 1 adds 26 bytes (6 of subfield, 8 of salt, 12 more in the stream), so
      // full + 40 also lies behind the last appended byte.
      t.plan.failWriteAt = at;
      EXPECT_EQ(RunWorker(t), eaGzip | ceDiskFull) << at << (e ? " encrypted" : "");
      EXPECT_FALSE(QFileInfo::exists(dir.file("dst.gz")));
    }
  }
  EXPECT_TRUE(Leftovers(dir.path(), {"src"}).isEmpty());
}

// A gzip file of several members (gzip(1) writes one per input, "cat a.gz b.gz" joins them) is
// restored and verified as all of its members, exactly as gzip -dc reads it; bytes after the last
// member that are no member, or a member behind one of our own copies, are an error (and the
// existing file stays).
TEST(GzipVariantTest, EveryMemberIsReadOrTheCopyFails) {
  REQUIRE_TOOL("gzip");
  TempDir dir;
  const QByteArray a = TestData(150'000, 3), b = TestData(70'000, 4), same = TestData(1000, 5);
  WriteFile(dir.file("a"), a);
  WriteFile(dir.file("b"), b);
  WriteFile(dir.file("same"), same);
  for (const char *n : {"a", "b", "same"})
    ASSERT_EQ(RunShell("gzip -c " + Q(dir.file(n)) + " > " + Q(dir.file(n) + ".gz")), 0);
  // Unlike the files from the tool, this one has subfield 1, whose sizes describe a single member.
  ASSERT_EQ(Gzip(dir.file("a"), dir.file("own.gz")), 0);
  const QByteArray ga = ReadFile(dir.file("a.gz")), gb = ReadFile(dir.file("b.gz")), gs = ReadFile(dir.file("same.gz"));
  const struct {
    const char *what;
    QByteArray bytes;
    QByteArray plain;  // empty: an error
  } cases[] = {
      {"two members", ga + gb, a + b},
      {"three members", gb + ga + gb, b + a + b},
      {"two members of one size", gs + gs, same + same},  // the first trailer matches the last ISIZE
      {"garbage after the last member", ga + "garbage!", {}},
      {"a truncated second member", ga + gb.left(gb.size() / 2), {}},
      {"a member after an own copy", ReadFile(dir.file("own.gz")) + gb, {}},
  };
  for (const auto &c : cases) {
    WriteFile(dir.file("m.gz"), c.bytes);
    // For the error rows gzip may complain and still write what it could decode. Its messages are
    // dropped and its exit code counts for the good rows only.
    const int tool = RunShell("gzip -dc " + Q(dir.file("m.gz")) + " > " + Q(dir.file("by-gzip")) + " 2>/dev/null");
    // Written anew each round, because a successful restore replaces it.
    WriteFile(dir.file("existing"), "keep me");
    QString message;
    const int32_t r = Gunzip(dir.file("m.gz"), dir.file("existing"), nullptr, &message);
    TCompareThread verify(dir.file("m.gz"), dir.file("by-gzip"), nullptr, true, false, 1 << 16);
    const int32_t v = RunWorker(verify);
    if (!c.plain.isEmpty()) {
      EXPECT_EQ(tool, 0) << c.what;
      EXPECT_EQ(ReadFile(dir.file("by-gzip")), c.plain) << c.what;
      EXPECT_EQ(r, 0) << c.what << ": " << message.toStdString();
      EXPECT_EQ(ReadFile(dir.file("existing")), c.plain) << c.what;
      EXPECT_EQ(v, 0) << c.what << ": " << verify.SysErrorMsg().toStdString();
      // The first member alone is not the copy.
      TCompareThread first(dir.file("m.gz"), dir.file("a"), nullptr, true, false, 1 << 16);
      // In the first row, a is exactly the first member, 150,000 of 220,000 bytes, so a reader
      // that stopped there would call them equal.
      EXPECT_NE(RunWorker(first), 0) << c.what;
    } else {
      EXPECT_NE(r, 0) << c.what;
      EXPECT_EQ(ReadFile(dir.file("existing")), QByteArray("keep me")) << c.what;
      // by-gzip can hold all the data of the valid members, as in the garbage row, so the error
      // has to come from reading m.gz to its end.
      EXPECT_NE(v, 0) << c.what;
    }
  }
}
