/*
 * Checks that the preferences survive the way from the settings record to the ini file and back,
 * and that odd, old or unreadable files are handled as expected. Each test builds a Reader, a
 * record and the TPreferences object working on it, over a temporary folder tree; a second Reader
 * then loads what the first one saved. The ini file and the update settings have separate save and
 * load calls, so a full round trip needs both pairs. LoadSettings also remembers the file name for
 * later saves; a writer that has loaded nothing must set IniName itself.
 */
#include "model/PreferencesFile.h"

#include "base/CommaText.h"
#include "base/IniFileHelpers.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/StoredPassword.h"
#include "model/TaskTexts.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace arcavel {
namespace {

using test::HaveTool;
using test::ReadFile;
using test::RunShell;
using test::TempDir;
using test::WriteFile;

const QString kConfig = QStringLiteral("Config");

// SetUp creates the folders but not the ini file, so a test that writes none sees a first start.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_.file(QStringLiteral("settings/Arcavel.ini"));
    QDir().mkpath(dir_.file(QStringLiteral("settings")));
    QDir().mkpath(dir_.file(QStringLiteral("tasks")));
  }
  // The tests rely on these values: a stored width of 100 lies below MinWidth and falls back to
  // 900. The task and temporary folders carry their trailing slash, because file names are
  // appended to them directly.
  void FillEnv(TPreferences &p) {
    p.Env.ProgramDir = dir_.file(QStringLiteral("bin"));
    p.Env.ConfigFileName = dir_.file(QStringLiteral("settings/Arcavel.cfg"));
    p.Env.DefaultTaskDir = dir_.file(QStringLiteral("tasks/"));
    p.Env.DefaultTempDir = dir_.file(QStringLiteral("tmp/"));
    p.Env.DocumentsDir = dir_.path();
    p.Env.DefaultDriveId = QStringLiteral("Drv?");
    p.Env.Version = QStringLiteral("6.1.0");
    p.Env.DefWidth = 900;
    p.Env.DefHeight = 700;
    p.Env.MinWidth = 400;
    p.Env.MinHeight = 300;
  }
  // A fresh reader over the test folders, its record holding the built-in defaults.
  struct Reader {
    // settings must stay declared before prefs, which is constructed from it and fills this very
    // record on loading. A Reader therefore lives on the heap and is replaced as a whole, never
    // copied.
    TArcavelSettings settings;
    TPreferences prefs{settings};
  };
  std::unique_ptr<Reader> NewReader() {
    auto r = std::make_unique<Reader>();
    // The defaults come first so that a test can tell a value the load has set from one it left
    // alone.
    SetDefaultSettings(r->settings, dir_.file(QStringLiteral("tasks/")), QStringLiteral("Drv?"));
    FillEnv(r->prefs);
    return r;
  }
  void WriteIni(const QString &text) {
    // As a Windows program writes it: UTF-16LE with mark, CR LF.
    QString t = text;
    // The text passed in must use bare line feeds; a CR LF already in it would come out with a
    // second carriage return.
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray b("\xFF\xFE", 2);
    // size() counts UTF-16 units, hence two bytes each. The units are copied in the machine's own
    // byte order, which matches the mark on a little-endian machine.
    b.append(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    WriteFile(ini_, b);
  }
  // The file has to exist because loading drops list entries whose task is gone. The returned path
  // is absolute.
  QString Task(const QString &name) {
    const QString f = dir_.file(QStringLiteral("tasks/") + name);
    WriteFile(f, "[Global]\r\n");
    return f;
  }

  TempDir dir_;
  QString ini_;
};

// A missing file makes LoadSettings return false, yet it still fills the record. Its fallbacks for
// missing keys differ from SetDefaultSettings: the compression mode goes from 1 to 0 and the
// password length from 8 to 6.
TEST_F(PreferencesTest, FirstStartGivesTheReaderDefaults) {
  auto r = NewReader();
  EXPECT_EQ(r->settings.CopySettings.CompMode, 1);
  EXPECT_EQ(r->settings.OtherSettings.MinPwdLength, 8);
  EXPECT_FALSE(r->prefs.LoadSettings(ini_));
  const TArcavelSettings &s = r->settings;
  EXPECT_EQ(s.CopySettings.CompMode, 0);
  EXPECT_EQ(s.OtherSettings.MinPwdLength, 6);
  EXPECT_TRUE(s.ViewSettings.DarkMode);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Mode, 3);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 6);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Auto, 1);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Date, TodayValue());
  EXPECT_EQ(s.LogSettings.LogMode, 0x39);
  EXPECT_EQ(s.CopySettings.NoCompress, kDefaultNoCompress);
  for (const TAutoTask &t : r->prefs.AutoTasks) EXPECT_TRUE(t.IsFree());
  for (const auto &list : r->prefs.TaskLists) EXPECT_TRUE(list.isEmpty());
  EXPECT_FALSE(r->prefs.SysTray);
  EXPECT_EQ(r->prefs.FormPos.w, 900);
  EXPECT_EQ(r->prefs.TaskFolder, dir_.file(QStringLiteral("tasks/")));
  // The global TaskFolder has to follow the member of the same name after a load.
  EXPECT_EQ(TaskFolder, r->prefs.TaskFolder);
  // With no log folder chosen, the log lies beside the ini file.
  EXPECT_EQ(r->prefs.DefaultLogFile, dir_.file(QStringLiteral("settings/Arcavel.log")));
  EXPECT_TRUE(r->prefs.DefaultTaskFile().isEmpty());
  EXPECT_TRUE(r->prefs.AutoTaskFile(1).isEmpty());
}

TEST_F(PreferencesTest, DefaultsWrittenAndReadBackAreEqual) {
  auto w = NewReader();
  TArcavelSettings &s = w->settings;
  // What the file cannot carry as the record holds it after SetDefaultSettings: the task folder
  // equal to the default is stored as empty, the log deletion needs a unit.
  s.Directories.TaskDir.clear();
  // These are the values a first start yields for log deletion, with today's date, so the reader
  // can reproduce them exactly.
  s.LogSettings.LogDelSettings = {3, 6, 1, TodayValue()};
  // No load has run on this object, so it does not yet know which file to save to.
  w->prefs.IniName = ini_;
  w->prefs.FormPos = {120, 130, 140, 150, 800, 600, 0, 96};
  w->prefs.SaveToIni();
  w->prefs.SaveUpdateSettings();

  auto r = NewReader();
  // Starting from an empty record, a key the writer forgot shows up as a difference instead of
  // being hidden by an equal default. The assignment fills the same object, so prefs still works
  // on it.
  r->settings = TArcavelSettings{};  // nothing from the defaults may leak into the comparison
  r->prefs.LoadUpdateSettings();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  // The groups are compared one by one before the whole record, so a failure names the group that
  // differs.
  EXPECT_EQ(r->settings.CopySettings, s.CopySettings);
  EXPECT_EQ(r->settings.SecCopySettings, s.SecCopySettings);
  EXPECT_EQ(r->settings.ViewSettings, s.ViewSettings);
  EXPECT_EQ(r->settings.StartSettings, s.StartSettings);
  EXPECT_EQ(r->settings.ShutdownSettings, s.ShutdownSettings);
  EXPECT_EQ(r->settings.PrinterSettings, s.PrinterSettings);
  EXPECT_EQ(r->settings.LogSettings, s.LogSettings);
  EXPECT_EQ(r->settings.OtherSettings, s.OtherSettings);
  EXPECT_EQ(r->settings.Directories, s.Directories);
  EXPECT_EQ(r->settings, s);
  EXPECT_EQ(r->prefs.FormPos, w->prefs.FormPos);

  // The file is the Windows format and names its writer.
  const QByteArray bytes = ReadFile(ini_);
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(ini_);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Unicode"), QStringLiteral("Encoding"), QString()), QStringLiteral("UTF-16LE"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()), QStringLiteral("Arcavel"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Unicode"), QStringLiteral("Version"), QString()), QStringLiteral("6.1.0"));
  // The log mode is stored as a dollar sign and at least four hex digits: 0x39 becomes $0039.
  EXPECT_EQ(ini.ReadString(kConfig, QStringLiteral("Protocol"), QString()), QStringLiteral("$0039"));
  // Mode and count share one number: mode 3 is the fourth hex digit and count 6 the lowest. Auto
  // is stored less one in the fifth digit, so 1 adds nothing here, while 2 gives the $13006 read
  // in a later test.
  EXPECT_EQ(ini.ReadString(kConfig, QStringLiteral("ProtocolDelete"), QString()), QStringLiteral("$3006"));
  EXPECT_EQ(ini.ReadInteger(kConfig, QStringLiteral("TaskCount"), 0), 16);
  // Slots are numbered from 0, so this is the last of the sixteen.
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("AutoTask15")));
}

TEST_F(PreferencesTest, ChangedValuesRoundTrip) {
  auto w = NewReader();
  TArcavelSettings &s = w->settings;
  s.CopySettings.NoCompress = QStringLiteral("abc,") + kDefaultNoCompress;
  // The reader returns the list sorted, so the expected value has to be sorted too or the
  // comparison below would fail.
  s.CopySettings.NoCompress = SortCommaText(s.CopySettings.NoCompress);
  s.CopySettings.BufferSize = 1 << 20;
  s.SecCopySettings.BakSuffix = QStringLiteral("old");
  s.ViewSettings.StatusOnTop = true;
  s.ViewSettings.ShowNotifications = false;
  s.ViewSettings.CustomCols = QStringLiteral("ColorA=FFFFFF,ColorB=000000");
  s.ViewSettings.DarkMode = false;
  s.StartSettings.StartupDelay = 60;
  s.StartSettings.CheckUpdates = false;
  // The password holds an umlaut and a character outside the basic plane, which takes two UTF-16
  // units; both must survive storing.
  s.StartSettings.ProxySettings = {true, QStringLiteral("proxy.lan"), QStringLiteral("me"), QString::fromUtf8("pässwörd🔑"), 3128};
  s.ShutdownSettings = {dmHybrid, true, 30};
  s.LogSettings = {0x239, 2000, true, QStringLiteral("LOG"), {4, 2, 2, TodayValue()}};
  s.OtherSettings.DefaultTask = QStringLiteral("Daily.buj");
  s.OtherSettings.VssLog = true;
  // A task folder equal to the default comes back as empty, so the record to compare with must
  // hold it empty.
  s.Directories.TaskDir.clear();
  s.Directories.LogDir = dir_.file(QStringLiteral("logs/"));
  s.Directories.TempDir = dir_.file(QStringLiteral("mytmp/"));
  w->prefs.IniName = ini_;
  w->prefs.SysTray = true;
  w->prefs.OldIcon = 2;
  w->prefs.LastError = 304;
  w->prefs.ErrorCount = 7;
  // One entry for each task list, in the order of the list index; the empty third one has to come
  // back empty without shifting the fourth.
  w->prefs.CurrentTasks = {QStringLiteral("a.buj"), QStringLiteral("r.rsj"), QString(), QStringLiteral("c.cuj")};
  w->prefs.SaveToIni();
  w->prefs.SaveUpdateSettings();
  // The proxy password is never stored in plain text.
  EXPECT_FALSE(ReadFile(dir_.file(QStringLiteral("settings/Arcavel.cfg"))).contains("p\xC3\xA4ss"));

  auto r = NewReader();
  r->prefs.LoadUpdateSettings();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  EXPECT_EQ(r->settings, s);
  EXPECT_TRUE(r->prefs.SysTray);
  EXPECT_EQ(r->prefs.OldIcon, 2);
  EXPECT_EQ(r->prefs.LastError, 304);
  EXPECT_EQ(r->prefs.ErrorCount, 7);
  EXPECT_EQ(r->prefs.CurrentTasks, w->prefs.CurrentTasks);
  // A chosen log folder takes the place of the ini file's folder.
  EXPECT_EQ(r->prefs.DefaultLogFile, dir_.file(QStringLiteral("logs/Arcavel.log")));
  EXPECT_EQ(r->prefs.TempFolder, dir_.file(QStringLiteral("mytmp/")));
  // The default task is stored as a bare name and joined with the task folder on request.
  EXPECT_EQ(r->prefs.DefaultTaskFile(), dir_.file(QStringLiteral("tasks/Daily.buj")));
  EXPECT_EQ(ReadIniString(ini_, kConfig, QStringLiteral("Protocol"), QString()), QStringLiteral("$0239"));
}

TEST_F(PreferencesTest, StoredValuesAsTheReaderTakesThem) {
  WriteIni(QStringLiteral("[Unicode]\nEncoding=UTF-16LE\n[Config]\nNoCompress=abc,zip,ZIP,\nProtocol=$0239\n"
                          "ProtocolDelete=$13006\nShutdown=1\nWidth=100\nHeight=5000\nDualMonPos=1700\n"
                          "ShowHints=0\nLogFiles=3\nUnknownKey=1\n"));
  auto r = NewReader();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  const TArcavelSettings &s = r->settings;
  // The stored list is merged with the built-in one: only abc is new, the two spellings of zip add
  // nothing, and the empty item after the last comma is dropped. Sorting ignores case, as the
  // reader does.
  QStringList expected = CommaTextToList(kDefaultNoCompress);
  expected.append(QStringLiteral("abc"));
  expected.sort(Qt::CaseInsensitive);
  EXPECT_EQ(s.CopySettings.NoCompress, expected.join(u','));
  // $0239 is hexadecimal: 2 * 256 + 3 * 16 + 9 = 569.
  EXPECT_EQ(s.LogSettings.LogMode, 569);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Mode, 3);
  EXPECT_EQ(s.LogSettings.LogDelSettings.Count, 6);
  // From $13006: the fifth digit 1 plus one gives 2, beside mode 3 and count 6.
  EXPECT_EQ(s.LogSettings.LogDelSettings.Auto, 2);
  EXPECT_EQ(s.ShutdownSettings.DownMode, dmShutdown);
  EXPECT_EQ(r->prefs.FormPos.w, 900);     // below the minimum: the default width
  // There is a lower limit but none at this size, so 5000 is taken as it stands.
  EXPECT_EQ(r->prefs.FormPos.h, 5000);
  EXPECT_EQ(r->prefs.FormPos.xmult, 1700);  // the older key
  EXPECT_FALSE(s.ViewSettings.ShowToolTips);
  EXPECT_FALSE(s.ViewSettings.ShowNotifications);  // follows ShowHints when missing
  // The single key LogFiles=3 switches on both logs.
  EXPECT_TRUE(s.OtherSettings.VssLog);
  EXPECT_TRUE(s.OtherSettings.SMTPLog);
  // A mode digit of 5 is not accepted and becomes 0.
  EXPECT_EQ(UnpackLogDelSettings(0x5006).Mode, 0);

  // The load above has set the file name, so saving goes back to the same file. The Config section
  // is written anew: unknown keys disappear, and the position read from DualMonPos moves to
  // MultLeft.
  r->prefs.SaveToIni();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(ini_);
  EXPECT_FALSE(ini.ValueExists(kConfig, QStringLiteral("DualMonPos")));
  EXPECT_FALSE(ini.ValueExists(kConfig, QStringLiteral("UnknownKey")));
  EXPECT_EQ(ini.ReadInteger(kConfig, QStringLiteral("MultLeft"), 0), 1700);
  EXPECT_EQ(ini.ReadString(kConfig, QStringLiteral("Protocol"), QString()), QStringLiteral("$0239"));
}

TEST_F(PreferencesTest, AFileWrittenByPythonAsUtf16Reads) {
  REQUIRE_TOOL("python3");
  const QString script = dir_.file(QStringLiteral("w.py"));
  WriteFile(script,
            "import sys\n"
            "text = ('[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n[Config]\\r\\nMailLogPrefix=Sauvegarde-\\u00e9t\\u00e9\\r\\n'\n"
            "        'MinPwdLength=12\\r\\nTaskCount=1\\r\\n[AutoTask0]\\r\\nName=\\u65e5\\u6b21.buj\\r\\nCaption=\\u65e5\\u6b21\\r\\n'\n"
            "        'Mode=1\\r\\n[MyBackup]\\r\\nCount=1\\r\\nTask0=&\\u041a\\u043e\\u043c\\u043c\\u0435\\u043d\\u0442\\r\\n')\n"
            "open(sys.argv[1], 'wb').write(b'\\xff\\xfe' + text.encode('utf-16-le'))\n");
  ASSERT_EQ(RunShell("/usr/bin/python3 '" + script.toStdString() + "' '" + ini_.toStdString() + "'"), 0);
  auto r = NewReader();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  EXPECT_EQ(r->settings.LogSettings.MailLogPrefix, QString::fromUtf8("Sauvegarde-été"));
  EXPECT_EQ(r->settings.OtherSettings.MinPwdLength, 12);
  EXPECT_EQ(r->prefs.AutoTasks[0].TaskName, QString::fromUtf8("日次"));
  EXPECT_EQ(r->prefs.AutoTasks[0].BuProcess, asLogon);
  // One task with mode 1 is enough to set this, even though its file does not exist in the task
  // folder.
  EXPECT_TRUE(r->prefs.AutoActive);
  // Stops the test if the list is empty, since the next line indexes into it.
  ASSERT_EQ(r->prefs.TaskLists[tlBackup].size(), 1);
  // The leading ampersand marks a comment line; it is removed from the text and kept as the flag.
  EXPECT_EQ(r->prefs.TaskLists[tlBackup][0], (TTaskListEntry{QString::fromUtf8("Коммент"), true}));
}

TEST_F(PreferencesTest, AutomaticTasksAndTheirSlots) {
  const QString moved = Task(QStringLiteral("Moved.buj"));
  const QString other = Task(QStringLiteral("Other.buj"));
  // Twenty sections exceed the sixteen slots. Slot 0 points into a folder that is gone, slot 1 to
  // an existing file, and slot 17 to a valid task that must be ignored.
  QString text = QStringLiteral("[Config]\nTaskCount=20\n");
  for (int i = 0; i < 20; ++i)
    text += QStringLiteral("[AutoTask%1]\nName=%2\nMode=%3\n")
                .arg(i)
                .arg(i == 0   ? dir_.file(QStringLiteral("gone/Moved.buj"))
                     : i == 1 ? other
                     : i == 17 ? other
                               : QString())
                .arg(i == 0 ? 4 : i == 1 ? 7 : i == 17 ? 1 : 0);
  WriteIni(text);
  auto r = NewReader();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  EXPECT_EQ(r->prefs.AutoTasks[0].TaskPath, moved);  // found again in the task folder
  EXPECT_EQ(r->prefs.AutoTasks[1].TaskPath, other);
  EXPECT_EQ(r->prefs.AutoTasks[1].TaskName, QStringLiteral("Other"));
  EXPECT_TRUE(r->prefs.LogOffActive);
  EXPECT_TRUE(r->prefs.WaitActive);
  EXPECT_TRUE(r->prefs.SysTray);  // forced on: tasks wait for their time
  // AutoTaskFile counts from 1, so number 1 is AutoTasks[0]. Number 0, empty slots and numbers
  // past the last slot all give an empty name.
  EXPECT_EQ(r->prefs.AutoTaskFile(1), moved);
  EXPECT_EQ(r->prefs.AutoTaskFile(2), other);
  EXPECT_TRUE(r->prefs.AutoTaskFile(3).isEmpty());
  EXPECT_TRUE(r->prefs.AutoTaskFile(17).isEmpty());  // beyond the sixteen slots
  EXPECT_TRUE(r->prefs.AutoTaskFile(0).isEmpty());

  // Three sections are read and thirteen empty slots added; the writer stores all sixteen.
  WriteIni(QStringLiteral("[Config]\nTaskCount=3\n[AutoTask2]\nName=%1\nMode=2\n[AutoTask5]\nName=%1\n").arg(other));
  r = NewReader();
  r->prefs.LoadSettings(ini_);
  EXPECT_EQ(r->prefs.AutoTasks[2].TaskPath, other);
  // Its section exists in the file, but a count of 3 covers only slots 0 to 2.
  EXPECT_TRUE(r->prefs.AutoTasks[5].IsFree());
  EXPECT_FALSE(r->prefs.WaitActive);
  r->prefs.SaveToIni();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(ini_);
  EXPECT_EQ(ini.ReadInteger(kConfig, QStringLiteral("TaskCount"), 0), 16);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(ini.SectionExists(QStringLiteral("AutoTask%1").arg(i)));
  // The fallback x tells a missing key from an empty one. The empty result shows that the unread
  // slot was written as free, over the old name in the file.
  EXPECT_EQ(ini.ReadString(QStringLiteral("AutoTask5"), QStringLiteral("Name"), QStringLiteral("x")), QString());

  // A negative count reads no slot.
  WriteIni(QStringLiteral("[Config]\nTaskCount=-4\n[AutoTask0]\nName=%1\n").arg(other));
  r = NewReader();
  r->prefs.LoadSettings(ini_);
  EXPECT_TRUE(r->prefs.AutoTasks[0].IsFree());

  // The state of one run is written alone.
  WriteIni(QStringLiteral("[Config]\nTaskCount=1\nDefaultTask=x\n[AutoTask0]\nName=%1\nErrorStatus=0\n").arg(other));
  r = NewReader();
  r->prefs.LoadSettings(ini_);
  // This change stays in memory only: the save that follows is told false for its last argument,
  // and ActCycle must not show the 9.
  r->prefs.AutoTasks[0].SchedProps.CurrentStep = 9;
  // The slot is counted from 0 here and matches the section number, unlike in AutoTaskFile.
  r->prefs.SaveAutoTaskState(0, 4, false);
  EXPECT_EQ(ReadIniInteger(ini_, QStringLiteral("AutoTask0"), QStringLiteral("ErrorStatus"), 0), 4);
  EXPECT_EQ(ReadIniInteger(ini_, QStringLiteral("AutoTask0"), QStringLiteral("ActCycle"), 1), 1);
  // DefaultTask keeps its text, which shows that saving the state did not rewrite the other
  // settings.
  EXPECT_EQ(ReadIniString(ini_, kConfig, QStringLiteral("DefaultTask"), QString()), QStringLiteral("x"));
}

TEST_F(PreferencesTest, TaskListsKeepCommentsAndEntriesOfUnmountedFolders) {
  const QString a = Task(QStringLiteral("a.buj"));
  Task(QStringLiteral("b.rsj"));
  const QString offline = dir_.file(QStringLiteral("media/usb/offline.buj"));  // its folder is not there
  // Each backup entry is a case of its own: a comment, a file whose folder is absent, an existing
  // file, a file deleted from a folder that is there, an empty entry, and a placeholder name that
  // leads to no file. Both paths are filled in by a single arg call, so percent signs inside them
  // are not taken for further markers.
  WriteIni(QStringLiteral("[MyBackup]\nCount=6\nTask0=&Weekly\nTask1=%1\nTask2=%2\nTask3=deleted.buj\nTask4=\n"
                          "Task5=%username%-none.buj\n"
                          "[MyRestore]\nCount=1\nTask0=b.rsj\nLastFile=b.rsj\n[Backup]\nLastFile=a.buj\n"
                          "[MainWindow]\nTop=5\n[RestoreList]\nHistory0=old.rsj\n[VerifyList]\nHistory0=v1.vfj\nHistory2=?\n")
              .arg(offline, a));
  auto r = NewReader();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  const auto &backups = r->prefs.TaskLists[tlBackup];
  // Only the comment and the existing file are shown. The deleted, empty and unresolved entries
  // are dropped for good.
  ASSERT_EQ(backups.size(), 2);
  EXPECT_EQ(backups[0], (TTaskListEntry{QStringLiteral("Weekly"), true}));
  EXPECT_EQ(backups[1], (TTaskListEntry{a, false}));
  // A missing folder may only mean an unplugged medium, so this entry is set aside and not lost.
  ASSERT_EQ(r->prefs.UnavailableEntries(tlBackup).size(), 1);
  EXPECT_EQ(r->prefs.TaskLists[tlRestore], (QList<TTaskListEntry>{{QStringLiteral("b.rsj"), false}}));
  EXPECT_EQ(r->prefs.CurrentTasks[tlRestore], QStringLiteral("b.rsj"));
  // MyBackup has no LastFile, so the value of the older Backup section is used.
  EXPECT_EQ(r->prefs.CurrentTasks[tlBackup], QStringLiteral("a.buj"));
  // Lists of older versions fill only empty lists.
  EXPECT_EQ(r->prefs.TaskLists[tlVerify],
            (QList<TTaskListEntry>{{QStringLiteral("v1.vfj"), false}, {QStringLiteral(" "), false}}));

  r->prefs.TaskLists[tlBackup].append({QStringLiteral("new.buj"), false});
  r->prefs.SaveToIni();
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(ini_);
  const QString s = QStringLiteral("MyBackup");
  // The four are the comment, the entry set aside, the existing file and the one just appended.
  EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Count"), 0), 4);
  EXPECT_EQ(ini.ReadString(s, QStringLiteral("Task0"), QString()), QStringLiteral("&Weekly"));
  EXPECT_EQ(ini.ReadString(s, QStringLiteral("Task1"), QString()), offline);  // kept at its place
  EXPECT_EQ(ini.ReadString(s, QStringLiteral("Task2"), QString()), a);
  EXPECT_EQ(ini.ReadString(s, QStringLiteral("Task3"), QString()), QStringLiteral("new.buj"));
  // The old file had entries up to Task5; those beyond the new count must not remain.
  EXPECT_FALSE(ini.ValueExists(s, QStringLiteral("Task4")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("MyRestore"), QStringLiteral("LastFile"), QString()), QStringLiteral("b.rsj"));
  // Other owners' sections stay; the older lists are not written.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("MainWindow"), QStringLiteral("Top"), 0), 5);
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("RestoreList")));

  // When the medium is back, the entry is listed again.
  WriteFile(offline, "[Global]\r\n");
  r = NewReader();
  r->prefs.LoadSettings(ini_);
  ASSERT_EQ(r->prefs.TaskLists[tlBackup].size(), 3);
  // Listed at index 1 again, between the comment and the other file, because the save had kept its
  // place.
  EXPECT_EQ(r->prefs.TaskLists[tlBackup][1].Text, offline);
}

TEST_F(PreferencesTest, OtherOwnersAndFolders) {
  auto w = NewReader();
  w->prefs.IniName = ini_;
  // Sections that belong to other parts of the program are written through this function, which
  // gets the same open ini object.
  w->prefs.SaveOtherSections = [](TUnicodeIniFile &ini) {
    ini.WriteString(QStringLiteral("Utilities"), QStringLiteral("Count"), QStringLiteral("0"));
  };
  w->settings.Directories.TaskDir = dir_.file(QStringLiteral("own tasks/"));
  w->prefs.SaveToIni();
  auto r = NewReader();
  bool called = false;
  // Must be set before the load, which calls it with the file just read.
  r->prefs.LoadOtherSections = [&](const TUnicodeIniFile &ini) {
    called = ini.SectionExists(QStringLiteral("Utilities"));
  };
  r->prefs.Env.CmdLogDir = QStringLiteral("cmdlogs");  // relative: in the task folder
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  EXPECT_TRUE(called);
  EXPECT_EQ(r->prefs.TaskFolder, dir_.file(QStringLiteral("own tasks/")));
  // No test code creates this folder, so saving or loading has to.
  EXPECT_TRUE(QFileInfo(r->prefs.TaskFolder).isDir());
  // The folder from the command line is put into the record but does not count as a choice of the
  // user, so the flag stays off.
  EXPECT_FALSE(r->settings.Directories.UseLogDir);
  EXPECT_EQ(r->settings.Directories.LogDir, dir_.file(QStringLiteral("own tasks/cmdlogs/")));
  EXPECT_EQ(r->prefs.DefaultLogFile, dir_.file(QStringLiteral("own tasks/cmdlogs/Arcavel.log")));

  // A template next to the program serves until the first save.
  const QString otherIni = dir_.file(QStringLiteral("elsewhere/Arcavel.ini"));
  WriteIni(QStringLiteral("[Config]\nMinPwdLength=20\n"));
  QDir().mkpath(dir_.file(QStringLiteral("bin")));
  // Moves the file into the program folder under the same name, which makes it the template for an
  // ini file that does not exist yet.
  QFile::rename(ini_, dir_.file(QStringLiteral("bin/Arcavel.ini")));
  r = NewReader();
  EXPECT_TRUE(r->prefs.LoadSettings(otherIni));
  EXPECT_EQ(r->settings.OtherSettings.MinPwdLength, 20);
  // The requested name is remembered and not the template's, so the first save creates the user's
  // own file.
  EXPECT_EQ(r->prefs.IniName, otherIni);

  // Layout reset.
  r = NewReader();
  // ini_ was moved away above, so this load has no file of that name. The reset must still yield
  // the default position and width.
  r->prefs.Env.ResetForm = true;
  r->prefs.LoadSettings(ini_);
  EXPECT_EQ(r->prefs.FormPos.xprim, 50);
  EXPECT_EQ(r->prefs.FormPos.w, 900);
}

TEST_F(PreferencesTest, AnUnreadableFileIsNeitherTakenForAFirstStartNorOverwritten) {
  // Permission bits do not stop root from reading, so that case needs a name that cannot be opened
  // as a file at all.
  if (::geteuid() == 0) {
    // Root reads everything: make the name a folder instead.
    QDir().mkpath(ini_);
  } else {
    WriteIni(QStringLiteral("[Config]\nMinPwdLength=20\n"));
    // Empty permissions leave the file in place but deny reading even to its owner.
    QFile::setPermissions(ini_, QFileDevice::Permissions());
  }
  auto r = NewReader();
  r->prefs.LoadSettings(ini_);
  EXPECT_FALSE(r->prefs.LoadErrorText.isEmpty());
  // Saving after a failed read would replace settings nobody has seen, so it must throw and leave
  // the file alone.
  EXPECT_THROW(r->prefs.SaveToIni(), EIniError);
}

// The golden preferences file names the test's folder as "@DIR@".
QByteArray GoldenPreferences(const QString &dir) {
  const QByteArray bytes = ReadFile(test::SourceDir() + QStringLiteral("/tests/fixtures/model/full-preferences.ini"));
  // Skips the two-byte mark and halves the remaining length to get UTF-16 units. The fixture must
  // therefore be UTF-16LE with its mark.
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  text.replace(QStringLiteral("@DIR@"), dir);
  // The mark was cut off for the replacement and has to be put back, because the result is
  // compared byte for byte.
  QByteArray out("\xFF\xFE", 2);
  out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  return out;
}

// Nearly every key gets a value other than its default, so a renamed, missing or reordered key
// changes the bytes. SaveUpdateSettings is not called, so whatever it stores must stay at the
// defaults here, or the final comparison of the records would fail.
TEST_F(PreferencesTest, FullPreferencesAreWrittenAsTheGoldenFileAndReadBackUnchanged) {
  const QString a = Task(QStringLiteral("a.buj"));
  const QString restore = Task(QStringLiteral("r.rsj"));
  auto w = NewReader();
  TArcavelSettings &s = w->settings;
  s.CopySettings.NoCompress = SortCommaText(QStringLiteral("abc,") + kDefaultNoCompress);
  s.CopySettings.BufferSize = 1 << 20;
  s.CopySettings.FTPBufferSize = 1 << 17;
  s.CopySettings.CompMode = 2;
  s.SecCopySettings = {QStringLiteral("b~"), QStringLiteral("s_"), QStringLiteral("old"), QStringLiteral("syn")};
  s.ViewSettings.SizeProgress = true;
  s.ViewSettings.InstantShowTask = true;
  s.ViewSettings.StatusOnTop = true;
  s.ViewSettings.PlaySound = false;
  s.ViewSettings.ShowToolTips = false;
  s.ViewSettings.ShowNotifications = true;
  s.ViewSettings.AutoWaitTime = 45;
  s.ViewSettings.ComBgCol = 0x123456;
  s.ViewSettings.ComFgCol = 0x654321;
  s.ViewSettings.CustomCols = QStringLiteral("ColorA=FFFFFF,ColorB=000000");
  s.StartSettings.StartupDelay = 60;
  s.StartSettings.NoSplashScreen = true;
  s.StartSettings.FailNotification = false;
  s.StartSettings.ScanOnStart = false;
  s.ShutdownSettings = {dmHybrid, true, 30};
  // The date cannot be part of the golden file, in which only the folder is replaced; the reader
  // supplies today's date again.
  s.LogSettings = {0x239, 2000, true, QStringLiteral("LOG"), {4, 2, 2, TodayValue()}};
  s.Directories.TaskDir = dir_.file(QStringLiteral("own tasks/"));
  s.Directories.LogDir = dir_.file(QStringLiteral("logs/"));
  s.Directories.TempDir = dir_.file(QStringLiteral("mytmp/"));
  s.OtherSettings.DefaultTask = QStringLiteral("Daily.buj");
  s.OtherSettings.DefDriveId = QStringLiteral("Disk-?");
  s.OtherSettings.MinPwdLength = 10;
  s.OtherSettings.MaxWaitTime = 7;
  s.OtherSettings.UseWizard = false;
  s.OtherSettings.VssLog = true;
  s.OtherSettings.SMTPLog = true;
  TPreferences &p = w->prefs;
  p.IniName = ini_;
  p.FormPos = {120, 130, 140, 150, 800, 600, 0, 96};
  p.ErrorCount = 3;
  p.LastError = 304;
  p.LastExpDir = QStringLiteral("/home/me/export");
  p.SysTray = true;
  p.OldIcon = 2;
  // Both listed files were created above; otherwise the second load would drop them and the
  // rewritten file would differ.
  p.TaskLists[tlBackup] = {{QStringLiteral("Weekly"), true}, {a, false}};
  p.TaskLists[tlRestore] = {{restore, false}};
  p.CurrentTasks = {QStringLiteral("a.buj"), QStringLiteral("r.rsj"), QString(), QStringLiteral("c.cuj")};
  p.SaveOtherSections = [](TUnicodeIniFile &ini) {
    ini.WriteString(QStringLiteral("Utilities"), QStringLiteral("Count"), QStringLiteral("0"));
  };
  p.SaveToIni();
  EXPECT_EQ(ReadFile(ini_), GoldenPreferences(dir_.path()));

  // Read and written again, with a section of another owner that stays where it is.
  WriteFile(ini_, GoldenPreferences(dir_.path()));
  // This reader has no SaveOtherSections function, so the Utilities section can only survive if
  // saving keeps sections it does not own.
  auto r = NewReader();
  ASSERT_TRUE(r->prefs.LoadSettings(ini_));
  r->prefs.SaveToIni();
  // Equal bytes after a load and a save show that reading changes nothing and that the order of
  // sections and keys is stable.
  EXPECT_EQ(ReadFile(ini_), GoldenPreferences(dir_.path()));
  EXPECT_EQ(r->settings, s);
}

}  // namespace
}  // namespace arcavel
