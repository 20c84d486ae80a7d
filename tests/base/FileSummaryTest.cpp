// Summary properties kept in extended attributes.

#include "base/FileSummary.h"
#include "platform/ErrorCodes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FileSummary, CopiesTheDesktopsPropertiesAndNothingElse) {
  TempDir dir;
  const QString src = dir.file(QStringLiteral("report.odt"));
  const QString dst = dir.file(QStringLiteral("copy.odt"));
  WriteFile(src, "doc");
  WriteFile(dst, "doc");
  const QByteArray s = FileNameToBytes(src);
  // The first call also finds out whether the file system takes user attributes; the ones after it
  // rely on that. The lengths leave out the closing zero, so "Quarterly" has 9 bytes.
  if (::setxattr(s.constData(), "user.dublincore.title", "Quarterly", 9, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  ::setxattr(s.constData(), "user.xdg.tags", "work,q3", 7, 0);
  ::setxattr(s.constData(), "user.dublincore.creator", "", 0, 0);
  ::setxattr(s.constData(), "user.other", "not a summary", 13, 0);

  TFileSummary summary;
  ASSERT_EQ(ReadFileSummary(src, summary), 0);
  // Properties are grouped by the prefix of their name: user.xdg holds the tags, user.dublincore
  // the title and the creator.
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].FormatId, QByteArray("user.xdg"));
  EXPECT_EQ(summary[1].PropArray.size(), 2u);

  ASSERT_EQ(CopyFileSummary(src, dst), 0);
  QByteArray v;
  // Stream names go without the "user." that the attribute carries on disk.
  EXPECT_EQ(ReadAlternateStream(dst, "dublincore.title", v), 0u);
  EXPECT_EQ(v, QByteArray("Quarterly"));
  EXPECT_EQ(ReadAlternateStream(dst, "dublincore.creator", v), 0u) << "an empty value is copied too";
  EXPECT_NE(ReadAlternateStream(dst, "other", v), 0u) << "not a summary property";
  std::vector<QByteArray> names;
  ListAlternateStreams(dst, names);
  EXPECT_EQ(names.size(), 3u) << "user.other is a stream, not a summary property";

  // A plain file: an empty summary, and writing it changes nothing.
  const QString plain = dir.file(QStringLiteral("plain.txt"));
  WriteFile(plain, "p");
  // The record still holds the two groups read above, so this also checks that reading clears it.
  ASSERT_EQ(ReadFileSummary(plain, summary), 0);
  EXPECT_TRUE(summary.empty());
  EXPECT_EQ(WriteFileSummary(dst, summary), 0);
  // Summary functions report failure as an HRESULT, so the plain error code has to be converted
  // before the comparison.
  EXPECT_EQ(ReadFileSummary(dir.file(QStringLiteral("missing")), summary), HResultFromError(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace arcavel
