/*
 * Converts file names between the bytes on disk and text, and checks that no byte is lost on the
 * way. Bytes that are not UTF-8 are carried in the text as escapes, which the way back turns into
 * the same bytes. The display form replaces these escapes with readable ones and is meant for
 * showing, not for opening files. A separate rule decides which names from outside may become one
 * level of a path.
 */
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>

using namespace arcavel;

TEST(FileName, Utf8NamesBecomeText) {
  // The literal is split after \x9f because a hexadecimal escape takes every hex digit that
  // follows, and the "e" would become part of it.
  EXPECT_EQ(FileNameFromBytes(QByteArray("Gr\xc3\xbc\xc3\x9f" "e.txt")), QStringLiteral(u"Grüße.txt"));
  EXPECT_EQ(FileNameFromBytes(QByteArray("\xf0\x9f\x98\x80")), QString::fromUtf8("\xf0\x9f\x98\x80"));
  EXPECT_EQ(FileNameToBytes(QStringLiteral(u"Grüße.txt")), QByteArray("Gr\xc3\xbc\xc3\x9f" "e.txt"));
}

TEST(FileName, InvalidBytesRoundTripExactly) {
  const QByteArray cases[] = {
      QByteArray("caf\xe9.txt"),          // Latin-1 byte
      QByteArray("\xff\xfe"),             // never valid
      QByteArray("a\xc3"),                // truncated sequence
      QByteArray("\xc0\xaf"),             // overlong "/"
      QByteArray("\xed\xa0\x80"),         // encoded surrogate
      QByteArray("\xed\xb2\x80x"),        // encoded escape surrogate itself
      QByteArray("\xf4\x90\x80\x80"),     // above U+10FFFF
      QByteArray("ok\xe2\x82\xac\x80"),   // valid euro sign then a stray continuation byte
  };
  // Text that merely looks right is not enough: a decoder that put a replacement character for a
  // bad byte would fail the comparison, since the byte could not be recovered.
  for (const QByteArray &raw : cases) {
    const QString text = FileNameFromBytes(raw);
    EXPECT_EQ(FileNameToBytes(text), raw) << raw.toHex().constData();
    EXPECT_TRUE(FileNameHasRawBytes(text)) << raw.toHex().constData();
  }
  EXPECT_FALSE(FileNameHasRawBytes(QStringLiteral(u"plain-ü")));
}

TEST(FileName, DisplayFormShowsTheBytesThatAreNotUtf8) {
  const struct {
    QByteArray Raw;
    // Each undecodable byte becomes a backslash, an x and two hex digits: \xe9 is shown as four
    // characters. Valid sequences next to it stay letters.
    const char *Shown;  // UTF-8
  } cases[] = {
      {QByteArray("caf\xe9.txt"), "caf\\xe9.txt"},
      {QByteArray("/d/\xff\xfe odd.bin"), "/d/\\xff\\xfe odd.bin"},
      {QByteArray("ok\xe2\x82\xac\x80"), "ok\xe2\x82\xac\\x80"},
      {QByteArray("\xf0\x9f\x98\x80 Gr\xc3\xbc\xc3\x9f" "e"), "\xf0\x9f\x98\x80 Gr\xc3\xbc\xc3\x9f" "e"},  // unchanged
  };
  for (const auto &c : cases)
    EXPECT_EQ(FileNameForDisplay(FileNameFromBytes(c.Raw)).toUtf8(), QByteArray(c.Shown)) << c.Raw.toHex().constData();
}

TEST(FileName, NonUtf8NameOnDiskIsListedAndOpenedAgain) {
  test::TempDir dir;
  const QByteArray raw("report-\xe9t\xe9-\xff.txt");
  // Built from bytes, not through text, so the file exists under exactly these bytes whatever the
  // conversion under test does.
  const QByteArray full = FileNameToBytes(dir.path()) + '/' + raw;
  int fd = ::open(full.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "data", 4), 4);
  ::close(fd);

  // List the folder and find the name as text.
  QString found;
  DIR *d = ::opendir(FileNameToBytes(dir.path()).constData());
  ASSERT_NE(d, nullptr);
  while (dirent *e = ::readdir(d)) {
    QString name = FileNameFromBytes(QByteArray(e->d_name));
    if (name.startsWith(QStringLiteral("report-"))) found = name;
  }
  ::closedir(d);
  ASSERT_FALSE(found.isEmpty());

  // Open it again through the text form.
  const QByteArray back = FileNameToBytes(dir.path() + u'/' + found);
  fd = ::open(back.constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Larger than the file, so a result of 4 shows that the whole content and nothing more was read.
  char buf[8] = {};
  EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
  ::close(fd);
}

// Names from archives, listings, devices and servers: one rule for every caller.
TEST(FileName, OutsideNamesThatMayBecomeAPathLevel) {
  const QString ctrl = QStringLiteral("a") + QChar(0x1B) + QStringLiteral("[2Jb");
  // The length limit counts bytes, not characters: 127 two-byte letters and one n make 255 and
  // pass, 128 such letters make 256 and fail. In the last row \xc3 and \xa9 are escaped
  // separately; joined, they go back to the two bytes of one valid letter, so the text would not
  // survive a round trip and is refused.
  const struct {
    QString name;
    bool safe;
    const char *what;
  } cases[] = {
      {QStringLiteral("report.txt"), true, "plain"},
      {QStringLiteral("with blank"), true, "blank"},
      {QStringLiteral(".hidden"), true, "leading dot"},
      {QStringLiteral("..x"), true, "two dots and more"},
      {QStringLiteral("..."), true, "three dots"},
      {QStringLiteral("\u00dcbersicht \u2713"), true, "non-ASCII"},
      {QString(255, u'n'), true, "255 bytes"},
      {QString(127, u'\u00e9') + u'n', true, "255 bytes of two-byte letters"},
      {FileNameFromBytes(QByteArray("\xff\xfe odd.bin")), true, "raw bytes kept from disk"},
      {QString(), false, "empty"},
      {QStringLiteral("."), false, "dot"},
      {QStringLiteral(".."), false, "dot dot"},
      {QStringLiteral("/"), false, "slash"},
      {QStringLiteral("a/b"), false, "slash inside"},
      {QStringLiteral("\\"), false, "backslash"},
      {QStringLiteral("..\\..\\x"), false, "backslash inside"},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false, "NUL"},
      {QStringLiteral("a\nb"), false, "line feed"},
      {QStringLiteral("a\tb"), false, "tab"},
      {ctrl, false, "escape"},
      {QStringLiteral("a") + QChar(0x7F), false, "DEL"},
      {QString(256, u'n'), false, "256 bytes"},
      {QString(128, u'\u00e9'), false, "256 bytes of two-byte letters"},
      {QStringLiteral("a") + QChar(0xD800), false, "lone high surrogate"},
      {QStringLiteral("a") + QChar(0xDC41), false, "lone low surrogate that stands for no byte"},
      {FileNameFromBytes(QByteArray("\xc3")) + FileNameFromBytes(QByteArray("\xa9")), false,
       "escaped bytes that read back as a letter"},
  };
  for (const auto &c : cases) EXPECT_EQ(IsSafeOutsideName(c.name), c.safe) << c.what;
}
