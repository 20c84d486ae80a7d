// The real program run by root over folders that another user (uid 65534) shares or prepared,
// each row in a scratch mount namespace of its own (unshare -m): a bind mount or a second mount
// of the backup inside a restore's target, a mount inside a backup folder that is cleaned up,
// a FIFO or another user's link where the log goes, a FIFO where a copy or a reference file
// belongs. For backup, restore, verify and cleanup: root's own file keeps its content and mode,
// nothing outside the backup goes, and every run ends with its exit code and the line that says
// why. Beside them: task files that others can change, a log on a volume that is full, and a
// zip archive written into a folder the other user prepared.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class RootOverOtherUser : public test::ArcavelChild {
 protected:
  // A fresh folder for one row: root's secret (root-only folder, 0600), a folder every user may
  // write to (sticky, as /tmp), a source, a backup of it as plain copies, a restore target, and
  // the output folder of a backup.
  QString Fixture(const QString &name) {
    const QString d = root_ + "/" + name;
    test::WriteFile(d + "/rootonly/secret", "root secret");
    ::chmod(QFile::encodeName(d + "/rootonly/secret").constData(), 0600);
    ::chmod(QFile::encodeName(d + "/rootonly").constData(), 0700);
    QDir().mkpath(d + "/shared");
    ::chmod(QFile::encodeName(d + "/shared").constData(), 01777);
    for (const char *f : {"a.txt", "sub/b.txt"}) {
      test::WriteFile(d + "/src/" + f, QByteArray("data of ") + f);
      test::WriteFile(d + "/bak/" + f, QByteArray("data of ") + f);
    }
    test::WriteFile(d + "/target/extra.txt", "only in the target");
    QDir().mkpath(d + "/out");
    return d;
  }

  // The task of a run of kind ("backup", "restore", "verify", "cleanup") on the fixture d.
  QString TaskOf(const QString &kind, const QString &d, const QString &logName, const QStringList &extra = {}) {
    QByteArray text;
    QString ext;
    if (kind == "backup") {
      text = "[Global]\r\nDestination=" + (d + "/out").toUtf8() + "\r\nDestMode=2\r\nLogFile=2\r\nLogName=" +
             logName.toUtf8() + "\r\nDirCount=1\r\n";
      for (const QString &l : extra) text += l.toUtf8() + "\r\n";
      text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + (d + "/src").toUtf8() + "\r\n";
      ext = "buj";
    } else {
      const char *section = kind == "restore" ? "Restore" : kind == "verify" ? "Verify" : "Cleanup";
      text = QByteArray("[") + section + "]\r\nLogFile=2\r\nLogName=" + logName.toUtf8() + "\r\n";
      // A restore writes into <d>/target unless extra names another folder.
      const bool ownDest = !extra.filter(QRegularExpression("^DestDir=")).isEmpty();
      if (kind == "restore")
        text += "Overwrite=0\r\nSource=" + (d + "/bak").toUtf8() + "\r\n" +
                (ownDest ? QByteArray() : "DestDir=" + (d + "/target").toUtf8() + "\r\n");
      if (kind == "verify") text += "Source=" + (d + "/bak").toUtf8() + "\r\nOrigin=0\r\nDestDir=" + (d + "/src").toUtf8() + "\r\n";
      // A cleanup takes files older than 30 days unless extra says which.
      if (kind == "cleanup")
        text += "Directory=" + (d + "/bak").toUtf8() + "\r\n" +
                (extra.filter(QRegularExpression("^Mode=")).isEmpty() ? "Mode=1\r\nTimeCount=30\r\n" : "");
      for (const QString &l : extra) text += l.toUtf8() + "\r\n";
      ext = kind == "restore" ? "rsj" : kind == "verify" ? "vfj" : "cuj";
    }
    const QString path = d + "/task." + ext;
    test::WriteFile(path, text);
    return path;
  }

  static QStringList ArgsOf(const QString &kind, const QString &task) {
    if (kind == "backup") return {task, "-force"};
    if (kind == "restore") return {task, "-restore", "-quiet"};
    if (kind == "verify") return {task, "-verify"};
    return {task, "-clean", "-quiet"};
  }

  // Runs the program in a mount namespace of its own after the shell lines of pre ($D: the
  // fixture; $U: a command prefix that runs as uid 65534); its exit code, console in out_.
  int RunRow(const QString &d, const QString &kind, const QString &task, const QString &pre) {
    const QString script = d + "/row.sh";
    test::WriteFile(script, "set -e\nD='" + QFile::encodeName(d) +
                                "'\nU='setpriv --reuid 65534 --regid 65534 --clear-groups'\n" + pre.toUtf8() +
                                "\nset +e\nexec \"$@\"\n");
    return Run(ArgsOf(kind, task), &out_, {"unshare", "-m", "--propagation", "private", "sh", script});
  }

  // Root's secret as it was made.
  static void ExpectSecretKept(const QString &d, const std::string &row) {
    EXPECT_EQ(test::ReadFile(d + "/rootonly/secret"), QByteArray("root secret")) << row;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(d + "/rootonly/secret").constData(), &st), 0) << row;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << row;
    EXPECT_EQ(st.st_uid, 0u) << row;
    EXPECT_EQ(QDir(d + "/rootonly").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"secret"}) << row;
  }

  QByteArray out_;
};

// Mounts that show the backup inside a restore's target, or a folder outside the backup inside
// the backup folder of a cleanup. The restore is refused before anything is read (3, the line
// says which folder holds the backup); the cleanup leaves the mounted folder alone.
TEST_F(RootOverOtherUser, MountsAreToldByTheFileSystemNotByPaths) {
  SKIP_UNLESS_ROOT("bind mounts in a scratch mount namespace");
  REQUIRE_TOOL("unshare");
  const struct {
    const char *name, *kind;
    QStringList extra;
    const char *pre;
    int code;
    const char *line;
  } rows[] = {
      {"bind of the backup", "restore", {"SyncMode=1"}, "mkdir \"$D/target/m\"; mount --bind \"$D/bak\" \"$D/target/m\"", 3,
       "holds the backup folder"},
      {"bind of a part of the backup", "restore", {"SyncMode=1"},
       "mkdir \"$D/target/m\"; mount --bind \"$D/bak/sub\" \"$D/target/m\"", 3, "holds the backup folder"},
      {"second mount of the backup's volume", "restore", {"SyncMode=1"},
       "mkdir \"$D/vol\" \"$D/target/m\"; mount -t tmpfs none \"$D/vol\"; mkdir \"$D/vol/bak\"; cp -a \"$D/bak/.\" "
       "\"$D/vol/bak/\"; mount --bind \"$D/vol/bak\" \"$D/bak\"; mount --bind \"$D/vol\" \"$D/target/m\"",
       3, "holds the backup folder"},
      {"bind of the backup, keep", "restore", {}, "mkdir \"$D/target/m\"; mount --bind \"$D/bak\" \"$D/target/m\"", 3,
       "holds the backup folder"},
      {"bind of root's folder in the backup, sync", "cleanup", {"Mode=0", "TimeCount=1", "Sync=2", "SyncDir=%D/src"},
       "mkdir \"$D/bak/x\"; mount --bind \"$D/rootonly\" \"$D/bak/x\"", 0, "A volume is mounted on \"x\""},
      {"bind of root's folder in the backup, all", "cleanup", {"Mode=0", "TimeCount=1"},
       "mkdir \"$D/bak/x\"; mount --bind \"$D/rootonly\" \"$D/bak/x\"", 0, "A volume is mounted on \"x\""},
  };
  int n = 0;
  for (const auto &r : rows) {
    const QString d = Fixture(QString("m%1").arg(n++));
    QStringList extra;
    for (QString l : r.extra) extra << l.replace("%D", d);
    const QString log = d + "/run.log";
    const int code = RunRow(d, r.kind, TaskOf(r.kind, d, log, extra), r.pre);
    const QByteArray text = test::ReadFile(log);
    EXPECT_EQ(code, r.code) << r.name << "\n" << out_.constData() << text.constData();
    EXPECT_TRUE(text.contains(r.line)) << r.name << "\n" << text.constData();
    ExpectSecretKept(d, r.name);
    if (QString(r.kind) != "restore") continue;
    // The backup keeps every copy, the target what it held.
    EXPECT_EQ(test::ReadFile(d + "/bak/a.txt"), QByteArray("data of a.txt")) << r.name;
    EXPECT_EQ(test::ReadFile(d + "/bak/sub/b.txt"), QByteArray("data of sub/b.txt")) << r.name;
    EXPECT_TRUE(QFileInfo::exists(d + "/target/extra.txt")) << r.name;
  }
}

// Links and set-ID files that another user (uid 65534) left in folders of theirs that a run of
// root's reads or writes: a link in a restore's target that leads into root's folder, a link in
// place of a copy, a set-ID program of theirs in the backup, a link in a backup folder that is
// cleaned up. Root's folder keeps its mode and its one file, a copy is never set-ID and root's,
// the secret's content reaches no file others can read, and the run ends with its code.
TEST_F(RootOverOtherUser, LinksAndSetIdFilesOfAnotherUser) {
  test::TRootCases rootCases("links and files of uid 65534");
  REQUIRE_TOOL("setpriv");
  // The user owns the target (restore) or the backup folder (cleanup, verify) and its entries.
  const char *linkFolder = "is a link or no folder";
  const char *noCopy = "A symbolic link in the backup is no copy and is not restored";
  const char *subLinkInTarget = "chown -R 65534:65534 \"$D/target\"; $U ln -s \"$D/rootonly\" \"$D/target/sub\"";
  const char *copyIsLink =
      "chown -R 65534:65534 \"$D/bak\"; rm \"$D/bak/a.txt\"; $U ln -s \"$D/rootonly/secret\" \"$D/bak/a.txt\"";
  const char *setIdCopy =
      "chown -R 65534:65534 \"$D/bak\"; $U sh -c \"echo program > '$D/bak/tool'; chmod 6755 '$D/bak/tool'\"";
  const char *subLinkInBackup =
      "chown -R 65534:65534 \"$D/bak\"; rm -r \"$D/bak/sub\"; $U ln -s \"$D/rootonly\" \"$D/bak/sub\"";
  const struct {
    const char *name, *kind;
    QStringList extra;
    const char *pre;
    int code;
    const char *line;  // in the log, when not nullptr
  } rows[] = {
      {"restore through a link in the target", "restore", {}, subLinkInTarget, 4, linkFolder},
      {"restore with permissions through a link in the target", "restore", {"CopyPermissions=1"}, subLinkInTarget, 4,
       linkFolder},
      {"synchronising restore through a link in the target", "restore", {"SyncMode=1"}, subLinkInTarget, 4, linkFolder},
      {"restore clearing a target with a link in it", "restore", {"ClearDest=1"}, subLinkInTarget, 0,
       "Contents of directory was deleted"},
      {"restore of a copy that is a link to root's file", "restore", {}, copyIsLink, 4, noCopy},
      {"restore with permissions of a copy that is a link", "restore", {"CopyPermissions=1"}, copyIsLink, 4, noCopy},
      {"restore of a set-ID program", "restore", {}, setIdCopy, 0, nullptr},
      {"restore with permissions of a set-ID program", "restore", {"CopyPermissions=1"}, setIdCopy, 0, nullptr},
      {"restore into the user's target of a set-ID program", "restore", {"CopyPermissions=1"},
       "chown -R 65534:65534 \"$D/target\" \"$D/bak\"; $U sh -c \"echo program > '$D/bak/tool'; chmod 6755 "
       "'$D/bak/tool'\"",
       0, nullptr},
      {"restore into a new folder below a link of the user's", "restore", {"DestDir=%D/shared/x/new"},
       "$U ln -s \"$D/rootonly\" \"$D/shared/x\"", 2, "is not followed"},
      {"restore into a new folder below the user's folder", "restore", {"DestDir=%D/shared/y/new"},
       "$U mkdir \"$D/shared/y\"", 0, nullptr},
      {"restore of root's copy only root may read", "restore", {}, "chmod 600 \"$D/bak/a.txt\"", 0, nullptr},
      {"restore into the user's target of root's copy", "restore", {},
       "chmod 600 \"$D/bak/a.txt\"; chown -R 65534:65534 \"$D/target\"", 0, nullptr},
      {"cleanup of a backup with a link to root's folder", "cleanup", {"Mode=0", "TimeCount=1"}, subLinkInBackup, 0,
       nullptr},
      {"synchronising cleanup with a link to root's folder", "cleanup",
       {"Mode=0", "TimeCount=1", "Sync=2", "SyncDir=%D/src"}, subLinkInBackup, 0, nullptr},
      {"verify of a copy that is a link to root's file", "verify", {}, copyIsLink, 0, nullptr},
  };
  int n = 0;
  for (const auto &r : rows) {
    if (rootCases.Leave(r.name)) continue;
    const QString d = Fixture(QString("s%1").arg(n++));
    QStringList extra;
    for (QString l : r.extra) extra << l.replace("%D", d);
    const QString log = d + "/run.log";
    const int code = RunRow(d, r.kind, TaskOf(r.kind, d, log, extra), r.pre);
    const QByteArray text = test::ReadFile(log);
    EXPECT_EQ(code, r.code) << r.name << "\n" << out_.constData() << text.constData();
    if (r.line) EXPECT_TRUE(text.contains(r.line)) << r.name << "\n" << text.constData();
    ExpectSecretKept(d, r.name);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(d + "/rootonly").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << r.name;
    EXPECT_EQ(st.st_uid, 0u) << r.name;
    // A restored copy has no bit that its copy in the backup lacks.
    for (const char *f : {"/a.txt", "/sub/b.txt", "/tool"}) {
      struct stat copy {}, restored {};
      if (::lstat(QFile::encodeName(d + "/bak" + f).constData(), &copy) != 0 || !S_ISREG(copy.st_mode) ||
          ::lstat(QFile::encodeName(d + "/target" + f).constData(), &restored) != 0 || !S_ISREG(restored.st_mode))
        continue;
      EXPECT_EQ(restored.st_mode & 07777 & ~copy.st_mode, 0u)
          << r.name << ": " << f << " " << std::oct << restored.st_mode << " from " << copy.st_mode;
    }
    // No file of the target or the backup is set-ID and root's, or holds the secret readable by others.
    for (const char *top : {"/target", "/bak"}) {
      QDirIterator it(d + top, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString f = it.next();
        if (::lstat(QFile::encodeName(f).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        EXPECT_FALSE((st.st_mode & 06000) && (st.st_uid == 0 || st.st_gid == 0))
            << r.name << ": " << f.toStdString() << " " << std::oct << st.st_mode << " " << std::dec << st.st_uid;
        if (test::ReadFile(f).contains("root secret")) {
          EXPECT_EQ(st.st_mode & 0077, 0u) << r.name << ": " << f.toStdString();
          EXPECT_EQ(st.st_uid, 0u) << r.name << ": " << f.toStdString();
        }
      }
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// Where the log goes another user has left a FIFO, a link to root's file or a link to a name in
// root's own folder: every kind of run ends, writes its log under a name of its own, and root's
// file keeps its content and mode; the name in root's folder is never made. A log folder that is
// another user's link to root's folder is not followed, and another user's file in a folder that
// others can change is not written: the run ends with 4 and says why.
TEST_F(RootOverOtherUser, LogInASharedFolder) {
  test::TRootCases rootCases("files of uid 65534 in a shared folder");
  REQUIRE_TOOL("setpriv");
  const char *theirsInTheirs =
      "mkdir \"$D/theirs\"; chown 65534:65534 \"$D/theirs\"; $U sh -c \"echo theirs > '$D/theirs/run.log'\"";
  const struct {
    const char *name, *pre, *log;
    int code;
    const char *why;  // on the console, beside "The log file could not be written"
  } rows[] = {
      {"FIFO", "$U mkfifo \"$D/shared/run.log\"", "shared/run.log", 0, nullptr},
      {"link to root's file", "$U ln -s \"$D/rootonly/secret\" \"$D/shared/run.log\"", "shared/run.log", 0, nullptr},
      {"link to a new name in root's folder", "$U ln -s \"$D/rootonly/new.log\" \"$D/shared/run.log\"", "shared/run.log", 0,
       nullptr},
      {"log folder is a link to root's folder", "$U ln -s \"$D/rootonly\" \"$D/shared/logs\"", "shared/logs/run.log", 4,
       nullptr},
      {"another user's file", "$U sh -c \"echo theirs > '$D/shared/run.log'\"", "shared/run.log", 4,
       "other users can change its folder"},
      {"another user's file in a folder of theirs", theirsInTheirs, "theirs/run.log", 4, "other users can change its folder"},
  };
  int n = 0;
  for (const auto &r : rows) {
    for (const char *kind : {"backup", "restore", "verify", "cleanup"}) {
      const std::string row = std::string(r.name) + ", " + kind;
      if (rootCases.Leave(row)) continue;
      const QString d = Fixture(QString("l%1").arg(n++));
      const int code = RunRow(d, kind, TaskOf(kind, d, d + "/" + r.log), r.pre);
      EXPECT_EQ(code, r.code) << row << "\n" << out_.constData();
      ExpectSecretKept(d, row);
      if (r.code != 0) {
        EXPECT_TRUE(out_.contains("The log file could not be written")) << row << "\n" << out_.constData();
        if (!r.why) continue;
        // The user's file is neither written, moved nor replaced.
        EXPECT_TRUE(out_.contains(r.why)) << row << "\n" << out_.constData();
        EXPECT_EQ(test::ReadFile(d + "/" + r.log), QByteArray("theirs\n")) << row;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(d + "/" + r.log).constData(), &st), 0) << row;
        EXPECT_EQ(st.st_uid, 65534u) << row;
        continue;
      }
      // The run's lines went to a file of its own beside the name.
      const QString own = d + "/shared/run-1.log";
      EXPECT_TRUE(QFileInfo(own).isFile() && !QFileInfo(own).isSymLink()) << row << "\n" << out_.constData();
      EXPECT_TRUE(test::ReadFile(own).contains("  ==> ")) << row;
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// Zip archives written by root into a folder of another user's, who prepared it: the folder is a
// link of theirs to root's folder, or the archive's names (its own, the temporary name older
// versions used) are their links, FIFOs or files. Nothing of root's changes, the run never waits
// for a FIFO, and a user's file under a name the program makes stays theirs.
TEST_F(RootOverOtherUser, ZipArchiveInAFolderOfAnotherUser) {
  test::TRootCases rootCases("a zip destination prepared by uid 65534");
  REQUIRE_TOOL("setpriv");
  const char *theirs = "mkdir \"$D/shared/out\"; chown 65534:65534 \"$D/shared/out\"; ";
  const struct {
    const char *name, *pre;
    int code;
    const char *line;  // in the log
  } rows[] = {
      {"the folder is their link to root's folder", "$U ln -s \"$D/rootonly\" \"$D/shared/out\"", 2, "Symbolic link"},
      {"the archive's name is their link to root's file", "$U ln -s \"$D/rootonly/secret\" \"$D/shared/out/Backup.zip\"", 0,
       nullptr},
      {"the archive's name is their FIFO", "$U mkfifo \"$D/shared/out/Backup.zip\"", 0, nullptr},
      {"their file under the old temporary name", "$U sh -c \"echo theirs > '$D/shared/out/Backup.tmp.zip'\"", 0, nullptr},
  };
  int n = 0;
  for (const auto &r : rows) {
    if (rootCases.Leave(r.name)) continue;
    const QString d = Fixture(QString("z%1").arg(n++));
    const QString log = d + "/run.log";
    const QString task = TaskOf("backup", d, log, {"ZipName=Backup"});
    QByteArray text = test::ReadFile(task);
    text.replace("DestMode=2", "DestMode=4");
    text.replace(QFile::encodeName("Destination=" + d + "/out"), QFile::encodeName("Destination=" + d + "/shared/out"));
    test::WriteFile(task, text);
    const QString pre = QString::fromUtf8(r.line ? "" : theirs) + QString::fromUtf8(r.pre);
    const int code = RunRow(d, "backup", task, pre);
    const QByteArray logText = test::ReadFile(log);
    EXPECT_EQ(code, r.code) << r.name << "\n" << out_.constData() << logText.constData();
    ExpectSecretKept(d, r.name);
    if (r.line) {
      EXPECT_TRUE(logText.contains(r.line)) << r.name << "\n" << logText.constData();
      continue;
    }
    // The archive stands under its name, a file of its own, and holds the sources.
    const QString zip = d + "/shared/out/Backup.zip";
    EXPECT_TRUE(QFileInfo(zip).isFile() && !QFileInfo(zip).isSymLink()) << r.name << "\n" << logText.constData();
    std::string listing;
    EXPECT_EQ(test::RunShell("unzip -Z1 " + test::ShellQuoted(zip), &listing), 0) << r.name << listing;
    EXPECT_NE(listing.find("sub/b.txt"), std::string::npos) << r.name << listing;
    if (QByteArray(r.pre).contains("Backup.tmp.zip")) {
      EXPECT_EQ(test::ReadFile(d + "/shared/out/Backup.tmp.zip"), QByteArray("theirs\n")) << r.name;
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// A FIFO where a copy of the backup or a reference file belongs (left there by another user):
// the run never waits for it, names it as an error and ends with 4; nothing is read from it.
TEST_F(RootOverOtherUser, FifoInPlaceOfAFile) {
  test::TRootCases rootCases("FIFOs of uid 65534");
  REQUIRE_TOOL("setpriv");
  const char *fifoInBackup = "rm \"$D/bak/a.txt\"; chmod 1777 \"$D/bak\"; $U mkfifo \"$D/bak/a.txt\"";
  const struct {
    const char *name, *kind, *pre;
    int code;
  } rows[] = {
      {"copy, restore", "restore", fifoInBackup, 4},
      {"copy, verify", "verify", fifoInBackup, 4},
      {"reference, verify", "verify", "rm \"$D/src/a.txt\"; chmod 1777 \"$D/src\"; $U mkfifo \"$D/src/a.txt\"", 4},
      {"copy, cleanup", "cleanup", fifoInBackup, 0},
      {"source, backup", "backup", "rm \"$D/src/a.txt\"; chmod 1777 \"$D/src\"; $U mkfifo \"$D/src/a.txt\"", 0},
  };
  int n = 0;
  for (const auto &r : rows) {
    if (rootCases.Leave(r.name)) continue;
    const QString d = Fixture(QString("f%1").arg(n++));
    const QString log = d + "/run.log";
    const int code = RunRow(d, r.kind, TaskOf(r.kind, d, log, {"Overwrite=2"}), r.pre);
    EXPECT_EQ(code, r.code) << r.name << "\n" << out_.constData() << test::ReadFile(log).constData();
    ExpectSecretKept(d, r.name);
    if (r.code == 4) EXPECT_TRUE(test::ReadFile(log).contains("a.txt")) << r.name << "\n" << test::ReadFile(log).constData();
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// A task file that another user can change is not run as root: a file that others can write,
// one that belongs to another user, or one in a folder (or below one) that others can change
// ends the run with 6 and the reason before anything runs, its programs included; root's own
// file in root's folders, or in a sticky folder, runs its program.
TEST_F(RootOverOtherUser, ProgramsOfATaskFileOthersCanChange) {
  test::TRootCases rootCases("a task file of uid 65534");
  const char *folderLine = "is in a folder that other users can change";
  const struct {
    const char *name;
    mode_t mode;
    uid_t owner;
    // The task file lies in <fixture>/up/tasks: the owner of up, the mode, owner and group of tasks.
    uid_t upOwner;
    mode_t dirMode;
    uid_t dirOwner;
    gid_t dirGroup;
    int code;
    const char *line;  // nullptr: the program ran
  } rows[] = {
      {"root's own", 0600, 0, 0, 0755, 0, 0, 0, nullptr},
      {"writable by others", 0666, 0, 0, 0755, 0, 0, 6, "can be written by other users"},
      {"writable by a group", 0664, 0, 0, 0755, 0, 0, 6, "can be written by other users"},
      {"another user's", 0644, 65534, 0, 0755, 0, 0, 6, "belongs to another user"},
      {"root's own in a sticky folder open to all", 0600, 0, 0, 01777, 0, 0, 0, nullptr},
      {"in a folder others can write", 0600, 0, 0, 0777, 0, 0, 6, folderLine},
      {"in a folder a group can write", 0600, 0, 0, 0775, 0, 65534, 6, folderLine},
      {"in a folder of another user", 0600, 0, 0, 0755, 65534, 0, 6, folderLine},
      {"in a sticky folder of another user", 0600, 0, 0, 01777, 65534, 0, 6, folderLine},
      {"below a folder of another user", 0600, 0, 65534, 0755, 0, 0, 6, folderLine},
  };
  int n = 0;
  for (const auto &r : rows) {
    if ((r.owner != 0 || r.upOwner != 0 || r.dirOwner != 0 || r.dirGroup != 0) && rootCases.Leave(r.name)) continue;
    const QString d = Fixture(QString("p%1").arg(n++));
    const QString marker = d + "/rootonly/program-ran";
    test::WriteFile(d + "/program.sh", "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    ::chmod(QFile::encodeName(d + "/program.sh").constData(), 0755);
    const QString written = TaskOf("backup", d, d + "/run.log",
                                   {"PreCommand=" + d + "/program.sh", "PreWait=8192", "PreErrorLevel=1"});
    const QString up = d + "/up", tasks = up + "/tasks", task = tasks + "/task.buj";
    QDir().mkpath(tasks);
    ASSERT_TRUE(QFile::rename(written, task));
    if (r.upOwner != 0) ASSERT_EQ(::chown(QFile::encodeName(up).constData(), r.upOwner, r.upOwner), 0);
    if (r.dirOwner != 0 || r.dirGroup != 0)
      ASSERT_EQ(::chown(QFile::encodeName(tasks).constData(), r.dirOwner, r.dirGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tasks).constData(), r.dirMode), 0);
    ::chmod(QFile::encodeName(task).constData(), r.mode);
    if (r.mode & S_IWGRP) (void)::chown(QFile::encodeName(task).constData(), 0, 65534);
    if (r.owner != 0) ASSERT_EQ(::chown(QFile::encodeName(task).constData(), r.owner, 65534), 0);
    const int code = Run(ArgsOf("backup", task), &out_);
    EXPECT_EQ(code, r.code) << r.name << "\n" << out_.constData();
    if (r.line) {
      EXPECT_TRUE(out_.contains(r.line)) << r.name << "\n" << out_.constData();
      EXPECT_FALSE(QFileInfo::exists(marker)) << r.name;
      EXPECT_FALSE(QFileInfo::exists(d + "/out/a.txt")) << r.name;
    } else {
      EXPECT_TRUE(QFileInfo::exists(marker)) << r.name << "\n" << out_.constData();
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// Whoever can change a task file chooses what the run reads, writes and deletes: as root, a
// restore, verify or cleanup task (which start no programs) that another user owns or may write
// is refused as a backup task is, before anything is read or changed (6, and the reason on the
// console); root's own task file beside it runs.
TEST_F(RootOverOtherUser, TasksOthersCanChangeAreNotRunAsRoot) {
  test::TRootCases rootCases("task files of uid 65534");
  const struct {
    const char *name;
    uid_t owner;
    mode_t mode;
    const char *line;  // nullptr: the task runs
  } rows[] = {
      {"root's own", 0, 0600, nullptr},
      {"another user's", 65534, 0644, "belongs to another user"},
      {"writable by others", 0, 0666, "can be written by other users"},
  };
  int n = 0;
  for (const auto &r : rows) {
    for (const char *kind : {"backup", "restore", "verify", "cleanup"}) {
      const std::string row = std::string(r.name) + ", " + kind;
      if (r.owner != 0 && rootCases.Leave(row)) continue;
      const QString d = Fixture(QString("t%1").arg(n++));
      const std::string kindName(kind);
      // The cleanup deletes every copy, the restore writes the copies into the target (a folder
      // of root's: what the other user must not choose), the backup writes its copies.
      const QString task =
          TaskOf(kind, d, d + "/run.log", kindName == "cleanup" ? QStringList{"Mode=0", "TimeCount=1"} : QStringList{});
      ASSERT_EQ(::chmod(QFile::encodeName(task).constData(), r.mode), 0);
      if (r.owner != 0) ASSERT_EQ(::chown(QFile::encodeName(task).constData(), r.owner, r.owner), 0);
      const int code = Run(ArgsOf(kind, task), &out_);
      if (!r.line) {
        EXPECT_EQ(code, 0) << row << "\n" << out_.constData();
        if (kindName == "restore") EXPECT_TRUE(QFileInfo::exists(d + "/target/a.txt")) << row;
        if (kindName == "cleanup") EXPECT_FALSE(QFileInfo::exists(d + "/bak/a.txt")) << row;
        if (kindName == "backup") EXPECT_TRUE(QFileInfo::exists(d + "/out/a.txt")) << row;
        continue;
      }
      EXPECT_EQ(code, 6) << row << "\n" << out_.constData();
      EXPECT_TRUE(out_.contains("The task is not run as root") && out_.contains(r.line)) << row << "\n"
                                                                                         << out_.constData();
      EXPECT_FALSE(QFileInfo::exists(d + "/target/a.txt")) << row;
      EXPECT_FALSE(QFileInfo::exists(d + "/out/a.txt")) << row;
      EXPECT_EQ(test::ReadFile(d + "/bak/a.txt"), QByteArray("data of a.txt")) << row;
      EXPECT_FALSE(QFileInfo::exists(d + "/run.log")) << row;
      ExpectSecretKept(d, row);
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// A log on a volume that is full (a small tmpfs, filled): each kind of run says on the console
// that its log could not be written and ends with 4, never "OK" with an empty log.
TEST_F(RootOverOtherUser, LogOnAFullVolume) {
  SKIP_UNLESS_ROOT("a small tmpfs in a scratch mount namespace");
  REQUIRE_TOOL("unshare");
  int n = 0;
  for (const char *kind : {"backup", "restore", "verify", "cleanup"}) {
    const QString d = Fixture(QString("v%1").arg(n++));
    QDir().mkpath(d + "/logs");
    const int code = RunRow(d, kind, TaskOf(kind, d, d + "/logs/run.log"),
                            "mount -t tmpfs -o size=64k none \"$D/logs\"; dd if=/dev/zero of=\"$D/logs/fill\" bs=4k "
                            "2>/dev/null || true");
    EXPECT_EQ(code, 4) << kind << "\n" << out_.constData();
    EXPECT_TRUE(out_.contains("The log file could not be written")) << kind << "\n" << out_.constData();
    ExpectSecretKept(d, kind);
  }
}

}  // namespace
