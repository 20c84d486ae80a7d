// The verify, restore and cleanup task files byte for byte: a task built by hand is written as
// its golden file, and each golden file, read and written again, comes out unchanged.

#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "model/StoredPasswords.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace arcavel {
namespace {

using test::ReadFile;

// Built from the source directory, so the tests do not depend on the folder they are started in.
QString Fixture(const char *name) { return test::SourceDir() + QStringLiteral("/tests/fixtures/jobs/") + name; }

// Fills the filter, server, mail and account fields that the three task types have under the same
// names. It is a template because it needs only those member names.
template <class T>
void FillConnections(T &t) {
  t.FilterRegular = true;
  t.FilterMode = fmExclude;
  // The pattern has to compile, since a broken one is not taken when a file is read and the
  // rewritten file would then differ.
  t.Filter = QStringLiteral("^tmp|\\.bak$");
  t.FtpBackup = true;
  t.FtpPar.Host = QStringLiteral("127.0.0.1");
  t.FtpPar.Port = 2121;
  t.FtpPar.Username = QStringLiteral("ftpuser");
  // The words "secret" and "pwd" in these passwords are what the settings file test searches for.
  // Changing them here means changing that list too.
  t.FtpPar.Password = QStringLiteral("ftp secret");
  t.FtpPar.Directory = QStringLiteral("/backups");
  t.FtpPar.SecureMode = 2;
  t.FtpPar.TimeOffset = 60;
  t.FtpPar.UseTimeOffset = true;
  t.FtpPar.Passive = false;
  t.FtpPar.ForceUtf8 = true;
  t.MailMode = mmError;
  t.MailData.SMTP = QStringLiteral("127.0.0.1");
  t.MailData.Port = 2525;
  t.MailData.Sender = QStringLiteral("backup@localhost");
  // The '#' belongs to the value and must survive being read and written again.
  t.MailData.Recipients = QStringLiteral("ops@localhost,#admin@localhost");
  t.MailData.Subject = QStringLiteral("Report of %taskname%");
  t.UserAccount = QStringLiteral("share");
  t.UserPwd = QStringLiteral("share pwd");
}

// Values are chosen away from the plain case where possible, so that a key lost in reading changes
// the rewritten file.
TVerifyTask FullVerifyTask() {
  TVerifyTask t;
  FillConnections(t);
  t.VerifyMode = vmZipPerFolder;
  t.Source = QStringLiteral("/media/backup/Drvdata/docs/ARCAVEL-Zip.zip");
  t.ZipBase = QStringLiteral("/media/backup");
  t.DestDir = QStringLiteral("/home/me/docs");
  t.Origin = false;
  t.AgeMode = 6;
  t.TimeCount = 3;
  t.Date = QDate(2024, 3, 5);
  t.ProtMode = 0x82;
  t.LogName = QStringLiteral("%taskname%.log");
  t.UnCompress = false;
  t.NoDecrypt = true;
  t.Password = QStringLiteral("zip pwd");
  t.BakSec.DirPrefix = QStringLiteral("old~");
  // This suffix is also read back from the settings file, where its '#' must not start a comment.
  t.BakSec.FileSuffix = QStringLiteral("old-#");
  t.SyncSec.DirPrefix = QStringLiteral("sync_");
  t.SyncSec.FileSuffix = QStringLiteral("syn");
  t.DriveIdent = QStringLiteral("Disk-?");
  return t;
}

// Some names are shared with the other tasks but hold other kinds of values: SyncMode is a plain
// switch here and a choice in the cleanup task, and UnCompress takes a number here but a switch in
// the verify task.
TRestoreTask FullRestoreTask() {
  TRestoreTask t;
  FillConnections(t);
  t.Source = QStringLiteral("/media/backup/all.zip");
  t.DestDir = QStringLiteral("/home/me/restored");
  t.Origin = true;
  t.Overwrite = owOlder;
  t.AgeMode = 5;
  t.TimeCount = 12;
  t.Date = QDate(2023, 11, 30);
  t.RestoreMode = rmSingleZip;
  t.ProtMode = 3;
  t.LogName = QStringLiteral("/var/log/restore.log");
  t.CreationTime = false;
  t.CopyPermissions = true;
  t.AllowJunctions = true;
  t.CopySummary = true;
  t.CopyAltStreams = true;
  t.EmptyDirs = true;
  t.ArchBit = true;
  t.SyncMode = true;
  t.UnCompress = 2;
  t.NoDecrypt = true;
  t.Password = QStringLiteral("zip pwd");
  t.SecurityCopies = true;
  t.BakSec.Selection = {ssDirs};
  t.BakSec.DirPrefix = QStringLiteral("old~");
  t.BakSec.FileSuffix = QStringLiteral("old");
  t.SyncSec.Selection = {ssFiles};
  t.SyncSec.DirPrefix = QStringLiteral("sync_");
  t.SyncSec.FileSuffix = QStringLiteral("syn");
  t.DriveIdent = QStringLiteral("Disk-?");
  t.DeltaTime = 4;
  t.DstIgnore = true;
  return t;
}

TCleanupTask FullCleanupTask() {
  TCleanupTask t;
  FillConnections(t);
  t.Directory = QStringLiteral("/media/backup/Drvdata");
  t.AgeMode = 3;
  t.TimeCount = 9;
  t.Date = QDate(2022, 2, 28);
  t.TypesMode = 2;
  t.Subject = csSecCopies;
  t.Compressed = false;
  t.IgnoreEnc = false;
  t.FreeSpace = true;
  // 5 * 1024^3 bytes, too large even for an unsigned 32-bit number.
  t.SpaceSize = 5368709120LL;
  t.TypeList = QStringLiteral("tmp,bak");
  t.DriveIdent = QStringLiteral("Disk-?");
  t.SyncMode = csySelect;
  t.SyncDir = QStringLiteral("/home/me");
  t.UseRecycler = true;
  t.EmptyDirs = false;
  t.EmptyRoot = false;
  t.BakSec.Selection = {ssDirs, ssFiles};
  t.BakSec.DirPrefix = QStringLiteral("old~");
  t.BakSec.FileSuffix = QStringLiteral("old");
  t.SyncSec.Selection = {ssFiles};
  t.SyncSec.DirPrefix = QStringLiteral("sync_");
  t.SyncSec.FileSuffix = QStringLiteral("syn");
  // Gives 65536 + 4096 + 18 = 69650: on, unit 1, count 18.
  t.SecOptions = MakeSecOptions(true, 1, 18);
  t.ProtMode = 0x41;
  t.LogName = QStringLiteral("cleanup-%date%.log");
  return t;
}

// One kind of task file: how a built task is written, and how a file is read and written again.
struct Kind {
  // Names the golden file and also gives the test its name, so it must differ between kinds.
  const char *fixture;
  std::function<bool(const QString &, QString *)> saveBuilt;
  std::function<bool(const QString &, const QString &, QString *)> loadAndSave;
};

// Hides the task type behind two std::function members, so one test suite can run over three
// unrelated types. T and D are deduced from the load and save functions passed in, which must
// therefore agree on the same task type.
template <class T, class D>
Kind MakeKind(const char *fixture, T (*build)(), bool (*load)(const QString &, T &, const D &, QString *),
              bool (*save)(const QString &, const T &, const QString &, QString *)) {
  // The lambdas copy the function pointers, because they are called long after MakeKind has
  // returned. The text passed to save is fixed, since a changing one would break the comparison of
  // bytes.
  return {fixture, [=](const QString &out, QString *error) { return save(out, build(), QStringLiteral("1.2.3"), error); },
          [=](const QString &in, const QString &out, QString *error) {
            // Starts from a new task, so whatever the reader skips is written with its initial
            // value. If loading fails nothing is saved, and the error text is the one from
            // loading.
            T t;
            return load(in, t, D(), error) && save(out, t, QStringLiteral("1.2.3"), error);
          }};
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Kind. Without it
// a failure would print the raw bytes of the struct.
void PrintTo(const Kind &kind, std::ostream *os) { *os << kind.fixture; }

// A reversible stand-in for the stored-password cipher, so that the files do not change from
// run to run.
class FakeCipher : public IStoredPasswordCipher {
 public:
  QString EncryptPassword(const QString &p) const override { return QStringLiteral("enc:") + p; }
  QString DecryptPassword(const QString &s) const override {
    // Skips the four characters of "enc:". Text without that mark gives an empty password, so one
    // stored without the cipher would be lost on reading and noticed.
    return s.startsWith(QStringLiteral("enc:")) ? s.mid(4) : QString();
  }
  QString EncryptCommand(const QString &p) const override { return EncryptPassword(p); }
  QString DecryptCommand(const QString &s) const override { return DecryptPassword(s); }
};

// Swaps the program-wide cipher for the length of one test. GoogleTest creates a new fixture
// object per test, so the folder is new as well.
class JobTaskGolden : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // The cipher in use has to be remembered before it is replaced.
    found_ = StoredPasswordCipher();
    SetStoredPasswordCipher(&cipher);
  }
  // Runs before the members are destroyed, so the program-wide pointer does not outlive the cipher
  // it points to.
  void TearDown() override { SetStoredPasswordCipher(found_); }
  const IStoredPasswordCipher *found_ = nullptr;
  FakeCipher cipher;
  test::TempDir dir;
};

TEST_P(JobTaskGolden, BuiltTaskIsWrittenAsTheGoldenFile) {
  const Kind &k = GetParam();
  const QString out = dir.file(QStringLiteral("built"));
  QString error;
  ASSERT_TRUE(k.saveBuilt(out, &error)) << error.toStdString();
  // Compares raw bytes, so encoding, line ends and key order count as well as values.
  EXPECT_EQ(ReadFile(out), ReadFile(Fixture(k.fixture)));
}

// Covers the reader too: a key that is skipped or misread comes out different in the second file.
// The result goes to the temporary folder, so the golden file itself is only read.
TEST_P(JobTaskGolden, GoldenFileReadAndWrittenAgainIsUnchanged) {
  const Kind &k = GetParam();
  const QString out = dir.file(QStringLiteral("again"));
  QString error;
  ASSERT_TRUE(k.loadAndSave(Fixture(k.fixture), out, &error)) << error.toStdString();
  EXPECT_EQ(ReadFile(out), ReadFile(Fixture(k.fixture)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobTaskGolden,
                         ::testing::Values(MakeKind("full-verify.vfj", FullVerifyTask, LoadVerifyTask, SaveVerifyTask),
                                           MakeKind("full-restore.rsj", FullRestoreTask, LoadRestoreTask,
                                                    SaveRestoreTask),
                                           MakeKind("full-cleanup.cuj", FullCleanupTask, LoadCleanupTask,
                                                    SaveCleanupTask)),
                         [](const auto &info) {
                           // Test names may not contain dots or dashes, so "full-verify.vfj"
                           // becomes "fullverify".
                           QString name = QString::fromLatin1(info.param.fixture).section(u'.', 0, 0);
                           return name.remove(u'-').toStdString();
                         });

// The share of each task a dialog remembers in the program's settings file: written from the
// task file's own table, without passwords, servers, mail or account, and read back as written.
TEST(JobDialogKeys, RememberedShareHoldsNoSecretsAndReadsBackAsWritten) {
  // With this cipher a password written by mistake would stand in the file as readable text behind
  // "enc:", where the search below finds it. A real cipher would hide the mistake.
  FakeCipher cipher;
  const IStoredPasswordCipher *const found = StoredPasswordCipher();
  SetStoredPasswordCipher(&cipher);
  test::TempDir dir;
  const QString name = dir.file(QStringLiteral("Arcavel.ini"));
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(name, true);
    WriteVerifyDialogKeys(ini, FullVerifyTask());
    WriteRestoreDialogKeys(ini, FullRestoreTask());
    WriteCleanupDialogKeys(ini, FullCleanupTask());
    // The text must be on disk before it is read below, and the block ends the writer before the
    // same file is opened for reading.
    ini.UpdateFile();
  }
  const QString text = QString::fromUtf8(ReadFile(name));
  // Searches the whole text, key names as well as values, so even an empty Password key would
  // fail.
  for (const char *secret : {"secret", "pwd", "127.0.0.1", "ftpuser", "share", "LogFile", "Password"})
    EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << "\n" << text.toStdString();

  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(name);
  const TVerifyTask v0 = FullVerifyTask();
  TVerifyTask v;
  ReadVerifyDialogKeys(ini, v, TVerifyDefaults());
  EXPECT_EQ(v.Source, v0.Source);
  EXPECT_EQ(v.DestDir, v0.DestDir);
  EXPECT_EQ(v.VerifyMode, v0.VerifyMode);
  EXPECT_EQ(v.Date, v0.Date);
  EXPECT_EQ(v.TimeCount, v0.TimeCount);
  EXPECT_EQ(v.BakSec.FileSuffix, v0.BakSec.FileSuffix);
  // The written task had FtpBackup on, so false shows that the server part was left out and not
  // merely unset.
  EXPECT_FALSE(v.FtpBackup);

  const TRestoreTask r0 = FullRestoreTask();
  TRestoreTask r;
  ReadRestoreDialogKeys(ini, r, TRestoreDefaults());
  EXPECT_EQ(r.Source, r0.Source);
  EXPECT_EQ(r.Overwrite, r0.Overwrite);
  EXPECT_EQ(r.RestoreMode, r0.RestoreMode);
  EXPECT_EQ(r.Filter, r0.Filter);
  EXPECT_EQ(r.FilterMode, r0.FilterMode);
  EXPECT_EQ(r.DeltaTime, r0.DeltaTime);
  EXPECT_EQ(r.BakSec.Selection.Contains(ssDirs), r0.BakSec.Selection.Contains(ssDirs));
  EXPECT_TRUE(r.UserPwd.isEmpty());

  const TCleanupTask c0 = FullCleanupTask();
  TCleanupTask c;
  // The settings file can be read by the task file loader itself, because the remembered share
  // uses the same section and key names.
  ASSERT_TRUE(LoadCleanupTask(name, c, TCleanupDefaults(), nullptr));
  EXPECT_EQ(c.Subject, c0.Subject);
  EXPECT_EQ(c.TypeList, c0.TypeList);
  EXPECT_EQ(c.SecOptions, c0.SecOptions);
  EXPECT_EQ(c.Date, c0.Date);
  // The written task had a folder; it is not part of what is remembered.
  EXPECT_TRUE(c.Directory.isEmpty());
  SetStoredPasswordCipher(found);
}

// A remembered filter that no longer compiles leaves the restore dialog's filter as it was.
TEST(JobDialogKeys, BrokenRememberedFilterIsNotTaken) {
  test::TempDir dir;
  const QString name = dir.file(QStringLiteral("Arcavel.ini"));
  // The bracket is never closed, so with Regular=1 the filter does not compile.
  test::WriteFile(name, "[Restore]\nRegular=1\nFilterMode=1\nFilter=(unclosed\n");
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(name);
  TRestoreTask r;
  // Set to values of their own, so that a filter left alone can be told from one that was reset.
  r.Filter = QStringLiteral("keep*");
  r.FilterMode = fmInclude;
  ReadRestoreDialogKeys(ini, r, TRestoreDefaults());
  EXPECT_EQ(r.Filter, QStringLiteral("keep*"));
  EXPECT_EQ(r.FilterMode, fmInclude);
  // The three filter values are taken together or not at all. Taking Regular=1 alone would turn
  // "keep*" into a regular expression with another meaning.
  EXPECT_FALSE(r.FilterRegular);
}

}  // namespace
}  // namespace arcavel
