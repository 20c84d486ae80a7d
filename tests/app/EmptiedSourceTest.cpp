// A source folder that holds nothing, run by the real program with every kind of run that
// deletes at one side what the other side lacks (synchronisation after and before the backup,
// the clearing of full and differential runs, a synchronising restore) and with an incremental
// run, into a local folder and onto an FTP server (pyftpdlib on 127.0.0.1): where the
// destination held files nothing is deleted, the log says the folder "is empty or its volume is
// not mounted" and the run ends with exit code 3, whatever the mount record says; an empty
// folder over an empty destination (or one holding only the program's own files) is backed up
// as empty with exit code 0. An FTP restore never deletes, so the restore rows run locally.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"

#include "model/Destinations.h"
#include "model/StoredPassword.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <set>

namespace arcavel::test {
namespace {

enum TKind { kSyncAfter, kSyncBefore, kFull, kDifferential, kIncremental, kRestore };
const char *const kKindNames[] = {"sync_after", "sync_before", "full", "differential", "incremental", "restore"};

enum TRow {
  kEmptied,        // the folder's files were deleted; its copies are still there
  kEmptiedOnItsVolume,  // the same, with the task's record of the volume the folder lies on
  kHiddenLeft,     // the same with a hidden file left behind (what "select all" leaves)
  kNeverBackedUp,  // an empty folder whose destination is empty too
  kUnmounted,      // the task recorded a volume mounted at the folder; none is mounted there now
  kOwnFilesOnly,   // the backup side holds only the program's own files
};
const char *const kRowNames[] = {"emptied", "emptied_on_its_volume", "hidden_left", "never_backed_up", "unmounted", "own_files_only"};

// The visible files below a folder (hidden names and the program's own files left out).
std::set<QString> VisibleTree(const QString &dir) {
  std::set<QString> out;
  QDirIterator it(dir, QDir::Files | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = QDir(dir).relativeFilePath(it.next());
    if (!IsSpecialDestFile(true, rel.section(u'/', -1)) && !IsLinkFile(rel) && !rel.endsWith(".log")) out.insert(rel);
  }
  return out;
}

const std::set<QString> kCopies{"a.txt", "c.txt", "sub/b.txt"};

class EmptiedSource : public ArcavelChild {
 protected:
  void WriteCopies(const QString &dir) {
    for (const QString &f : kCopies) WriteFile(dir + "/" + f, "copy of " + f.toUtf8() + "\n");
  }

  // The program's own files: the time-stamp file and, where the program may write one, a log.
  static void WriteOwnFiles(const QString &dir, bool withLog) {
    WriteFile(dir + "/" + QString::fromUtf16(kTimeStampFileName), QByteArray(8, '\0'));
    if (withLog)
      WriteFile(dir + "/Task.log", "  ==> Start: 17.12.2026 05:00:00 - Backup task: Task.buj\r\n    Source: x\r\n");
    else
      WriteFile(dir + "/Docs.arcavellink", "\xEF\xBB\xBF# Junction\r\n/elsewhere\r\n2\r\n");
  }

  // A backup task of kind over src into dest (a local folder, or the server's "/backup").
  QString BackupTask(const QString &name, TKind kind, const QString &src, const QString &dest, uint16_t ftpPort,
                     const QStringList &dirLines, int destMode = 1) {
    QStringList g{"LogFile=3", "CopyTimeout=0"};
    switch (kind) {
      case kSyncAfter: g << "SyncMode=1"; break;
      case kSyncBefore: g << "SyncMode=1" << "SyncBefore=1"; break;
      case kFull: g << "ClearDest=1" << "ArchBit=1"; break;
      case kDifferential: g << "ClearDest=1" << "UseArch=1"; break;
      case kIncremental: g << "UseArch=1" << "ArchBit=1"; break;
      case kRestore: break;
    }
    if (ftpPort) g << "FtpBackup=1";
    const QString task = Task(name, src, ftpPort ? QString("/backup") : dest, 1, g, dirLines);
    if (destMode != 1) WriteFile(task, ReadFile(task).replace("DestMode=1\r\n", "DestMode=" + QByteArray::number(destMode) + "\r\n"));
    if (ftpPort) {
      QByteArray text = ReadFile(task);
      text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(ftpPort) +
              "\r\nUsername=anna\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword("s3cret").toUtf8() +
              "\r\nSubDir=/backup\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
      WriteFile(task, text);
    }
    return task;
  }

  QString RestoreTask(const QString &name, const QString &backup, const QString &target) {
    const QString path = root_ + "/" + name + ".rsj";
    WriteFile(path, "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\nSource=" +
                        backup.toUtf8() + "\r\nDestDir=" + target.toUtf8() + "\r\nSyncMode=1\r\n");
    return path;
  }
};

TEST_F(EmptiedSource, NothingIsDeletedWhereTheDestinationHeldFiles) {
  QDir().mkpath(root_ + "/server");
  TPyFtpd server(root_ + "/server");
  ASSERT_NE(server.Port, 0);
  int n = 0;
  for (const TKind kind : {kSyncAfter, kSyncBefore, kFull, kDifferential, kIncremental, kRestore})
    for (const bool ftp : {false, true}) {
      if (ftp && kind == kRestore) continue;
      for (const TRow row : {kEmptied, kEmptiedOnItsVolume, kHiddenLeft, kNeverBackedUp, kUnmounted, kOwnFilesOnly}) {
        SCOPED_TRACE(std::string(kKindNames[kind]) + (ftp ? "/ftp/" : "/local/") + kRowNames[row]);
        const QString tag = QString::number(++n);
        // The side that is read (the source folder, or the backup a restore reads) and the side
        // that would lose files (the source's copies, or the restore's target).
        const QString source = root_ + "/src" + tag;
        QDir().mkpath(source);
        QString target;
        if (kind == kRestore)
          target = root_ + "/target" + tag;
        else if (ftp)
          target = root_ + "/server" + CopyPath("/backup", source);
        else
          target = CopyPath(root_ + "/dest" + tag, source);
        const bool restoreOwn = kind == kRestore && row == kOwnFilesOnly;
        if (row == kHiddenLeft) WriteFile(source + "/.directory", "[Desktop Entry]\n");
        if (restoreOwn) WriteOwnFiles(source, true);
        if (row == kOwnFilesOnly && !restoreOwn)
          WriteOwnFiles(target, !ftp);
        else if (row != kNeverBackedUp)
          WriteCopies(target);
        const bool held = row != kNeverBackedUp && !(row == kOwnFilesOnly && !restoreOwn);
        const std::set<QString> before = VisibleTree(target);
        QStringList dirLines;
        if (row == kUnmounted) dirLines << "MountPoint=" + source;
        if (row == kEmptiedOnItsVolume) {
          const TMountTable table;
          const TMountEntry *m = table.MountOf(source);
          ASSERT_NE(m, nullptr);
          dirLines << "MountPoint=" + m->MountPoint;
        }
        QByteArray out;
        int code;
        if (kind == kRestore) {
          code = RunLogged({RestoreTask("r" + tag, source, target), "-restore", "-quiet"}, out);
        } else {
          code = RunLogged({BackupTask("t" + tag, kind, source, root_ + "/dest" + tag, ftp ? server.Port : 0, dirLines),
                            "-force", "-prompt:quiet"},
                           out);
        }
        // A run that deletes refuses; an incremental run deletes nothing and has no reason to.
        const bool refused = held && (kind != kIncremental || row == kUnmounted);
        EXPECT_EQ(code, refused ? 3 : 0) << out.constData();
        EXPECT_EQ(VisibleTree(target), before) << out.constData();
        // A backup run knows where the volume was mounted; a restore has only the folder.
        const bool byRecord = row == kUnmounted && kind != kRestore;
        if (refused && !byRecord)
          EXPECT_TRUE(out.contains("\"" + source.toUtf8() + "\" is empty or its volume is not mounted!")) << out.constData();
        if (byRecord) EXPECT_TRUE(out.contains("is not mounted at")) << out.constData();
        if (!held) {
          EXPECT_TRUE(QFileInfo(target).isDir()) << out.constData();  // the empty copy
          EXPECT_FALSE(out.contains("is empty or its volume")) << out.constData();
        }
        // Every FTP row writes below the same remote folder: each starts without the last's.
        if (ftp) QDir(root_ + "/server/backup").removeRecursively();
      }
    }
}

// The other structures (all files into one folder, by the source's last folder name) and the
// partial modes given on the command line, which empty the destination whatever the task says:
// an emptied source (its folders left) deletes nothing there and ends with exit code 3; over a
// destination that holds only folders it is backed up as empty.
TEST_F(EmptiedSource, EveryStructureAndTheModesOfTheCommandLine) {
  QDir().mkpath(root_ + "/server");
  TPyFtpd server(root_ + "/server");
  ASSERT_NE(server.Port, 0);
  struct TCase {
    const char *Name;
    TKind Kind;
    int DestMode;
    const char *Mode;  // the command line's backup mode, or none
  };
  const TCase cases[] = {
      {"sync_after/one_folder", kSyncAfter, 2, nullptr}, {"sync_before/last_folder", kSyncBefore, 3, nullptr},
      {"full/one_folder", kFull, 2, nullptr},            {"full/last_folder", kFull, 3, nullptr},
      {"differential/last_folder", kDifferential, 3, nullptr},
      {"mode_differential", kIncremental, 1, "-mode:differential"},
      {"mode_incremental", kIncremental, 1, "-mode:incremental"},
      {"mode_incremental/one_folder", kSyncAfter, 2, "-mode:incremental"},
  };
  int n = 0;
  for (const TCase &c : cases)
    for (const bool ftp : {false, true})
      for (const bool held : {true, false}) {
        SCOPED_TRACE(std::string(c.Name) + (ftp ? "/ftp" : "/local") + (held ? "/emptied" : "/cleared_by_hand"));
        const QString tag = QString::number(++n);
        const QString source = root_ + "/s" + tag + "/Photos";
        // What deleting the files alone leaves: their folders.
        QDir().mkpath(source + "/2026/December");
        const QString base = ftp ? QString("/backup") : root_ + "/dest" + tag;
        QString target = DestinationDir(c.DestMode, QString(), base, source);
        while (target.endsWith(u'/')) target.chop(1);
        if (ftp) target = root_ + "/server" + target;
        QDir().mkpath(target);
        // Not held: never backed up, or its files cleared by hand with the folders left.
        if (held)
          WriteCopies(target);
        else
          QDir().mkpath(target + "/2026/December");
        const std::set<QString> before = VisibleTree(target);
        QStringList args{BackupTask("t" + tag, c.Kind, source, base, ftp ? server.Port : 0, {}, c.DestMode), "-force",
                         "-prompt:quiet"};
        if (c.Mode) args << c.Mode;
        QByteArray out;
        const int code = RunLogged(args, out);
        EXPECT_EQ(code, held ? 3 : 0) << out.constData();
        EXPECT_EQ(VisibleTree(target), before) << out.constData();
        EXPECT_EQ(out.contains("\"" + source.toUtf8() + "\" is empty or its volume is not mounted!"), held) << out.constData();
        EXPECT_FALSE(out.contains("Contents of directory was deleted")) << out.constData();
        EXPECT_TRUE(QFileInfo(target).isDir()) << out.constData();
        if (ftp) QDir(root_ + "/server/backup").removeRecursively();
      }
}

// A folder whose one file left is a user's log, named as the program names its logs: a file
// like any other. The synchronisation deletes the copies of the files that are gone, exit 0.
TEST_F(EmptiedSource, AUsersLogFileIsAFileLikeAnyOther) {
  QDir().mkpath(root_ + "/server");
  TPyFtpd server(root_ + "/server");
  ASSERT_NE(server.Port, 0);
  for (const bool ftp : {false, true}) {
    SCOPED_TRACE(ftp ? "ftp" : "local");
    const QString tag = ftp ? "f" : "l";
    const QString source = root_ + "/src" + tag;
    WriteFile(source + "/Task.log", "what I did today\n");
    const QString target = ftp ? root_ + "/server" + CopyPath("/backup", source) : CopyPath(root_ + "/dest" + tag, source);
    WriteCopies(target);
    QByteArray out;
    ASSERT_EQ(RunLogged({BackupTask("t" + tag, kSyncAfter, source, root_ + "/dest" + tag, ftp ? server.Port : 0, {}),
                         "-force", "-prompt:quiet"},
                        out),
              0)
        << out.constData();
    EXPECT_EQ(VisibleTree(target), std::set<QString>{}) << out.constData();
    EXPECT_EQ(ReadFile(target + "/Task.log"), "what I did today\n") << out.constData();
    EXPECT_TRUE(out.contains("3 files deleted")) << out.constData();
    EXPECT_FALSE(out.contains("is empty or its volume")) << out.constData();
  }
}

}  // namespace
}  // namespace arcavel::test
