// The FTP settings of a task: defaults of a task file without them, the packed time offset,
// quoted replacement characters that stay as they are across saves, display texts, and
// ConnectFtpServer's early refusals.

#include "base/UnicodeIniFile.h"
#include "net/FtpConnect.h"
#include "net/FtpParams.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Checks how the FTP settings record is filled, saved, shown and used. The first tests work on
// TIniValues in memory, with the FTP values passed before the proxy values. The save test goes
// through a real ini file three times, feeding each loaded record into the next save. The last two
// tests build URLs from a record and hand incomplete records to ConnectFtpServer.
TEST(FtpSettings, MissingKeysGiveTheirDefaults) {
  TFtpParams p;
  p.TimeOffset = 90;
  p.ResponseTimeOut = 12345;
  ReadFtpParams(TIniValues{}, TIniValues{}, p);
  EXPECT_EQ(p.Port, 21);
  EXPECT_TRUE(p.Passive);
  EXPECT_EQ(p.ConnAttempts, 1);
  EXPECT_EQ(p.ResponseTimeOut, 60000);
  // The default is the ResponseTimeOut the record held before the read (12345), although that
  // field itself becomes 60000 in the same call.
  EXPECT_EQ(p.ConnTimeout, 12345);
  EXPECT_EQ(p.CaseMode, tcLower);
  EXPECT_EQ(p.Proxy.Port, 2121);
  EXPECT_EQ(p.Proxy.Mode, 0);
  EXPECT_FALSE(p.UseTimeOffset);
  // Unlike the fields above, a missing TimeOffset key leaves the caller's value in place.
  EXPECT_EQ(p.TimeOffset, 90);
  // A connect time-out stored (or defaulted) as 0 leaves the standard minute.
  TFtpParams zero;
  zero.ResponseTimeOut = 0;
  ReadFtpParams(TIniValues{{QStringLiteral("ConnTimeout"), QStringLiteral("0")}}, {}, zero);
  EXPECT_EQ(zero.ConnTimeout, 60000);
}

TEST(FtpSettings, TimeOffsetIsPacked) {
  // Both rows fit offset + 720, plus 4096 when the offset is in use: 60 + 720 + 4096 = 4876 and
  // -60 + 720 = 660.
  for (const auto &[stored, offset, use] : {std::tuple{"4876", 60, true}, std::tuple{"660", -60, false}}) {
    TFtpParams p;
    ReadFtpParams(TIniValues{{QStringLiteral("TimeOffset"), QString::fromLatin1(stored)}}, {}, p);
    EXPECT_EQ(p.TimeOffset, offset);
    EXPECT_EQ(p.UseTimeOffset, use);
    TIniValues ftp, proxy;
    WriteFtpParams(p, ftp, proxy);
    EXPECT_EQ(IniValue(ftp, QStringLiteral("TimeOffset")), QString::fromLatin1(stored));
  }
}

TEST(FtpSettings, QuotedReplacementCharactersSurviveRepeatedSaves) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("task.buj"));
  TFtpParams p;
  InitFtpParams(p);
  p.Host = QStringLiteral("srv");
  p.InvalidChars = QStringLiteral(": \"*");
  p.Password = QString(70, u'p');
  p.Proxy.Mode = fpcmSite;
  for (int round = 0; round < 3; ++round) {
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
      // A key that is planted before each save, to show that WriteFtpParams removes it from the
      // section.
      ini.WriteString(QStringLiteral("Ftp"), QStringLiteral("Speed"), QStringLiteral("5"));
      WriteFtpParams(ini, QStringLiteral("Ftp"), p);
      ini.UpdateFile();
    }
    TFtpParams back;
    LoadFtpParams(back, file);
    EXPECT_EQ(back.InvalidChars, p.InvalidChars) << round;
    EXPECT_EQ(back.Password, QString(64, u'p'));
    EXPECT_EQ(back.Proxy.Mode, fpcmSite);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    // On disk the value is wrapped in quotes and its inner quote doubled; a save that quoted the
    // loaded text again would grow it each round.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Ftp"), QStringLiteral("ReplChar"), {}), QStringLiteral("\": \"\"*\""));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Ftp"), QStringLiteral("Speed")));
    p = back;
    // The load cut the password to 64 characters, so the long one is put back to test the cut
    // again.
    p.Password = QString(70, u'p');
  }
}

TEST(FtpSettings, DisplayTexts) {
  TFtpParams p;
  EXPECT_EQ(FtpServerUrl(p), QString());
  p.Host = QStringLiteral("srv");
  p.Port = 2121;
  p.SecureMode = 1;
  p.Directory = QStringLiteral("backup");
  EXPECT_EQ(FtpServerUrl(p), QStringLiteral("ftps://srv:2121/backup"));
  // The leading slash of the folder is not doubled.
  EXPECT_EQ(FtpDirUrl(p, QStringLiteral("/backup")), QStringLiteral("ftps://srv:2121/backup"));
  p.UseIPv6 = true;
  p.SecureMode = 0;
  p.Host = QStringLiteral("::1");
  EXPECT_EQ(FtpDirUrl(p, QString()), QStringLiteral("ftp://[::1]:2121/"));
}

TEST(FtpSettings, ConnectFtpServerRefusesEarly) {
  test::TAnsweringPrompts prompts;
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  EXPECT_EQ(ConnectFtpServer(p, prompts), nullptr);  // no user name: nothing asked
  EXPECT_EQ(prompts.asked, 0);
  p.Username = QStringLiteral("anna");
  EXPECT_EQ(ConnectFtpServer(p, prompts), nullptr);  // password prompt cancelled
  EXPECT_EQ(prompts.asked, 1);
}

}  // namespace
}  // namespace arcavel
