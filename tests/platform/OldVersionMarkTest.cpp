// The mark of an old version lives with the file: it names the file it was kept for, a link in
// its place is never marked, and a copy of a marked file's attributes leaves it out.

#include "platform/ExtendedAttributes.h"
#include "platform/OldVersionMark.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(OldVersionMark, MarkedFilesTellTheirFileAndCopiesCarryNoMark) {
  TempDir tmp;
  const QString version = tmp.file(QStringLiteral("a.bak.txt")), user = tmp.file(QStringLiteral("b.bak.txt"));
  WriteFile(version, "old a");
  WriteFile(user, "user's b.bak.txt");
  ASSERT_EQ(WriteAlternateStream(version, "note", "kept"), 0u);
  // A name that is no UTF-8 comes back as it was.
  const QString of = QString::fromUtf8("a\xC3\xA4.txt") + QChar(0xDCFF);
  ASSERT_TRUE(MarkOldVersionAt(version, of));
  EXPECT_EQ(OldVersionMarkOf(version), of);
  EXPECT_TRUE(OldVersionMarkOf(user).isEmpty());

  // A read-only copy of the run's own is marked all the same, and stays read-only.
  ASSERT_EQ(::chmod(QFile::encodeName(user).constData(), 0444), 0);
  EXPECT_TRUE(MarkOldVersionAt(user, QStringLiteral("b.txt")));
  EXPECT_EQ(OldVersionMarkOf(user), QStringLiteral("b.txt"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(user).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  // A link in a version's place is neither marked nor read through.
  const QString link = tmp.file(QStringLiteral("c.bak.txt"));
  ASSERT_EQ(::symlink(QFile::encodeName(version).constData(), QFile::encodeName(link).constData()), 0);
  EXPECT_FALSE(MarkOldVersionAt(link, QStringLiteral("c.txt")));
  EXPECT_TRUE(OldVersionMarkOf(link).isEmpty());
  EXPECT_EQ(OldVersionMarkOf(version), of);

  // The user's own attributes go with a copy; the program's mark does not.
  const QString copy = tmp.file(QStringLiteral("copy"));
  WriteFile(copy, "old a");
  ASSERT_EQ(CopyAlternateStreamData(version, copy), 0u);
  QByteArray note;
  EXPECT_EQ(ReadAlternateStream(copy, "note", note), 0u);
  EXPECT_EQ(note, "kept");
  EXPECT_TRUE(OldVersionMarkOf(copy).isEmpty());
}

}  // namespace
}  // namespace arcavel
