// A local destination whose file system folds case ("Report.txt" and "report.txt" are one entry
// there) is told by a probe of the destination folder; there names that differ only in case
// meet as under the task's case change: one keeps the name, the others are refused by name and
// the run ends with errors. The file systems of this machine keep case apart, so the probe's
// answer is given through its seam; the probe itself is run on the test's own folder.

#include "backup/BackupEngine.h"
#include "platform/CaseFolding.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

struct TFoldedAnswer {
  explicit TFoldedAnswer(TCaseFolding answer) { SetCaseFoldingForTests(answer); }
  ~TFoldedAnswer() { SetCaseFoldingForTests(std::nullopt); }
};

TEST(CaseFoldingDestination, TheProbeLeavesNothingAndFindsCaseKeptHere) {
  TempDir dir;
  QDir().mkpath(dir.file("d"));
  const int fd = ::open(QFile::encodeName(dir.file("d")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ProbeCaseFolding(fd), TCaseFolding::Kept);
  ::close(fd);
  EXPECT_TRUE(QDir(dir.file("d")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  // A folder that is not there (or cannot take a file) gives no answer.
  EXPECT_EQ(ProbeCaseFolding(-1), TCaseFolding::Unknown);
}

TEST(CaseFoldingDestination, NamesThatDifferOnlyInCaseMeetWhereTheDestinationFoldsCase) {
  struct TRow {
    const char *name;
    TCaseFolding fs;
    bool sync;
    int exit;
    QStringList files;     // below the destination after three runs
    QStringList refused;   // named in an error line
  };
  const TRow rows[] = {
      {"kept", TCaseFolding::Kept, false, 0,
       {"Data/x.txt", "Report.txt", "data/x.txt", "data/y.txt", "plain.txt", "report.txt"}, {}},
      // The name stored as it is (the lower-case one here) keeps it, whatever the listing order.
      {"folded", TCaseFolding::Folded, false, 4, {"data/x.txt", "data/y.txt", "plain.txt", "report.txt"},
       {"Report.txt", "Data"}},
      {"folded_synchronised", TCaseFolding::Folded, true, 4, {"data/x.txt", "data/y.txt", "plain.txt", "report.txt"},
       {"Report.txt", "Data"}},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.name);
    const TFoldedAnswer answer(r.fs);
    TRunFixture f;
    f.task.SyncMode = r.sync ? 1 : 0;
    for (int run = 1; run <= 3; ++run) {
      for (const char *n : {"Report.txt", "report.txt", "Data/x.txt", "data/x.txt", "data/y.txt", "plain.txt"})
      {
        const QString path = f.src + "/" + n;
        WriteFile(path, QByteArray(n) + " v" + QByteArray::number(run));
        // A time of its own per run: each run finds every file changed.
        struct timespec ts[2] = {};
        ts[0].tv_sec = ts[1].tv_sec = 1577872800 + run * 86400;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0);
      }
      const TBackupOutcome o = f.Run();
      const QString log = f.Log();
      EXPECT_EQ(o.ExitCode, r.exit) << "run " << run << "\n" << log.toStdString();
      // A file by its path below the source, a folder by its whole path.
      for (const QString &n : r.refused) {
        bool named = false;
        for (const QString &raw : log.split(u'\n')) {
          const QString line = raw.trimmed();
          named = named || (line.contains("cannot be stored under its name at the destination: \"") &&
                            (line.endsWith("\"" + n + "\"") || line.endsWith("/" + n + "\"")));
        }
        EXPECT_TRUE(named) << n.toStdString() << "\n" << log.toStdString();
      }
      EXPECT_EQ(log.contains("does not tell names apart by case"), r.fs == TCaseFolding::Folded) << log.toStdString();
    }
    QStringList files;
    for (const auto &[rel, data] : [&] {
           std::map<QString, QByteArray> m;
           QDir d(f.dest);
           for (const QString &top : d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
             if (top.startsWith(u'$')) continue;
             if (QFileInfo(d.filePath(top)).isDir()) {
               for (const QString &in : QDir(d.filePath(top)).entryList(QDir::Files | QDir::Hidden))
                 m[top + "/" + in] = ReadFile(d.filePath(top + "/" + in));
             } else {
               m[top] = ReadFile(d.filePath(top));
             }
           }
           return m;
         }()) {
      files << rel;
      // Each copy holds its own file's last contents: nothing was written over another.
      EXPECT_EQ(data, rel.toUtf8() + " v3") << rel.toStdString();
    }
    EXPECT_EQ(files, r.files);
  }
}

}  // namespace
