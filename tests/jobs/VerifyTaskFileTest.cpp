// The verify task file: what is written is read back, the ZIP modes need an archive, bad
// values fall back, and a save that fails says so and leaves the file as it was.

#include "jobs/VerifyTask.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace arcavel;

TEST(VerifyTaskFile, WrittenValuesReadBack) {
  test::TempDir dir;
  TVerifyTask t;
  t.VerifyMode = vmZipPerFolder;
  t.Source = "/media/backup/Drvdata/docs/ARCAVEL-Zip.zip";
  t.ZipBase = "/media/backup";
  t.DestDir = "/home/me/docs";
  t.Origin = false;
  t.AgeMode = 6;
  t.TimeCount = 3;
  t.Date = QDate(2024, 3, 5);
  t.ProtMode = 0x82;
  t.NoDecrypt = true;
  t.FilterMode = fmInclude;
  t.Filter = "*.doc;*.txt";
  t.DriveIdent = "Disk-?";
  t.BakSec.FileSuffix = "old-#";
  const QString file = dir.path() + "/t.vfj";
  QString error;
  ASSERT_TRUE(SaveVerifyTask(file, t, "1.0", &error)) << error.toStdString();

  TVerifyTask r;
  ASSERT_TRUE(LoadVerifyTask(file, r, TVerifyDefaults(), &error)) << error.toStdString();
  EXPECT_EQ(r.VerifyMode, vmZipPerFolder);
  EXPECT_EQ(r.Source, t.Source);
  EXPECT_EQ(r.ZipBase, t.ZipBase);
  EXPECT_EQ(r.DestDir, t.DestDir);
  EXPECT_FALSE(r.Origin);
  EXPECT_EQ(r.AgeMode, 6);
  EXPECT_EQ(r.TimeCount, 3);
  EXPECT_EQ(r.Date, QDate(2024, 3, 5));
  EXPECT_EQ(r.ProtMode, 0x82);
  EXPECT_TRUE(r.NoDecrypt);
  EXPECT_EQ(r.FilterMode, fmInclude);
  EXPECT_EQ(r.Filter, t.Filter);
  EXPECT_EQ(r.DriveIdent, "Disk-?");
  EXPECT_EQ(r.BakSec.FileSuffix, "old-#");
  EXPECT_TRUE(r.BakSec.Selection.Contains(ssDirs) && r.BakSec.Selection.Contains(ssFiles));
}

TEST(VerifyTaskFile, FallbacksOfALoadedFile) {
  test::TempDir dir;
  struct Case {
    QByteArray verify;
    std::function<void(const TVerifyTask &)> check;
  } cases[] = {
      // A ZIP mode whose location is no archive is read as separate files (and nothing asks).
      {"VerifyMode=1\r\nSource=/backup/folder\r\n", [](const TVerifyTask &t) { EXPECT_EQ(t.VerifyMode, vmSeparate); }},
      {"VerifyMode=2\r\nSource=/backup/a.ZIP\r\n", [](const TVerifyTask &t) { EXPECT_EQ(t.VerifyMode, vmSingleZip); }},
      // Without LogFile the low three bits of the current log mode.
      {"Source=/b\r\n", [](const TVerifyTask &t) { EXPECT_EQ(t.ProtMode, 0x8B & 7); }},
      {"DriveId=Drv\r\n", [](const TVerifyTask &t) { EXPECT_EQ(t.DriveIdent, "Drv?"); }},
      {"Date=not a date\r\n", [](const TVerifyTask &t) { EXPECT_EQ(t.Date, QDate::currentDate()); }},
      // An expression that cannot be used leaves the filter as it was.
      {"Regular=1\r\nFilterMode=1\r\nFilter=([\r\n", [](const TVerifyTask &t) {
         EXPECT_FALSE(t.FilterRegular);
         EXPECT_EQ(t.FilterMode, fmOff);
       }},
      // Mail without a server stays off; a password without a user name is not taken.
      {"SendMail=1\r\n[User]\r\nPassword=xyz\r\n", [](const TVerifyTask &t) {
         EXPECT_EQ(t.MailMode, mmNone);
         EXPECT_TRUE(t.UserPwd.isEmpty());
       }},
  };
  TVerifyDefaults d;
  d.ProtMode = 0x8B;
  for (const Case &c : cases) {
    const QString file = dir.path() + "/c.vfj";
    test::WriteFile(file, "[Verify]\r\n" + c.verify);
    TVerifyTask t;
    QString error;
    ASSERT_TRUE(LoadVerifyTask(file, t, d, &error)) << c.verify.constData();
    c.check(t);
  }
  TVerifyTask t;
  QString error;
  EXPECT_FALSE(LoadVerifyTask(dir.path() + "/missing.vfj", t, d, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(VerifyTaskFile, FailedSaveReportsAndKeepsTheFile) {
  SKIP_UNLESS_ROOT("the save is made as another user, who cannot write the folder");
  test::TempDir dir;
  const QString file = dir.path() + "/keep.vfj";
  test::WriteFile(file, "[Verify]\r\nSource=/old\r\n");
  TVerifyTask t;
  t.Source = "/new";
  int ok = test::RunAsNobody([&] {
    QString error;
    return SaveVerifyTask(file, t, "1.0", &error) || error.isEmpty() ? 1 : 0;
  });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(test::ReadFile(file), QByteArray("[Verify]\r\nSource=/old\r\n"));
}
