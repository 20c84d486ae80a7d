// A walk that reads folders ahead on several threads decides exactly as one that reads every
// folder itself: the same files copied, kept, deleted and skipped, the same counts, and the same
// log lines in the same order, in every way a task copies. Two runs of each task (a first one
// and one after changes) over two identical trees, one walk of each kind.

#include "backup/DestinationFolder.h"
#include "platform/OwnTemporaries.h"

#include "tests/backup/RunFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <map>

namespace arcavel::test {
namespace {

// Names of letters only: the logs are compared with their numbers (times, sizes) taken out.
void MakeTree(const QString &src) {
  const QStringList top = {"a", "b", "c"};
  for (const QString &t : top)
    for (const QString &m : {QString(), QStringLiteral("/ma"), QStringLiteral("/mb"), QStringLiteral("/mb/da"),
                             QStringLiteral("/mb/da/ea")})
      for (const QString &f : {QStringLiteral("xa.txt"), QStringLiteral("xb.dat")})
        WriteFile(src + u'/' + t + m + u'/' + f, (t + m + f).toUtf8());
  // A wide folder: more subfolders than the walk reads ahead at once.
  for (char w = 'a'; w <= 't'; ++w) {
    const QString dir = src + QStringLiteral("/w/w") + QChar(w);
    WriteFile(dir + QStringLiteral("/xa.txt"), QByteArray("w") + w);
    if (w % 3 == 0) QDir().mkpath(dir + QStringLiteral("/empty"));
  }
  // Large copies run on workers of their own beside the small ones.
  WriteFile(src + QStringLiteral("/b/mb/xc.bin"), QByteArray(2 << 20, 'b'));
  WriteFile(src + QStringLiteral("/w/wc/xc.bin"), QByteArray((1 << 20) + 77, 'w'));
  QDir().mkpath(src + QStringLiteral("/empty"));
  ASSERT_EQ(::symlink("xa.txt", (src + QStringLiteral("/a/filelink")).toUtf8().constData()), 0);
  ASSERT_EQ(::symlink("../b", (src + QStringLiteral("/a/folderlink")).toUtf8().constData()), 0);
}

// The same changes in either tree: files changed (high, deep, a large one), files added in a
// new folder and in an old one, one removed.
void ChangeTree(const QString &src) {
  for (const char *name : {"/a/xa.txt", "/b/mb/da/ea/xb.dat", "/w/wk/xa.txt", "/b/mb/xc.bin"}) {
    WriteFile(src + name, QByteArray("changed ") + name + QByteArray(std::strstr(name, ".bin") ? 3 << 20 : 0, 'c'));
    const struct utimbuf later{time(nullptr) + 60, time(nullptr) + 60};
    ASSERT_EQ(::utime((src + name).toUtf8().constData(), &later), 0);
  }
  WriteFile(src + QStringLiteral("/n/nm/new.txt"), "new");
  WriteFile(src + QStringLiteral("/w/wb/new.txt"), "new");
  ASSERT_TRUE(QFile::remove(src + QStringLiteral("/c/ma/xb.dat")));
}

// Every entry below dir with its content (files) or its kind, by relative name.
std::map<QString, QByteArray> TreeOf(const QString &dir) {
  std::map<QString, QByteArray> out;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo &fi = it.fileInfo();
    QString rel = fi.filePath().mid(dir.size());
    // Old versions carry the date they were kept.
    rel.replace(QRegularExpression(QStringLiteral("\\d")), QStringLiteral("#"));
    out[rel] = fi.isSymLink() ? "link" : fi.isDir() ? "folder" : ReadFile(fi.filePath());
    // A compressed copy's header holds its source's time, which the changes set from the clock.
    if (rel.endsWith(QLatin1String(".gz")) && out[rel].size() >= 8) out[rel].replace(4, 4, "TIME");
  }
  return out;
}

// The log without the fixture's own folder and without numbers.
QStringList LogLines(const QString &log, const QString &root) {
  QString text = log;
  text.replace(root, QStringLiteral("ROOT"));
  // Temporary names are made up per copy.
  text.replace(QRegularExpression(QStringLiteral("\\.arcavel-[^\"/ ]*\\.tmp")), QStringLiteral(".arcavel-TMP.tmp"));
  text.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("#"));
  return text.split(u'\n');
}

struct TWalkResult {
  std::vector<std::vector<int>> Counts;
  std::vector<QStringList> Logs;
  std::vector<std::map<QString, QByteArray>> Trees;
};

// logMode: in the verbose log each copy's first line waits for the copies before it to end;
// in the normal one the small copies run side by side.
TWalkResult RunTwice(int readers, const std::function<void(TBackupTask &)> &setUp, int logMode) {
  TFolderPrefetch::SetReaders(readers);
  TWalkResult r;
  TRunFixture fx;
  fx.logMode = logMode;
  MakeTree(fx.src);
  setUp(fx.task);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) ChangeTree(fx.src);
    const TBackupOutcome o = fx.Run();
    r.Counts.push_back({o.ExitCode, o.ExamCount, o.CopiedCount, o.ErrorTotal, o.WarningTotal, o.DeletedCount,
                        int(o.ExamBytes), int(o.CopiedBytes)});
    r.Logs.push_back(LogLines(fx.Log(), fx.root.path()));
    r.Trees.push_back(TreeOf(fx.dest));
    QFile::remove(fx.logDir + QStringLiteral("/run.log"));
  }
  TFolderPrefetch::SetReaders(-1);
  return r;
}

// A log's lines in two lists, each in its order: those that placing a synced copy writes (its
// end, the old version's new name) and all others.
std::pair<QStringList, QStringList> SplitPlacements(const QStringList &log) {
  static const QRegularExpression placing(
      QStringLiteral("Copied: \"|Temporary file was copied successfully|was renamed: \"|was moved to: \""));
  std::pair<QStringList, QStringList> out;
  for (const QString &line : log) (line.contains(placing) ? out.second : out.first) << line;
  return out;
}

void ExpectSameLines(const QStringList &parallel, const QStringList &sequential, const char *what) {
  for (qsizetype line = 0; line < std::max(parallel.size(), sequential.size()); ++line) {
    const QString a = parallel.value(line), b = sequential.value(line);
    if (a == b) continue;
    ADD_FAILURE() << what << " line " << line << ":\n  parallel:   " << a.toStdString()
                  << "\n  sequential: " << b.toStdString();
    return;
  }
}

// In the verbose log a copy's end comes after the line that began it.
void ExpectEndsAfterStarts(const QStringList &log) {
  static const QRegularExpression end(QStringLiteral("Copied: \"([^\"]*)\""));
  static const QRegularExpression begin(QStringLiteral("(Copying|Compressing|[Ee]ncrypting) of \""));
  QSet<QString> started;
  for (const QString &line : log) {
    // "Copying of", "Compressing of", "Encrypting of", "Compressing and encrypting of".
    if (begin.match(line).hasMatch()) started.insert(line.section(u'"', 1, 1));
    const QRegularExpressionMatch m = end.match(line);
    if (m.hasMatch()) {
      EXPECT_TRUE(started.contains(m.captured(1))) << "ended before it began: " << line.toStdString();
    }
  }
}

struct TWalkCase {
  const char *Name;
  std::function<void(TBackupTask &)> SetUp;
  bool Archive = false;
};

TEST(ParallelWalk, DecidesAndReportsAsTheSequentialWalkInEveryMode) {
  const TWalkCase cases[] = {
      {"update", [](TBackupTask &) {}},
      {"old versions kept", [](TBackupTask &t) { t.BakFiles = true; }},
      {"mirror", [](TBackupTask &t) { t.SyncMode = 1; }},
      {"empty folders", [](TBackupTask &t) { t.EmptyDirs = true; }},
      {"archive state", [](TBackupTask &t) { t.UseArch = t.OnlyArch = true; }},
      {"archive bits reset", [](TBackupTask &t) { t.ArchBit = true; }},
      {"aged old versions", [](TBackupTask &t) { t.BakFiles = true; t.BakSec.AgeInWeeks = 1; }},
      {"compressed", [](TBackupTask &t) { t.Compress = true; }},
      {"folder links followed", [](TBackupTask &t) { t.UseJunctions = true; t.IgnoreJunctions = false; }},
      {"one archive", [](TBackupTask &t) { t.DestMode = bmOneZip; t.UserZipName = QStringLiteral("all"); }, true},
  };
  for (const int logMode : {3, 2})
  for (const TWalkCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SCOPED_TRACE(logMode == 3 ? "verbose log" : "normal log");
    const TWalkResult sequential = RunTwice(0, c.SetUp, logMode);
    const TWalkResult parallel = RunTwice(4, c.SetUp, logMode);
    EXPECT_EQ(sequential.Counts[0][0], 0) << sequential.Logs[0].join(u'\n').toStdString();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first run" : "after changes");
      EXPECT_EQ(parallel.Counts[round], sequential.Counts[round]);
      QStringList logP = parallel.Logs[round], logS = sequential.Logs[round];
      // An archive's copies are reported as its writer ends them: in either walk, in the order
      // they happen to end.
      if (c.Archive) {
        logP.sort();
        logS.sort();
      }
      // Copies are placed when their batch has been synced, and a clock decides when a batch
      // goes: in either walk the placements come in the order the copies started (in the
      // verbose log after their first lines), and the walk's own lines in its order.
      const auto [walkP, placedP] = SplitPlacements(logP);
      const auto [walkS, placedS] = SplitPlacements(logS);
      ExpectSameLines(walkP, walkS, "walk");
      ExpectSameLines(placedP, placedS, "placement");
      if (!c.Archive && logMode == 3) ExpectEndsAfterStarts(logP);
      if (!c.Archive) {
        for (const auto &[name, content] : sequential.Trees[round]) {
          const auto it = parallel.Trees[round].find(name);
          EXPECT_TRUE(it != parallel.Trees[round].end() && it->second == content) << "sequential has " << name.toStdString();
        }
        for (const auto &[name, content] : parallel.Trees[round])
          EXPECT_TRUE(sequential.Trees[round].count(name)) << "parallel has " << name.toStdString();
      }
    }
    EXPECT_GT(sequential.Counts[1][2], 0) << "the second run copied the changes";
  }
}

// Every copy and every destination folder has its source's modification time (the access time
// is the one before the run read the source, which the reading moves): after a run that copied into it, after one that changed
// nothing, and after its time was changed by hand; in either walk.
TEST(ParallelWalk, CopiesAndFoldersKeepTheirSourcesTimes) {
  for (const int readers : {0, 4}) {
    SCOPED_TRACE(readers == 0 ? "sequential" : "parallel");
    TFolderPrefetch::SetReaders(readers);
    TRunFixture fx;
    MakeTree(fx.src);
    const auto times = [](const QString &path) {
      struct stat st{};
      EXPECT_EQ(::lstat(path.toUtf8().constData(), &st), 0) << path.toStdString();
      return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto check = [&](const char *when) {
      SCOPED_TRACE(when);
      QDirIterator it(fx.src, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
      int files = 0;
      while (it.hasNext()) {
        const QString entry = it.next();
        const QString copy = fx.dest + entry.mid(fx.src.size());
        if (!QFileInfo::exists(copy)) continue;  // an empty folder is not made
        files += it.fileInfo().isFile();
        EXPECT_EQ(times(copy), times(entry)) << copy.toStdString();
      }
      EXPECT_GT(files, 30);
    };
    ASSERT_EQ(fx.Run().ExitCode, 0);
    check("first run");
    ChangeTree(fx.src);
    ASSERT_EQ(fx.Run().ExitCode, 0);
    check("after changes");
    const struct utimbuf moved{time(nullptr) - 3600, time(nullptr) - 3600};
    for (const char *dir : {"/b/mb", "/w/wc", "/a"})
      ASSERT_EQ(::utime((fx.dest + dir).toUtf8().constData(), &moved), 0);
    ASSERT_EQ(fx.Run().ExitCode, 0);
    check("after the folders' times were changed");
    ASSERT_EQ(fx.Run().ExitCode, 0);
    check("nothing changed");
  }
  TFolderPrefetch::SetReaders(-1);
}

// A destination that fills up while small copies run side by side ends the run as the walk of
// one copy after the other does: one report, the copies before the full one in place and
// counted, nothing of the copies after it left behind or counted.
TEST(ParallelWalk, FullDestinationEndsTheCopiesUnderWay) {
  TRunFixture fx;
  fx.logMode = 2;
  for (int i = 0; i < 400; ++i) WriteFile(fx.src + QStringLiteral("/f%1.bin").arg(i, 3, 10, QChar(u'0')), QByteArray(4096, char('a' + i % 26)));
  QDir().mkpath(fx.dest);
  if (RunShell("mount -t tmpfs -o size=512k tmpfs '" + fx.dest.toStdString() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "mounts are refused";
  struct Unmount {
    QString d;
    ~Unmount() { RunShell("umount '" + d.toStdString() + "'"); }
  } unmount{fx.dest};
  TFolderPrefetch::SetReaders(4);
  const TBackupOutcome o = fx.Run();
  TFolderPrefetch::SetReaders(-1);
  EXPECT_EQ(o.ExitCode, ecCancelled);
  const QString log = fx.Log();
  EXPECT_EQ(log.count(QStringLiteral("*** Canceled because of full destination volume")), 1) << log.toStdString();
  EXPECT_GT(o.CopiedCount, 0);
  // The full one is examined, the ones after it are not.
  EXPECT_EQ(o.ExamCount, o.CopiedCount + 1);
  int placed = 0;
  for (const QString &name : QDir(fx.dest).entryList(QDir::Files | QDir::Hidden)) {
    EXPECT_FALSE(IsOwnTempName(name.toUtf8().constData())) << name.toStdString();
    EXPECT_EQ(ReadFile(fx.dest + u'/' + name), ReadFile(fx.src + u'/' + name)) << name.toStdString();
    ++placed;
  }
  EXPECT_EQ(placed, o.CopiedCount);
}

}  // namespace
}  // namespace arcavel::test
