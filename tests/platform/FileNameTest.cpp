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
  char buf[8] = {};
  EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
  ::close(fd);
}
