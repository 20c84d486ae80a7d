// Backups run by the real program from the command line. TaskDefaultsCommand: a task file that
// lacks a key runs with the value the preferences give new tasks (as the editor shows it), not
// with a value built into the reader: where old versions are kept and how they are named, which
// files are compressed, the drive folder and the log level; each case writes its own
// preferences file. CompareStepsCommand: which files a backup to a folder copies over an
// existing copy: each compare mode with its time tolerance and daylight-saving allowance, the
// plain size of a gzip copy, the archive bit, the name filter and the form of the copy.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "model/Destinations.h"
#include "model/StoredPasswords.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace arcavel;

namespace task_defaults_test {

struct TDefaultCase {
  const char *Name;
  QStringList Config;   // the preferences ([Config]); empty: no preferences file
  QStringList Global;   // the task's keys besides DestMode 1 (none of the key under test)
  QStringList Present;  // files below the source's copy folder after the second run
  QStringList Absent;
};

class TaskDefaultsCommand : public test::ArcavelChild {
 protected:
  // The preferences file of the child ([Config] lines); none when empty.
  void Preferences(const QStringList &config) {
    const QString ini = root_ + "/config/Arcavel6/Arcavel.ini";
    QFile::remove(ini);
    if (config.isEmpty()) return;
    test::WriteFile(ini, ("[Config]\r\n" + config.join("\r\n") + "\r\n").toUtf8());
  }

  // A task with one source folder and nothing but the lines given in [Global] besides the
  // destination and the folder count.
  QString BareTask(const QString &name, const QString &src, const QString &dest, const QStringList &global) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDirCount=1\r\n";
    for (const QString &line : global) text += line.toUtf8() + "\r\n";
    text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + src.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".buj";
    test::WriteFile(path, text);
    return path;
  }

  void RunCases(const std::vector<TDefaultCase> &cases);

  // The files below folder, relative to it.
  static QStringList Files(const QString &folder) {
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
  }
};

void SetMtime(const QString &path, int64_t sec) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(sec), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

}  // namespace task_defaults_test

using namespace task_defaults_test;

// sub/a.txt, sub/b.zip and c.txt are backed up; then a.txt changes and c.txt goes, and the task
// runs again. Where the old version of a.txt is kept, what is compressed and what
// synchronisation keeps of c.txt follow the preferences wherever the task file is silent.
void TaskDefaultsCommand::RunCases(const std::vector<TDefaultCase> &cases) {
  for (const TDefaultCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString id = QString::fromUtf8(c.Name).replace(' ', '_').replace('\'', '_');
    const QString src = root_ + "/" + id + "/src", dest = root_ + "/" + id + "/dest";
    test::WriteFile(src + "/sub/a.txt", "version 1");
    test::WriteFile(src + "/sub/b.zip", "not really a zip");
    test::WriteFile(src + "/c.txt", "goes");
    SetMtime(src + "/sub/a.txt", 1700000000);
    Preferences(c.Config);
    const QString task = BareTask(id, src, dest, QStringList{"DestMode=1", "LogFile=2"} + c.Global);
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    test::WriteFile(src + "/sub/a.txt", "version 2, changed");
    SetMtime(src + "/sub/a.txt", 1700000100);
    QFile::remove(src + "/c.txt");
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const QString copyDir = CopyPath(dest, src);
    const QStringList files = Files(copyDir);
    const std::string all = files.join(' ').toStdString();
    for (const QString &p : c.Present) EXPECT_TRUE(files.contains(p)) << p.toStdString() << " in " << all;
    for (const QString &p : c.Absent) EXPECT_FALSE(files.contains(p)) << p.toStdString() << " in " << all;
    if (c.Config.contains("SyncSuffix=gone")) {
      // c.txt stays only as a security copy named with the preferences' suffix.
      const QStringList kept = files.filter(QRegularExpression("^c.*gone"));
      EXPECT_EQ(kept.size(), 1) << files.join(' ').toStdString();
    }
  }
}

TEST_F(TaskDefaultsCommand, OldVersionsGoWhereThePreferencesSay) {
  RunCases({
      // The copy folder is the prefix + the preferences' suffix: "~bak", never "~".
      {"copy folder of the built-in preferences", {}, {"BakFiles=1", "BakSecMode=1"},
       {"sub/a.txt", "sub/~bak/a.bak.txt"}, {"sub/~/a.bak.txt", "sub/a.bak.txt", "sub/~bak/a.txt"}},
      {"copy folder and suffix of the preferences", {"BakPrefix=old_", "BakSuffix=prev"}, {"BakFiles=1", "BakSecMode=1"},
       {"sub/a.txt", "sub/old_prev/a.prev.txt"}, {"sub/a.prev.txt"}},
      // The folder's suffix is the preferences' even where the task names its own suffix.
      {"separate folder of the task's prefix and the preferences' suffix", {"BakSuffix=prev"},
       {"BakFiles=1", "BakSecMode=2", "BakPrefix=~", "BakSuffix=old"}, {"sub/a.txt", "~prev/sub/a.old.txt"},
       {"~/sub/a.old.txt", "~old/sub/a.old.txt"}},
      {"suffix beside the file", {"BakSuffix=prev"}, {"BakFiles=1"}, {"sub/a.txt", "sub/a.prev.txt"},
       {"sub/a.bak.txt"}},
  });
}

TEST_F(TaskDefaultsCommand, CompressionAndSynchronisationOfThePreferences) {
  RunCases({
      // Compression: the types kept plain, and whether a task compresses at all.
      {"types not compressed of the built-in preferences", {}, {"Compress=1"},
       {"sub/a.txt.gz", "sub/b.zip"}, {"sub/b.zip.gz", "sub/a.txt"}},
      {"types not compressed of the preferences", {"NoCompress=txt"}, {"Compress=1"},
       {"sub/a.txt", "sub/b.zip"}, {"sub/a.txt.gz", "sub/b.zip.gz"}},
      {"compression of the preferences", {"CompPref=2"}, {}, {"sub/a.txt.gz", "sub/b.zip"}, {"sub/a.txt"}},
      {"no compression on a first start", {}, {}, {"sub/a.txt", "sub/b.zip"}, {"sub/a.txt.gz"}},
      // Synchronisation keeps the file its source lost under the preferences' suffix.
      {"synchronisation suffix of the preferences", {"SyncSuffix=gone"}, {"SyncMode=1", "SyncFiles=1"},
       {"sub/a.txt"}, {"c.txt", "c.sync.txt"}},
  });
}

// Without DriveId the drive folders of DestMode 0 take the preferences' template; without
// LogFile the task logs at the preferences' level.
TEST_F(TaskDefaultsCommand, DriveFolderAndLogLevelOfThePreferences) {
  const QString src = root_ + "/src";
  test::WriteFile(src + "/a.txt", "a");
  struct TCase {
    const char *Name;
    QStringList Config;
    QString DriveId;  // the template the copy's drive folder is named by
    bool Verbose;     // the log names each copy
  };
  const TCase cases[] = {
      {"built-in", {}, QStringLiteral("Drv?"), false},
      {"preferences", {"DriveId=Disk-?", "Protocol=0x3"}, QStringLiteral("Disk-?"), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dest = root_ + "/dest-" + c.Name;
    Preferences(c.Config);
    const QString task = BareTask(QStringLiteral("drive-") + c.Name, src, dest, {"DestMode=0"});
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    QString copy = DestinationDir(0, c.DriveId, dest, src);
    if (!copy.endsWith(u'/')) copy += u'/';
    copy += "a.txt";
    EXPECT_TRUE(QFile::exists(copy)) << copy.toStdString() << "\n" << out.constData();
    const QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
    EXPECT_EQ(log.contains("Copying of \"a.txt\""), c.Verbose) << log.toStdString();
  }
}

namespace task_defaults_test {

constexpr int64_t kBase = 1700000000;  // the time of the first version of every source
constexpr int64_t kDay = 86400;
// The source's versions: the first, one as long as it, one longer.
const QByteArray v1 = "version 1";
const QByteArray sameSize = "version 2";
const QByteArray longer = "version 2, longer";

QByteArray Gunzip(const QString &path) {
  QProcess gzip;
  gzip.start("gzip", {"-dc", path});
  if (!gzip.waitForFinished(30000) || gzip.exitCode() != 0) return "<not gzip>";
  return gzip.readAllStandardOutput();
}

// The first entry of a zip file by Python's reader: its data (unencrypted entries only) and
// whether it is encrypted.
struct TZipEntry {
  bool Read = false;
  bool Encrypted = false;
  QByteArray Data;
};

TZipEntry ReadZipEntry(const QString &path) {
  QProcess py;
  py.start("python3", {"-c",
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1]); i = z.infolist()[0]\n"
                       "sys.stdout.buffer.write(b'E' if i.flag_bits & 1 else b'P' + z.read(i))",
                       path});
  TZipEntry entry;
  if (!py.waitForFinished(30000) || py.exitCode() != 0) return entry;
  const QByteArray out = py.readAllStandardOutput();
  entry.Read = !out.isEmpty();
  entry.Encrypted = out.startsWith('E');
  entry.Data = out.mid(1);
  return entry;
}

struct TStep;

class CompareStepsCommand : public test::ArcavelChild {
 protected:
  void RunSteps(const std::vector<TStep> &steps);
  // A task of one source folder (full folder structure), verbose log, with extra [Global] and
  // [Dir000] lines.
  QString StepTask(const QString &name, const QString &src, const QString &dest, const QStringList &global,
                   const QStringList &dir) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDestMode=1\r\nLogFile=3\r\nDirCount=1\r\n";
    for (const QString &line : global) text += line.toUtf8() + "\r\n";
    text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + src.toUtf8() + "\r\n";
    for (const QString &line : dir) text += line.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".buj";
    test::WriteFile(path, text);
    return path;
  }
};

struct TStep {
  const char *Name;
  QStringList Global;
  QByteArray Changed;     // the source's content for the second run
  int64_t ChangedMtime;   // its time
  int64_t CopyMtime;      // the copy's time before the second run (0: as the first run left it)
  bool Copied;            // the second run replaces the copy
};

}  // namespace task_defaults_test

// The source a.txt ("version 1", kBase) is backed up, then changed as the case says: the copy
// must hold the new version exactly when the case says it is copied, and the log must say why.
void CompareStepsCommand::RunSteps(const std::vector<TStep> &steps) {
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.Name);
    const QString base = root_ + "/" + QString::fromUtf8(s.Name).replace(' ', '_').replace(',', '_');
    const QString src = base + "/src", dest = base + "/dest";
    test::WriteFile(src + "/a.txt", v1);
    SetMtime(src + "/a.txt", kBase);
    const QString task = StepTask(QString::fromUtf8(s.Name).replace(' ', '_').replace(',', '_'), src, dest, s.Global, {});
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const bool zip = s.Global.contains("CompressAsZip=1");
    const bool gz = !zip && s.Global.contains("Compress=1");
    const QString copy = CopyPath(dest, src + "/a.txt") + (zip ? ".zip" : gz ? ".gz" : "");
    ASSERT_TRUE(QFile::exists(copy)) << out.constData();
    const QByteArray copyBefore = test::ReadFile(copy);

    test::WriteFile(src + "/a.txt", s.Changed);
    SetMtime(src + "/a.txt", s.ChangedMtime);
    if (s.CopyMtime) {
      SetMtime(copy, s.CopyMtime);
    }
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const QByteArray plain = zip ? ReadZipEntry(copy).Data : gz ? Gunzip(copy) : test::ReadFile(copy);
    EXPECT_EQ(plain, s.Copied ? s.Changed : v1);
    if (!s.Copied) {
      EXPECT_EQ(test::ReadFile(copy), copyBefore);
    }
    const QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
    // The last run's lines: the log collects every run of the task.
    const QString last = log.mid(log.lastIndexOf("==> Start:"));
    if (s.Copied) {
      // A compressed copy names its action so.
      EXPECT_TRUE(last.contains((zip || gz) ? "Compressing of \"a.txt\"" : "Copying of \"a.txt\"")) << last.toStdString();
    } else {
      const QString why = s.Global.contains("UseArch=1") ? "Skipped - not marked as changed at source: \"a.txt\""
                                                         : "File at destination is up to date: \"a.txt\"";
      EXPECT_TRUE(last.contains(why)) << last.toStdString();
    }
  }
}

TEST_F(CompareStepsCommand, NewerFilesOnlyNeverPutsAnOlderSourceOverACopy) {
  RunSteps({
      // "Newer files only" (0): never an older source over a newer copy, whatever its size.
      {"mode 0, source 10 days older with another size", {"CompareMode=0"}, longer, kBase - 10 * kDay, 0, false},
      {"mode 0, source 10 days older, copy older still", {"CompareMode=0"}, longer, kBase - 10 * kDay,
       kBase - 20 * kDay, true},
      {"mode 0, same time, another size", {"CompareMode=0"}, longer, kBase, 0, false},
      {"mode 0, newer by the tolerance", {"CompareMode=0"}, sameSize, kBase + 2, 0, false},
      {"mode 0, newer past the tolerance", {"CompareMode=0"}, sameSize, kBase + 3, 0, true},
      {"mode 0, wider tolerance", {"CompareMode=0", "Timespan=10"}, sameSize, kBase + 8, 0, false},
  });
}

TEST_F(CompareStepsCommand, DifferingTimesIgnoreSizes) {
  RunSteps({
      // Differing times (1): either way, sizes do not count.
      {"mode 1, older source", {"CompareMode=1"}, sameSize, kBase - 10 * kDay, 0, true},
      {"mode 1, same time, another size", {"CompareMode=1"}, longer, kBase, 0, false},
      {"mode 1, daylight-saving hour ignored", {"CompareMode=1", "IgnoreDst=1"}, sameSize, kBase + 3600, 0, false},
      {"mode 1, hour past the tolerance", {"CompareMode=1", "IgnoreDst=1"}, sameSize, kBase + 3603, 0, true},
      {"mode 1, hour without the allowance", {"CompareMode=1"}, sameSize, kBase - 3600, 0, true},
  });
}

TEST_F(CompareStepsCommand, SizesDecideWhereTheModeComparesThem) {
  RunSteps({
      // Times or sizes (2): sizes decide where the times agree.
      {"mode 2, same time, another size", {"CompareMode=2"}, longer, kBase, 0, true},
      {"mode 2, same time and size", {"CompareMode=2"}, sameSize, kBase + 1, 0, false},
      {"mode 2, older source", {"CompareMode=2"}, sameSize, kBase - kDay, 0, true},
      // Sizes only (3).
      {"mode 3, newer source of the same size", {"CompareMode=3"}, sameSize, kBase + kDay, 0, false},
      {"mode 3, older source of another size", {"CompareMode=3"}, longer, kBase - kDay, 0, true},
  });
}

TEST_F(CompareStepsCommand, GzipCopyIsComparedByItsPlainSize) {
  REQUIRE_TOOL("gzip");
  RunSteps({
      // A gzip copy is compared by the size its header keeps.
      {"mode 2, gzip copy, same plain size", {"CompareMode=2", "Compress=1"}, sameSize, kBase, 0, false},
      {"mode 2, gzip copy, another plain size", {"CompareMode=2", "Compress=1"}, longer, kBase, 0, true},
      {"mode 3, gzip copy, another plain size", {"CompareMode=3", "Compress=1"}, longer, kBase, 0, true},
  });
}

TEST_F(CompareStepsCommand, ZipCopyIsComparedByTheSizeOfItsEntry) {
  REQUIRE_TOOL("python3");
  RunSteps({
      // A single-file zip copy is compared by the size of the file it holds.
      {"mode 3, zip copy, another plain size", {"CompareMode=3", "Compress=1", "CompressAsZip=1"}, longer, kBase, 0, true},
      {"mode 3, zip copy, same plain size", {"CompareMode=3", "Compress=1", "CompressAsZip=1"}, sameSize, kBase + kDay, 0, false},
      {"mode 2, zip copy, same time, another plain size", {"CompareMode=2", "Compress=1", "CompressAsZip=1"}, longer, kBase, 0,
       true},
      {"mode 2, zip copy, same time and plain size", {"CompareMode=2", "Compress=1", "CompressAsZip=1"}, sameSize, kBase, 0, false},
  });
}

TEST_F(CompareStepsCommand, ArchiveBitDecidesAlone) {
  RunSteps({
      // The first run clears the bit; only a change sets it again, and then the times do not
      // matter.
      {"archive bit clear, copy 10 days older", {"UseArch=1", "ArchBit=1"}, v1, kBase, kBase - 10 * kDay, false},
      {"archive bit set by a change", {"UseArch=1", "ArchBit=1"}, sameSize, kBase - kDay, 0, true},
  });
}

// Files the folder's selection leaves out are neither copied nor counted, and the verbose log
// names them; a type kept from compression goes plain beside the compressed ones; a copy made
// before compression was switched on gives way to the compressed one.
TEST_F(CompareStepsCommand, SelectionAndFormOfTheCopy) {
  const QString src = root_ + "/src", dest = root_ + "/dest";
  test::WriteFile(src + "/a.txt", "text");
  test::WriteFile(src + "/b.dat", "data");
  test::WriteFile(src + "/c.zip", "zipped");
  QByteArray out;
  const QString filtered = StepTask("filtered", src, dest, {}, {"FilterMode=1", "Filter=*.txt|*.zip"});
  ASSERT_EQ(Run({filtered, "-force"}, &out), 0) << out.constData();
  const QString copyDir = CopyPath(dest, src);
  EXPECT_TRUE(QFile::exists(copyDir + "/a.txt"));
  EXPECT_FALSE(QFile::exists(copyDir + "/b.dat"));
  const QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
  EXPECT_TRUE(log.contains("Not selected: \"b.dat\"")) << log.toStdString();

  // Compression switched on: a.txt.gz takes the plain copy's place; the zip stays plain.
  const QString compressed = StepTask("compressed", src, dest, {"Compress=1", "NoCompTypes=zip"}, {});
  ASSERT_EQ(Run({compressed, "-force"}, &out), 0) << out.constData();
  EXPECT_TRUE(QFile::exists(copyDir + "/a.txt.gz"));
  EXPECT_FALSE(QFile::exists(copyDir + "/a.txt"));
  EXPECT_TRUE(QFile::exists(copyDir + "/c.zip"));
  EXPECT_FALSE(QFile::exists(copyDir + "/c.zip.gz"));
  EXPECT_TRUE(QFile::exists(copyDir + "/b.dat.gz"));
}

// A source whose only change is its read-only attribute (its time stays): the copy takes the
// attribute and is not copied again, unless the task copies no attributes.
TEST_F(CompareStepsCommand, OnlyAttributesChanged) {
  struct TCase {
    const char *Name;
    QStringList Global;
    bool Changed;  // the copy's attributes follow the source's
  };
  const TCase cases[] = {
      {"attributes", {}, true},
      {"no attributes", {"CopyNoAttributes=1"}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString base = root_ + "/attr-" + QString::fromUtf8(c.Name).replace(' ', '_');
    const QString src = base + "/src", dest = base + "/dest";
    test::WriteFile(src + "/a.txt", v1);
    task_defaults_test::SetMtime(src + "/a.txt", kBase);
    const QString task = StepTask(QString::fromUtf8(c.Name).replace(' ', '_'), src, dest, c.Global, {});
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    const QString copy = CopyPath(dest, src + "/a.txt");
    const QByteArray copyPath = QFile::encodeName(copy);
    struct stat before {};
    ASSERT_EQ(::stat(copyPath.constData(), &before), 0);
    ASSERT_NE(before.st_mode & S_IWUSR, 0u);
    const ino_t inode = before.st_ino;

    // Read-only at the source: the copy follows, the same file, not written again.
    ASSERT_EQ(::chmod(QFile::encodeName(src + "/a.txt").constData(), 0444), 0);
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    struct stat after {};
    ASSERT_EQ(::stat(copyPath.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(test::ReadFile(copy), v1);
    EXPECT_EQ((after.st_mode & S_IWUSR) == 0, c.Changed);
    QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
    QString last = log.mid(log.lastIndexOf("==> Start:"));
    EXPECT_FALSE(last.contains("Copying of \"a.txt\"")) << last.toStdString();
    EXPECT_EQ(last.contains("Attributes of \"" + copy + "\" were changed to r"), c.Changed) << last.toStdString();
    EXPECT_EQ(last.contains("File at destination is up to date: \"a.txt\""), !c.Changed) << last.toStdString();
    if (!c.Changed) continue;

    // Writable again: so is the copy.
    ASSERT_EQ(::chmod(QFile::encodeName(src + "/a.txt").constData(), 0644), 0);
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    ASSERT_EQ(::stat(copyPath.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_NE(after.st_mode & S_IWUSR, 0u);
    log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
    last = log.mid(log.lastIndexOf("==> Start:"));
    EXPECT_TRUE(last.contains("Attributes of \"" + copy + "\" were changed to -")) << last.toStdString();
  }
}

// Encryption switched on for a task of single-file zip copies: the task marks the change, and
// the unencrypted copies of unchanged files are made again, encrypted; without the mark they
// stay as they are.
TEST_F(CompareStepsCommand, ZipCopiesFollowAChangedEncryption) {
  REQUIRE_TOOL("python3");
  const QString pwd = EncryptStoredPassword(QStringLiteral("s3cret"));
  struct TCase {
    const char *Name;
    QStringList Second;  // the task's lines of the second run
    bool Copied;
  };
  const TCase cases[] = {
      {"encryption switched on", {"Encrypt=1", "FixPassword=1", "Password=" + pwd, "ChangedEnc=1"}, true},
      {"encryption on, change not marked", {"Encrypt=1", "FixPassword=1", "Password=" + pwd}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString id = QString::fromUtf8(c.Name).replace(' ', '_').replace(',', '_');
    const QString src = root_ + "/" + id + "/src", dest = root_ + "/" + id + "/dest";
    test::WriteFile(src + "/a.txt", v1);
    task_defaults_test::SetMtime(src + "/a.txt", kBase);
    QByteArray out;
    ASSERT_EQ(Run({StepTask(id, src, dest, {"Compress=1", "CompressAsZip=1"}, {}), "-force"}, &out), 0) << out.constData();
    const QString copy = CopyPath(dest, src + "/a.txt") + ".zip";
    const TZipEntry first = ReadZipEntry(copy);
    ASSERT_TRUE(first.Read);
    ASSERT_FALSE(first.Encrypted);
    ASSERT_EQ(first.Data, v1);

    ASSERT_EQ(Run({StepTask(id, src, dest, QStringList{"Compress=1", "CompressAsZip=1"} + c.Second, {}), "-force"}, &out), 0)
        << out.constData();
    const TZipEntry second = ReadZipEntry(copy);
    ASSERT_TRUE(second.Read) << out.constData();
    EXPECT_EQ(second.Encrypted, c.Copied);
    const QString log = QString::fromUtf8(test::ReadFile(LogFileOf(out)));
    const QString last = log.mid(log.lastIndexOf("==> Start:"));
    // The copy line names its action ("Compressing and encrypting of ...").
    EXPECT_EQ(last.contains(" of \"a.txt\" ("), c.Copied) << last.toStdString();
    EXPECT_EQ(last.contains("File at destination is up to date: \"a.txt\""), !c.Copied) << last.toStdString();
  }
}
