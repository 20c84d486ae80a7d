#include "backup/LinkInfoFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

TEST(LinkInfoFile, ExactBytesAndName) {
  TempDir dir;
  ASSERT_EQ(WriteJunctionInfo(dir.file(QStringLiteral("Docs.old")), QStringLiteral("/data/Archiv/2019 \u00e4"), 2), 0u);
  const QByteArray expected = QByteArray("\xEF\xBB\xBF# Junction\r\n/data/Archiv/2019 ") +
                              QByteArray("\xC3\xA4") + QByteArray("\r\n2\r\n");
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("Docs.arcavellink"))), expected);
  EXPECT_EQ(JunctionInfoName(QStringLiteral("/b/Docs/")), QStringLiteral("/b/Docs.arcavellink"));
  // A second write replaces the file with the same bytes when the link is unchanged.
  ASSERT_EQ(WriteJunctionInfo(dir.file(QStringLiteral("Docs")), QStringLiteral("/data/Archiv/2019 \u00e4"), 2), 0u);
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("Docs.arcavellink"))), expected);
  EXPECT_NE(WriteJunctionInfo(dir.file(QStringLiteral("missing/Docs")), QStringLiteral("/x"), 1), 0u);
}
