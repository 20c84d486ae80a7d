// What a backup run writes and says, run by the real program on a small tree: the names its
// copies get (case changed, characters replaced) and how a synchronisation sees them, the head
// lines of its log, a log name built from the destination's drive, a filter the task file holds
// but the filter refuses, empty destination folders, and an old version kept at a verbose log.
// Each case checks the destination tree, the exit code and the log lines.

#include "tests/app/ArcavelChild.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <functional>
#include <vector>

namespace arcavel::test {
namespace {

// Every entry below folder, sorted, folders with a trailing "/"; the run's time-stamp file and
// lock are left out.
QStringList TreeOf(const QString &folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(folder).relativeFilePath(path);
    if (rel.startsWith(u'$') || rel == QStringView(kRunLockFileName)) continue;
    out << rel + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
  }
  out.sort();
  return out;
}

class BackupRunLines : public ArcavelChild {
 protected:
  // Runs the task quietly: the exit code; the program's output and its log in log, the log
  // file's name in logFile.
  int RunTask(const QString &task, QByteArray &log, QString *logFile = nullptr) {
    QByteArray out;
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString file = LogFileOf(out);
    if (logFile) *logFile = file;
    log = out + (file.isEmpty() ? QByteArray() : ReadFile(file));
    if (!file.isEmpty()) QFile::remove(file);
    return code;
  }
};

struct TStep {
  std::function<void(const QString &src, const QString &copy)> Before;  // changes before the run
  int Exit = 0;
  QStringList Tree;               // the copy of the source afterwards (below the destination)
  QStringList Logged, NotLogged;  // parts of lines the log holds, or never holds
};

struct TCase {
  const char *Name;
  QStringList Global, Dir;
  std::vector<TStep> Steps;
};

void Put(const QString &path, const QByteArray &bytes, int hour = 1) {
  WriteFile(path, bytes);
  SetMtime(path, 1700000000 + hour * 3600);
}

std::vector<TCase> Cases() {
  return {
      {"names in upper case with characters replaced, kept by the synchronisation",
       {"ChangeNames=2", "ReplMode=1", "ReplChar=95", "SyncMode=1"},
       {},
       {{[](const QString &src, const QString &) {
           Put(src + "/a.txt", "a");
           Put(src + "/q?x:y.txt", "q");
           Put(src + "/sub/b.txt", "b");
         },
         0,
         {"A.TXT", "Q_X_Y.TXT", "SUB/", "SUB/B.TXT"},
         {"Copied: \"a.txt\"", "Copied: \"q?x:y.txt\"", "3 files copied"}},
        // The second run finds every copy under its name: nothing copied, and only the file
        // without a source deleted.
        {[](const QString &, const QString &copy) { WriteFile(copy + "/STALE.TXT", "s"); },
         0,
         {"A.TXT", "Q_X_Y.TXT", "SUB/", "SUB/B.TXT"},
         {"No files copied", "File was deleted: \"STALE.TXT\"", "1 file deleted"},
         {"Copied: "}}}},
      {"head lines: computer, method, settings, options and the mode of a synchronising run",
       {"Compress=1", "Verify=1", "SyncMode=1", "CreationTime=0"},
       {},
       {{[](const QString &src, const QString &) { Put(src + "/a.txt", "a"); },
         0,
         {"a.txt.gz"},
         {"Backup task: {task} (S)\r\n", "\r\n  Computer: ", "\r\n  Method: Separate files - Full original directory structure\r\n",
          "\r\n  Settings: Compress files\r\n            Verify copied files\r\n",
          "\r\n  Options:  Synchronize - All files\r\n", "\r\n  File system: ", "\r\n  User name: ",
          "\r\n  Backup mode: Update to \""}}}},
      {"an invalid mask of an exclude filter: the folder is left and the run has an error",
       {"SyncMode=3"},
       {"FilterMode=2", "Filter=[a"},
       {{[](const QString &src, const QString &copy) {
           Put(src + "/a.txt", "a");
           WriteFile(copy + "/kept.txt", "k");
         },
         4,
         {"kept.txt"},
         {"Illegal mask!: \"[a\""},
         {"Copied: ", "File was deleted"}}}},
      {"every file filtered out: the empty folders go, the destination stays",
       {"EmptyDirs=1", "LogFile=3"},
       {"FilterMode=1", "Filter=*.none"},
       {{[](const QString &src, const QString &) {
           Put(src + "/a.txt", "a");
           Put(src + "/sub/b.txt", "b");
         },
         0,
         {},
         {"Not selected: \"a.txt\"", "Empty directory was deleted: \""},
         {"Copied: "}}}},
      {"an old version kept beside its file is named in a verbose log, as the way files are chosen",
       {"BakFiles=1", "BakSuffix=old", "BakSecMode=0", "LogFile=3"},
       {},
       {{[](const QString &src, const QString &) { Put(src + "/a.txt", "one", 1); }, 0, {"a.txt"}},
        {[](const QString &src, const QString &) { Put(src + "/a.txt", "two!", 2); },
         0,
         {"a.old.txt", "a.txt"},
         {"File was renamed: \"", "/a.txt\" to \"", "\r\n               Compare timestamps\r\n"}}}},
  };
}

TEST_F(BackupRunLines, EachRunLeavesTheTreeItsLogDescribes) {
  int n = 0;
  for (const TCase &c : Cases()) {
    SCOPED_TRACE(c.Name);
    const QString name = QStringLiteral("t%1").arg(n++);
    const QString src = root_ + "/src-" + name, dest = root_ + "/dest-" + name;
    QDir().mkpath(src);
    const QString task = Task(name, src, dest, 1, c.Global, c.Dir);
    // A log level of the case replaces the task's default one.
    if (c.Global.filter(QStringLiteral("LogFile=")).size() > 0) WriteFile(task, ReadFile(task).replace("LogFile=2\r\n", ""));
    const QString copy = CopyPath(dest, src);
    int step = 0;
    for (const TStep &s : c.Steps) {
      SCOPED_TRACE(step++);
      if (s.Before) s.Before(src, copy);
      QByteArray log;
      EXPECT_EQ(RunTask(task, log), s.Exit) << log.constData();
      EXPECT_EQ(TreeOf(copy), s.Tree) << log.constData();
      for (QString line : s.Logged) {
        line.replace(QStringLiteral("{task}"), name);
        EXPECT_TRUE(log.contains(line.toUtf8())) << line.toStdString() << "\n" << log.constData();
      }
      for (const QString &line : s.NotLogged)
        EXPECT_FALSE(log.contains(line.toUtf8())) << line.toStdString() << "\n" << log.constData();
    }
  }
}

// A zip method's archive lies in the destination, whatever the run's mode; an emptied source
// leaves no folder there.
TEST_F(BackupRunLines, ArchivesAndEmptyFoldersAtTheDestination) {
  const QString src = root_ + "/src";
  Put(src + "/a.txt", "a");
  Put(src + "/sub/b.txt", "b");
  {
    const QString dest = root_ + "/zip";
    QByteArray log;
    const QString task = Task("zip", src, dest, 1, {"ZipName=box"});
    WriteFile(task, ReadFile(task).replace("DestMode=1\r\n", "DestMode=4\r\n"));
    ASSERT_EQ(RunTask(task, log), 0) << log.constData();
    EXPECT_EQ(TreeOf(dest), QStringList{"box.zip"}) << log.constData();
    EXPECT_TRUE(log.contains("\r\n  Backup mode: Create new zip archives\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("\r\n  Method: Zip archive(s) - All files into one zip archive\r\n")) << log.constData();
  }
  {
    const QString dest = root_ + "/empty";
    QByteArray log;
    const QString task = Task("empty", src, dest, 1, {"EmptyDirs=1"}, {"FilterMode=1", "Filter=*.none"});
    ASSERT_EQ(RunTask(task, log), 0) << log.constData();
    // The destination itself stays; the source's folder below it is gone with its parents.
    EXPECT_TRUE(QFileInfo(dest).isDir());
    EXPECT_EQ(TreeOf(dest), QStringList{}) << log.constData();
  }
}

// A log name built from the destination's drive is a name in the log folder: the drive "/"
// and a mount point give their names, never a file in the root folder.
TEST_F(BackupRunLines, ALogNamedByTheDriveLiesInTheLogFolder) {
  const QString src = root_ + "/src";
  Put(src + "/a.txt", "a");
  const QString task = Task("drive", src, root_ + "/dest", 1, {"LogName=%drive%-dr.log"});
  QByteArray log;
  QString file;
  ASSERT_EQ(RunTask(task, log, &file), 0) << log.constData();
  ASSERT_FALSE(file.isEmpty()) << log.constData();
  const QString name = QFileInfo(file).fileName();
  // In the log folder below the test's own folders, under the drive's name.
  EXPECT_TRUE(file.startsWith(root_ + "/")) << file.toStdString();
  EXPECT_TRUE(name.endsWith("-dr.log") && name.size() > 7) << file.toStdString();
  EXPECT_TRUE(log.contains("Copied: \"a.txt\"")) << log.constData();
  EXPECT_FALSE(QFile::exists("/-dr.log"));
}

// Under German the log's head reads German throughout: the word after the program's name too.
TEST_F(BackupRunLines, TheGermanLogHeadIsGermanThroughout) {
  const QString src = root_ + "/src";
  Put(src + "/a.txt", "a");
  const QString task = Task("de", src, root_ + "/dest", 1, {"LogName=german-head.log"});
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet", "-lang:de"}, &out), 0) << out.constData();
  QString file;
  for (QDirIterator it(root_, {"german-head.log"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) file = it.next();
  ASSERT_FALSE(file.isEmpty()) << out.constData();
  const QList<QByteArray> lines = ReadFile(file).split('\n');
  ASSERT_GE(lines.size(), 2);
  const QString head = QString::fromUtf8(lines[0]).remove(QChar(0xFEFF)).trimmed();
  EXPECT_TRUE(head.startsWith(QStringLiteral("Arcavel - 64-Bit (Version "))) << head.toStdString();
  EXPECT_TRUE(head.endsWith(QStringLiteral(" - Datensicherung"))) << head.toStdString();
  EXPECT_TRUE(lines[1].startsWith("  Betriebssystem: ")) << lines[1].constData();
  for (const char *english : {"bit", "Data backup", "Operating system"})
    EXPECT_FALSE(lines[0].contains(english) || lines[1].contains(english)) << english << "\n" << out.constData();
}

}  // namespace
}  // namespace arcavel::test
