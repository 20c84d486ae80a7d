// The cleanup task file: the section is written key by key in its fixed order, what is written
// reads back, files of older versions and odd values read as they should, and an empty folder
// stays empty.

#include "jobs/CleanupTask.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"
#include "tests/support/TestSupport.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <functional>

using namespace arcavel;

namespace {

// The lines of one section of a written (UTF-16LE) task file.
QStringList SectionLines(const QString &file, const QString &section) {
  // Decodes the whole file first and then walks it line by line, switching collection on at the
  // wanted header and off at the next one. Keys come back in file order, which the order check
  // below relies on.
  QByteArray raw = test::ReadFile(file);
  QStringDecoder dec(QStringDecoder::Utf16LE);
  QString text = dec(raw);
  // A byte order mark left in front would keep the first line from starting with '[', so the first
  // section would be missed.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QStringList out;
  bool in = false;
  for (const QString &l : text.split(QStringLiteral("\r\n"))) {
    // A header line ends the section before it, whether or not it is the wanted one. The name must
    // match exactly, case included.
    if (l.startsWith(u'[')) {
      in = l == u'[' + section + u']';
      continue;
    }
    // Blank lines are dropped, among them the empty piece that split() gives after the last line
    // end.
    if (in && !l.isEmpty()) out << l;
  }
  // A missing section and an empty one both give an empty list.
  return out;
}

// Builds a task whose values mostly differ from what an empty section reads as, so a key lost on
// the way shows up. Account and password are left alone here; the test sets them later.
TCleanupTask SampleTask() {
  TCleanupTask t;
  t.Directory = "/media/backup/Drvdata";
  t.AgeMode = 3;
  t.TimeCount = 8;
  t.Date = QDate(2024, 3, 5);
  t.TypesMode = 2;
  t.Subject = csSecCopies;
  t.Compressed = false;
  t.IgnoreEnc = true;
  t.FreeSpace = true;
  // 2147483648 is 2^31, one more than a signed 32-bit number holds, so a narrowed size would not
  // read back.
  t.SpaceSize = 2147483648;
  t.TypeList = "tmp,log";
  t.DriveIdent = "Drv?";
  t.SyncMode = csySelect;
  t.SyncDir = "/home/me";
  t.UseRecycler = true;
  t.EmptyDirs = false;
  t.EmptyRoot = true;
  t.BakSec.Selection = {ssFiles};
  t.BakSec.DirPrefix = "~";
  // The semicolon and the %bdate% text must reach the file as they stand, neither cut off as a
  // comment nor filled in.
  t.BakSec.FileSuffix = "bak;%bdate%";
  t.SyncSec.Selection = {ssDirs};
  t.SyncSec.DirPrefix = "_";
  t.SyncSec.FileSuffix = "sync";
  // 73736 is 65536 + 2 * 4096 + 8: switched on, unit 2, count 8. MakeSecOptions(true, 2, 8) gives
  // the same number.
  t.SecOptions = 73736;
  t.FilterMode = fmExclude;
  t.Filter = "*.iso";
  t.ProtMode = 2;
  t.LogName = "cleanup.log";
  return t;
}

}  // namespace

// Checks the written text first and the values read from it afterwards, so an error made the same
// way in writing and reading still fails against the fixed list.
TEST(CleanupTaskFile, SectionIsWrittenInItsOrderAndReadsBack) {
  // Needed before the first save, since the password goes through the installed cipher.
  InstallStoredPasswordCipher();
  test::TempDir dir;
  const QString file = dir.path() + "/t.cuj";
  QString error;
  const TCleanupTask t = SampleTask();
  ASSERT_TRUE(SaveCleanupTask(file, t, "1.0", &error)) << error.toStdString();
  // The list is compared as a whole, so a key that is added, dropped, renamed or moved fails. Some
  // keys differ from their fields: AgeMode is Mode, DriveIdent is DriveId and ProtMode is LogFile.
  // A selection is split into two flags, so {ssFiles} gives BakDirs=0 and BakFiles=1.
  const QStringList golden = {
      "Directory=/media/backup/Drvdata", "Mode=3", "TimeCount=8", "Date=2024-03-05", "Types=2", "Subject=2",
      "Compressed=0", "IgnoreEnc=1", "FreeSpace=1", "SpaceSize=2147483648", "TypeList=tmp,log", "DriveId=Drv?",
      "Sync=2", "SyncDir=/home/me", "UseRecycler=1", "EmptyDirs=0", "EmptyRoot=1", "BakDirs=0", "BakFiles=1",
      "BakPrefix=~", "BakSuffix=bak;%bdate%", "SyncDirs=1", "SyncFiles=0", "SyncPrefix=_", "SyncSuffix=sync",
      "SecOptions=73736", "Regular=0", "FilterMode=2", "Filter=*.iso", "LogFile=2", "LogName=cleanup.log",
      "FtpBackup=0", "SendMail=0"};
  EXPECT_EQ(SectionLines(file, "Cleanup"), golden);
  // An empty password is stored empty.
  EXPECT_EQ(SectionLines(file, "User"), QStringList({"Username=", "Password="}));

  TCleanupTask r;
  ASSERT_TRUE(LoadCleanupTask(file, r, TCleanupDefaults(), &error)) << error.toStdString();
  EXPECT_EQ(r.Directory, t.Directory);
  EXPECT_EQ(r.AgeMode, 3);
  EXPECT_EQ(r.TimeCount, 8);
  EXPECT_EQ(r.Date, QDate(2024, 3, 5));
  EXPECT_EQ(r.TypesMode, 2);
  EXPECT_EQ(r.Subject, csSecCopies);
  EXPECT_FALSE(r.Compressed);
  EXPECT_TRUE(r.FreeSpace);
  EXPECT_EQ(r.SpaceSize, 2147483648);
  EXPECT_EQ(r.SyncMode, csySelect);
  EXPECT_EQ(r.SyncDir, "/home/me");
  EXPECT_TRUE(r.UseRecycler);
  EXPECT_FALSE(r.EmptyDirs);
  // Both members are checked, because a reader that selected everything would pass the first line
  // alone.
  EXPECT_TRUE(r.BakSec.Selection.Contains(ssFiles));
  EXPECT_FALSE(r.BakSec.Selection.Contains(ssDirs));
  EXPECT_TRUE(r.SyncSec.Selection.Contains(ssDirs));
  EXPECT_EQ(r.BakSec.FileSuffix, "bak;%bdate%");
  EXPECT_EQ(r.SecOptions, 73736);
  EXPECT_EQ(r.FilterMode, fmExclude);
  EXPECT_EQ(r.Filter, "*.iso");
  EXPECT_EQ(r.LogName, "cleanup.log");

  // A password is stored enciphered and read back.
  TCleanupTask p = t;
  p.UserAccount = "me";
  p.UserPwd = "s3cret";
  ASSERT_TRUE(SaveCleanupTask(file, p, "1.0", &error));
  const QStringList user = SectionLines(file, "User");
  // Stops here if a line is missing, since user[1] is read next.
  ASSERT_EQ(user.size(), 2);
  // The enciphered text itself is not fixed, only that the plain password does not appear in it.
  EXPECT_FALSE(user[1].contains("s3cret"));
  // The file loaded into r before held an empty password, so the text expected next can only come
  // from this load.
  ASSERT_TRUE(LoadCleanupTask(file, r, TCleanupDefaults(), &error));
  EXPECT_EQ(r.UserPwd, "s3cret");
}

TEST(CleanupTaskFile, OldAndOddValuesReadAsTheyShould) {
  InstallStoredPasswordCipher();
  test::TempDir dir;
  // A case is the body of a [Cleanup] section and a check on the task read from it. The first ones
  // show how a lone Mode is split: Mode=1 becomes mode 2 with count 1, Mode=2 stays 2 with count
  // 4, and Mode=3 gets count 6. A mode out of range, such as 9, falls back to 0.
  struct Case {
    QByteArray cleanup;
    std::function<void(const TCleanupTask &)> check;
  } cases[] = {
      // Without TimeCount (older versions) the mode counted fixed steps.
      {"Mode=1\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(2, 1)); }},
      {"Mode=2\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(2, 4)); }},
      {"Mode=3\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(3, 6)); }},
      {"Mode=4\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(4, 1)); }},
      {"Mode=0\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(0, 1)); }},
      {"Mode=5\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(5, 1)); }},
      {"Mode=6\r\n", [](const TCleanupTask &t) { EXPECT_EQ(std::pair(t.AgeMode, t.TimeCount), std::pair(6, 1)); }},
      {"Mode=9\r\nTimeCount=3\r\n", [](const TCleanupTask &t) { EXPECT_EQ(t.AgeMode, 0); }},
      // 4102: 6 months, off. 73736: 8 years, on.
      {"SecOptions=4102\r\n", [](const TCleanupTask &t) {
         // 4102 is 4096 + 6, so one unit step and a count of 6, without the 65536 that switches it
         // on.
         EXPECT_EQ(t.SecCount(), 6);
         EXPECT_EQ(t.SecUnit(), 1);
         EXPECT_FALSE(t.SecOn());
       }},
      {"SecOptions=73736\r\n", [](const TCleanupTask &t) {
         EXPECT_EQ(t.SecCount(), 8);
         EXPECT_EQ(t.SecUnit(), 2);
         EXPECT_TRUE(t.SecOn());
       }},
      {"", [](const TCleanupTask &t) {
         EXPECT_EQ(t.SecOptions, 4102);
         // 100 * 1024 * 1024 bytes.
         EXPECT_EQ(t.SpaceSize, 104857600);
         EXPECT_TRUE(t.Compressed && t.IgnoreEnc && t.EmptyDirs && t.EmptyRoot);
         // No folder in the file: none in the task (never the last one used anywhere).
         EXPECT_TRUE(t.Directory.isEmpty());
         EXPECT_TRUE(t.SyncDir.isEmpty());
         EXPECT_EQ(t.BakSec.FileSuffix, "bak");
         // The default comes from d below and only its lowest three bits are kept: 0x8B is 1000
         // 1011 in binary, which leaves 3.
         EXPECT_EQ(t.ProtMode, 0x8B & 7);
       }},
      // Types 0 means all types; an unknown subject or sync mode reads as 0.
      {"Types=0\r\nTypeList=doc\r\nSubject=7\r\nSync=9\r\n", [](const TCleanupTask &t) {
         // The filled type list does not switch the mode on by itself.
         EXPECT_EQ(t.TypesMode, 0);
         EXPECT_EQ(t.Subject, csFiles);
         EXPECT_EQ(t.SyncMode, csyNone);
       }},
      // Only these types with an empty list stays as it is.
      {"Types=1\r\nTypeList=\r\n", [](const TCleanupTask &t) {
         EXPECT_EQ(t.TypesMode, 1);
         EXPECT_TRUE(t.TypeList.isEmpty());
       }},
      {"Date=2023-11-30\r\n", [](const TCleanupTask &t) { EXPECT_EQ(t.Date, QDate(2023, 11, 30)); }},
      {"Date=garbage\r\n", [](const TCleanupTask &t) { EXPECT_EQ(t.Date, QDate::currentDate()); }},
      {"SendMail=1\r\n", [](const TCleanupTask &t) { EXPECT_EQ(t.MailMode, mmNone); }},
      {"Regular=1\r\nFilterMode=1\r\nFilter=([\r\n", [](const TCleanupTask &t) {
         // "([" does not compile as a regular expression, so the filter is turned off and not kept
         // as a plain pattern.
         EXPECT_FALSE(t.FilterRegular);
         EXPECT_EQ(t.FilterMode, fmOff);
       }},
  };
  TCleanupDefaults d;
  d.ProtMode = 0x8B;
  for (const Case &c : cases) {
    const QString file = dir.path() + "/c.cuj";
    // Writes one byte per character, unlike the UTF-16LE files that saving produces, so the loader
    // has to accept both.
    test::WriteFile(file, "[Cleanup]\r\n" + c.cleanup);
    // A new task for each case, so no value carries over from the case before.
    TCleanupTask t;
    QString error;
    ASSERT_TRUE(LoadCleanupTask(file, t, d, &error)) << c.cleanup.constData();
    // The checks run inside lambdas and would report only their own line; the trace adds which
    // section text failed.
    SCOPED_TRACE(c.cleanup.constData());
    c.check(t);
  }
  TCleanupTask t;
  // A missing file is reported by the result, and the error text may be left out.
  EXPECT_FALSE(LoadCleanupTask(dir.path() + "/none.cuj", t, d, nullptr));
}

// A unit is applied in steps of 1024, so "2 GiB" is 2 * 1024^3, and a bare number counts bytes.
// Text without a readable size gives the 100 MiB default, not zero.
TEST(CleanupTaskFile, SizeTexts) {
  EXPECT_EQ(SpaceSizeFromText("2 GiB"), 2147483648);
  EXPECT_EQ(SpaceSizeFromText("500000"), 500000);
  EXPECT_EQ(SpaceSizeFromText("lots"), 104857600);
  EXPECT_EQ(SpaceSizeFromText(""), 104857600);
  EXPECT_EQ(MakeSecOptions(false, 1, 6), 4102);
  EXPECT_EQ(MakeSecOptions(true, 2, 8), 73736);
}
