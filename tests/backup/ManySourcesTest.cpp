// A task of many source folders asks about each folder's volume again and again (loading,
// checks, the destination's path): the mount table and the volume's facts are read a fixed
// number of times per job, however many folders the task has. Counted as opens of the files of
// a fixture machine, seen by inotify. What a run holds of the tables is read again when the
// user says a medium is in place now.

#include "backup/BackupEngine.h"
#include "model/TaskFile.h"
#include "platform/MountTable.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>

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
    task.DestMode = 1;  // with the source's path: every folder's volume is asked about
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
