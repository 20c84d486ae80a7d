// The restore task file: what is written is read back (the security-copy selection stored
// inverted, dates in ISO form, the password enciphered), bad values fall back, and "ClearDest"
// is read for one run but never written. The rules of the scan that need no file system: the
// overwrite test, the names that may become paths and the mapping of security-copy folders.

#include "jobs/RestoreEngine.h"
#include "jobs/RestoreTask.h"
#include "model/StoredPassword.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

// Puts restore below a "[Restore]" header in t.rsj, as bytes without a byte order mark. Each call
// in the same dir writes the same file, so a returned path holds its text only until the next
// call; load it first.
QString Write(const test::TempDir &dir, const QByteArray &restore) {
  const QString file = dir.path() + "/t.rsj";
  test::WriteFile(file, "[Restore]\r\n" + restore);
  return file;
}

}  // namespace

TEST(RestoreTaskFile, WrittenValuesReadBack) {
  // Has to come before the save, so that the password passes through the cipher both when written
  // and when read back.
  InstallStoredPasswordCipher();
  test::TempDir dir;
  TRestoreTask t;
  // The name has to end in an archive's extension: a ZIP layout with a plain folder as its
  // location loads as rmSeparate, and the RestoreMode check below would fail.
  t.Source = "/media/backup/Drvdata/docs/Backup.zip";
  t.DestDir = "/home/me/back";
  t.Origin = true;
  t.Overwrite = owOlder;
  t.AgeMode = 1;
  t.TimeCount = 7;
  t.Date = QDate(2024, 3, 5);
  t.RestoreMode = rmSingleZip;
  // Has a bit above the lowest three. A value from the file comes back whole, unlike the default
  // in the next test, which is cut to three bits.
  t.ProtMode = 0x83;
  t.CopyPermissions = t.AllowJunctions = t.EmptyDirs = t.ArchBit = t.SyncMode = t.NoDecrypt = true;
  t.UnCompress = 3;
  t.Password = "s3cret";
  t.SecurityCopies = true;
  // The two selections are opposites, so a load that mixed up the two groups, or files with
  // folders, would show.
  t.BakSec.Selection = {ssDirs};
  t.SyncSec.Selection = {ssFiles};
  t.BakSec.FileSuffix = "old-#";
  t.FilterMode = fmExclude;
  t.Filter = "*.tmp";
  t.DriveIdent = "Disk-?";
  t.DeltaTime = 5;
  t.DstIgnore = true;
  t.ClearDest = true;  // never written
  const QString file = dir.path() + "/t.rsj";
  QString error;
  ASSERT_TRUE(SaveRestoreTask(file, t, "1.0", &error)) << error.toStdString();
  // The saved file is UTF-16, read here after its first two bytes. The bytes from ReadFile live
  // until the end of this statement, by which time fromUtf16 has made its own copy.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(test::ReadFile(file).constData() + 2));
  EXPECT_TRUE(text.contains("Date=2024-03-05")) << text.toStdString();
  // Inverted: ssDirs is selected and stored as 0, ssFiles is not and stored as 1.
  EXPECT_TRUE(text.contains("BakDirs=0") && text.contains("BakFiles=1")) << text.toStdString();
  EXPECT_FALSE(text.contains("s3cret"));
  EXPECT_FALSE(text.contains("ClearDest"));

  TRestoreTask r;
  ASSERT_TRUE(LoadRestoreTask(file, r, TRestoreDefaults(), &error)) << error.toStdString();
  EXPECT_EQ(r.Source, t.Source);
  EXPECT_EQ(r.DestDir, t.DestDir);
  EXPECT_TRUE(r.Origin);
  EXPECT_EQ(r.Overwrite, owOlder);
  EXPECT_EQ(r.AgeMode, 1);
  EXPECT_EQ(r.TimeCount, 7);
  EXPECT_EQ(r.Date, QDate(2024, 3, 5));
  EXPECT_EQ(r.RestoreMode, rmSingleZip);
  EXPECT_EQ(r.ProtMode, 0x83);
  EXPECT_TRUE(r.CopyPermissions && r.AllowJunctions && r.EmptyDirs && r.ArchBit && r.SyncMode && r.NoDecrypt);
  EXPECT_EQ(r.UnCompress, 3);
  EXPECT_EQ(r.Password, "s3cret");
  EXPECT_TRUE(r.SecurityCopies);
  EXPECT_TRUE(r.BakSec.Selection.Contains(ssDirs));
  EXPECT_FALSE(r.BakSec.Selection.Contains(ssFiles));
  EXPECT_FALSE(r.SyncSec.Selection.Contains(ssDirs));
  EXPECT_TRUE(r.SyncSec.Selection.Contains(ssFiles));
  EXPECT_EQ(r.BakSec.FileSuffix, "old-#");
  EXPECT_EQ(r.FilterMode, fmExclude);
  EXPECT_EQ(r.Filter, "*.tmp");
  EXPECT_EQ(r.DriveIdent, "Disk-?");
  EXPECT_EQ(r.DeltaTime, 5);
  EXPECT_TRUE(r.DstIgnore);
  EXPECT_FALSE(r.ClearDest);
}

TEST(RestoreTaskFile, FallbacksOfALoadedFile) {
  test::TempDir dir;
  TRestoreDefaults d;
  d.BakPrefix = "old_";
  // Wider than three bits on purpose, to show the mask: 0x1F & 7 gives 7.
  d.ProtMode = 0x1F;
  struct Case {
    QByteArray restore;
    std::function<void(const TRestoreTask &)> check;
  } cases[] = {
      {"Source=/b\r\n",
       [](const TRestoreTask &t) {
         EXPECT_EQ(t.Overwrite, owNone);
         EXPECT_FALSE(t.Origin);
         EXPECT_EQ(t.UnCompress, 1);
         EXPECT_EQ(t.DeltaTime, 2);
         EXPECT_EQ(t.ProtMode, 0x1F & 7);
         EXPECT_EQ(t.BakSec.DirPrefix, "old_");
         EXPECT_TRUE(t.BakSec.Selection.Empty());
         EXPECT_EQ(t.Filter, "*");
         EXPECT_EQ(t.Date, QDate::currentDate());
       }},
      // A ZIP layout whose location is no archive is read as separate files.
      {"Source=/b/folder\r\nRestoreMode=2\r\n", [](const TRestoreTask &t) { EXPECT_EQ(t.RestoreMode, rmSeparate); }},
      {"Source=/b/a.zip\r\nRestoreMode=9\r\n", [](const TRestoreTask &t) { EXPECT_EQ(t.RestoreMode, rmSeparate); }},
      // The older key of the location; a destination without a source is not read.
      {"SourceDir=/old\r\nDestDir=/d\r\n", [](const TRestoreTask &t) { EXPECT_EQ(t.Source, "/old"); }},
      {"DestDir=/d\r\n", [](const TRestoreTask &t) { EXPECT_TRUE(t.DestDir.isEmpty()); }},
      {"Source=/b\r\nTimespan=0\r\nOverwrite=7\r\nMode=40\r\n",
       [](const TRestoreTask &t) {
         // Zero is not accepted as a tolerance and gives the same 2 as a file without the key.
         EXPECT_EQ(t.DeltaTime, 2);
         EXPECT_EQ(t.Overwrite, owNone);
         EXPECT_EQ(t.AgeMode, 0);
       }},
      // An expression that cannot be used leaves the filter as it was.
      {"Source=/b\r\nRegular=1\r\nFilterMode=1\r\nFilter=(\r\n",
       [](const TRestoreTask &t) {
         // The lone parenthesis is no valid expression, so Regular=1 is dropped together with the
         // pattern; otherwise "*" would be taken as an expression.
         EXPECT_FALSE(t.FilterRegular);
         EXPECT_EQ(t.Filter, "*");
       }},
      {"Source=/b\r\nDriveId=Disk\r\nClearDest=1\r\n",
       [](const TRestoreTask &t) {
         // A DriveId without a question mark gets one at its end; "Disk-?" in the test above has
         // one and stays as it is.
         EXPECT_EQ(t.DriveIdent, "Disk?");
         EXPECT_TRUE(t.ClearDest);
       }},
      // A mail mode without server or recipients sends nothing.
      {"Source=/b\r\nSendMail=1\r\n", [](const TRestoreTask &t) { EXPECT_EQ(t.MailMode, mmNone); }},
  };
  for (const Case &c : cases) {
    // A fresh task for each case, so no value of an earlier file can pass for a fallback.
    TRestoreTask t;
    QString error;
    ASSERT_TRUE(LoadRestoreTask(Write(dir, c.restore), t, d, &error)) << error.toStdString();
    c.check(t);
  }
  TRestoreTask t;
  QString error;
  EXPECT_FALSE(LoadRestoreTask(dir.path() + "/missing.rsj", t, d, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(RestoreRules, OverwriteTest) {
  struct Case {
    int mode;
    bool exists;
    int copyMinusDest;  // seconds the copy is newer than the existing file
    // The copy must be newer by more than this: with 2, a difference of 2 keeps the file and 3
    // replaces it.
    int delta;
    // When set, a copy newer by one hour, give or take delta, counts as unchanged: 3598 and 3602
    // seconds are refused, 3603 is taken.
    bool dst;
    bool take;
  } cases[] = {
      {owAll, true, -100, 2, false, true},   {owNone, true, 100, 2, false, false},
      {owNone, false, 0, 2, false, true},    {owOlder, false, -5, 2, false, true},
      {owOlder, true, 2, 2, false, false},   {owOlder, true, 3, 2, false, true},
      {owOlder, true, -100, 2, false, false}, {owOlder, true, 3598, 2, true, false},
      {owOlder, true, 3602, 2, true, false}, {owOlder, true, 3603, 2, true, true},
      {owOlder, true, 3603, 2, false, true},
  };
  const uint32_t dest = 1700000000;
  // A negative difference wraps in the unsigned sum and still gives the earlier time: 1700000000 -
  // 100 is 1699999900.
  for (const Case &c : cases)
    EXPECT_EQ(RestoreOverwrites(c.mode, c.exists, dest + c.copyMinusDest, dest, c.delta, c.dst), c.take)
        << c.mode << " " << c.copyMinusDest << " " << c.dst;
}

// A stored name joined to the destination must not lead out of it. Only the exact names "." and
// ".." are refused for their dots, so "..x" passes; separators of either kind and control
// characters such as a tab are not allowed in a single name.
TEST(RestoreRules, NamesThatMayBecomePaths) {
  for (const char *ok : {"a.txt", "with blank", ".hidden", "..x"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
  for (const char *bad : {"", ".", "..", "a/b", "/abs", "..\\..\\x", "a\tb"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
  // A relative path may end in one slash, as a folder does, but an empty part inside it ("a//b")
  // is refused, and so is a "." or ".." part, even where "./a" would stay inside.
  for (const char *ok : {"a/b.txt", "dir/", "a"}) EXPECT_TRUE(IsPlainRelativePath(ok)) << ok;
  for (const char *bad : {"../x", "/tmp/x", "a/../../x", "a//b", "./a", ""}) EXPECT_FALSE(IsPlainRelativePath(bad)) << bad;
}

