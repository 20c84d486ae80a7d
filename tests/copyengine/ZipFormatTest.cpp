#include "copyengine/ZipDirectory.h"
#include "copyengine/ZipFormat.h"
#include "platform/FileName.h"

#include <gtest/gtest.h>

#include <cstring>

namespace arcavel {
namespace {

TEST(ZipNames, CodePage437OrUtf8) {
  struct Case {
    QString name;
    bool oem;
  } cases[] = {
      {QStringLiteral("plain.txt"), true},
      {QString::fromUtf8("caf\u00e9.txt"), true},      // é has a code page 437 form
      {QString::fromUtf8("\u00e1rbol"), false},        // á counts as having none
      {QString::fromUtf8("\u00a7 1"), false},          // § only as a control code
      {QString::fromUtf8("\u00b6"), false},            // ¶ likewise
      {QString::fromUtf8("\u00aa\u00ba"), false},      // ª and º count as having none
      {QString::fromUtf8("price \u20ac"), false},      // beyond U+00FF
      {QString::fromUtf8("\u65e5\u672c"), false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsOemName(c.name), c.oem) << c.name.toStdString();
    const TZipNameBytes b = EncodeZipName(c.name);
    EXPECT_EQ(b.Utf8, !c.oem);
    // Whatever way it was stored, it reads back as the same text.
    EXPECT_EQ(DecodeZipName(b.Bytes, b.Utf8), c.name) << c.name.toStdString();
  }
  EXPECT_EQ(EncodeZipName(QString::fromUtf8("\u00e9")).Bytes, QByteArray("\x82"));
}

TEST(ZipNames, ReadingCodePage437) {
  // 0x14 gives ¶, 0x15 §, 0xB3 ¦. Bytes whose table character another byte gives too (0xF4 ¶,
  // 0xF5 §, and 0x9F ƒ, 0xA6 ª, 0xA7 º and the box drawing characters, all ×) stay raw bytes, so
  // that two names never read alike.
  EXPECT_EQ(DecodeZipName(QByteArray("\x14\xF4\x15\xF5\xB3"), false),
            QString::fromUtf8("\u00b6") + FileNameFromBytes("\xF4", 1) + QString::fromUtf8("\u00a7") +
                FileNameFromBytes("\xF5", 1) + QString::fromUtf8("\u00a6"));
  EXPECT_EQ(FileNameToBytes(DecodeZipName(QByteArray("\x9F\xA6\xA7\xC4"), false)),
            QByteArray("\x9F\xA6\xA7\xC4"));
  EXPECT_EQ(DecodeZipName(QByteArray("\x81\x94\xE1"), false), QString::fromUtf8("\u00fc\u00f6\u00df"));
  EXPECT_EQ(DecodeZipName(QByteArray("\xC3\xA9"), true), QString::fromUtf8("\u00e9"));
}

TEST(ZipNames, EntryNamesStayInsideTheTarget) {
  struct Case {
    const char *stored;
    bool safe;
    const char *normalized;
    bool folder;
  } cases[] = {
      {"a/b.txt", true, "a/b.txt", false},
      {"a\\b\\c.txt", true, "a/b/c.txt", false},
      {"dir/", true, "dir", true},
      {"C:\\data\\x.txt", true, "data/x.txt", false},
      {"\\\\server\\share\\x.txt", true, "x.txt", false},
      {"../x.txt", false, "../x.txt", false},
      {"a/../../x", false, "a/../../x", false},
      {"a\\..\\..\\x", false, "a/../../x", false},
      {"/etc/passwd", false, "/etc/passwd", false},
      {"\\etc\\passwd", false, "/etc/passwd", false},
      {"a//b", false, "a//b", false},
      {"", false, "", false},
      {"..", false, "..", false},
  };
  for (const auto &c : cases) {
    QString n;
    bool folder = false;
    EXPECT_EQ(NormalizeZipEntryName(QString::fromUtf8(c.stored), n, &folder), c.safe) << c.stored;
    EXPECT_EQ(n, QString::fromUtf8(c.normalized)) << c.stored;
    EXPECT_EQ(folder, c.folder) << c.stored;
  }
}

// A small archive built record by record: one stored entry "a.txt" with "hello".
QByteArray TinyArchive(const QByteArray &comment = {}) {
  QByteArray z;
  TZipLocalHeader lh;
  lh.Crc = 0x3610A686;  // crc32("hello")
  lh.CSize = lh.USize = 5;
  lh.NameLength = 5;
  lh.AppendTo(z);
  z += "a.txt";
  z += "hello";
  const int dirOffset = int(z.size());
  TZipCentralHeader ch;
  ch.Crc = lh.Crc;
  ch.CSize = ch.USize = 5;
  ch.NameLength = 5;
  ch.AppendTo(z);
  z += "a.txt";
  TZipEndRecord end;
  end.EntriesThisDisk = end.TotalEntries = 1;
  end.DirSize = uint32_t(z.size() - dirOffset);
  end.DirOffset = uint32_t(dirOffset);
  end.CommentLength = uint16_t(comment.size());
  end.AppendTo(z);
  z += comment;
  return z;
}

TZipReadAt Reader(const QByteArray &z) {
  return [&z](int64_t pos, void *buf, int64_t len) {
    if (pos < 0 || len < 0 || pos + len > z.size()) return false;
    std::memcpy(buf, z.constData() + pos, size_t(len));
    return true;
  };
}

TEST(ZipDirectory, FindsTheEndRecordThroughAComment) {
  for (const QByteArray &comment : {QByteArray(), QByteArray("a comment"), QByteArray(65535, 'x'),
                                   QByteArray("PK\x05\x06 looks like a record")}) {
    const QByteArray z = TinyArchive(comment);
    TZipEndInfo info;
    ASSERT_EQ(LocateZipEnd(Reader(z), z.size(), info), 0) << comment.size();
    EXPECT_EQ(info.TotalEntries, 1u);
    EXPECT_EQ(info.DirOffset, 40u);
    std::vector<TZipDirEntry> entries;
    ASSERT_EQ(ParseCentralDirectory(reinterpret_cast<const uint8_t *>(z.constData()) + info.DirOffset,
                                    qsizetype(info.DirSize), info.TotalEntries, entries),
              0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "a.txt");
    EXPECT_EQ(entries[0].USize, 5);
    TZipFileInfo fi;
    EXPECT_EQ(ParseZipLocalHeader(reinterpret_cast<const uint8_t *>(z.constData()), z.size(), fi), 35);
    EXPECT_EQ(fi.Filename, QStringLiteral("a.txt"));
  }
}

TEST(ZipDirectory, RejectsWhatIsNoArchive) {
  QByteArray junk(1000, 'j');
  TZipEndInfo info;
  EXPECT_EQ(LocateZipEnd(Reader(junk), junk.size(), info), kZeIllegalSignature);
  // A directory that claims more than the file holds.
  QByteArray z = TinyArchive();
  SetLE32(z, z.size() - 10, 1000);
  EXPECT_EQ(LocateZipEnd(Reader(z), z.size(), info), kZeInvalidFormat);
  // 0xFFFF entries without a Zip64 locator.
  z = TinyArchive();
  SetLE16(z, z.size() - 12, 0xFFFF);
  EXPECT_EQ(LocateZipEnd(Reader(z), z.size(), info), kZeIllegalSignature);
}

TEST(ZipDirectory, CentralHeadersAreBoundsChecked) {
  QByteArray z = TinyArchive();
  std::vector<TZipDirEntry> entries;
  const auto *p = reinterpret_cast<const uint8_t *>(z.constData());
  // Name length beyond the buffer.
  QByteArray bad = z.mid(40, 51);
  SetLE16(bad, 28, 200);
  EXPECT_EQ(ParseCentralDirectory(reinterpret_cast<const uint8_t *>(bad.constData()), bad.size(), 1, entries),
            kZeIllegalSignature);
  // More entries announced than present: the one read stays.
  entries.clear();
  EXPECT_EQ(ParseCentralDirectory(p + 40, 51, 2, entries), kZeIllegalSignature);
  EXPECT_EQ(entries.size(), 1u);
  // A method we do not extract is listed all the same; only its extraction is refused.
  bad = z.mid(40, 51);
  SetLE16(bad, 10, 14);
  entries.clear();
  EXPECT_EQ(ParseCentralDirectory(reinterpret_cast<const uint8_t *>(bad.constData()), bad.size(), 1, entries),
            0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(ZipMethodSupported(entries[0].Header.Method, entries[0].EncMeth));
  EXPECT_EQ(ZipMethodName(entries[0].Header.Method), QStringLiteral("LZMA (14)"));
}

TEST(ZipDirectory, Zip64FieldsReplaceOnlyTheMarkedValues) {
  QByteArray d;
  TZipCentralHeader ch;
  ch.Method = kZmDeflate;
  ch.USize = kZip32Max;
  ch.CSize = 1234;
  ch.Offset = kZip32Max;
  ch.NameLength = 1;
  ch.ExtraLength = 4 + 16 + 4 + 7;
  ch.AppendTo(d);
  d += "x";
  PutLE16(d, kZxZip64);
  PutLE16(d, 16);
  PutLE64(d, 5000000000ull);
  PutLE64(d, 6000000000ull);
  TPKExtraEncField aes;
  aes.Version = 1;
  aes.Mode = 2;
  aes.AppendTo(d);
  std::vector<TZipDirEntry> entries;
  ASSERT_EQ(ParseCentralDirectory(reinterpret_cast<const uint8_t *>(d.constData()), d.size(), 1, entries), 0);
  EXPECT_EQ(entries[0].USize, 5000000000LL);
  EXPECT_EQ(entries[0].CSize, 1234);
  EXPECT_EQ(entries[0].Offset, 6000000000LL);
  EXPECT_EQ(entries[0].EncVers, 1);
  EXPECT_EQ(entries[0].EncMode, 2);
  EXPECT_EQ(entries[0].EncMeth, 8);
}

}  // namespace
}  // namespace arcavel
