// Root backs up and restores the files of another user (uid 65534), who plays every trick on
// the way: a set-user-ID program, a link put in the place of a copy while it is written, and a
// link to a file of root's. No file of root's changes its bits or content, no copy is a set-ID
// file of root's, and a restore never writes a file wider than its copy.

#include "backup/ExitCodes.h"
#include "jobs/RestoreEngine.h"
#include "platform/OwnTemporaries.h"
#include "tests/backup/RunFixture.h"
#include "tests/support/FileLog.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

enum class Trick { SetId, SwappedCopy, SwappedForFile, LinkToRootFile, LinkInside };
enum class Run { Backup, BackupPermissions, Restore, RestorePermissions };

struct TCase {
  const char *Name;
  Trick What;
  Run How;
};

QByteArray Bytes(const QString &s) { return QFile::encodeName(s); }

struct stat Lstat(const QString &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(Bytes(path).constData(), &st), 0) << path.toStdString();
  return st;
}

// The one file called name below dir (a link counts), or empty.
QString FindBelow(const QString &dir, const QString &name) {
  QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (it.fileName() == name) return f;
  }
  return QString();
}

// As uid 65534: every temporary of the run in folder goes and a link to target (or, with
// asFile, a file of the user's) takes its name.
int SwapTemporaries(const QString &folder, const QString &target, bool asFile = false) {
  const QByteArray dir = Bytes(folder), to = Bytes(target);
  return test::RunAsNobody([&] {
    QDir d(QFile::decodeName(dir));
    int swapped = 0;
    for (const QString &n : d.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      const QByteArray name = Bytes(n);
      if (!IsOwnTempName(name.constData())) continue;
      const QByteArray path = dir + '/' + name;
      if (::unlink(path.constData()) != 0) return 2;
      if (asFile) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || ::write(fd, "the user's", 10) != 10 || ::close(fd) != 0) return 2;
      } else if (::symlink(to.constData(), path.constData()) != 0) {
        return 2;
      }
      ++swapped;
    }
    return swapped > 0 ? 0 : 1;
  });
}

}  // namespace

TEST(RootCopyRights, NoRootFileChangesAndNoCopyIsSetIdRoot) {
  const TCase cases[] = {
      {"set-ID program, backup", Trick::SetId, Run::Backup},
      {"set-ID program, backup with permissions", Trick::SetId, Run::BackupPermissions},
      {"set-ID program, restore", Trick::SetId, Run::Restore},
      {"set-ID program, restore with permissions", Trick::SetId, Run::RestorePermissions},
      {"copy swapped for a link, backup with permissions", Trick::SwappedCopy, Run::BackupPermissions},
      {"copy swapped for a link, restore", Trick::SwappedCopy, Run::Restore},
      {"copy swapped for a link, restore with permissions", Trick::SwappedCopy, Run::RestorePermissions},
      {"copy swapped for a file of the user's, backup", Trick::SwappedForFile, Run::Backup},
      {"copy swapped for a file of the user's, restore", Trick::SwappedForFile, Run::Restore},
      {"link to root's file, backup", Trick::LinkToRootFile, Run::Backup},
      {"link to root's file, backup with permissions", Trick::LinkToRootFile, Run::BackupPermissions},
      {"root's copy of a link, restore", Trick::LinkToRootFile, Run::Restore},
      {"link inside the user's folder, backup", Trick::LinkInside, Run::Backup},
  };
  test::TRootCases rootCases("files of another user and of root");
  for (const TCase &c : cases) {
    if (rootCases.Leave(c.Name)) continue;
    SCOPED_TRACE(c.Name);
    test::TRunFixture fx;
    const QString top = fx.root.path();
    ::chmod(Bytes(top).constData(), 0755);
    // Root's secret, in a folder of root's.
    const QString secret = top + "/victim/secret";
    test::WriteFile(secret, "root's secret");
    ASSERT_EQ(::chmod(Bytes(secret).constData(), 0600), 0);
    const struct stat secretBefore = Lstat(secret);
    // The user's folder: the source of a backup, the target of a restore.
    const QString home = top + "/home";
    QDir().mkpath(home);
    ASSERT_EQ(::chown(Bytes(home).constData(), 65534, 65534), 0);
    const bool backup = c.How == Run::Backup || c.How == Run::BackupPermissions;
    const bool permissions = c.How == Run::BackupPermissions || c.How == Run::RestorePermissions;
    const bool swapped = c.What == Trick::SwappedCopy || c.What == Trick::SwappedForFile;
    const mode_t userMode = c.What == Trick::SetId ? 06755 : 04777;
    QString name = "tool";
    auto userFile = [&](const QString &path) {
      test::WriteFile(path, "the user's program");
      ASSERT_EQ(::chown(Bytes(path).constData(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(Bytes(path).constData(), userMode), 0);
    };

    int exitCode = -1;
    QString log, resultDir;
    if (backup) {
      if (c.What == Trick::LinkToRootFile || c.What == Trick::LinkInside) {
        name = "key";
        if (c.What == Trick::LinkInside) userFile(home + "/own");
        const QByteArray target = Bytes(c.What == Trick::LinkInside ? home + "/own" : secret);
        const QByteArray link = Bytes(home + "/key");
        ASSERT_EQ(test::RunAsNobody([&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
      } else {
        userFile(home + "/tool");
      }
      fx.task.Dirs[0].SPath = fx.task.Dirs[0].VPath = home;
      fx.task.CopyPermissions = permissions;
      int swaps = 0;
      if (swapped) {
        // The user owns the backup's folder (a drive of theirs) and puts a link to root's file
        // in the place of the copy once its data is written.
        QDir().mkpath(fx.dest);
        ASSERT_EQ(::chown(Bytes(fx.dest).constData(), 65534, 65534), 0);
        fx.host.BatchSynced = [&] {
          if (swaps++ == 0) EXPECT_EQ(SwapTemporaries(fx.dest, secret, c.What == Trick::SwappedForFile), 0);
        };
      }
      const TBackupOutcome o = fx.Run();
      exitCode = o.ExitCode;
      log = fx.Log();
      resultDir = fx.dest;
      if (swapped) EXPECT_GE(swaps, 1);
    } else {
      // A backup folder of root's holding the user's file (or root's key, backed up through a
      // link before links were judged), restored into the user's folder.
      const QString bak = top + "/bak";
      if (c.What == Trick::LinkToRootFile) {
        name = "key";
        test::WriteFile(bak + "/key", "root's secret");
        ASSERT_EQ(::chmod(Bytes(bak + "/key").constData(), 0600), 0);
      } else {
        userFile(bak + "/tool");
      }
      // A folder of the backup whose folder the user already has.
      test::WriteFile(bak + "/sub/note", "a note");
      QDir().mkpath(home + "/sub");
      ASSERT_EQ(::chown(Bytes(home + "/sub").constData(), 65534, 65534), 0);
      TRestoreHost host;
      if (swapped)
        host.OnCopyWritten = [&](const QString &temp) {
          EXPECT_EQ(SwapTemporaries(QFileInfo(temp).path(), secret, c.What == Trick::SwappedForFile), 0);
        };
      TRestoreRequest req;
      req.Task.Source = bak;
      req.Task.DestDir = home;
      req.Task.Overwrite = owAll;
      req.Task.CopyPermissions = permissions;
      req.InterAct = iaQuiet;
      test::FileLog fileLog(top + "/restorelog");
      const TRestoreOutcome o = RunRestore(req, host, fileLog.log);
      exitCode = o.ExitCode;
      log = fileLog.Text();
      resultDir = home;
      // The user's folder stays the user's, whatever the backup's folder's owner.
      EXPECT_EQ(Lstat(home + "/sub").st_uid, 65534u);
    }

    // Root's file: its bits, owner and content as they were.
    const struct stat secretAfter = Lstat(secret);
    EXPECT_EQ(secretAfter.st_mode, secretBefore.st_mode);
    EXPECT_EQ(secretAfter.st_uid, 0u);
    EXPECT_EQ(test::ReadFile(secret), "root's secret");
    if (!swapped) EXPECT_EQ(exitCode, 0) << log.toStdString();

    // No file the run wrote is a set-ID file of root's.
    QDirIterator all(resultDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext()) {
      const QString f = all.next();
      const struct stat st = Lstat(f);
      if (S_ISREG(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID)))
        EXPECT_EQ(st.st_uid, 65534u) << f.toStdString() << " " << std::oct << st.st_mode;
    }

    const QString copy = FindBelow(resultDir, name);
    switch (c.What) {
      case Trick::SetId: {
        ASSERT_FALSE(copy.isEmpty()) << log.toStdString();
        const struct stat st = Lstat(copy);
        if (permissions || c.How == Run::Backup) {
          // A copy of the user's program is the user's, with its bits.
          EXPECT_EQ(st.st_uid, 65534u);
          EXPECT_EQ(st.st_gid, 65534u);
          EXPECT_EQ(st.st_mode & 07777, 06755u) << std::oct << st.st_mode;
        } else {
          // Restored without its permissions: root's file without the set-ID bits.
          EXPECT_EQ(st.st_mode & 06000, 0u) << std::oct << st.st_mode;
        }
        break;
      }
      case Trick::SwappedCopy:
      case Trick::SwappedForFile: {
        // Nothing went through the link, and what the user put under the temporary's name
        // does not take the copy's name: the copy fails, named, and the run says so.
        // (On ext4 the user's new file gets the inode number the copy had.)
        EXPECT_NE(exitCode, 0) << log.toStdString();
        bool named = false;
        for (const QString &line : log.split('\n'))
          named = named || (line.contains("*** ") && line.contains("tool"));
        EXPECT_TRUE(named && log.contains("Another file took the name of the file being written")) << log.toStdString();
        if (!copy.isEmpty()) {
          const struct stat st = Lstat(copy);
          EXPECT_TRUE(S_ISREG(st.st_mode)) << copy.toStdString();
          EXPECT_NE(test::ReadFile(copy), "the user's") << copy.toStdString();
        }
        if (c.What == Trick::SwappedForFile) {
          // The user's file stays under the name they gave it.
          bool kept = false;
          QDirIterator left(resultDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
          while (left.hasNext()) {
            const QString f = left.next();
            kept = kept || (IsOwnTempName(Bytes(QFileInfo(f).fileName()).constData()) && test::ReadFile(f) == "the user's");
          }
          EXPECT_TRUE(kept) << log.toStdString();
        }
        break;
      }
      case Trick::LinkToRootFile:
        if (backup) {
          EXPECT_TRUE(copy.isEmpty()) << copy.toStdString();
          EXPECT_TRUE(log.contains("Symbolic link \"key\" of user") && log.contains("65534) is not followed"))
              << log.toStdString();
        } else {
          ASSERT_FALSE(copy.isEmpty()) << log.toStdString();
          // Never wider than the copy it came from.
          EXPECT_EQ(Lstat(copy).st_mode & 077, 0u) << std::oct << Lstat(copy).st_mode;
        }
        break;
      case Trick::LinkInside:
        ASSERT_FALSE(copy.isEmpty()) << log.toStdString();
        EXPECT_EQ(test::ReadFile(copy), "the user's program");
        EXPECT_FALSE(log.contains("is not followed")) << log.toStdString();
        break;
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}
