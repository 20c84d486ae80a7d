#include "backup/TimeStampFile.h"

#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

TEST(TimeStampFile, BytesAndFileTimeOfAKnownMoment) {
  TempDir dir;
  const QDateTime t(QDate(2024, 5, 17), QTime(14, 30, 0), Qt::LocalTime);
  ASSERT_TRUE(WriteTimeStampFile(dir.path(), t));
  const QString name = dir.file(QStringLiteral("$TimeStamp.arcavelu"));
  EXPECT_EQ(ReadFile(name), QByteArray::fromHex("55555555B32EE640"));
  EXPECT_EQ(QFileInfo(name).lastModified(), t);
  EXPECT_DOUBLE_EQ(ReadTimeStampFile(dir.path()), 45429.604166666664);
  EXPECT_EQ(DaysToDateTime(ReadTimeStampFile(dir.path())), t);
  EXPECT_FALSE(QFileInfo::exists(name + QStringLiteral(".tmp")));
}

TEST(TimeStampFile, MissingAndShortFiles) {
  TempDir dir;
  EXPECT_EQ(ReadTimeStampFile(dir.path()), 0);
  WriteFile(dir.file(QStringLiteral("$TimeStamp.arcavelu")), QByteArray::fromHex("55555555"));
  // Only the low four bytes: a tiny positive number, far before any backup.
  EXPECT_LT(ReadTimeStampFile(dir.path()), 1e-300);
}
