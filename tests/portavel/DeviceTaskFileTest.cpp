// Device task files and the settings file: what they store, the reading rules, the command
// line, the folders the program uses, the frame of an unattended run.

#include "model/DataPaths.h"
#include "portavel/DeviceTaskFile.h"
#include "portavel/PortavelStart.h"
#include "tests/portavel/ScriptedBackend.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

// A task file written as UTF-16LE text from lines (CR LF added).
void WriteUtf16(const QString &path, const QStringList &lines) {
  // The final CR LF closes the last line as well, so each entry of the list is a complete line in
  // the file.
  const QString text = lines.join("\r\n") + "\r\n";
  // FF FE is the UTF-16LE byte order mark. The length is given because these are raw bytes, not
  // text; size() counts 16-bit units, so the number of bytes is twice that.
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  test::WriteFile(path, bytes);
}

// The task is saved, the file is first checked as raw text and then loaded into a fresh task. A
// fault shared by writer and reader would pass the second half alone, so the text checks pin the
// stored form. The fixed day passed to DefaultDeviceTask keeps the expected dates constant: 2 June
// 2024 gives a DateFrom one year earlier, 2023-06-02.
TEST(DeviceTaskFile, SavesAndLoadsEveryValueAsUtf16) {
  test::TempDir dir;
  TDeviceTask task = DefaultDeviceTask(QDate(2024, 6, 2));
  task.DeviceName = "Pixel 7";
  task.Destination = "/backup/%device%/%date%";
  task.Overwrite = TOverwriteRule::owAll;
  task.ArchBit = true;
  task.Compress = true;
  task.CompressAsZip = true;
  task.NoCompTypes = QStringList{"jpg", "mp4"};
  task.FilterRegular = true;
  task.FilterMode = fmExclude;
  task.Filter = "^IMG";
  task.Period.Mode = tmSpan;
  // The time of day is a fraction of a day: 0.75 * 24 hours is 18:00, the form the file holds.
  task.Period.DayTime = 0.75;
  // Folders are numbered from 00, so the second one is stored as Dir01, while DirCount holds the
  // number of folders, 2.
  task.Dirs = QStringList{"Internal storage/DCIM", "SD card"};
  const QString file = dir.file("phone.dbj");
  ASSERT_TRUE(SaveDeviceTask(file, task));
  const QByteArray bytes = test::ReadFile(file);
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  // The two mark bytes are left out of the text, and the remaining bytes are halved to get the
  // number of 16-bit units.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  EXPECT_TRUE(text.contains("Dir01=SD card")) << text.toStdString();
  EXPECT_TRUE(text.contains("DirCount=2"));
  EXPECT_TRUE(text.contains("DateFrom=2023-06-02"));
  EXPECT_TRUE(text.contains("DayTime=18:00"));
  TDeviceTask back;
  ASSERT_TRUE(LoadDeviceTask(file, back));
  EXPECT_EQ(back.DeviceName, task.DeviceName);
  EXPECT_EQ(back.Destination, task.Destination);
  EXPECT_EQ(back.Overwrite, TOverwriteRule::owAll);
  EXPECT_TRUE(back.ArchBit && back.Compress && back.CompressAsZip);
  EXPECT_EQ(back.NoCompTypes, task.NoCompTypes);
  EXPECT_EQ(back.Filter, "^IMG");
  EXPECT_EQ(back.FilterMode, fmExclude);
  // The whole period is compared, which covers the mode and day time set above and also the values
  // DefaultDeviceTask filled in.
  EXPECT_EQ(back.Period, task.Period);
  EXPECT_EQ(back.Dirs, task.Dirs);
}

// Each row writes a few lines, loads them over a task that already holds known values, and checks
// the one thing the row is about. "NoCompTypes=#" empties the list, while "NoCompTypes=" with
// nothing after it keeps the old one, so "#" is how an empty list is written.
TEST(DeviceTaskFile, ReadingRules) {
  test::TempDir dir;
  const QString file = dir.file("t.dbj");
  const struct {
    QStringList lines;
    std::function<void(const TDeviceTask &)> check;
  } cases[] = {
      {{"[Config]", "NoCompTypes=#"}, [](const TDeviceTask &t) { EXPECT_TRUE(t.NoCompTypes.isEmpty()); }},
      {{"[Config]", "NoCompTypes="}, [](const TDeviceTask &t) { EXPECT_EQ(t.NoCompTypes, QStringList{"keep"}); }},
      {{"[FileFilter]", "FilterMode=1", "Filter=*.*"},
       [](const TDeviceTask &t) {
         // "*.*" is replaced by the match-all text of the filter class, and since such a filter
         // selects everything the mode is turned off, although the file asks for mode 1.
         EXPECT_EQ(t.Filter, TTextFilter(true, true).MatchAll());
         EXPECT_EQ(t.FilterMode, fmOff);
       }},
      {{"[TimeSlot]", "TimeMode=9"}, [](const TDeviceTask &t) { EXPECT_EQ(t.Period.Mode, tmAll); }},
      {{"[TimeSlot]", "TimeMode=3", "DateFrom=not a date"}, [](const TDeviceTask &t) { EXPECT_EQ(t.Period.Mode, tmAll); }},
      {{"[TimeSlot]", "DateTo="}, [](const TDeviceTask &t) { EXPECT_EQ(t.Period.Dat2, 45000); }},
      {{"[TimeSlot]"}, [](const TDeviceTask &t) { EXPECT_EQ(t.Period.Days, 3); }},  // missing: kept
      {{"[Config]", "Compress=0", "CompressAsZip=1"}, [](const TDeviceTask &t) { EXPECT_FALSE(t.CompressAsZip); }},
  };
  for (const auto &c : cases) {
    WriteUtf16(file, c.lines);
    TDeviceTask t;
    // These three starting values differ from what the rows write, so a check can tell a value
    // kept from one that was read.
    t.NoCompTypes = QStringList{"keep"};
    t.Period.Dat2 = 45000;
    t.Period.Days = 3;
    // Loading succeeds for bad values too: an unknown TimeMode, or a mode whose date can't be
    // read, falls back to tmAll instead of failing the file.
    ASSERT_TRUE(LoadDeviceTask(file, t));
    c.check(t);
  }
}

TEST(DeviceTaskFile, SettingsKeepPositionAndHistory) {
  test::TempDir dir;
  TDeviceSettings s;
  s.Top = 40;
  s.Left = 50;
  s.History = QStringList{"/b/%device%", "/a"};
  s.Task.Compress = true;
  ASSERT_TRUE(SaveDeviceSettings(dir.file("Portavel.ini"), s));
  TDeviceSettings back;
  // No result is checked here; the comparisons below show whether the file was read. "%device%"
  // has to come back unexpanded in the history, in the same order.
  LoadDeviceSettings(dir.file("Portavel.ini"), back);
  EXPECT_EQ(back.Top, 40);
  EXPECT_EQ(back.Left, 50);
  EXPECT_EQ(back.History, s.History);
  EXPECT_TRUE(back.Task.Compress);
}

// The expected 2 and 3 are positions in the device's folder list, after the device itself and
// "Phone". "Phone/B" matches nothing and leaves no gap or placeholder in the result.
TEST(DeviceTaskFile, FoldersNoLongerOnTheDeviceAreDropped) {
  auto b = std::make_shared<test::TScriptedBackend>();
  b->Add(kDeviceObjectId, "s", "Phone", otRoot);
  b->Add("s", "a", "A", otFolder);
  b->Add("s", "c", "C", otFolder);
  TPortableDeviceContent content(b);
  content.Refresh();
  const std::vector<int> got = TaskFolderIndexes(content, {"Phone/A", "Phone/B", "Phone/C"});
  EXPECT_EQ(got, (std::vector<int>{2, 3}));
}

// Switches count in either case and by their first letters; a bare "-" reads as dark and "-x"
// changes nothing. A name gets ".dbj" unless it already ends so in any case, an absolute path
// keeps its folder, and the last of several names wins.
TEST(PortavelStart, CommandLine) {
  const struct {
    QStringList args;
    QString task;
    bool force, close, dark;
  } cases[] = {
      {{"mytask", "-f", "-c"}, "/tasks/mytask.dbj", true, true, false},
      {{"/abs/phone"}, "/abs/phone.dbj", false, false, false},
      {{"phone.txt"}, "/tasks/phone.txt.dbj", false, false, false},
      {{"phone.DBJ"}, "/tasks/phone.DBJ", false, false, false},
      {{"-DARK"}, "", false, false, true},
      {{"-Da"}, "", false, false, true},
      {{"-"}, "", false, false, true},
      {{"-force", "-close", "-x"}, "", true, true, false},
      {{"a", "b"}, "/tasks/b.dbj", false, false, false},
  };
  for (const auto &c : cases) {
    const TPortavelOptions o = ParsePortavelArgs(c.args, "/tasks/");
    EXPECT_EQ(o.TaskName, c.task) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.Force, c.force) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.Close, c.close) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.Dark, c.dark) << c.args.join(' ').toStdString();
  }
  // Just the last suffix is cut: phone.backup.dbj becomes phone.backup, and the dot inside the
  // name stays.
  EXPECT_EQ(PortavelLogFile("/s/", "/tasks/phone.backup.dbj"), "/s/portavel-phone.backup.log");
  const QDateTime start(QDate(2024, 1, 1), QTime(10, 0, 0));
  // 3725 seconds are 3600 + 2 * 60 + 5, hence 01:02:05.
  EXPECT_TRUE(RunEndLine(start, start.addSecs(3725)).endsWith("(01:02:05)"));
}

TEST(DataPaths, TaskFolderFromTheMainProgramsSettingsAndTheMainProgram) {
  test::TempDir dir;
  EXPECT_EQ(CompanionTaskFolder(dir.file("settings"), dir.path() + "/docs/"), dir.path() + "/docs/Arcavel/");
  QDir().mkpath(dir.file("jobs"));
  WriteUtf16(dir.file("settings/Arcavel.ini"), {"[Config]", "JobDir=" + dir.file("jobs")});
  // The folder comes back with a closing "/" although JobDir was written without one. It had to be
  // created first: a JobDir that doesn't exist gives the documents folder again, as the next case
  // shows.
  EXPECT_EQ(CompanionTaskFolder(dir.file("settings"), dir.path() + "/docs/"), dir.file("jobs") + "/");
  WriteUtf16(dir.file("settings/Arcavel.ini"), {"[Config]", "JobDir=" + dir.file("missing")});
  EXPECT_EQ(CompanionTaskFolder(dir.file("settings"), dir.path() + "/docs/"), dir.path() + "/docs/Arcavel/");
  test::WriteFile(dir.file("bin/arcavel"), "#!/bin/sh\n");
  ::chmod(QFile::encodeName(dir.file("bin/arcavel")).constData(), 0755);
  EXPECT_EQ(GetMainProgramPath(dir.file("bin")), dir.file("bin/arcavel"));
}

TEST(DataPaths, SystemConfigNamesTheMainProgramAndTheOlderFileStillCounts) {
  test::TempDir dir;
  const QString etc = dir.file("etc");
  for (const char *name : {"new/arcavel", "old/arcavel"}) {
    test::WriteFile(dir.file(name), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(dir.file(name)).constData(), 0755);
  }
  // Neither file exists yet, and the answer is an empty value.
  EXPECT_EQ(SystemConfigValue("Program", etc), QString());
  // A machine set up before: only the older file.
  test::WriteFile(etc + "/registry.ini", "[Software\\Arcavel6]\nProgram=" + dir.file("old/arcavel").toUtf8() + "\n");
  EXPECT_EQ(SystemConfigValue("Program", etc), dir.file("old/arcavel"));
  // The bin folder holds no program in this test, so the path found can come from the
  // configuration alone.
  EXPECT_EQ(GetMainProgramPath(dir.file("bin"), etc), dir.file("old/arcavel"));
  // The new file wins; one without the value leaves the older one in force.
  test::WriteFile(etc + "/arcavel.conf", "[Paths]\nOther=x\n");
  // The fallback works per value, not per file: arcavel.conf exists here but has no Program entry.
  EXPECT_EQ(GetMainProgramPath(dir.file("bin"), etc), dir.file("old/arcavel"));
  test::WriteFile(etc + "/arcavel.conf", "[Paths]\nProgram=" + dir.file("new/arcavel").toUtf8() + "\n");
  EXPECT_EQ(GetMainProgramPath(dir.file("bin"), etc), dir.file("new/arcavel"));
  // A named program that is not there is not replaced by another one.
  test::WriteFile(etc + "/arcavel.conf", "[Paths]\nProgram=" + dir.file("gone/arcavel").toUtf8() + "\n");
  // registry.ini still names an existing program, yet the result is empty: the entry in
  // arcavel.conf decides even when its target is absent.
  EXPECT_EQ(GetMainProgramPath(dir.file("bin"), etc), QString());
}

}  // namespace
}  // namespace arcavel

#include "base/ShellServices.h"
#include "portavel/DeviceShortcut.h"

namespace arcavel {
namespace {

TEST(DeviceShortcut, AlwaysEndsInDesktopAndPassesTheValidator) {
  test::TempDir dir;
  const QString task = dir.file("tasks/phone.backup.dbj");
  const QString link = TaskShortcutFile(dir.path() + "/Desktop/", task);
  // The task's folder and its last suffix are dropped from the name, so the shortcut ends in
  // ".desktop" and not in ".backup".
  EXPECT_EQ(link, dir.path() + "/Desktop/Arcavel-Portavel-phone.backup.desktop");
  QDir().mkpath(dir.path() + "/Desktop");
  // Zero means success. No task file is written in this test: the shortcut can be made for a path
  // that doesn't exist yet.
  ASSERT_EQ(CreateTaskShortcut(link, "/usr/bin/portavel", task, dir.file("tasks")), 0);
  QString target, args, work, description;
  ASSERT_TRUE(ReadShellLink(link, target, args, work, description));
  EXPECT_EQ(target, "/usr/bin/portavel");
  // The quotes keep a task path with blanks in one argument; "-f" is the force switch that
  // ParsePortavelArgs accepts.
  EXPECT_EQ(args, "\"" + task + "\" -f");
  EXPECT_EQ(description, "Device backup: phone.backup");
  ASSERT_TRUE(test::HaveTool("desktop-file-validate"));
  std::string out;
  EXPECT_EQ(test::RunShell("desktop-file-validate '" + QFile::encodeName(link).toStdString() + "'", &out), 0) << out;
}

}  // namespace
}  // namespace arcavel
