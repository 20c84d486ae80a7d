// "Delete source files after backup": sources go to the trash through the handles of their
// folders, never through a path another user can change, for plain, gzip and ZIP copies.

#include "backup/BackupEngine.h"
#include "backup/ExitCodes.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/RawNames.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace arcavel::test {

namespace {

struct TMethod {
  const char *Name;
  bool Gzip, Zip;
};
constexpr TMethod kMethods[] = {{"plain", false, false}, {"gzip", true, false}, {"ZIP", false, true}};

void UseMethod(TBackupTask &task, const TMethod &m) {
  task.DeleteFile = true;
  task.Compress = m.Gzip;
  if (m.Zip) {
    task.DestMode = bmOneZip;
    task.UserZipName = QStringLiteral("Backup");
  }
}

// Everything below dir (dir itself too), as lstat sees it: what a move, a deletion, a write or
// a change of mode or owner of any of them changes (the change time included).
std::map<QString, std::string> Described(const QString &dir) {
  std::map<QString, std::string> out;
  const auto describe = [&](const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
    std::string d = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                    ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                    std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) d += " " + ReadFile(path).toStdString();
    out[QDir(dir).relativeFilePath(path)] = d;
  };
  describe(dir);
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) describe(it.next());
  return out;
}

// The files of the home trash: name -> contents, and the paths their records name.
struct TrashContents {
  std::map<QString, QByteArray> Files;
  QStringList Paths;
};
TrashContents HomeTrash(const QString &dataHome) {
  TrashContents t;
  const QString trash = dataHome + "/Trash";
  for (const QString &n : QDir(trash + "/files").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    t.Files[n] = ReadFile(trash + "/files/" + n);
  for (const QString &n : QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden)) {
    const QByteArray info = ReadFile(trash + "/info/" + n);
    const qsizetype at = info.indexOf("\nPath=");
    if (at >= 0) t.Paths << QString::fromUtf8(QByteArray::fromPercentEncoding(info.mid(at + 6, info.indexOf('\n', at + 6) - at - 6)));
  }
  t.Paths.sort();
  return t;
}

// Another user's process that exchanges a and b (a folder and a link) as fast as it can until
// it is ended.
struct Exchanger {
  pid_t Pid = -1;
  void Start(const QString &a, const QString &b) {
    const QByteArray x = QFile::encodeName(a), y = QFile::encodeName(b);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      ::close(ready[0]);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(1);
      bool told = false;
      for (;;) {
        const long rc = ::syscall(SYS_renameat2, AT_FDCWD, x.constData(), AT_FDCWD, y.constData(), RENAME_EXCHANGE);
        if (!told && rc == 0) {
          static_cast<void>(::write(ready[1], "x", 1));
          ::close(ready[1]);
          told = true;
        }
      }
    }
    ::close(ready[1]);
    char c = 0;
    // The first exchange was made (or the attacker could not start: then no byte comes).
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the attacker made no exchange";
    ::close(ready[0]);
  }
  void Stop() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  ~Exchanger() { Stop(); }
};

}  // namespace

// As root, the sources lie in a folder of another user's (uid 65534), who puts a link to a
// folder of root's in place of the source folder, or of a folder below it, while the run deletes
// the sources: once exactly when the run opens the folder, and as a process that exchanges the
// folder and the link in a loop. Nothing of root's folder is moved, deleted, written or
// chmodded, for plain, gzip and ZIP copies; every user file is either still there or in the
// trash, and the ones not deleted are reported.
TEST(SourceDeletion, AFolderSwappedForALinkWhileSourcesAreDeletedKeepsTheLinksTarget) {
  TRootCases root("the source folder belongs to another user, who swaps it");
  struct Attack {
    const char *Name;
    bool Loop;      // a process exchanging folder and link, else one swap at the run's open
    bool SubFolder;  // the folder below the source folder is swapped, else the source folder
  } attacks[] = {{"one swap of the source folder", false, false},
                 {"one swap of a folder below it", false, true},
                 {"exchanges in a loop", true, false}};
  for (const TMethod &m : kMethods)
    for (const Attack &a : attacks) {
      const std::string name = std::string(m.Name) + ", " + a.Name;
      if (root.Leave(name)) continue;
      SCOPED_TRACE(name);
      TRunFixture fx;
      TUserStateEnv env(fx.root.file("home"));
      ::chmod(QFile::encodeName(fx.root.path()).constData(), 0755);
      const QString user = fx.root.file("user"), src = user + "/src";
      FolderSwap swap;
      // Root's folder holds files of the source's names and one chosen file beside them.
      swap.Prepare(fx.root.file("victim"), a.SubFolder ? src + "/sub" : src, 60);
      WriteFile(fx.root.file("victim/passwd"), "root's");
      WriteFile(swap.Folder + "/passwd", "user's");
      FolderSwap::Own(swap.Folder + "/passwd");
      swap.Names << "passwd";
      swap.Names.sort();
      FolderSwap::Own(user);
      fx.task.Dirs[0].SPath = fx.task.Dirs[0].VPath = fx.src = src;
      UseMethod(fx.task, m);
      const auto victimBefore = Described(swap.Victim);

      Exchanger attacker;
      const QString link = user + "/link";
      if (a.Loop) {
        ASSERT_EQ(RunAsNobody([&] {
                    return ::symlink(QFile::encodeName(swap.Victim).constData(), QFile::encodeName(link).constData());
                  }),
                  0);
      }
      fx.host.SourceFolderOpen = [&](const QString &dir) {
        if (a.Loop) {
          if (attacker.Pid < 0) attacker.Start(swap.Folder, link);
        } else if (dir == swap.Folder && swap.Swaps == 0) {
          swap.Swap();
        }
      };
      const TBackupOutcome o = fx.Run();
      attacker.Stop();
      const QString log = fx.Log();

      EXPECT_EQ(Described(swap.Victim), victimBefore) << log.toStdString();
      swap.ExpectVictimUntouched();
      // Whatever went to the trash is the user's; every user file is in one place or the other.
      const TrashContents trash = HomeTrash(fx.root.file("home/data"));
      for (const auto &[n, data] : trash.Files) EXPECT_EQ(data, "user's") << n.toStdString();
      int kept = 0;
      for (const QString &dir : {swap.Folder, swap.Folder + ".away", link})
        for (const QString &n : swap.Names) {
          const QFileInfo f(dir + "/" + n);
          if (!QFileInfo(dir).isSymLink() && f.exists() && !f.isSymLink()) {
            EXPECT_EQ(ReadFile(f.filePath()), "user's");
            ++kept;
          }
        }
      EXPECT_EQ(kept + int(trash.Files.size()), swap.Names.size()) << log.toStdString();
      EXPECT_EQ(trash.Paths.size(), trash.Files.size());
      if (!a.Loop) {
        // The swapped folder is refused as a whole: its files stay, each reported.
        EXPECT_EQ(kept, swap.Names.size());
        EXPECT_EQ(o.ExitCode, ecRunErrors) << log.toStdString();
        EXPECT_TRUE(log.contains("*** Could not delete source file: " + swap.Folder + "/passwd")) << log.toStdString();
      }
      if (kept > 0) {
        EXPECT_EQ(o.ExitCode, ecRunErrors) << log.toStdString();
      }
    }
  SKIP_LEFT_OUT_CASES(root);
}

// Nobody interferes: each source goes to the home trash with a record of where it came from,
// emptied folders go when the task asks; a source rewritten after it was copied stays, reported.
TEST(SourceDeletion, SourcesGoToTheTrashWithTheirRecordsAndAChangedOneStays) {
  for (const TMethod &m : kMethods) {
    SCOPED_TRACE(m.Name);
    TRunFixture fx;
    TUserStateEnv env(fx.root.file("home"));
    WriteFile(fx.src + "/a b é.txt", "one");
    WriteFile(fx.src + "/sub/deep/c.txt", "two");
    WriteFile(fx.src + "/sub/changed.txt", "three");
    // A file of the same name in the trash already: the new one takes another name.
    WriteFile(fx.root.file("home/data/Trash/files/c.txt"), "older");
    fx.task.DelSourceDelDir = 1;
    UseMethod(fx.task, m);
    fx.host.SourceFolderOpen = [&](const QString &dir) {
      if (dir == fx.src + "/sub") WriteFile(fx.src + "/sub/changed.txt", "three, later");
    };
    const TBackupOutcome o = fx.Run();
    const QString log = fx.Log();
    EXPECT_EQ(o.ExitCode, ecRunErrors) << log.toStdString();
    EXPECT_TRUE(log.contains("*** Could not delete source file: " + fx.src + "/sub/changed.txt")) << log.toStdString();
    EXPECT_EQ(ReadFile(fx.src + "/sub/changed.txt"), "three, later");
    EXPECT_FALSE(QFileInfo::exists(fx.src + "/a b é.txt"));
    EXPECT_FALSE(QFileInfo::exists(fx.src + "/sub/deep/c.txt"));
    if (!m.Zip) {
      EXPECT_FALSE(QFileInfo::exists(fx.src + "/sub/deep")) << "the emptied folder goes";
    }
    const TrashContents trash = HomeTrash(fx.root.file("home/data"));
    EXPECT_EQ(trash.Paths, (QStringList{fx.src + "/a b é.txt", fx.src + "/sub/deep/c.txt"}));
    EXPECT_EQ(trash.Files.size(), 3u);
    EXPECT_EQ(trash.Files.at("a b é.txt"), "one");
    EXPECT_EQ(trash.Files.at("c.txt"), "older");
    for (const auto &[n, data] : trash.Files)
      if (n.startsWith("c.txt.")) {
        EXPECT_EQ(data, "two");
      }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fx.root.file("home/data/Trash")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// Names that are not UTF-8, and names so long that the trash record's name would not fit, go to
// the trash too: each record names its file by the very bytes it had.
TEST(SourceDeletion, NamesThatAreNoUtf8OrVeryLongGoToTheTrashWithExactRecords) {
  const QByteArray longAscii(250, 'n');
  QByteArray longUtf8;  // 252 bytes of "é": a cut must not split one
  for (int i = 0; i < 126; ++i) longUtf8 += "\xc3\xa9";
  const std::vector<QByteArray> names = {"caf\xe9", "dir\xff/in\xfe", longAscii, longUtf8};
  for (const TMethod &m : kMethods) {
    SCOPED_TRACE(m.Name);
    TRunFixture fx;
    TUserStateEnv env(fx.root.file("home"));
    const QByteArray src = QFile::encodeName(fx.src);
    std::set<QByteArray> expected;
    for (const QByteArray &n : names) {
      WriteRaw(src + '/' + n, "data of " + n);
      expected.insert(src + '/' + n);
    }
    UseMethod(fx.task, m);
    const TBackupOutcome o = fx.Run();
    EXPECT_EQ(o.ExitCode, ecSuccess) << fx.Log().toStdString();
    for (const QByteArray &n : names) EXPECT_EQ(ReadRaw(src + '/' + n), "<missing>") << Printable(n);

    const QByteArray trash = QFile::encodeName(fx.root.file("home/data/Trash"));
    const std::map<QByteArray, QByteArray> files = FilesBelowRaw(trash + "/files"), infos = FilesBelowRaw(trash + "/info");
    std::set<QByteArray> recorded, contents;
    for (const auto &[info, record] : infos) {
      EXPECT_LE(info.size(), 255);
      const qsizetype at = record.indexOf("\nPath=");
      ASSERT_GE(at, 0) << Printable(record);
      recorded.insert(QByteArray::fromPercentEncoding(record.mid(at + 6, record.indexOf('\n', at + 6) - at - 6)));
      const QByteArray placed = info.chopped(qsizetype(sizeof(".trashinfo") - 1));
      ASSERT_TRUE(files.count(placed)) << Printable(placed);
      EXPECT_TRUE(QString::fromUtf8(placed).toUtf8() == placed || !placed.startsWith("\xc3")) << "a cut split a character";
      contents.insert(files.at(placed));
    }
    const auto printable = [](const std::set<QByteArray> &paths) {
      std::string out;
      for (const QByteArray &p : paths) out += Printable(p) + "\n";
      return out;
    };
    EXPECT_EQ(printable(recorded), printable(expected));
    std::set<QByteArray> wanted;
    for (const QByteArray &n : names) wanted.insert("data of " + n);
    EXPECT_EQ(contents, wanted);
  }
}

// A link to a file is backed up as the file it leads to: it goes to the trash as a link when
// that file is the one copied, and the file itself stays where it is, untouched; a link whose
// file changed after it was copied stays. A link to another source goes with it, whichever of
// the two goes first.
TEST(SourceDeletion, ALinkToAFileGoesAsALinkAndItsFileStays) {
  for (const TMethod &m : kMethods) {
    SCOPED_TRACE(m.Name);
    TRunFixture fx;
    TUserStateEnv env(fx.root.file("home"));
    WriteFile(fx.root.file("outside/kept.txt"), "kept");
    WriteFile(fx.root.file("outside/later.txt"), "later");
    WriteFile(fx.src + "/plain.txt", "plain");
    WriteFile(fx.src + "/sub/a-target.txt", "inner");
    ASSERT_EQ(::symlink(QFile::encodeName(fx.root.file("outside/kept.txt")).constData(),
                        QFile::encodeName(fx.src + "/sub/link.txt").constData()), 0);
    ASSERT_EQ(::symlink("../../outside/later.txt", QFile::encodeName(fx.src + "/sub/changed.txt").constData()), 0);
    ASSERT_EQ(::symlink("a-target.txt", QFile::encodeName(fx.src + "/sub/z-link.txt").constData()), 0);
    UseMethod(fx.task, m);
    const std::map<QString, std::string> outside = Described(fx.root.file("outside"));
    bool changed = false;
    fx.host.SourceFolderOpen = [&](const QString &dir) {
      if (dir == fx.src + "/sub" && !changed) {
        changed = true;
        WriteFile(fx.root.file("outside/later.txt"), "later, changed");
      }
    };
    const TBackupOutcome o = fx.Run();
    const QString log = fx.Log();
    EXPECT_EQ(o.ExitCode, ecRunErrors) << log.toStdString();
    EXPECT_TRUE(log.contains("*** Could not delete source file: " + fx.src + "/sub/changed.txt")) << log.toStdString();
    EXPECT_FALSE(log.contains("Could not delete source file: " + fx.src + "/sub/link.txt")) << log.toStdString();
    struct stat st {};
    EXPECT_NE(::lstat(QFile::encodeName(fx.src + "/sub/link.txt").constData(), &st), 0);
    EXPECT_NE(::lstat(QFile::encodeName(fx.src + "/plain.txt").constData(), &st), 0);
    EXPECT_NE(::lstat(QFile::encodeName(fx.src + "/sub/a-target.txt").constData(), &st), 0);
    EXPECT_NE(::lstat(QFile::encodeName(fx.src + "/sub/z-link.txt").constData(), &st), 0) << log.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(fx.src + "/sub/changed.txt").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The files the links lead to: only the one the test changed is different.
    std::map<QString, std::string> now = Described(fx.root.file("outside"));
    EXPECT_EQ(now.at("kept.txt"), outside.at("kept.txt"));
    EXPECT_EQ(ReadFile(fx.root.file("outside/later.txt")), "later, changed");
    // The trash holds the link itself, still leading to the kept file.
    const QString trashed = fx.root.file("home/data/Trash/files/link.txt");
    ASSERT_EQ(::lstat(QFile::encodeName(trashed).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(QFileInfo(trashed).symLinkTarget(), fx.root.file("outside/kept.txt"));
    QStringList paths{fx.src + "/plain.txt", fx.src + "/sub/a-target.txt", fx.src + "/sub/link.txt",
                      fx.src + "/sub/z-link.txt"};
    paths.sort();
    EXPECT_EQ(HomeTrash(fx.root.file("home/data")).Paths.join(u'|').toStdString(), paths.join(u'|').toStdString());
    EXPECT_EQ(ReadFile(fx.root.file("home/data/Trash/files/a-target.txt")), "inner");
  }
}

// A source on another file system than the home trash goes to the trash at the top of its own
// mount (".Trash-<uid>", the user's, 0700). Where that name is taken by a link or by a folder of
// someone else's, the source stays and the run says so.
TEST(SourceDeletion, ASourceOnAnotherFileSystemUsesItsMountsTrashOrStays) {
  SKIP_UNLESS_ROOT("mounts a file system for the source");
  struct Case {
    const char *Name;
    int Planted;  // 0 nothing, 1 a link to a folder of root's, 2 a folder of another user's
  } cases[] = {{"the mount's trash is made", 0}, {"a link in its place", 1}, {"another user's folder", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir mnt;
    std::string why;
    ASSERT_EQ(RunShell("mount -t tmpfs -o size=4m tmpfs " + ShellQuoted(mnt.path()), &why), 0) << why;
    const auto unmount = qScopeGuard([&] { RunShell("umount " + ShellQuoted(mnt.path())); });
    TRunFixture fx(mnt.file("src"));
    TUserStateEnv env(fx.root.file("home"));
    WriteFile(fx.src + "/a.txt", "alpha");
    const QString own = mnt.file(".Trash-0");
    const QString victim = fx.root.file("victim");
    QDir().mkpath(victim);
    if (c.Planted == 1) {
      ASSERT_TRUE(QFile::link(victim, own));
    }
    if (c.Planted == 2) {
      QDir().mkpath(own);
      FolderSwap::Own(own);
    }
    const auto victimBefore = Described(victim);
    UseMethod(fx.task, kMethods[0]);
    const TBackupOutcome o = fx.Run();
    const QString log = fx.Log();
    EXPECT_EQ(Described(victim), victimBefore);
    if (c.Planted == 0) {
      EXPECT_EQ(o.ExitCode, 0) << log.toStdString();
      EXPECT_EQ(ReadFile(own + "/files/a.txt"), "alpha");
      EXPECT_TRUE(ReadFile(own + "/info/a.txt.trashinfo").contains("Path=" + QUrl::toPercentEncoding(fx.src, "/") + "/a.txt"));
      struct stat st {};
      ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, 0u);
    } else {
      EXPECT_EQ(o.ExitCode, ecRunErrors) << log.toStdString();
      EXPECT_EQ(ReadFile(fx.src + "/a.txt"), "alpha");
      EXPECT_TRUE(log.contains("*** Could not delete source file: " + fx.src + "/a.txt")) << log.toStdString();
      EXPECT_FALSE(QFileInfo::exists(own + "/files/a.txt"));
    }
  }
}

}  // namespace arcavel::test
