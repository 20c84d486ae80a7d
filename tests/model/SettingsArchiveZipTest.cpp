/*
 * Runs the export and import of settings through real zip files, with TSettingsZipWriter and
 * TSettingsZipReader in place of an archive in memory. The export is checked by unzip and by
 * Python's zipfile, and then imported into a second, empty place and compared byte for byte.
 * Further archives are written or altered by small Python scripts, to get entry names and damaged
 * data that the writer would not produce. SettingsPlace gives each side its own preferences and
 * task folder, so two installations can exist side by side in one temporary folder.
 */
#include "model/SettingsArchiveZip.h"

#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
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

// Quotes a path for the shell, so blanks and special characters stay one argument. The path itself
// must not contain a single quote.
std::string Q(const QString &s) { return "'" + s.toStdString() + "'"; }

// Preferences kept in Root/settings, tasks in Root/tasks.
struct SettingsPlace {
  // The folders are set and created before the preferences are loaded, since loading needs them in
  // place. TaskPath can be used here because root is initialised before the body runs.
  explicit SettingsPlace(const QString &root) : root(root) {
    SetDefaultSettings(settings, TaskPath(QString()), QStringLiteral("Drv?"));
    prefs.Env.DefaultTaskDir = TaskPath(QString());
    prefs.Env.DefaultTempDir = root + QStringLiteral("/tmp/");
    QDir().mkpath(root + QStringLiteral("/settings"));
    QDir().mkpath(TaskPath(QString()));
    prefs.LoadSettings(root + QStringLiteral("/settings/Arcavel.ini"));
  }
  QString TaskPath(const QString &name) const { return root + QStringLiteral("/tasks/") + name; }

  QString root;
  // Has to stay in front of prefs, which is constructed from it.
  TArcavelSettings settings;
  TPreferences prefs{settings};
};

// Every file below Root, relative to it, sorted.
QStringList FilesBelow(const QString &root) {
  QStringList files;
  // Hidden and system entries are included so that a stray file shows up too, such as a leftover
  // temporary one or a broken link.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(root).relativeFilePath(it.next()));
  // The iterator promises no order, so the list is sorted to be comparable with a literal one.
  files.sort();
  return files;
}

TEST(SettingsArchiveZip, ExportWritesAnArchiveOtherToolsReadAndImportRestoresIt) {
  TempDir tmp;
  // The three kinds of file placed here are two readable tasks, one of them with letters outside
  // ASCII, a text file that is no task, and a link to nowhere that has a task's extension.
  SettingsPlace from(tmp.file(QStringLiteral("from")));
  WriteFile(from.TaskPath(QStringLiteral("Daily.buj")), "[Global]\r\nName=Daily\r\n");
  WriteFile(from.TaskPath(QString::fromUtf8("Fotos \u00e9t\u00e9.rsj")), "[Global]\r\nName=Restore\r\n");
  WriteFile(from.TaskPath(QStringLiteral("notes.txt")), "not a task");
  // A task file that cannot be read fails alone; the rest is exported.
  ASSERT_EQ(::symlink("/nonexistent/x.buj", from.TaskPath(QStringLiteral("Broken.buj")).toUtf8().constData()), 0);
  const QString zipName = tmp.file(QStringLiteral("out/") + kSettingsArchiveName);
  QDir().mkpath(tmp.file(QStringLiteral("out")));

  TSettingsZipWriter writer(zipName);
  const TSettingsExportResult r = ExportSettings(from.prefs, writer);
  EXPECT_TRUE(r.ArchiveError.isEmpty()) << r.ArchiveError.toStdString();
  // The broken link counts as a failed file and not as an archive error, so the archive is still
  // completed with the two others.
  EXPECT_EQ(r.Exported, 2);
  ASSERT_EQ(r.FailedFiles.size(), 1);
  EXPECT_TRUE(r.FailedFiles[0].contains(QStringLiteral("Broken.buj"))) << r.FailedFiles[0].toStdString();
  // The archive must be the only file in its folder, which also shows that no working file was
  // left beside it.
  EXPECT_EQ(QDir(tmp.file(QStringLiteral("out"))).entryList(QDir::Files), QStringList{kSettingsArchiveName});

  std::string out;
  REQUIRE_TOOL("unzip");
  EXPECT_EQ(RunShell("unzip -t " + Q(zipName), &out), 0) << out;
  // Entry names in order and contents, as python's zipfile reads them.
  const QString check = tmp.file(QStringLiteral("check.py"));
  // An entry without "/" is compared with the file in settings, any other with the file in tasks.
  // A difference fails an assert, which makes the script return a nonzero status.
  WriteFile(check,
            "import sys, zipfile, os\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "names = z.namelist()\n"
            "print('\\n'.join(names))\n"
            "for n in names:\n"
            "    local = os.path.join(sys.argv[2], 'settings', n) if '/' not in n else "
            "os.path.join(sys.argv[2], 'tasks', n.split('/', 1)[1])\n"
            "    assert z.read(n) == open(local, 'rb').read(), n\n");
  std::string names;
  // The script gets the archive and the root of the exported place as its two arguments; the names
  // it prints keep the order of the archive.
  ASSERT_EQ(RunShell("/usr/bin/python3 " + Q(check) + " " + Q(zipName) + " " + Q(from.root), &names), 0) << names;
  EXPECT_EQ(QString::fromStdString(names).split(u'\n', Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("Arcavel.ini"), QStringLiteral("Tasks/Daily.buj"),
                         QString::fromUtf8("Tasks/Fotos \u00e9t\u00e9.rsj")}));

  // Into an empty place: the preferences file and the tasks come back byte for byte.
  SettingsPlace to(tmp.file(QStringLiteral("to")));
  // The preferences file is removed first, so the comparison below can succeed only with the one
  // from the archive.
  QFile::remove(to.root + QStringLiteral("/settings/Arcavel.ini"));
  TSettingsZipReader reader(zipName);
  const TSettingsImportResult i = ImportSettings(to.prefs, reader, true);
  EXPECT_TRUE(i.ArchiveError.isEmpty()) << i.ArchiveError.toStdString();
  EXPECT_TRUE(i.PrefsImported);
  EXPECT_EQ(i.Imported, 2);
  EXPECT_EQ(ReadFile(to.prefs.IniName), ReadFile(from.prefs.IniName));
  // The imported preferences come from another place, but the task folder must still be the one of
  // this place.
  EXPECT_EQ(to.prefs.TaskFolder, to.TaskPath(QString()));
  EXPECT_EQ(FilesBelow(to.TaskPath(QString())),
            (QStringList{QStringLiteral("Daily.buj"), QString::fromUtf8("Fotos \u00e9t\u00e9.rsj")}));
  for (const QString &name : FilesBelow(to.TaskPath(QString())))
    EXPECT_EQ(ReadFile(to.TaskPath(name)), ReadFile(from.TaskPath(name))) << name.toStdString();
}

TEST(SettingsArchiveZip, ImportedEntriesStayInsideTheTarget) {
  TempDir tmp;
  // The names in this archive climb with "..", mix both separators or start at the root. The
  // script is needed because the export builds its names from plain file names and would not write
  // such entries.
  const QString zipName = tmp.file(QStringLiteral("hostile.zip"));
  const QString make = tmp.file(QStringLiteral("make.py"));
  WriteFile(make,
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('a\\\\..\\\\b.ini', '[Config]\\r\\nMinPwdLength=30\\r\\n')\n"
            "    z.writestr('../evil.buj', 'E')\n"
            "    z.writestr('Tasks/../../../evil2.buj', 'E2')\n"
            "    z.writestr('Tasks\\\\..\\\\..\\\\evil3.buj', 'E3')\n"
            "    z.writestr('/Tasks/abs.buj', 'A')\n"
            "    z.writestr('Tasks/', '')\n"
            "    z.writestr('Tasks/..', 'D')\n"
            "    z.writestr('Tasks/sub/ok.buj', 'OK')\n");
  std::string out;
  ASSERT_EQ(RunShell("/usr/bin/python3 " + Q(make) + " " + Q(zipName), &out), 0) << out;

  // The target lies two folders down, so an entry that climbs out of it would still land inside
  // the temporary folder, where the listing below finds it.
  SettingsPlace to(tmp.file(QStringLiteral("deep/target")));
  TSettingsZipReader reader(zipName);
  const TSettingsImportResult r = ImportSettings(to.prefs, reader, true);
  EXPECT_TRUE(r.ArchiveError.isEmpty()) << r.ArchiveError.toStdString();
  // The first entry ends in ".ini" after its last separator: it is the preferences file.
  EXPECT_TRUE(r.PrefsImported);
  EXPECT_EQ(to.settings.OtherSettings.MinPwdLength, 30);
  // Only evil2, evil3 and ok count, each under the last part of its name. "../evil.buj" and
  // "/Tasks/abs.buj" do not begin with Tasks, and "Tasks/" and "Tasks/.." leave no file name.
  EXPECT_EQ(r.Imported, 3);
  // The whole temporary folder is listed and not just the target, so a file written beside or
  // above the target fails the test.
  EXPECT_EQ(FilesBelow(tmp.path()),
            (QStringList{QStringLiteral("deep/target/settings/Arcavel.ini"), QStringLiteral("deep/target/tasks/evil2.buj"),
                         QStringLiteral("deep/target/tasks/evil3.buj"), QStringLiteral("deep/target/tasks/ok.buj"),
                         QStringLiteral("hostile.zip"), QStringLiteral("make.py")}));
  EXPECT_EQ(ReadFile(to.TaskPath(QStringLiteral("ok.buj"))), QByteArray("OK"));
}

TEST(SettingsArchiveZip, ArchiveFailuresAreReportedAndChangeNothing) {
  TempDir tmp;
  SettingsPlace place(tmp.file(QStringLiteral("p")));
  WriteFile(place.TaskPath(QStringLiteral("a.buj")), "A");

  // A folder that does not exist: nothing is written, the text names the archive.
  const QString missing = tmp.file(QStringLiteral("no/such/") + kSettingsArchiveName);
  // Creating the writer for an impossible path does not throw; the failure comes back in
  // ArchiveError of the export.
  TSettingsZipWriter writer(missing);
  const TSettingsExportResult e = ExportSettings(place.prefs, writer);
  EXPECT_EQ(e.Exported, 0);
  EXPECT_TRUE(e.ArchiveError.contains(missing)) << e.ArchiveError.toStdString();
  // The missing folders must not be created on the way to the failure.
  EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("no"))));

  // The reader behaves in the same way: an absent archive shows up in the result of the import and
  // not as an exception here.
  TSettingsZipReader absent(missing);
  const TSettingsImportResult a = ImportSettings(place.prefs, absent, false);
  EXPECT_FALSE(a.ArchiveError.isEmpty());
  EXPECT_EQ(a.Imported, 0);

  // A damaged entry stops the import; an existing task of its name stays as it was.
  const QString zipName = tmp.file(kSettingsArchiveName);
  {
    // The block ends the writer before the script changes the file.
    TSettingsZipWriter good(zipName);
    ASSERT_TRUE(ExportSettings(place.prefs, good).ArchiveError.isEmpty());
  }
  // The first byte of the task's data is flipped.
  const QString damage = tmp.file(QStringLiteral("damage.py"));
  // The data starts behind the local header: 30 fixed bytes, then the name and the extra field,
  // whose lengths are two 16-bit numbers at offset 26. The central directory is left as it was, so
  // the entry is still listed and the damage appears only when its data is read.
  WriteFile(damage,
            "import sys, zipfile, struct\n"
            "i = zipfile.ZipFile(sys.argv[1]).getinfo('Tasks/a.buj')\n"
            "with open(sys.argv[1], 'r+b') as f:\n"
            "    f.seek(i.header_offset + 26)\n"
            "    n, m = struct.unpack('<HH', f.read(4))\n"
            "    pos = i.header_offset + 30 + n + m\n"
            "    f.seek(pos)\n"
            "    b = f.read(1)[0]\n"
            "    f.seek(pos)\n"
            "    f.write(bytes([b ^ 0x55]))\n");
  std::string out;
  ASSERT_EQ(RunShell("/usr/bin/python3 " + Q(damage) + " " + Q(zipName), &out), 0) << out;
  // The text differs from the "A" in the archive, so the check below can tell an untouched file
  // from one that was replaced.
  WriteFile(place.TaskPath(QStringLiteral("a.buj")), "current");
  TSettingsZipReader damaged(zipName);
  const TSettingsImportResult d = ImportSettings(place.prefs, damaged, false);
  EXPECT_FALSE(d.ArchiveError.isEmpty());
  EXPECT_EQ(d.Imported, 0);
  // The old content survives only if the entry is read and checked in full before the existing
  // task is replaced.
  EXPECT_EQ(ReadFile(place.TaskPath(QStringLiteral("a.buj"))), QByteArray("current"));
  // The failed extraction must not leave a partial file next to the task either.
  EXPECT_EQ(QDir(place.TaskPath(QString())).entryList(QDir::Files), QStringList{QStringLiteral("a.buj")});
}

}  // namespace
}  // namespace arcavel
