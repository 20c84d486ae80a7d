// A task of many source folders asks about each folder's volume again and again (loading,
// checks, the destination's path): the mount table and the volume's facts are read a fixed
// number of times per job, however many folders the task has. Counted as opens of the files of
// a fixture machine, seen by inotify. What a run holds of the tables is read again when the
// user says a medium is in place now.

#include "backup/BackupEngine.h"
#include "model/Destinations.h"
#include "model/TaskFile.h"
#include "platform/MountTable.h"
#include "platform/OwnTemporaries.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Opens of the files in some folders, by file name, from its making until Take().
class TOpenCounter {
 public:
  explicit TOpenCounter(const QStringList &folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const QString &f : folders) ::inotify_add_watch(fd_, QFile::encodeName(f).constData(), IN_OPEN);
  }
  ~TOpenCounter() { ::close(fd_); }
  TOpenCounter(const TOpenCounter &) = delete;
  TOpenCounter &operator=(const TOpenCounter &) = delete;

  bool Valid() const { return fd_ >= 0; }
  std::map<std::string, int> Take() {
    std::map<std::string, int> counts;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
        if (ev->mask & IN_Q_OVERFLOW) counts["(overflow)"]++;
        if (ev->len > 0) counts[ev->name]++;
        at += ssize_t(sizeof(inotify_event) + ev->len);
      }
    }
    return counts;
  }

 private:
  int fd_;
};

// The machine: one fixed disk holding "/", where the test's folders are.
struct ManySources : TRunFixture {
  TempDir machine;

  ManySources() {
    WriteFile(machine.file("proc/self/mountinfo"), "21 1 0:0 / / rw - ext4 /dev/sda1 rw\n");
    WriteFile(machine.file("sys/block/sda/removable"), "0\n");
    QDir().mkpath(machine.file("sys/block/sda/sda1"));
    TMountTable::SetDefaultRoot(machine.path());
    task.DestMode = bmFullPath;  // with the source's path: every folder's volume is asked about
    host.Settings.LockFolder = root.file("settings");
    QDir().mkpath(host.Settings.LockFolder);
  }
  ~ManySources() { TMountTable::SetDefaultRoot(QString()); }

  // A job of a task file with this many source folders (one file each); the opens it made.
  std::map<std::string, int> JobWith(int folders) {
    task.Dirs.clear();
    for (int i = 0; i < folders; ++i) {
      const QString dir = root.file(QStringLiteral("src%1/%2").arg(folders).arg(i));
      WriteFile(dir + "/f.txt", "x");
      TExtensionList d;
      d.SPath = d.VPath = dir;
      task.Dirs.push_back(d);
    }
    QString error;
    EXPECT_TRUE(SaveTaskFile(taskPath, task, {}, &error)) << error.toStdString();
    TOpenCounter opens({machine.file("proc/self"), machine.file("sys/block/sda")});
    EXPECT_TRUE(opens.Valid());
    TBackupRequest req;
    req.TaskPath = taskPath;
    const TBackupOutcome o = DoBackupJob(req, host);
    EXPECT_EQ(o.ExitCode, 0) << o.StatusText.toStdString();
    EXPECT_EQ(o.CopiedCount, folders);
    return opens.Take();
  }
};

}  // namespace

TEST(ManySources, VolumeTablesAreReadAFixedNumberOfTimesPerJob) {
  ManySources f;
  auto few = f.JobWith(3);
  auto many = f.JobWith(40);
  EXPECT_GT(few["mountinfo"], 0);  // the counter sees the reads
  EXPECT_GT(few["removable"], 0);
  EXPECT_EQ(many["mountinfo"], few["mountinfo"]);
  EXPECT_EQ(many["removable"], few["removable"]);
  EXPECT_EQ(many["(overflow)"], 0);
}

namespace {

// Answers "Please insert medium" by putting the medium in place first, then "Retry".
struct TInsertingPrompts : TScriptedPrompts {
  std::function<void()> insert;
  int retries = 0;
  TPromptAnswer Ask(const TPromptRequest &r) override {
    if (r.Type == mdtConfirmRetry && r.Text.contains(QStringLiteral("Please insert medium")) && retries < 3) {
      ++retries;
      if (insert) insert();
      return TPromptAnswer{mrRetry, {}, {}, false, {}};
    }
    return TScriptedPrompts::Ask(r);
  }
};

}  // namespace

TEST(ManySources, RetryAfterInsertingTheDestinationMediumFindsIt) {
  TBasicRunFixture<TInsertingPrompts> f;
  TempDir machine;
  const QString media = f.root.file("media/BACKUP9");
  QDir().mkpath(media);
  const QByteArray fixedDisk = "21 1 0:0 / / rw - ext4 /dev/sda1 rw\n";
  WriteFile(machine.file("proc/self/mountinfo"), fixedDisk);
  WriteFile(machine.file("sys/block/sda/removable"), "0\n");
  WriteFile(machine.file("sys/block/sdb/removable"), "1\n");
  QDir().mkpath(machine.file("sys/block/sda/sda1"));
  QDir().mkpath(machine.file("sys/block/sdb/sdb1"));
  TMountTable::SetDefaultRoot(machine.path());
  f.prompts.insert = [&] {
    WriteFile(machine.file("proc/self/mountinfo"),
              fixedDisk + "30 21 0:0 / " + QFile::encodeName(media) + " rw - vfat /dev/sdb1 rw\n");
    QDir().mkpath(machine.file("dev/disk/by-label"));
    QFile::link(QStringLiteral("../../sdb1"), machine.file("dev/disk/by-label/BACKUP9"));
  };
  WriteFile(f.src + "/a.txt", "alpha");
  f.task.Destination = QStringLiteral(":BACKUP9:/dest");
  TBackupRequest req;
  req.InterAct = iaPrompt;
  const TBackupOutcome o = f.Run(req);
  TMountTable::SetDefaultRoot(QString());
  EXPECT_EQ(f.prompts.retries, 1);
  EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
  QStringList copies;
  for (QDirIterator it(media, {QStringLiteral("a.txt")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    copies << it.next();
  ASSERT_EQ(copies.size(), 1) << f.Log().toStdString();
  EXPECT_EQ(ReadFile(copies[0]), QByteArray("alpha"));
}

namespace {

// Source folders of one small file each ("f.txt" holding the folder's number); the task backs
// each one up in a section of its own, with its path (one destination folder per source).
struct SharedBatches : TRunFixture {
  std::vector<QString> dirs;
  int syncs = 0;

  explicit SharedBatches(int folders) {
    task.Dirs.clear();
    task.DestMode = bmFullPath;
    for (int i = 0; i < folders; ++i) {
      const QString dir = root.file(QStringLiteral("many/%1").arg(i, 3, 10, QLatin1Char('0')));
      WriteFile(dir + "/f.txt", QByteArray::number(i));
      dirs.push_back(dir);
      TExtensionList d;
      d.SPath = d.VPath = dir;
      task.Dirs.push_back(d);
    }
    // Only the count bounds a batch: no clock decides where one ends.
    host.Batches.AgeMs = host.Batches.IdleMs = 3600 * 1000;
    host.BatchSynced = [this] { ++syncs; };
    logMode = 2;
  }
  // The copies under final names and the run's marked temporaries below the destination.
  void Count(int &copies, int &temporaries) const {
    copies = temporaries = 0;
    for (QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      it.next();
      if (IsOwnTempName(it.fileName().toUtf8().constData()))
        ++temporaries;
      else if (it.fileName() == "f.txt")
        ++copies;
    }
  }
};

// The lines of the log that tell of sources, copies, statuses and errors, trimmed.
QStringList SourceLines(const QString &log) {
  QStringList out;
  for (QString line : log.split(QStringLiteral("\r\n"))) {
    line = line.trimmed();
    // A heading ("1st Directory:") by its number.
    static const QRegularExpression heading(QStringLiteral("^(\\d+)\\S* Directory:"));
    if (const QRegularExpressionMatch m = heading.match(line); m.hasMatch()) {
      out << QStringLiteral("Directory ") + m.captured(1);
      continue;
    }
    if (line.startsWith(QStringLiteral("Source:")) ||
        line.startsWith(QStringLiteral("Copied:")) || line.startsWith(QStringLiteral("=> Status:")) ||
        line.startsWith(QStringLiteral("***")))
      out << line;
  }
  return out;
}

}  // namespace

// Forty source folders share one sync per eight copies instead of one each; each folder's
// status line still follows its own copies, before the next folder's lines, and a missing
// folder's numbered error stands under its own heading.
TEST(ManySources, FoldersShareTheSyncOfTheirCopiesAndKeepTheirLogLines) {
  SharedBatches f(40);
  f.host.Batches.Files = 8;
  const QString missing = f.root.file("many/missing");
  f.task.Dirs[20].SPath = f.task.Dirs[20].VPath = missing;
  f.logMode = 2 | lmErrorSummary;
  const TBackupOutcome o = f.Run();
  const QString log = f.Log();
  EXPECT_EQ(o.CopiedCount, 39) << log.toStdString();
  EXPECT_GE(f.syncs, 1);
  EXPECT_LE(f.syncs, 6);  // ceil(39 / 8) + the rest
  int copies = 0, temporaries = 0;
  f.Count(copies, temporaries);
  EXPECT_EQ(copies, 39);
  EXPECT_EQ(temporaries, 0);
  QStringList expected;
  for (int i = 0; i < 40; ++i) {
    expected << QStringLiteral("Directory %1").arg(i + 1);
    if (i == 20) {
      expected << QStringLiteral("Source: ") + missing
               << QStringLiteral("*** (1) B: Directory \"%1\" not found!").arg(missing);
      continue;
    }
    expected << QStringLiteral("Source: ") + f.dirs[size_t(i)] << QStringLiteral("Copied: \"f.txt\"")
             << QStringLiteral("=> Status: 1 file copied");
  }
  const QStringList seen = SourceLines(log);
  ASSERT_GE(seen.size(), expected.size()) << log.toStdString();
  EXPECT_EQ(seen.mid(0, expected.size()).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
  for (int i = 0; i < 40; ++i) {
    if (i != 20) {
      EXPECT_EQ(o.DirCounts[size_t(i)].FileCount, 1) << i;
    }
  }
}

// A run killed after its batch was synced and before any copy took its name leaves only its
// marked temporaries; the next run removes them and copies every folder.
TEST(ManySources, RunKilledBetweenSyncAndRenamesLeavesTemporariesAndTheNextRunCompletes) {
  SharedBatches f(20);
  const char answer = AnswerThenKill([&](int fd) {
    f.host.BatchSynced = [fd] {
      const char synced = 's';
      static_cast<void>(::write(fd, &synced, 1));
      for (;;) ::pause();
    };
    f.Run();
  });
  ASSERT_EQ(answer, 's');
  int copies = -1, temporaries = -1;
  f.Count(copies, temporaries);
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(temporaries, 20);
  const TBackupOutcome o = f.Run();
  EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 20);
  f.Count(copies, temporaries);
  EXPECT_EQ(copies, 20);
  EXPECT_EQ(temporaries, 0);
  // Each copy stands below its folder's path after the mount point that holds it (not the full
  // path where /tmp is a mount of its own).
  for (int i = 0; i < 20; ++i) {
    const QString folder = DestinationDir(1, QString(), f.dest, f.dirs[size_t(i)]);
    EXPECT_EQ(ReadFile(QDir::cleanPath(folder + "/f.txt")), QByteArray::number(i)) << i;
  }
}

// A run cancelled while a batch is synced still puts that batch in place: what it counted as
// copied stands whole under its names, nothing is left under a temporary name, and the next
// run copies the rest.
TEST(ManySources, RunCancelledDuringASyncPlacesWhatItCountedAndTheNextRunCompletes) {
  SharedBatches f(30);
  f.host.Batches.Files = 5;
  f.host.BatchSynced = [&f] { f.control.Stop(); };
  TBackupOutcome o = f.Run();
  int copies = -1, temporaries = -1;
  f.Count(copies, temporaries);
  // The stop comes from the sync's thread: how far the walk got meanwhile is the machine's.
  EXPECT_GE(o.CopiedCount, 5);
  EXPECT_LE(o.CopiedCount, 30);
  EXPECT_EQ(copies, o.CopiedCount) << f.Log().toStdString();
  EXPECT_EQ(temporaries, 0);
  EXPECT_EQ(f.Log().count(QStringLiteral("=> Status: 1 file copied")), o.CopiedCount) << f.Log().toStdString();
  f.host.BatchSynced = {};
  o = f.Run();
  EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
  f.Count(copies, temporaries);
  EXPECT_EQ(copies, 30);
  EXPECT_EQ(temporaries, 0);
}
