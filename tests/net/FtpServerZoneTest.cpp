// Servers that tell their time zone with SITE ZONE report and take times on their own clock:
// the client converts both ways. Servers that do not offer it are not asked.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(FtpServerZone, TimesOfAServerFiveHoursBehindUtcAreConverted) {
  test::TFakeFtpd server({QStringLiteral("site-zone")});
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->TakeLastError().toStdString();
  EXPECT_EQ(server.Log().filter(QStringLiteral(" SITE ZONE")).size(), 1);
  // The server's 12:00 is 17:00 UTC.
  const QDateTime utc(QDate(2026, 1, 15), QTime(17, 0), Qt::UTC);
  EXPECT_EQ(ftp->GetModTime(QStringLiteral("data.bin"), false), utc.toLocalTime());
  EXPECT_EQ(ftp->GetModTime(QStringLiteral("data.bin"), false).toUTC(), utc);
  ASSERT_TRUE(ftp->SetTimeStamp(QStringLiteral("data.bin"), utc.toLocalTime(), false));
  ASSERT_TRUE(ftp->SetTimeStamp(QStringLiteral("data.bin"), utc, true));
  EXPECT_EQ(server.Log().filter(QStringLiteral(" MDTM 20260115120000 data.bin")).size(), 2)
      << server.Log().join(u'\n').toStdString();
}

TEST(FtpServerZone, ServersThatDoNotOfferItAreNotAsked) {
  test::TFakeFtpd server({});
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->TakeLastError().toStdString();
  EXPECT_TRUE(server.Log().filter(QStringLiteral(" SITE")).isEmpty());
}

}  // namespace
}  // namespace arcavel
