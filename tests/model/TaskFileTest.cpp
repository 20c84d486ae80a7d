/*
 * Checks how backup tasks are saved to task files, loaded again and updated in place. Builders
 * make complete tasks in memory; saving them must give the exact bytes of stored golden files, and
 * loading those files must give the same tasks back. Other tests write short texts through Utf16
 * and look at what the reader makes of missing, old, contradictory or malformed keys. The default
 * locale and the installed password cipher are shared by the whole process, so the fixture sets
 * the locale around each test, and a test that installs its own cipher has to put the earlier one
 * back.
 */
#include "base/ProgramPaths.h"
#include "model/ArcavelSettings.h"
#include "model/DateTimeText.h"
#include "model/StoredPasswords.h"
#include "model/TaskFile.h"
#include "tests/model/VolumeFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Golden files are read from the source tree, while saved tasks go to the temporary folder, so a
// run does not overwrite what it is compared with.
QString Fixture(const char *name) { return test::SourceDir() + QStringLiteral("/tests/fixtures/model/") + name; }

// Gives the bytes of a task file: the mark FF FE, then UTF-16 with CR LF line ends. "A\n" becomes
// FF FE 41 00 0D 00 0A 00. The text must use plain "\n", since a "\r\n" would come out as
// "\r\r\n". The units are copied in the byte order of the machine, which has to be little-endian
// to match the mark.
QByteArray Utf16(const QString &text) {
  QString t = text;
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  QByteArray out("\xff\xfe", 2);
  out.append(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
  return out;
}

// The task of tests/fixtures/model/golden-task.buj, built by hand.
TBackupTask GoldenTask() {
  // Several tests below start from this task and expect its numbers literally, such as 3 files,
  // 4096 bytes and SyncCount 5 of the second folder. A changed value therefore needs the golden
  // file and those checks changed with it.
  TTaskDefaults d;
  TBackupTask t = NewBackupTask(d);
  t.Destination = QStringLiteral("/backup/%year%");
  t.TaskNote = QStringLiteral("Daily \"home\" backup\ntag #1");
  t.DriveId = QStringLiteral("Drv?");
  t.Ftp = {{QStringLiteral("Host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("Port"), QStringLiteral("2121")}};
  t.Proxy = {{QStringLiteral("ProxyType"), QStringLiteral("0")}};
  t.Mail = {{QStringLiteral("SMTP"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Port"), QStringLiteral("25")},
            {QStringLiteral("Recipients"), QStringLiteral("ops@localhost")}};
  t.MaxRate = 100;
  t.MailMode = 2;
  t.Verify = true;
  t.Compress = true;
  t.NoCompTypes = {QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("jpg")};
  t.TaskBufferSize = 1048576;
  t.TaskProtMode = 65;
  t.TaskLogName = QStringLiteral("%taskname%-%yam%.log");
  t.CompareMode = 2;
  t.ReplMode = cpSimple;
  t.ReplChar = u'_';
  t.UserAccount = QStringLiteral("backup");
  t.BakFiles = true;
  t.BakSec.DirMode = sdSubDir;
  t.BakSec.DirPrefix = QStringLiteral("bak");
  t.BakSec.FileSuffix = QStringLiteral("bak-#");
  t.BakSec.MaxHist = 5;
  t.BakSec.MinHist = 2;
  t.BakSec.AgeInWeeks = 4;
  t.SyncSec.DirPrefix = QStringLiteral("sync");
  t.SyncSec.DirSuffix = QStringLiteral("sync");
  t.SyncSec.FileSuffix = QStringLiteral("sync");
  t.CopyPermissions = true;
  t.BuPreCmd = {QStringLiteral("echo \"start #1\""), 1, 0x2000};
  t.BackupCount = 7;
  // Times are day numbers with the time of day as a fraction: 10:11:12 is 36672 seconds, and 36672
  // / 86400 is about 0.4244.
  t.LastBackupTime = 45723 + (10 * 3600 + 11 * 60 + 12) / 86400.0;  // 2025-03-07 10:11:12
  t.MaskExprs = {QStringLiteral("cache"), QStringLiteral("Temp files")};

  TExtensionList a(d.NewPeriod, sdmNormal);
  a.VPath = a.SPath = QStringLiteral("/srv/data");
  a.FFilter.SetFilter(QStringLiteral("*.tmp|*.bak"));
  a.FFilter.SetMode(fmExclude);
  a.ICount = 12;
  // Two less than 2^33. The file keeps byte counts as ByteCountH and ByteCountL, here 1 and
  // 4294967294, so a reader that took the low half as a signed 32-bit number would get a wrong
  // total.
  a.IBytes = 8589934590LL;
  a.Exclude.Add(QStringLiteral("TMP"));
  a.Exclude.Add(QStringLiteral("<ohne>"));
  t.Dirs.push_back(a);

  TExtensionList b(d.NewPeriod, sdmFiles);
  // This folder differs from the first in nearly every respect, so that its keys appear in the
  // file: not selected, a placeholder in VPath that differs from SPath, a regular expression, and
  // limits on time, size and attributes.
  b.Selected = false;
  b.VPath = QStringLiteral("%perspath%/Letters");
  b.SPath = QStringLiteral("/nowhere/Letters");
  b.FFilter.SetRegular(true);
  b.FFilter.SetFilter(QStringLiteral("^a"));
  b.FFilter.SetMode(fmInclude);
  b.TmPeriod.Mode = tmSpan;
  b.TmPeriod.TmRef = trCreate;
  // 7.5 hours as a part of a day, 0.3125, which is 07:30.
  b.TmPeriod.DayTime = 7.5 / 24;
  b.TmPeriod.Dat1 = 45292;  // 2024-01-01
  b.TmPeriod.Dat2 = 45657;  // 2024-12-31
  b.SizeLimits = {szBetween, 1024, 1048576};
  b.Attributes = TAttributes::FromBits(0x96);
  b.ICount = 3;
  b.IBytes = 4096;
  b.SyncCount = 5;
  b.InclMode = buInclude;
  b.Include.Add(QStringLiteral("DOC"));
  b.Include.Add(QStringLiteral("MY TYPE"));
  b.DirMask = {QStringLiteral("old"), QStringLiteral("tmp *")};
  b.IncludeDirs = true;
  t.Dirs.push_back(b);
  return t;
}

// The version is written into the file header, so it is fixed here; otherwise the byte comparisons
// would depend on the version of the program under test.
TTaskSaveOptions Version123() {
  TTaskSaveOptions o;
  o.ProgramVersion = QStringLiteral("1.2.3");
  return o;
}

// Dates in task files can depend on the default locale when they are read, so each test starts
// from the C locale. TearDown goes back to the system locale, which also undoes the German and US
// settings that one test makes.
class TaskFileTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
  TempDir dir;
};

// Comparing bytes covers what a comparison of loaded values would miss: the order of sections and
// keys, the line ends, the mark at the start and the way values are quoted.
TEST_F(TaskFileTest, WrittenTaskIsByteIdenticalToTheGoldenFile) {
  TBackupTask task = GoldenTask();
  const QString file = dir.file(QStringLiteral("golden.buj"));
  QString error;
  ASSERT_TRUE(SaveTaskFile(file, task, Version123(), &error)) << error.toStdString();
  EXPECT_EQ(ReadFile(file), ReadFile(Fixture("golden-task.buj")));
}

// Loading and saving are checked against the same stored file, not only against each other, so an
// error that both directions share does not cancel out. The second half saves the loaded task: a
// key that the reader dropped would be missing or changed in those bytes.
TEST_F(TaskFileTest, GoldenFileReadsIntoTheSameTaskAndRoundTripsUnchanged) {
  TBackupTask task;
  ASSERT_EQ(LoadTaskFile(Fixture("golden-task.buj"), task, TTaskLoadOptions()), tlOK);
  const TBackupTask want = GoldenTask();
  EXPECT_EQ(task.Destination, want.Destination);
  EXPECT_EQ(task.TaskNote, want.TaskNote);
  EXPECT_EQ(task.BuPreCmd, want.BuPreCmd);
  EXPECT_EQ(task.Ftp, want.Ftp);
  EXPECT_EQ(task.Mail, want.Mail);
  EXPECT_EQ(task.MailMode, 2);
  EXPECT_EQ(task.NoCompTypes, want.NoCompTypes);
  EXPECT_EQ(task.BakSec, want.BakSec);
  EXPECT_EQ(task.SyncSec.FileSuffix, QStringLiteral("sync"));
  EXPECT_EQ(task.MaskExprs, want.MaskExprs);
  EXPECT_DOUBLE_EQ(task.LastBackupTime, want.LastBackupTime);
  EXPECT_EQ(task.ReplChar, QChar(u'_'));
  ASSERT_EQ(task.Dirs.size(), 2u);
  const TExtensionList &a = task.Dirs[0], &b = task.Dirs[1];
  // Section is the number of the [DirNNN] section the folder was read from. It equals the list
  // index here because no section is skipped; FolderSectionRules shows a file where the two
  // differ.
  EXPECT_EQ(a.Section, 0);
  EXPECT_EQ(a.IBytes, 8589934590LL);
  EXPECT_EQ(a.Exclude.Keys(), (QStringList{QStringLiteral("TMP"), QStringLiteral("<ohne>")}));
  EXPECT_EQ(a.FFilter.Mode(), fmExclude);
  EXPECT_FALSE(a.IsAvailable);  // /srv/data is not here
  EXPECT_FALSE(b.Selected);
  EXPECT_EQ(b.SubDirMode, sdmFiles);
  EXPECT_TRUE(b.FFilter.Regular());
  EXPECT_EQ(b.FFilter.Filter(), QStringLiteral("^a"));
  EXPECT_EQ(b.TmPeriod.Mode, tmSpan);
  EXPECT_DOUBLE_EQ(b.TmPeriod.Dat1, 45292);
  EXPECT_DOUBLE_EQ(b.TmPeriod.Dat2, 45657);
  // The time of day comes back from text, so it is compared with a tolerance. 1e-9 of a day is
  // less than a tenth of a millisecond.
  EXPECT_NEAR(b.TmPeriod.DayTime, 7.5 / 24, 1e-9);
  EXPECT_EQ(b.SizeLimits, want.Dirs[1].SizeLimits);
  EXPECT_EQ(b.Attributes.Archive, amExclude);
  EXPECT_EQ(b.Attributes.ReadOnly, amInclude);
  EXPECT_EQ(b.Attributes.Hidden, amInclude);
  EXPECT_EQ(b.Attributes.System, amExclude);
  EXPECT_EQ(b.Include.Keys(), (QStringList{QStringLiteral("DOC"), QStringLiteral("MY TYPE")}));
  EXPECT_EQ(b.DirMask, want.Dirs[1].DirMask);
  EXPECT_EQ(b.SyncCount, 5u);

  const QString file = dir.file(QStringLiteral("again.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  EXPECT_EQ(ReadFile(file), ReadFile(Fixture("golden-task.buj")));
}

TEST_F(TaskFileTest, QuotesAndHashesSurviveARoundTrip) {
  TBackupTask task = GoldenTask();
  // Puts "#" and the double quote at the start, in the middle, next to each other and at the end,
  // with an empty line between, because each is a place where quoting or line joining could lose a
  // character.
  task.TaskNote = QStringLiteral("#1 \"q\" a#b\n\n\"#\"#");
  task.BuPostCmd.Command = QStringLiteral("tar -cf \"/b/#x.tar\" '#'");
  const QString file = dir.file(QStringLiteral("q.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(back.TaskNote, task.TaskNote);
  EXPECT_EQ(back.BuPostCmd.Command, task.BuPostCmd.Command);
  // Old files: "#" stands for a double quote.
  WriteFile(file, Utf16(QStringLiteral("[Global]\nNote=a#b\nPreCommand=run #x y#\n")));
  // The hand-written text has no [Unicode] section, unlike a file from SaveTaskFile. Loading goes
  // into the same object, so the note and commands of the first load have to be replaced.
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(back.TaskNote, QStringLiteral("a\"b"));
  EXPECT_EQ(back.BuPreCmd.Command, QStringLiteral("run \"x y\""));
}

TEST_F(TaskFileTest, FolderMasksAreAppliedAfterReading) {
  TTaskLoadOptions opt;
  std::vector<QString> applied;
  // Stands in for the code that turns folder masks into sub-folders. The second argument true
  // marks the path as coming from a mask, which is what FromMask asks about at the end.
  opt.ApplySubDirFilter = [&](TExtensionList &d) {
    applied.push_back(d.VPath);
    d.SubDirList.Add(d.SPath + QStringLiteral("/cache/"), true);
  };
  TBackupTask task;
  ASSERT_EQ(LoadTaskFile(Fixture("golden-task.buj"), task, opt), tlOK);
  EXPECT_TRUE(applied.empty());  // the folder with masks is not selected
  const QString file = dir.file(QStringLiteral("m.buj"));
  // The golden task has one folder with masks, and it is switched off. Once it is selected, saved
  // and loaded again, the callback runs exactly once; the other folder has no masks and does not
  // trigger it.
  task.Dirs[1].Selected = true;
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  ASSERT_EQ(LoadTaskFile(file, task, opt), tlOK);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], QStringLiteral("%perspath%/Letters"));
  EXPECT_TRUE(task.Dirs[1].SubDirList.FromMask(task.Dirs[1].SPath + QStringLiteral("/cache/")));
}

TEST_F(TaskFileTest, WindowsFileWithOldKeysReadsWithoutLoss) {
  // The fixture writes a date as 01.02.2024, which has to be read with the day first. 1 February
  // 2024 is day 45323, that is 45292 for 1 January plus 31.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TBackupTask task;
  ASSERT_EQ(LoadTaskFile(Fixture("windows-task.buj"), task, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(task.Destination, QStringLiteral("E:\\Backup\\%ldow%"));
  EXPECT_EQ(task.TaskNote, QStringLiteral("old\na\"b"));
  EXPECT_EQ(task.DriveId, QStringLiteral("Lw?"));
  EXPECT_FALSE(task.FullSpeed);
  EXPECT_EQ(task.TaskPriority, 4);
  EXPECT_EQ(task.MailMode, 0);  // no mail server: no mail
  EXPECT_TRUE(task.CompressAsZip);
  EXPECT_TRUE(task.NoCompTypes.isEmpty());  // "#" is the empty list
  EXPECT_EQ(task.Encrypt, 3);
  EXPECT_TRUE(task.EncryptFilenames);  // the old key, for a zip method
  EXPECT_FALSE(task.FixPassword);      // no password stored: asked for at run time
  EXPECT_EQ(task.TaskProtMode, 321);
  EXPECT_EQ(task.CompareMode, 2);  // from CompareExact and CompareSize
  EXPECT_TRUE(task.UseJunctions);
  EXPECT_TRUE(task.FollowJunctions);
  EXPECT_EQ(task.MaxRate, 250);  // the speed of older files lived in [Ftp]
  EXPECT_EQ(task.DestMode, 5);
  EXPECT_EQ(task.UserZipName, QStringLiteral("-%date%"));
  EXPECT_EQ(ZipNameDisplayText(task), QStringLiteral("<root directory>-%date%"));
  // 0x40000000 bytes are 1073741824, or 1 GiB.
  EXPECT_EQ(task.MaxZipSize, 0x40000000);
  EXPECT_FALSE(task.ClearDest);  // zip methods have no ClearDest
  EXPECT_TRUE(task.OnlyArch);
  EXPECT_EQ(task.BuPreCmd.Command, QStringLiteral("cmd /c \"C:\\Tools\\pre.bat\" \"quoted\""));
  EXPECT_EQ(task.BackupCount, 12);
  EXPECT_EQ(ValueToDateTime(task.LastBackupTime), QDateTime(QDate(2025, 3, 7), QTime(10, 11, 12)));
  EXPECT_EQ(task.MaskExprs, QStringList{QStringLiteral("*cache*")});
  ASSERT_EQ(task.Dirs.size(), 2u);
  const TExtensionList &a = task.Dirs[0];
  EXPECT_EQ(a.VPath, QStringLiteral("C:\\Data\\Mail"));
  EXPECT_EQ(a.VName, QStringLiteral("BACKUP1"));
  EXPECT_TRUE(a.Selected);  // Enabled missing: selected
  EXPECT_EQ(a.FFilter.Mode(), fmOff);  // "*.*" is everything
  EXPECT_EQ(a.FFilter.Filter(), QStringLiteral("*.*"));
  EXPECT_EQ(a.TmPeriod.Mode, tmAll);  // TimeMode 9 is no mode
  EXPECT_DOUBLE_EQ(a.TmPeriod.DayTime, 0.25);
  EXPECT_DOUBLE_EQ(a.TmPeriod.Dat1, 45323);  // 01.02.2024 in the German form
  EXPECT_EQ(a.Attributes.ToBits(), 0x96);
  // The source keeps its Windows spelling, while the stored sub-folder gets forward slashes and a
  // closing slash. The entry stays in the list although this path does not exist on the test
  // machine.
  EXPECT_EQ(a.SubDirList.Paths(), QStringList{QStringLiteral("C:\\Data\\Mail/Archiv/2024/")});
  const TExtensionList &b = task.Dirs[1];
  EXPECT_FALSE(b.Selected);
  EXPECT_EQ(b.FFilter.Mode(), fmExclude);
  EXPECT_EQ(b.FFilter.Filter(), QStringLiteral("*.jpg"));
  EXPECT_EQ(b.SizeLimits.MinSize, 100);
  EXPECT_TRUE(b.DoUpdate);  // no statistics

  // Written back under another locale: the keys we keep come back the same.
  const QString file = dir.file(QStringLiteral("w.buj"));
  // Saved under the German locale and loaded under the US one. This works only because dates are
  // written year first; a date in the local form would swap day and month or become unreadable.
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_DOUBLE_EQ(back.LastBackupTime, task.LastBackupTime);
  EXPECT_DOUBLE_EQ(back.Dirs[0].TmPeriod.Dat1, 45323);
  EXPECT_EQ(back.TaskNote, task.TaskNote);
  EXPECT_EQ(back.BuPreCmd.Command, task.BuPreCmd.Command);
  EXPECT_EQ(back.Dirs[0].VName, QStringLiteral("BACKUP1"));
  EXPECT_EQ(back.MaxRate, 250);
  EXPECT_EQ(back.CompareMode, 2);
  EXPECT_TRUE(back.EncryptFilenames);
  // Skips the two bytes of the mark and halves the rest to get the number of UTF-16 units. The
  // byte array behind the pointer lives until the end of the statement, and fromUtf16 has copied
  // the text by then.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(ReadFile(file).constData() + 2),
                                          (ReadFile(file).size() - 2) / 2);
  // Old keys are understood when reading but are not written again; their meaning moves to the
  // current keys, as EncryptFilenames and CompareMode show above.
  EXPECT_FALSE(text.contains(QStringLiteral("EncrypFilenames")));
  EXPECT_FALSE(text.contains(QStringLiteral("CompareExact")));
  EXPECT_TRUE(text.contains(QStringLiteral("LastBackup=2025-03-07 10:11:12")));
  EXPECT_TRUE(text.contains(QStringLiteral("DateFrom=2024-02-01")));
}

TEST_F(TaskFileTest, DefaultsAndReaderRules) {
  // One row of the table: text that follows "[Global]", and the checks for the task it gives. The
  // text may open further sections itself, as the rows with [Ftp], [Mail] and [Dir000] do.
  struct Case {
    const char *global;
    std::function<void(const TBackupTask &)> check;
  };
  // These defaults are chosen so that a value taken from them can be recognised when the file does
  // not give the key.
  TTaskLoadOptions opt;
  opt.Defaults.NoCompress = QStringLiteral("zip,gz");
  opt.Defaults.CompMode = 2;
  opt.Defaults.LogMode = 0x1FF;
  const QString file = dir.file(QStringLiteral("d.buj"));
  const std::vector<Case> cases = {
      {"", [](const TBackupTask &t) {
         EXPECT_EQ(t.NoCompTypes, (QStringList{QStringLiteral("zip"), QStringLiteral("gz")}));
         EXPECT_TRUE(t.Compress);
         // The default log mode has nine bits set, 0x1FF, but a file without the key ends up with
         // just the four bits of 0x47.
         EXPECT_EQ(t.TaskProtMode, 0x47);
         EXPECT_TRUE(t.FullSpeed);
         EXPECT_TRUE(t.IgnoreJunctions);
         EXPECT_TRUE(t.CreationTime);
         EXPECT_EQ(t.ReplChar, QChar(u'~'));
         EXPECT_EQ(t.UserZipName, kDefaultZipName);
         EXPECT_EQ(t.BackupCount, 1);
       }},
      {"CompareExact=0\nCompareSize=1", [](const TBackupTask &t) { EXPECT_EQ(t.CompareMode, 0); }},
      {"CompareExact=1", [](const TBackupTask &t) { EXPECT_EQ(t.CompareMode, 1); }},
      {"Speed=0\n[Ftp]\nSpeed=100", [](const TBackupTask &t) { EXPECT_EQ(t.MaxRate, 100); }},
      {"DestMode=2\nClearDest=1\nUseArch=1\nDirCount=2\n[Dir000]\nSource=/a\n[Dir001]\nSource=/b",
       [](const TBackupTask &t) { EXPECT_FALSE(t.ClearDest); }},
      {"DestMode=2\nClearDest=1\nUseArch=1\nSyncMode=1\nDirCount=1\n[Dir000]\nSource=/a",
       [](const TBackupTask &t) {
         // Compared with the row before, one folder instead of two lets ClearDest stay on in this
         // DestMode. It then wins over SyncMode, which falls back to 0.
         EXPECT_TRUE(t.ClearDest);
         EXPECT_EQ(t.SyncMode, 0);  // differential rules out synchronisation
       }},
      {"ClearDest=1\nSyncMode=2", [](const TBackupTask &t) {
         EXPECT_FALSE(t.ClearDest);  // "update" is no ClearDest mode
         EXPECT_EQ(t.SyncMode, 2);
       }},
      {"ArchBit=1\nOnlyArch=1", [](const TBackupTask &t) {
         // Without UseArch neither of the two settings that refine it may stay on.
         EXPECT_FALSE(t.ArchBit);
         EXPECT_FALSE(t.OnlyArch);
       }},
      {"Encrypt=0\nFixPassword=1\nPassword=x\nEncryptFilenames=1\nDestMode=4", [](const TBackupTask &t) {
         // With encryption off, the stored password and the encrypted file names are dropped as
         // well, even though the file gives both.
         EXPECT_FALSE(t.FixPassword);
         EXPECT_TRUE(t.CryptPwd.isEmpty());
         EXPECT_FALSE(t.EncryptFilenames);
       }},
      {"Encrypt=1\nEncryptFilenames=1\nDestMode=1", [](const TBackupTask &t) { EXPECT_FALSE(t.EncryptFilenames); }},
      {"Compress=0\nCompressAsZip=1", [](const TBackupTask &t) { EXPECT_FALSE(t.CompressAsZip); }},
      {"IgnoreJunctions=1\nAllowJunctions=1", [](const TBackupTask &t) { EXPECT_FALSE(t.UseJunctions); }},
      {"SendMail=1\n[Mail]\nSMTP=h\nRecipients=r", [](const TBackupTask &t) { EXPECT_EQ(t.MailMode, 1); }},
      {"BakSuffix=bak-#12/4/3", [](const TBackupTask &t) {
         // The numbers after "#" are split off in the order maximum, age in weeks, minimum:
         // 12/4/3. The "#" itself remains part of the suffix.
         EXPECT_EQ(t.BakSec.FileSuffix, QStringLiteral("bak-#"));
         EXPECT_EQ(t.BakSec.MaxHist, 12);
         EXPECT_EQ(t.BakSec.MinHist, 3);
         EXPECT_EQ(t.BakSec.AgeInWeeks, 4);
       }},
      {"LastBackup=not a date", [](const TBackupTask &t) { EXPECT_EQ(t.LastBackupTime, 0); }},
  };
  for (const Case &c : cases) {
    WriteFile(file, Utf16(QStringLiteral("[Global]\n") + QString::fromUtf8(c.global) + u'\n'));
    // A new task for each row, so that nothing carries over from the row before. All rows reuse
    // the same file name, and WriteFile replaces its content.
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, opt), tlOK) << c.global;
    // The checks run inside a lambda whose line number alone does not say which row failed, so the
    // key text is added to each failure message.
    SCOPED_TRACE(c.global);
    c.check(t);
  }
}

TEST_F(TaskFileTest, FolderSectionRules) {
  const QString file = dir.file(QStringLiteral("f.buj"));
  // Each section breaks a different rule: an empty source, none at all, a missing FileCount, and a
  // time, time mode and filter mask that cannot be used together with good counters.
  WriteFile(file, Utf16(QStringLiteral("[Global]\nDirCount=4\n"
                                       "[Dir000]\nSource=\nFileCount=1\n"
                                       "[Dir001]\nSource=/x1\nFileCount=2\nByteCountH=0\nByteCountL=5\n"
                                       "[Dir002]\nSource=/x2\nFilterMode=-1\nFilter=*.*\nByteCountH=0\nByteCountL=5\n"
                                       "[Dir003]\nSource=/x3\nFileCount=4\nByteCountH=0\nByteCountL=5\n"
                                       "DayTime=25:99\nTimeMode=2\nFilter=[a\n")));
  TBackupTask t;
  ASSERT_EQ(LoadTaskFile(file, t, TTaskLoadOptions()), tlOK);
  ASSERT_EQ(t.Dirs.size(), 3u);  // the section without a source is skipped
  // The skipped section leaves a gap: list index 0 belongs to [Dir001]. UpdateTaskFile relies on
  // this number to write to the right section.
  EXPECT_EQ(t.Dirs[0].Section, 1);
  EXPECT_FALSE(t.Dirs[0].DoUpdate);
  EXPECT_TRUE(t.Dirs[1].DoUpdate);  // FileCount missing ...
  EXPECT_TRUE(t.Dirs[2].DoUpdate);  // ... and every folder after it
  EXPECT_EQ(t.Dirs[1].FFilter.Mode(), fmOff);
  EXPECT_EQ(t.Dirs[2].TmPeriod.Mode, tmAll);        // an unreadable time: all files
  EXPECT_EQ(t.Dirs[2].FFilter.Filter(), QStringLiteral("*"));  // a rejected mask: match all
  EXPECT_EQ(t.Dirs[2].FFilter.Mode(), fmInclude);

  // Import: only the folders, appended.
  TTaskLoadOptions import;
  import.Full = false;
  // Importing the file again into the same task turns 3 folders into 6, while options such as
  // Destination stay as they were.
  const size_t before = t.Dirs.size();
  t.Destination = QStringLiteral("/kept");
  ASSERT_EQ(LoadTaskFile(file, t, import), tlOK);
  EXPECT_EQ(t.Dirs.size(), before * 2);
  EXPECT_EQ(t.Destination, QStringLiteral("/kept"));
  // An imported folder belongs to no section of the file of this task, so it must not carry a
  // number that could be taken for one.
  EXPECT_EQ(t.Dirs[before].Section, -1);

  // A folder given on the command line replaces the first folder and is rescanned.
  TTaskLoadOptions repl;
  repl.ReplSourceDir = dir.path();
  ASSERT_EQ(LoadTaskFile(file, t, repl), tlOK);
  // The file has three usable folders, but only the replacement remains.
  ASSERT_EQ(t.Dirs.size(), 1u);
  EXPECT_EQ(t.Dirs[0].VPath, dir.path());
  EXPECT_TRUE(t.Dirs[0].IsAvailable);
  EXPECT_TRUE(t.Dirs[0].DoUpdate);

  EXPECT_EQ(LoadTaskFile(dir.file(QStringLiteral("missing.buj")), t, TTaskLoadOptions()), tlMissing);
  // A folder whose name looks like a task file is treated the same as a file that does not exist.
  QDir().mkdir(dir.file(QStringLiteral("folder.buj")));
  EXPECT_EQ(LoadTaskFile(dir.file(QStringLiteral("folder.buj")), t, TTaskLoadOptions()), tlMissing);
}

TEST_F(TaskFileTest, SubFoldersChosenByHandRoundTrip) {
  const QString src = dir.file(QStringLiteral("src"));
  QDir().mkpath(src + QStringLiteral("/keep me/deep"));
  QDir().mkpath(src + QStringLiteral("/other"));
  TBackupTask task = GoldenTask();
  task.Dirs.resize(1);
  // The reference stays valid because the list of folders is not resized after this point.
  TExtensionList &d = task.Dirs[0];
  d.VPath = d.SPath = src;
  // Of the three entries only this one is both chosen by hand and present on disk, so it alone
  // reaches the file. The blank in its name also tests the quoting.
  d.SubDirList.Add(src + QStringLiteral("/keep me/deep/"));
  d.SubDirList.Add(src + QStringLiteral("/other/"), true);  // from a mask: not stored
  d.SubDirList.Add(src + QStringLiteral("/gone/"));         // no longer there: not stored
  const QString file = dir.file(QStringLiteral("s.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(back.Dirs[0].SubDirList.Paths(), QStringList{src + QStringLiteral("/keep me/deep/")});
  EXPECT_TRUE(back.Dirs[0].IsAvailable);
  // Absolute values are ignored.
  WriteFile(file, Utf16(QStringLiteral("[Global]\nDirCount=1\n[Dir000]\nSource=") + src +
                        QStringLiteral("\nSubCount=2\nSubDir000=/etc/\nSubDir001=\"keep me\"\n")));
  // Sub-folders are stored relative to the source. "/etc/" would lead out of it and is ignored,
  // while "keep me" loses its quotes and gets the source in front and a slash at the end.
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(back.Dirs[0].SubDirList.Paths(), QStringList{src + QStringLiteral("/keep me/")});
}

TEST_F(TaskFileTest, OrderAndShortFiles) {
  TBackupTask task = GoldenTask();
  TExtensionList third;
  third.VPath = third.SPath = QStringLiteral("/third");
  task.Dirs.push_back(third);
  TTaskSaveOptions o = Version123();
  // Order gives both the selection and the sequence. Index 2 comes first, index 0 second, and the
  // folder with index 1 is not written at all.
  o.Order = {2, 0};
  const QString file = dir.file(QStringLiteral("o.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, o));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  ASSERT_EQ(back.Dirs.size(), 2u);
  EXPECT_EQ(back.Dirs[0].VPath, QStringLiteral("/third"));
  EXPECT_EQ(back.Dirs[1].VPath, QStringLiteral("/srv/data"));

  // A task without folders: a short [Global]; an empty list is written as empty text.
  TTaskDefaults noTypes;
  noTypes.NoCompress.clear();
  TBackupTask empty = NewBackupTask(noTypes);
  empty.Destination = QStringLiteral("/d");
  ASSERT_TRUE(SaveTaskFile(file, empty, Version123()));
  // The whole file is compared, so this also fixes which keys the short form leaves out and that
  // each section ends with an empty line.
  EXPECT_EQ(ReadFile(file), Utf16(QStringLiteral("[Unicode]\nEncoding=UTF-16LE\nProgram=Arcavel\nVersion=1.2.3\n\n"
                                                 "[Global]\nDestination=/d\nCompress=0\nCompressAsZip=0\n"
                                                 "NoCompTypes=\nDestMode=0\nZipDefault=ARCAVEL-Zip-%date%\n"
                                                 "ZipName=ARCAVEL-Zip-%date%\nLastBackup=\nDirCount=0\n\n")));
  // With folders an empty list is "#".
  task.NoCompTypes.clear();
  // Here "#" is read as an empty list and not as a file type named "#", which is why the loaded
  // list must be empty.
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_TRUE(back.NoCompTypes.isEmpty());

  // ClearDest rules out synchronisation when writing, in the task too.
  task.ClearDest = true;
  task.UseArch = true;
  // SaveTaskFile changes the task it is given: SyncMode goes from 3 to 0 in memory as well, so
  // that the task and its file agree afterwards.
  task.SyncMode = 3;
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  EXPECT_EQ(task.SyncMode, 0);

  // A write that cannot happen reports the file and leaves nothing behind.
  QString error;
  // The parent folders do not exist, so the file cannot be created. The caller learns of it
  // through the return value and the error text.
  EXPECT_FALSE(SaveTaskFile(dir.file(QStringLiteral("no/such/dir/t.buj")), task, Version123(), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Error saving task \""))) << error.toStdString();
}

TEST_F(TaskFileTest, UpdateWritesStatisticsToTheSectionsTheFoldersCameFrom) {
  const QString file = dir.file(QStringLiteral("u.buj"));
  // The first section has no source and is skipped on loading, so the two folders of the task
  // belong to [Dir001] and [Dir002]. An update that counted by list position would write the
  // numbers one section too early.
  WriteFile(file, Utf16(QStringLiteral("[Global]\nProgram=Old\nVersion=1\nBackupCount=4\nChangedEnc=1\nDirCount=3\n"
                                       "[Dir000]\nSource=\n"
                                       "[Dir001]\nSource=/one\nFileCount=1\n"
                                       "[Dir002]\nSource=/two\nFileCount=2\n")));
  TBackupTask task;
  ASSERT_EQ(LoadTaskFile(file, task, TTaskLoadOptions()), tlOK);
  ASSERT_EQ(task.Dirs.size(), 2u);
  task.Dirs[0].ICount = 111;
  // Needs both halves of the stored byte count: 3 in the high half and 7 in the low one.
  task.Dirs[0].IBytes = (int64_t(3) << 32) + 7;
  task.Dirs[1].ICount = 222;
  task.Dirs[1].SyncCount = 9;
  // The file is made read-only with mode 0440. The update has to write it all the same and leave
  // exactly this mode behind, which the stat call below checks.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  std::vector<QString> log;
  // 45723.5 is noon on 2025-03-07. The function returns nothing, so an empty log is the sign that
  // it worked.
  UpdateTaskFile(file, task, 45723.5, [&](const QString &l) { log.push_back(l); }, QStringLiteral("1.2.3"));
  EXPECT_TRUE(log.empty());
  struct stat st {};
  ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
  // The update raises the count from 4 to 5 in the task in memory too, not only in the file.
  EXPECT_EQ(task.BackupCount, 5);
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  EXPECT_EQ(back.BackupCount, 5);
  // The file started with ChangedEnc=1; a finished backup clears the mark.
  EXPECT_FALSE(back.EncChg);
  EXPECT_DOUBLE_EQ(back.LastBackupTime, 45723.5);
  ASSERT_EQ(back.Dirs.size(), 2u);
  EXPECT_EQ(back.Dirs[0].VPath, QStringLiteral("/one"));
  EXPECT_EQ(back.Dirs[0].ICount, 111);
  EXPECT_EQ(back.Dirs[0].IBytes, (int64_t(3) << 32) + 7);
  EXPECT_EQ(back.Dirs[1].ICount, 222);
  EXPECT_EQ(back.Dirs[1].SyncCount, 9u);
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray bytes = ReadFile(file);
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  EXPECT_FALSE(text.contains(QStringLiteral("Program=Old")));
  EXPECT_TRUE(text.contains(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Arcavel\r\nVersion=1.2.3")));
  // If the update had used list positions, a FileCount would now stand in the skipped section.
  EXPECT_FALSE(text.contains(QStringLiteral("[Dir000]\r\nSource=\r\nFileCount")));

  // A file that cannot be updated gives one log line and no other signal.
  UpdateTaskFile(dir.file(QStringLiteral("missing.buj")), task, 1, [&](const QString &l) { log.push_back(l); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], QStringLiteral("  *** Could not update task file: \"") + dir.file(QStringLiteral("missing.buj")) +
                        QStringLiteral("\""));
}

TEST_F(TaskFileTest, CountersAroundARun) {
  TBackupTask task = GoldenTask();
  // The counters have to be saved before anything changes them. Restoring then brings back all
  // three, including the SyncCount that was set to zero in between.
  SaveDirCounters(task);
  task.Dirs[1].ICount = 99;
  task.Dirs[1].IBytes = 1;
  task.Dirs[1].SyncCount = 0;
  RestoreDirCounters(task);
  EXPECT_EQ(task.Dirs[1].ICount, 3);
  EXPECT_EQ(task.Dirs[1].IBytes, 4096);
  EXPECT_EQ(task.Dirs[1].SyncCount, 5u);
}

// A reversible stand-in for the stored-password cipher.
class FakeCipher : public IStoredPasswordCipher {
 public:
  // The prefix leaves the password readable, so a test can look for it in the file and see that
  // the text passed through the cipher.
  QString EncryptPassword(const QString &p) const override { return QStringLiteral("enc:") + p; }
  QString DecryptPassword(const QString &s) const override {
    // A text without the prefix was not made by this class and gives an empty password, not the
    // text itself.
    return s.startsWith(QStringLiteral("enc:")) ? s.mid(4) : QString();
  }
  // Hexadecimal hides the command, which lets a test check that its plain text is nowhere in the
  // file.
  QString EncryptCommand(const QString &p) const override { return QString::fromLatin1(p.toUtf8().toHex()); }
  QString DecryptCommand(const QString &s) const override { return QString::fromUtf8(QByteArray::fromHex(s.toLatin1())); }
};

TEST_F(TaskFileTest, PasswordsAndCommandsGoThroughTheCipher) {
  FakeCipher cipher;
  // The cipher is set for the whole process through a pointer, and this one is a local object. The
  // one found here has to be put back before the local one goes out of scope.
  const IStoredPasswordCipher *const found = StoredPasswordCipher();
  SetStoredPasswordCipher(&cipher);
  TBackupTask task = GoldenTask();
  task.TaskPwd = QStringLiteral("guard");
  task.Encrypt = 2;
  task.FixPassword = true;
  task.CryptPwd = QStringLiteral("secret \"#");
  task.UserPwd = QStringLiteral("net");
  // Turns on the enciphering of commands, so that BuPreCmd is stored through EncryptCommand. The
  // blank, quotes and "#" in the password and command must survive as well.
  task.CmdEnc = 1;
  task.BuPreCmd.Command = QStringLiteral("run \"#\"");
  const QString file = dir.file(QStringLiteral("p.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  const QByteArray bytes = ReadFile(file);
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  EXPECT_TRUE(text.contains(QStringLiteral("Password=enc:secret \"#")));
  EXPECT_FALSE(text.contains(QStringLiteral("run ")));
  TBackupTask back;
  ASSERT_EQ(LoadTaskFile(file, back, TTaskLoadOptions()), tlOK);
  // The loads and saves further down go through the cipher found at the start. Their checks look
  // at the account and the encryption mark, not at passwords.
  SetStoredPasswordCipher(found);
  EXPECT_EQ(back.TaskPwd, task.TaskPwd);
  EXPECT_EQ(back.CryptPwd, task.CryptPwd);
  EXPECT_TRUE(back.FixPassword);
  EXPECT_EQ(back.UserPwd, task.UserPwd);
  EXPECT_EQ(back.BuPreCmd.Command, task.BuPreCmd.Command);
  // An account from the command line: [User] is neither read nor written.
  TTaskLoadOptions cmd;
  cmd.CommandLineAccount = true;
  ASSERT_EQ(LoadTaskFile(file, back, cmd), tlOK);
  EXPECT_TRUE(back.UserAccount.isEmpty());
  // ChangedEnc: the switch differs from the state at loading.
  back.Encrypt = 0;
  TTaskSaveOptions so = Version123();
  so.CommandLineAccount = true;
  ASSERT_TRUE(SaveTaskFile(file, back, so));
  TBackupTask again;
  ASSERT_EQ(LoadTaskFile(file, again, TTaskLoadOptions()), tlOK);
  // Loaded with Encrypt 2 and saved with 0, which is the difference that the file records.
  EXPECT_TRUE(again.EncChg);
  EXPECT_TRUE(again.UserAccount.isEmpty());
}

TEST_F(TaskFileTest, SourceVolumesAreLookedUpByLabel) {
  test::FixtureVolumes vols;
  const QString file = dir.file(QStringLiteral("v.buj"));
  WriteFile(file, Utf16(QStringLiteral("[Global]\nDirCount=3\n"
                                       "[Dir000]\nSource=/run/media/other/BACKUP1/Data\nVolume=BACKUP1\n"
                                       "[Dir001]\nSource=/media/u/USB2/Data\nVolume=USB2\n"
                                       "[Dir002]\nSource=/home/x\nVolume=HOME\n")));
  TScriptedPrompts prompts;
  // The answers are used in the order in which they are pushed: 1 asks for another look at the
  // missing volume, 0 gives it up.
  prompts.PushResult(1);  // "Retry" ...
  prompts.PushResult(0);  // ... then "Skip"
  TTaskLoadOptions opt;
  opt.Interaction = iaPrompt;
  opt.Prompts = &prompts;
  TBackupTask t;
  // Skipping one volume makes the whole load report tlCancelled, yet the other two folders are in
  // the task. The skipped folder is dropped.
  EXPECT_EQ(LoadTaskFile(file, t, opt), tlCancelled);
  ASSERT_EQ(t.Dirs.size(), 2u);
  EXPECT_EQ(t.Dirs[0].SPath, QStringLiteral("/media/u/BACKUP1/Data"));  // moved to where it is mounted
  // Both questions concern USB2, once at first and once after the retry. BACKUP1 is found under
  // its new mount point without asking.
  EXPECT_EQ(prompts.Asked().size(), 2u);

  // Without prompting the missing volume is only not available; a fixed disk keeps no label.
  ASSERT_EQ(LoadTaskFile(file, t, TTaskLoadOptions()), tlOK);
  // Without prompts the folder of the missing volume stays in the list and keeps its label, so it
  // can be found again in a later load.
  ASSERT_EQ(t.Dirs.size(), 3u);
  EXPECT_FALSE(t.Dirs[1].IsAvailable);
  EXPECT_EQ(t.Dirs[1].VName, QStringLiteral("USB2"));
  EXPECT_TRUE(t.Dirs[2].VName.isEmpty());
}

// A task that sets every key away from its default: encrypted archives with a fixed password,
// enciphered commands, ZIP names under the root folder, masks and hand-chosen sub-folders.
// Its source lies in the documents folder, so the file names it the same way on every machine.
TBackupTask FullTask() {
  // Defaults whose names are empty: the file shows every key the task sets itself.
  TTaskDefaults d;
  // The list is emptied again further down, but the defaults matter too: a name left in them could
  // hide a key that the task does not set itself.
  d.NoCompress.clear();
  d.BakSec = TSecSettings();
  // Old versions beside their files always carry a suffix: a reader gives an empty one the default.
  d.BakSec.FileSuffix = kDefaultBakSuffix;
  TBackupTask t = NewBackupTask(d);
  t.BuFtp = true;
  t.Destination = QStringLiteral("/backup/full");
  t.TaskNote = QStringLiteral("first line\nsecond \"line\" #2");
  t.TaskPwd = QStringLiteral("guard");
  t.DriveId = QStringLiteral("Disk-?");
  t.Ftp = {{QStringLiteral("Host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("Directory"), QStringLiteral("/up")}};
  t.Proxy = {{QStringLiteral("ProxyType"), QStringLiteral("1")}, {QStringLiteral("ProxyHost"), QStringLiteral("proxy")}};
  t.Mail = {{QStringLiteral("SMTP"), QStringLiteral("127.0.0.1")}, {QStringLiteral("Recipients"), QStringLiteral("a@b")}};
  t.MaxRate = 250;
  t.FullSpeed = false;
  t.TaskPriority = 1;
  t.MailMode = 1;
  t.DeleteFile = true;
  t.DelSourceDelDir = 2;
  t.Verify = true;
  t.NoArchive = true;
  t.UseVss = true;
  t.Compress = true;
  t.CompressAsZip = true;
  t.NoCompTypes.clear();
  t.Encrypt = 2;
  t.EncryptFilenames = true;
  t.FixPassword = true;
  t.CryptPwd = QStringLiteral("secret \"#");
  t.FnMode = 2;
  t.TaskBufferSize = 131072;
  t.CopyTimeout = 30;
  t.TimeOutMax = 9;
  t.TaskProtMode = 7;
  t.TaskLogName = QStringLiteral("/var/log/full.log");
  t.DeltaTime = 5;
  t.DstIgnore = 1;
  t.CompareMode = 1;
  t.IgnoreJunctions = false;
  t.UseJunctions = true;
  t.FollowJunctions = true;
  t.ScanDirs = true;
  t.NoWriteCache = true;
  t.WriteTsFile = true;
  t.SkipDir = true;
  t.DisplayOff = true;
  t.NoVolCheck = true;
  t.UserAccount = QStringLiteral("net");
  t.UserPwd = QStringLiteral("net pwd");
  t.DestMode = bmZipPerSource;
  t.ZipDefault = QStringLiteral("FULL-%date%");
  t.UserZipName = QStringLiteral("-%date%");
  // 2^32, one more than fits into 32 bits, so the size has to pass through the file as a 64-bit
  // number.
  t.MaxZipSize = 4294967296LL;
  t.SyncMode = 2;
  t.SyncBefore = true;
  t.UseRecycler = true;
  t.SyncFiles = true;
  t.SyncSec.DirMode = sdRootDate;
  t.SyncSec.DirPrefix = QStringLiteral("s_");
  t.SyncSec.DirSuffix = QStringLiteral("_s");
  t.SyncSec.FileSuffix = QStringLiteral("sy");
  t.CopySummary = true;
  t.CopyAltStreams = true;
  t.CreationTime = false;
  t.CopyNoAttributes = true;
  t.EmptyDirs = true;
  t.CmdEnc = 1;
  t.BuPreCmd = {QStringLiteral("run \"#\""), 0, 3};
  t.BuPostCmd = {QStringLiteral("after"), 1, 7};
  t.ArchBit = true;
  t.UseArch = true;
  t.OnlyArch = true;
  t.BackupCount = 12;
  // Zero means that there is no date of a last backup; an unreadable date also loads as 0.
  t.LastBackupTime = 0;
  t.MaskExprs = {QStringLiteral("a b"), QStringLiteral("node_modules")};

  TExtensionList a(d.NewPeriod, sdmNormal);
  a.VPath = QStringLiteral("%perspath%/Full");
  // Has to be the folder that the placeholder in VPath stands for, because the loaded task is
  // compared with this one by its sub-folder paths.
  a.SPath = GetDocumentsPath() + QStringLiteral("/Full");
  a.FFilter.SetFilter(QStringLiteral("*.doc|*.txt"));
  a.FFilter.SetMode(fmInclude);
  a.EFilter.SetFilter(QStringLiteral("*.iso"));
  a.EFilter.SetMode(fmExclude);
  a.TmPeriod.Mode = tmLastDays;
  a.TmPeriod.Days = 30;
  a.SizeLimits = {szSmaller, 0, 999};
  a.ICount = 1;
  a.IBytes = 2;
  a.DirMask = {QStringLiteral("cache")};
  a.SubDirList.Add(a.SPath + QStringLiteral("/keep me/"));
  a.SubDirList.Add(a.SPath + QStringLiteral("/x/deep/"));
  t.Dirs.push_back(a);
  return t;
}

TEST_F(TaskFileTest, FullTaskIsWrittenAsItsGoldenFileAndReadsBackUnchanged) {
  FakeCipher cipher;
  const IStoredPasswordCipher *const found = StoredPasswordCipher();
  SetStoredPasswordCipher(&cipher);
  const QString docs = GetDocumentsPath() + QStringLiteral("/Full");
  // The two sub-folders must exist on disk before saving, since sub-folders that are not there are
  // left out of the file and the bytes would differ.
  ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/keep me")));
  ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/x/deep")));
  TBackupTask task = FullTask();
  const QString file = dir.file(QStringLiteral("full.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task, Version123()));
  EXPECT_EQ(ReadFile(file), ReadFile(Fixture("full-task.buj")));

  TBackupTask back;
  // Loads the stored file and not the one just written, so the reader is tested even if the writer
  // went wrong. The test cipher must still be installed here to read the passwords.
  ASSERT_EQ(LoadTaskFile(Fixture("full-task.buj"), back, TTaskLoadOptions()), tlOK);
  const QString again = dir.file(QStringLiteral("again.buj"));
  ASSERT_TRUE(SaveTaskFile(again, back, Version123()));
  SetStoredPasswordCipher(found);
  // The folders are removed only after the second save, which needs them just as the first one
  // did.
  QDir(docs).removeRecursively();
  EXPECT_EQ(ReadFile(again), ReadFile(Fixture("full-task.buj")));
  EXPECT_EQ(back.CryptPwd, task.CryptPwd);
  EXPECT_EQ(back.BuPreCmd, task.BuPreCmd);
  EXPECT_EQ(back.Dirs[0].SubDirList.Paths(), task.Dirs[0].SubDirList.Paths());
}

TEST_F(TaskFileTest, PartsOfAFileAreReadAlone) {
  TTaskLoadOptions options;
  // Reading only the options leaves folders, network settings, account and masks empty, although
  // the file contains them.
  options.Parts = tpOptions;
  TBackupTask task;
  ASSERT_EQ(LoadTaskFile(Fixture("golden-task.buj"), task, options), tlOK);
  EXPECT_EQ(task.Destination, QStringLiteral("/backup/%year%"));
  EXPECT_EQ(task.BackupCount, 7);
  EXPECT_TRUE(task.Dirs.empty());
  EXPECT_TRUE(task.Ftp.empty());
  EXPECT_TRUE(task.UserAccount.isEmpty());
  EXPECT_TRUE(task.MaskExprs.isEmpty());

  // Parts can be combined. The second load goes into the same task and empties Destination: parts
  // that are not asked for are reset, unlike an import, which keeps the options of the task.
  options.Parts = tpNetwork | tpMasks | tpFolders;
  ASSERT_EQ(LoadTaskFile(Fixture("golden-task.buj"), task, options), tlOK);
  const TBackupTask want = GoldenTask();
  EXPECT_TRUE(task.Destination.isEmpty());
  EXPECT_EQ(task.Ftp, want.Ftp);
  // The account is read together with the network part.
  EXPECT_EQ(task.UserAccount, QStringLiteral("backup"));
  EXPECT_EQ(task.MaskExprs, want.MaskExprs);
  ASSERT_EQ(task.Dirs.size(), 2u);
  EXPECT_EQ(task.Dirs[1].Include.Keys(), want.Dirs[1].Include.Keys());
}

}  // namespace
}  // namespace arcavel
