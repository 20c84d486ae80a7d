/*
 * Checks the functions that turn dates, counts, error numbers, task names and log name patterns
 * into text or paths. Most of them read global folders and format settings, so the fixture points
 * these into a temporary directory and fixes the separators before each test. The log name tests
 * go further and pin the clock and the mounted volumes, then follow a pattern from a task file to
 * the finished path. The history suffix test at the end needs none of this and runs without the
 * fixture.
 */
#include "base/SafeFormat.h"
#include "model/DateTimeText.h"
#include "model/HistorySuffix.h"
#include "model/TaskTexts.h"
#include "tests/model/VolumeFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

class TaskTextsTest : public ::testing::Test {
 protected:
  // Expected strings such as "10,000" and "1.00 KiB" hold only with these separators and the C
  // locale. LogDirSetting starts empty so that log names resolve against SettingsDir unless a test
  // sets it.
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    FormatSettings().ThousandSeparator = u',';
    FormatSettings().DecimalSeparator = u'.';
    TaskFolder = dir.path() + QStringLiteral("/tasks/");
    SettingsDir = dir.path() + QStringLiteral("/settings/");
    DefaultLogFile = SettingsDir + QStringLiteral("Arcavel.log");
    LogDirSetting.clear();
  }
  void TearDown() override {
    QLocale::setDefault(QLocale::system());
    TaskFolder.clear();
    SettingsDir.clear();
    DefaultLogFile.clear();
  }
  // Builds the bytes of a UTF-16 task file: byte order mark FF FE, then the text with CRLF line
  // ends. The code units are copied in the host's byte order, so they agree with the mark on a
  // little-endian machine. The size is doubled because append counts bytes, not characters.
  static QByteArray Utf16(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    return out;
  }
  TempDir dir;
};

TEST_F(TaskTextsTest, TimeTexts) {
  EXPECT_EQ(FormatTimestamp(0), QStringLiteral("Invalid timestamp"));
  // Timestamps are days since 1899-12-30 with the time as the fraction. 219147 is the last day of
  // 2499, so 219148 is the first value refused at the upper end.
  EXPECT_EQ(FormatTimestamp(219148), QStringLiteral("Invalid timestamp"));
  EXPECT_EQ(FormatTimestamp(219147.5), QStringLiteral("2499-12-31 12:00:00"));
  EXPECT_EQ(FormatDateTimeText(36525.9), QString());  // before 2000
  EXPECT_EQ(FormatDateTimeText(45000.5), QStringLiteral("2023-03-15 12:00"));
  EXPECT_EQ(DateComment(45000.5), QStringLiteral(" ; 2023-03-15"));
  EXPECT_EQ(DateComment(0), QString());
  // Bit 0 is Monday and bit 6 is Sunday, so 0x41 = 0x40 + 1 names these two.
  EXPECT_EQ(WeekdayListText(0x41), QStringLiteral("Mon,Sun"));
  EXPECT_EQ(WeekdayListText(0), QString());
}

TEST_F(TaskTextsTest, CountsAndWords) {
  EXPECT_EQ(CopiedFilesText(9999, 9999, 1024, 2048), QStringLiteral("9999 of 9999 files copied (1.00 KiB of 2.00 KiB)"));
  // The last argument switches to decimal units, where 1000 bytes are 1.00 kB; without it 1024
  // bytes are 1.00 KiB. Grouping starts at 10000, and 9999 stays plain.
  EXPECT_EQ(CopiedFilesText(5, 10000, 0, 1000, true), QStringLiteral("5 of 10,000 files copied (0 B of 1.00 kB)"));
  EXPECT_EQ(OrdinalText(0), QStringLiteral("no "));
  EXPECT_EQ(OrdinalText(2), QStringLiteral("2nd "));
  EXPECT_EQ(OrdinalText(11), QStringLiteral("11th "));
  EXPECT_EQ(OrdinalText(21), QStringLiteral("21th "));
  EXPECT_EQ(CmdSwitch(QStringLiteral("auto")), QStringLiteral(" -auto"));
  // A blank in the value puts the quotes around the whole switch, not just the value, so that it
  // stays one argument.
  EXPECT_EQ(CmdStringOption(QStringLiteral("ini"), QStringLiteral("/a b/x.ini")), QStringLiteral(" \"-ini:/a b/x.ini\""));
  EXPECT_EQ(CmdStringOption(QStringLiteral("ini"), QStringLiteral("/a/x.ini")), QStringLiteral(" -ini:/a/x.ini"));
  EXPECT_EQ(CmdIntOption(QStringLiteral("n"), 5), QStringLiteral(" -n:5"));
  // The number is a character position, not an item index. In "ab,cd, ef" position 3 is the "c";
  // position 5 is the second comma, which still belongs to the item before it. Position 6 is the
  // blank, and that blank is kept in the result.
  EXPECT_EQ(CommaItemAt(QStringLiteral("ab,cd, ef"), 0), QStringLiteral("ab"));
  EXPECT_EQ(CommaItemAt(QStringLiteral("ab,cd, ef"), 3), QStringLiteral("cd"));
  EXPECT_EQ(CommaItemAt(QStringLiteral("ab,cd, ef"), 5), QStringLiteral("cd"));
  EXPECT_EQ(CommaItemAt(QStringLiteral("ab,cd, ef"), 6), QStringLiteral(" ef"));
  // The extension is compared without regard to case. An empty name counts as a backup task.
  EXPECT_EQ(TaskKindText(QStringLiteral("/t/x.RSJ,/t/y.buj")), QStringLiteral("Restore task"));
  EXPECT_EQ(TaskKindText(QString()), QStringLiteral("Backup task"));
  EXPECT_EQ(TaskKindText(QStringLiteral("a.cuj")), QStringLiteral("Cleanup task"));
  // The first flag reverses the direction: with it, compression reads as "Uncompressing". The %s
  // marks stay in the result for the caller to fill in.
  EXPECT_EQ(CopyActionText(false, true, true), QStringLiteral("Compressing and encrypting of \"%s\" (%s) to \"%s\""));
  EXPECT_EQ(CopyActionText(true, true, false), QStringLiteral("Uncompressing of \"%s\" (%s) to \"%s\""));
  EXPECT_EQ(CopyActionText(true, false, false), QStringLiteral("Copying of \"%s\" (%s) to \"%s\""));
  EXPECT_EQ(DirErrorText(3, QStringLiteral("/x")), QStringLiteral("Directory \"/x\" not found!"));
  EXPECT_EQ(DirErrorText(5, QStringLiteral("/x")), QStringLiteral("Error accessing directory: \"/x\""));
  EXPECT_EQ(TaskErrorText(5), QStringLiteral("The backup was aborted by the user or due to an error!"));
  EXPECT_EQ(TaskErrorText(9), QStringLiteral("Unexpected error!"));
  EXPECT_EQ(PasswordKeyMode(""), 0);
  // The mode depends on the password length: 15 characters still give 1, 16 give 3, and an empty
  // password gives 0.
  EXPECT_EQ(PasswordKeyMode("123456789012345"), 1);
  EXPECT_EQ(PasswordKeyMode("1234567890123456"), 3);
  EXPECT_EQ(ExtensionToTypeKey(QStringLiteral(".")), QStringLiteral("<ohne>"));
  EXPECT_EQ(ExtensionToTypeKey(QStringLiteral(".txt")), QStringLiteral("txt"));
  const auto items = FileTypeItems(QStringLiteral("Tasks|*.buj|All|*"));
  // An ASSERT, because items[1] is read next and must exist. An empty list text still yields one
  // entry.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].second, QStringLiteral("*"));
  EXPECT_EQ(FileTypeItems(QString()).size(), 1u);

  TTextFilter f(true, true);
  EXPECT_EQ(FilterDescription(f), QStringLiteral("All files"));
  f.SetRegular(true);
  f.SetFilter(QStringLiteral("^a"));
  f.SetMode(fmExclude);
  EXPECT_EQ(FilterDescription(f), QStringLiteral("RE: all except ^a"));
}

TEST_F(TaskTextsTest, TaskNamesAndHistories) {
  EXPECT_EQ(ExpandTaskFileName(QString(), QStringLiteral("buj")), QString());
  EXPECT_EQ(ExpandTaskFileName(QStringLiteral("daily"), QStringLiteral("buj")), TaskFolder + QStringLiteral("daily.buj"));
  // An extension that already matches, in whatever case, is not added again, and a full path is
  // not moved to TaskFolder.
  EXPECT_EQ(ExpandTaskFileName(QStringLiteral("/x/d.BUJ"), QStringLiteral("buj")), QStringLiteral("/x/d.BUJ"));
  QStringList history = {QStringLiteral("a.buj"), QStringLiteral("/elsewhere/b.buj")};
  // Names below TaskFolder are kept relative to it, others with their full path. The newest entry
  // goes to the front: after this call the list is b/c, a, /elsewhere/b. The second call finds its
  // name already there and moves it up instead of adding a duplicate.
  EXPECT_EQ(AddTaskToHistory(history, TaskFolder + QStringLiteral("b/c.buj")), QStringLiteral("b/c.buj"));
  EXPECT_EQ(AddTaskToHistory(history, QStringLiteral("/elsewhere/b.buj")), QStringLiteral("/elsewhere/b.buj"));
  EXPECT_EQ(history, (QStringList{QStringLiteral("/elsewhere/b.buj"), QStringLiteral("b/c.buj"), QStringLiteral("a.buj")}));
  QStringList items = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("t.buj")};
  InsertTaskName(items, TaskFolder + QStringLiteral("t.buj"), 5);
  EXPECT_EQ(items.indexOf(QStringLiteral("t.buj")), 3);  // present, Index given: unchanged
  // With -1 an entry already in the list moves to the front, and a new one is inserted there.
  InsertTaskName(items, TaskFolder + QStringLiteral("t.buj"), -1);
  EXPECT_EQ(items.indexOf(QStringLiteral("t.buj")), 0);
  InsertTaskName(items, QStringLiteral("/n.buj"), -1);
  EXPECT_EQ(items.front(), QStringLiteral("/n.buj"));
  EXPECT_EQ(DefaultZipName(), QStringLiteral("ARCAVEL-Zip-%date%"));
}

TEST_F(TaskTextsTest, Folders) {
  // The log folder is LogDirSetting if set, otherwise SettingsDir. The result ends in a slash even
  // if the setting has none, since file names are appended directly to it.
  EXPECT_EQ(GetLogDir(), SettingsDir);
  LogDirSetting = dir.path() + QStringLiteral("/logs");
  EXPECT_EQ(GetLogDir(), LogDirSetting + u'/');
  SettingsDir.clear();
  LogDirSetting.clear();
  EXPECT_TRUE(GetLogDir().endsWith(u'/'));

  const QString made = dir.path() + QStringLiteral("/a/b/c");
  EXPECT_EQ(ForceDirOrDefault(made, QStringLiteral("/def")), made);
  EXPECT_TRUE(QFileInfo(made).isDir());
  EXPECT_EQ(ForceDirOrDefault(QString(), made), made);
  WriteFile(dir.file(QStringLiteral("file")), "x");
  // "file" is a regular file, so no directory can be created below it and the default is returned.
  EXPECT_EQ(ForceDirOrDefault(dir.file(QStringLiteral("file/sub")), QStringLiteral("/def")), QStringLiteral("/def"));

  const QString temp = GetTempDir();
  ASSERT_TRUE(temp.endsWith(u'/'));
  struct stat st {};
  ASSERT_EQ(::stat(temp.toLocal8Bit().constData(), &st), 0);
  // The temporary folder must be open to its owner only, with no rights for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The previous version's settings are taken over once.
  const QString appData = dir.path() + QStringLiteral("/appdata");
  WriteFile(appData + QStringLiteral("/Arcavel5/Arcavel.ini"), "old");
  const QString ini = dir.path() + QStringLiteral("/new/Arcavel.ini");
  MigrateOldSettings(appData, ini);
  EXPECT_EQ(test::ReadFile(ini), QByteArray("old"));
  // The old file changes after the first takeover. The second call must leave the existing ini
  // alone, or it would overwrite settings made since.
  WriteFile(appData + QStringLiteral("/Arcavel5/Arcavel.ini"), "older");
  MigrateOldSettings(appData, ini);
  EXPECT_EQ(test::ReadFile(ini), QByteArray("old"));
  EXPECT_TRUE(GetDefaultFolders().Settings.endsWith(QStringLiteral("/Arcavel6/")));

  // The settings folder chosen in the preferences, from the user's registry file.
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
  EXPECT_EQ(GetIniPathFromRegistry(QStringLiteral("/default/")), QStringLiteral("/default/"));
  // UserRegistryFile is asked only after XDG_CONFIG_HOME has been changed, so that the file is
  // written to the temporary config folder and not to the user's own.
  WriteFile(UserRegistryFile(), "[Software\\Arcavel6]\nIniPath=/chosen/\n");
  EXPECT_EQ(GetIniPathFromRegistry(QStringLiteral("/default/")), QStringLiteral("/chosen/"));
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(TaskTextsTest, LogNames) {
  // "Now" is noon local time, handed over in UTC. The patterns below expand to the local date
  // 2025-03-07 in whatever time zone the test runs.
  test::FixedClock clock(QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toUTC());
  test::FixtureVolumes vols;
  EXPECT_EQ(MakeLogFileName(QString(), QStringLiteral("/t/x.buj"), QString(), true), QString());
  // A pattern that needs the task name gives an empty result when there is no task, just as an
  // empty pattern does.
  EXPECT_EQ(MakeLogFileName(QStringLiteral("%taskname%.log"), QString(), QString(), true), QString());
  EXPECT_EQ(MakeLogFileName(QStringLiteral("%taskname%-%yam%.log"), QStringLiteral("/t/daily.buj"), QString(), true),
            SettingsDir + QStringLiteral("daily-2025-03.log"));
  // Unlike MakeLogFileName, this returns a relative name as it is, without the log folder in
  // front.
  EXPECT_EQ(MakeJobLogFileName(QStringLiteral("%taskname%-%year%.log"), QStringLiteral("/t/r.rsj")),
            QStringLiteral("r-2025.log"));
  EXPECT_EQ(MakeBackupLogFileName(QStringLiteral("%dest%/%volume%.log"), QString(), QStringLiteral(":BACKUP1:/b")),
            QStringLiteral("/media/u/BACKUP1/b/BACKUP1.log"));
  // No volume labelled GONE is mounted, so %dest% has no path to stand for and the default log is
  // used.
  EXPECT_EQ(MakeBackupLogFileName(QStringLiteral("%dest%/x.log"), QString(), QStringLiteral(":GONE:/b")), DefaultLogFile);
  EXPECT_EQ(MakeLogFileNameInDir(QStringLiteral("/abs/%date%.log"), QString(), true), QStringLiteral("/abs/2025-03-07.log"));

  // From task files.
  EXPECT_EQ(GetTaskLogName(dir.file(QStringLiteral("missing.buj"))), DefaultLogFile);
  const QString task = dir.file(QStringLiteral("weekly.buj"));
  // The label :BACKUP1: becomes its mount path /media/u/BACKUP1. A BackupCount of 5 in a cycle of
  // 3 turns %v#3% into 2, so the log lands in the folder of that version.
  WriteFile(task, Utf16(QStringLiteral("[Global]\nLogName=%dest%/%taskname%-%year%.log\nDestination=:BACKUP1:/B/%v#3%\n"
                                       "BackupCount=5\n[Dir000]\nVolume=SRC\n")));
  EXPECT_EQ(GetTaskLogName(task), QStringLiteral("/media/u/BACKUP1/B/2/weekly-2025.log"));
  WriteFile(task, Utf16(QStringLiteral("[Global]\nLogName=%taskname%.log\n")));
  EXPECT_EQ(GetTaskLogName(task), SettingsDir + QStringLiteral("weekly.log"));
  // An empty LogName in a task file leads to the default log, whereas MakeLogFileName answers an
  // empty pattern with an empty name.
  WriteFile(task, Utf16(QStringLiteral("[Global]\nLogName=\n")));
  EXPECT_EQ(GetTaskLogName(task), DefaultLogFile);
  const QString job = dir.file(QStringLiteral("r.rsj"));
  WriteFile(job, Utf16(QStringLiteral("[Restore]\nLogName=%taskname%-%date%.log\n")));
  EXPECT_EQ(GetJobLogName(QStringLiteral("Restore"), job), SettingsDir + QStringLiteral("r-2025-03-07.log"));
  // The section is named by the caller. The file has no [Other], so there is no pattern to expand
  // and the default log is returned.
  EXPECT_EQ(GetJobLogName(QStringLiteral("Other"), job), DefaultLogFile);
  // A job has no destination: the run opens the default log for a "%dest%" name, and so does
  // the name shown for it.
  WriteFile(job, Utf16(QStringLiteral("[Restore]\nLogName=%dest%/%taskname%.log\n")));
  EXPECT_EQ(MakeJobLogFileName(QStringLiteral("%dest%/%taskname%.log"), job), DefaultLogFile);
  EXPECT_EQ(GetJobLogName(QStringLiteral("Restore"), job), DefaultLogFile);

  // The destination a backup's log name sees: placeholders expanded as the run does, none for
  // an FTP server; environment variables in the name itself.
  EXPECT_EQ(TaskDestinationPath(QStringLiteral("/b/%v#3%/%date%"), false, QString(), 5), QStringLiteral("/b/2/2025-03-07"));
  EXPECT_EQ(TaskDestinationPath(QStringLiteral("/b"), true, QString(), 1), QString());
  qputenv("ARCAVEL_TT_LOGSHELF", "shelf");
  EXPECT_EQ(MakeBackupLogFileName(QStringLiteral("/l/%evar(ARCAVEL_TT_LOGSHELF)%-%taskname%.log"), QStringLiteral("/t/a.buj"), QString()),
            QStringLiteral("/l/shelf-a.log"));
  qunsetenv("ARCAVEL_TT_LOGSHELF");
}

TEST(HistorySuffixTest, SplitAndJoin) {
  // A stored suffix carries its numbers as maximum/age/minimum, while the fields here run maximum,
  // minimum, age. "bak-#12/4/3" therefore gives 12, 3, 4. Without a "#" there is no maximum in the
  // text: in "bak/4/1" the 4 is the age, and the maximum is 1.
  struct Case {
    const char *stored;
    const char *suffix;
    int maxHist, minHist, age;
  } cases[] = {{"bak", "bak", 1, 1, 0},           {"bak/4/1", "bak", 1, 1, 4},
               {"bak-#5", "bak-#", 5, 1, 0},       {"bak-#12/4/3", "bak-#", 12, 3, 4},
               {"bak-#5/4/2", "bak-#", 5, 2, 4},   {"v#", "v#", 1, 1, 0}};
  for (const Case &c : cases) {
    QString s = QString::fromLatin1(c.stored);
    int32_t mx = 0, mn = 0, age = 0;
    // The string is cut down in place to the bare suffix. The numbers start at 0 here, so a 1 for
    // a part that is absent, as in "bak" or "v#", must come from the function.
    SplitHistorySuffix(s, mx, mn, age);
    EXPECT_EQ(s, QString::fromLatin1(c.suffix)) << c.stored;
    EXPECT_EQ(mx, c.maxHist) << c.stored;
    EXPECT_EQ(mn, c.minHist) << c.stored;
    EXPECT_EQ(age, c.age) << c.stored;
  }
  EXPECT_EQ(JoinHistorySuffix(QStringLiteral("bak-#"), 5, 2, 4), QStringLiteral("bak-#5/4/2"));
  // Values equal to the defaults 1, 1 and 0 are left out, so a plain suffix comes back unchanged.
  EXPECT_EQ(JoinHistorySuffix(QStringLiteral("bak"), 1, 1, 0), QStringLiteral("bak"));
}

}  // namespace
}  // namespace arcavel
