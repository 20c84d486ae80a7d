// Synchronisation, emptying and link-information files of a destination on an FTP server, run
// by the real program against pyftpdlib and vsftpd on 127.0.0.1: what has no source goes,
// security copies are kept on the server, a failure in one subfolder never shifts where its
// siblings are looked for, a source that cannot be used touches nothing; a full or
// differential backup empties only its own remote folder; a linked folder leaves its
// link-information file on the server.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "backup/TimeStampFile.h"
#include "model/StoredPassword.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <unistd.h>

namespace arcavel::test {
namespace {

// pyftpdlib serving root to "anna" / "s3cret"; refused: folder names whose CWD it refuses.
struct TSyncServer {
  // fatal: folder names whose CWD ends the server.
  explicit TSyncServer(const QString &root, const QStringList &refused = {}, const QStringList &fatal = {}) {
    QStringList args{NetServerScripts() + QStringLiteral("/pyftpd.py"), QStringLiteral("--root"), root};
    for (const QString &r : refused) args << QStringLiteral("--refuse-cwd") << r;
    for (const QString &f : fatal) args << QStringLiteral("--exit-on-cwd") << f;
    Process = std::make_unique<TServerProcess>(QStringLiteral("/usr/bin/python3"), args);
    Port = Process->ReadPort();
  }
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;
};

class FtpSync : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    server_ = root_ + "/server";
    QDir().mkpath(src_);
    QDir().mkpath(server_);
  }

  // A task backing src_ up into remoteDir on the server, synchronising it; global: more lines.
  QString SyncTask(const QString &name, uint16_t port, const QStringList &global, const QString &remoteDir = "/backup",
                   const QString &user = "anna", const QString &password = "s3cret", int ftps = 0) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    if (!global.join(u' ').contains("SyncMode=")) g << "SyncMode=1";
    const QString task = Task(name, src_, remoteDir, 1, g);
    QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
    text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=" + user.toUtf8() +
            "\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword(password).toUtf8() + "\r\nSubDir=" +
            remoteDir.toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\nLogFile=1\r\n" +
            "UseFTPS=" + QByteArray::number(ftps) + "\r\nPeerVerify=0\r\n";
    WriteFile(task, text);
    return task;
  }

  int RunTask(const QString &task, QByteArray &out) {
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  // A file on both sides (same bytes); on the server only.
  void Both(const QString &rel, const QByteArray &bytes = "kept\n") {
    WriteFile(src_ + "/" + rel, bytes);
    WriteFile(dest_ + "/" + rel, bytes);
  }
  void ServerOnly(const QString &rel, const QByteArray &bytes = "obsolete\n") { WriteFile(dest_ + "/" + rel, bytes); }
  bool OnServer(const QString &rel) const { return QFileInfo::exists(dest_ + "/" + rel); }

  // Where the copies of src_ lie on the server, for remoteDir.
  void SetDest(const QString &serverRoot, const QString &remoteDir = "/backup") {
    dest_ = serverRoot + CopyPath(remoteDir, src_);
    QDir().mkpath(dest_);
  }

  QString src_, server_, dest_;
};

// Mode "all files": files and folders without a source go, with their trees; a folder the walk
// empties goes; the destination's own files and link-information files stay; copies whose
// source is there stay.
TEST_F(FtpSync, WhatHasNoSourceGoes) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  Both("keep.txt");
  Both("sub/keep2.txt");
  ServerOnly("gone.txt");
  ServerOnly("sub/gone2.txt");
  ServerOnly("oldtree/a.txt");
  ServerOnly("oldtree/deeper/b.txt");
  ServerOnly("emptied/x.txt");
  QDir().mkpath(src_ + "/emptied");
  WriteFile(src_ + "/emptied/.placeholder-not-selected", "");
  ServerOnly(QString::fromUtf16(kTimeStampFileName), QByteArray(8, '\0'));
  ServerOnly("Docs.arcavellink", "\xEF\xBB\xBF# Junction\r\n/elsewhere\r\n2\r\n");
  QByteArray out;
  const int code = RunTask(SyncTask("all", server.Port, {"SyncBefore=1"}), out);
  EXPECT_EQ(code, 0) << out.constData();
  for (const char *kept : {"keep.txt", "sub/keep2.txt", "Docs.arcavellink", "emptied/.placeholder-not-selected"})
    EXPECT_TRUE(OnServer(kept)) << kept << out.constData();
  EXPECT_TRUE(OnServer(QString::fromUtf16(kTimeStampFileName)));
  for (const char *gone : {"gone.txt", "sub/gone2.txt", "oldtree", "emptied/x.txt"})
    EXPECT_FALSE(OnServer(gone)) << gone << out.constData();
  EXPECT_TRUE(out.contains("Synchronize: ")) << out.constData();
  EXPECT_TRUE(out.contains("Status: 5 files deleted")) << out.constData();
  // A second run finds nothing more to delete.
  ASSERT_EQ(RunTask(SyncTask("all", server.Port, {"SyncBefore=1"}), out), 0) << out.constData();
  EXPECT_TRUE(out.contains("No files deleted")) << out.constData();
}

// A folder emptied by the walk goes even though the task does not remove empty folders; the
// destination root never does.
TEST_F(FtpSync, EmptiedFolderGoesButTheRootStays) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  Both("only.txt");
  ServerOnly("dir/x.txt");
  QDir().mkpath(src_ + "/dir");
  WriteFile(src_ + "/dir/y.txt", "y\n");
  QByteArray out;
  // Synchronised after the backup: dir/y.txt is uploaded first, so dir stays.
  ASSERT_EQ(RunTask(SyncTask("after", server.Port, {}), out), 0) << out.constData();
  EXPECT_FALSE(OnServer("dir/x.txt"));
  EXPECT_TRUE(OnServer("dir/y.txt"));
  // The source file goes: its folder, emptied by the walk, goes with it.
  QFile::remove(src_ + "/dir/y.txt");
  QDir(src_).rmdir("dir");
  ASSERT_EQ(RunTask(SyncTask("after", server.Port, {}), out), 0) << out.constData();
  EXPECT_FALSE(OnServer("dir")) << out.constData();
  EXPECT_TRUE(OnServer("only.txt"));
}

// Security copies on the server: a compressed copy whose source went is moved into the
// folder's security folder under its own name, or renamed in place, and a second run leaves
// the renamed copy alone.
TEST_F(FtpSync, SecurityCopiesOfRemovedFiles) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  struct TCase {
    const char *name;
    int secMode;
  } cases[] = {{"subdir", 1}, {"inplace", 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(server_).removeRecursively();
    SetDest(server_);
    WriteFile(src_ + "/keep.txt", "keep\n");
    ServerOnly("doc.txt.gz", "gz bytes\n");
    const QString task = SyncTask(c.name, server.Port,
                                  {"SyncBefore=1", "Compress=1", "SyncFiles=1", "SyncSecMode=" + QString::number(c.secMode),
                                   "SyncPrefix=_", "SyncSuffix=sync", "DirSuffix="});
    QByteArray out;
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_FALSE(OnServer("doc.txt.gz")) << out.constData();
    QStringList copies;
    QDirIterator it(dest_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      if (ReadFile(f) == "gz bytes\n") copies << QDir(dest_).relativeFilePath(f);
    }
    ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString() << out.constData();
    if (c.secMode == 1) {
      EXPECT_TRUE(copies[0].endsWith("/doc.txt.gz")) << copies[0].toStdString();
      EXPECT_TRUE(copies[0].startsWith("_")) << copies[0].toStdString();
    } else {
      EXPECT_FALSE(copies[0].contains(u'/')) << copies[0].toStdString();
      EXPECT_TRUE(copies[0].startsWith("doc") && copies[0].endsWith(".gz")) << copies[0].toStdString();
    }
    // The copy stays where it is, run after run.
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_TRUE(QFileInfo::exists(dest_ + "/" + copies[0])) << out.constData();
    EXPECT_TRUE(out.contains("No files deleted")) << out.constData();
  }
}

// A subfolder the server refuses to enter: the walk goes on from the folder it works in, so
// /dest/2023/Photos is never taken for /dest/Photos, the files of the failed folder's parent
// stay, and the sibling is synchronised as it should be.
TEST_F(FtpSync, FailureInASubfolderNeverShiftsItsSiblings) {
  TSyncServer server(server_, {"Broken"});
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  Both("2023/Photos/p1.jpg", "p1\n");
  Both("2023/Broken/x.txt", "x\n");
  ServerOnly("2023/gone-later.txt");
  Both("Photos/q1.jpg", "q1\n");
  ServerOnly("Photos/old.jpg");
  // The sibling's name again below 2023: judged against 2023/Photos, never against Photos.
  Both("2023/Photos/Photos/p2.jpg", "p2\n");
  QByteArray out;
  const int code = RunTask(SyncTask("photos", server.Port, {"SyncBefore=1"}), out);
  EXPECT_NE(code, 0) << out.constData();
  EXPECT_TRUE(out.contains("Error changing to subdirectory on FTP server: ")) << out.constData();
  EXPECT_TRUE(out.contains("Warning: There were errors during synchronization!")) << out.constData();
  EXPECT_TRUE(OnServer("2023/Photos/p1.jpg")) << out.constData();
  EXPECT_TRUE(OnServer("2023/Photos/Photos/p2.jpg")) << out.constData();
  EXPECT_TRUE(OnServer("2023/Broken/x.txt"));
  EXPECT_TRUE(OnServer("2023/gone-later.txt")) << out.constData();
  EXPECT_TRUE(OnServer("Photos/q1.jpg"));
  EXPECT_FALSE(OnServer("Photos/old.jpg")) << out.constData();
}

// "Selected files, delete other" with an include list: a folder outside the list goes with its
// tree, but one that holds a listed folder keeps it, and files in the root go (they are never
// part of an include list). Nothing the backup wrote or keeps is deleted run after run.
TEST_F(FtpSync, IncludeListWithDeleteOther) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  WriteFile(src_ + "/outer/listed/in.txt", "in\n");
  WriteFile(src_ + "/unlisted/x.txt", "x\n");
  WriteFile(src_ + "/top.txt", "top\n");
  ServerOnly("unlisted/x.txt", "x\n");
  ServerOnly("top.txt", "top\n");
  QString task = SyncTask("include", server.Port, {"SyncMode=3"});
  WriteFile(task, ReadFile(task).replace("[Ftp]", "IncludeDirs=1\r\nSubCount=1\r\nSubDir000=outer/listed\r\n[Ftp]"));
  // The [Dir000] keys come before [Ftp]: the include list belongs to the source folder.
  QByteArray out;
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_EQ(ReadFile(dest_ + "/outer/listed/in.txt"), "in\n") << out.constData();
  EXPECT_FALSE(OnServer("unlisted")) << out.constData();
  EXPECT_FALSE(OnServer("top.txt")) << out.constData();
  // The second run neither deletes the listed folder's copy nor has to copy it again (the
  // root file, which the backup copies and the synchronisation removes, comes back each time).
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_FALSE(out.contains("Copied: \"outer/listed/in.txt\"")) << out.constData();
  EXPECT_TRUE(out.contains("No files deleted")) << out.constData();
  EXPECT_EQ(ReadFile(dest_ + "/outer/listed/in.txt"), "in\n") << out.constData();
}

// A source folder that the run cannot read keeps everything of its remote folder: its files
// are not known, so none of them is missing. Its siblings are synchronised.
TEST_F(FtpSync, UnreadableSourceFolderKeepsItsRemoteCopies) {
  SKIP_UNLESS_ROOT("the run is made as another user, who cannot read the folder");
  REQUIRE_TOOL("setpriv");
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  Both("a/locked/in.txt");
  ServerOnly("a/locked/unknown.txt");
  Both("b/kept.txt");
  ServerOnly("b/gone.txt");
  const QString task = SyncTask("locked", server.Port, {"SyncBefore=1"});
  RunShell("chmod -R a+rwX '" + root_.toStdString() + "'; chmod 000 '" + src_.toStdString() + "/a/locked'");
  QByteArray out;
  const int code = Run({task, "-force", "-prompt:quiet"}, &out, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const QString log = LogFileOf(out);
  if (QFileInfo::exists(log)) out += ReadFile(log);
  RunShell("chmod 755 '" + src_.toStdString() + "/a/locked'");
  EXPECT_NE(code, 0) << out.constData();
  EXPECT_TRUE(out.contains("Synchronize - ")) << out.constData();
  EXPECT_TRUE(OnServer("a/locked/in.txt")) << out.constData();
  EXPECT_TRUE(OnServer("a/locked/unknown.txt")) << out.constData();
  EXPECT_TRUE(OnServer("b/kept.txt"));
  EXPECT_FALSE(OnServer("b/gone.txt")) << out.constData();
}

// The server goes away during the walk and cannot be reached again: the run ends with "FTP
// connection lost!" (exit code 5) and nothing more is removed.
TEST_F(FtpSync, ConnectionLostForGoodStopsTheRun) {
  TSyncServer server(server_, {}, {"Vanish"});
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  Both("Vanish/in.txt");
  ServerOnly("gone.txt");
  QByteArray out;
  EXPECT_EQ(RunTask(SyncTask("vanish", server.Port, {"SyncBefore=1"}), out), 5) << out.constData();
  EXPECT_TRUE(out.contains("FTP connection lost!")) << out.constData();
  // The root's files come after its subfolders: never reached.
  EXPECT_TRUE(OnServer("gone.txt"));
  EXPECT_TRUE(OnServer("Vanish/in.txt"));
}

// A source folder that is empty (an unmounted medium leaves one) never empties its remote
// folder.
TEST_F(FtpSync, EmptySourceTouchesNothing) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  ServerOnly("a.txt");
  ServerOnly("sub/b.txt");
  QByteArray out;
  EXPECT_NE(RunTask(SyncTask("empty", server.Port, {"SyncBefore=1"}), out), 0) << out.constData();
  EXPECT_TRUE(OnServer("a.txt"));
  EXPECT_TRUE(OnServer("sub/b.txt"));
}

// The same synchronisation over TLS against vsftpd (anonymous, folder "up"), and against
// pyftpdlib with explicit TLS.
TEST_F(FtpSync, OverTls) {
  struct TCase {
    const char *name;
    bool vsftpd;
  } cases[] = {{"pyftpdlib", false}, {"vsftpd", true}};
  TRootCases rootCases("vsftpd starts only as root");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TVsftpd> vs;
    std::unique_ptr<TPyFtpd> py;
    QString remote = "/backup", user = "anna", root;
    uint16_t port = 0;
    if (c.vsftpd) {
      if (rootCases.Leave(c.name)) continue;
      vs = std::make_unique<TVsftpd>(true);
      ASSERT_NE(vs->Port, 0) << vs->Why();
      port = vs->Port;
      remote = "/up/backup";
      user = "anonymous";
      root = vs->Root;
    } else {
      py = std::make_unique<TPyFtpd>(server_, QStringLiteral("explicit"));
      ASSERT_NE(py->Port, 0);
      port = py->Port;
      root = server_;
    }
    QDir(src_).removeRecursively();
    QDir().mkpath(src_);
    WriteFile(src_ + "/keep.txt", "keep\n");
    WriteFile(src_ + "/sub/keep2.txt", "keep2\n");
    const QString task = SyncTask(c.name, port, {}, remote, user, "s3cret", 1);
    QByteArray out;
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    // Files the source lost since the first run go with the second.
    dest_ = root + CopyPath(remote, src_);
    ASSERT_TRUE(OnServer("sub/keep2.txt")) << out.constData();
    QFile::remove(src_ + "/sub/keep2.txt");
    WriteFile(src_ + "/sub/new.txt", "new\n");
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_TRUE(out.contains("Status: 1 file deleted")) << out.constData();
    EXPECT_FALSE(OnServer("sub/keep2.txt"));
    EXPECT_EQ(ReadFile(dest_ + "/sub/new.txt"), "new\n");
    EXPECT_EQ(ReadFile(dest_ + "/keep.txt"), "keep\n");
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// A full backup (ClearDest) and a differential one empty the remote folder of the source
// first, whole trees included; what lies beside it stays, and the backup then uploads the
// source again.
TEST_F(FtpSync, FullAndDifferentialBackupsEmptyTheirRemoteFolder) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  struct TCase {
    const char *name;
    QStringList global, args;
  } cases[] = {{"full", {"ClearDest=1", "ArchBit=1"}, {}}, {"differential", {}, {"-mode:differential"}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(server_).removeRecursively();
    SetDest(server_);
    Both("a.txt", "source a\n");
    ServerOnly("old.txt");
    ServerOnly("oldtree/x.txt");
    ServerOnly("oldtree/deeper/y.txt");
    WriteFile(server_ + "/backup/beside.txt", "beside\n");
    const QString task = SyncTask(c.name, server.Port, QStringList{"SyncMode=0"} + c.global);
    QByteArray out;
    const int code = Run(QStringList{task, "-force", "-prompt:quiet"} + c.args, &out);
    const QString log = LogFileOf(out);
    if (QFileInfo::exists(log)) out += ReadFile(log);
    EXPECT_EQ(code, 0) << out.constData();
    EXPECT_TRUE(out.contains("Contents of directory was deleted")) << out.constData();
    EXPECT_FALSE(OnServer("old.txt"));
    EXPECT_FALSE(OnServer("oldtree")) << out.constData();
    EXPECT_EQ(ReadFile(dest_ + "/a.txt"), "source a\n");
    EXPECT_EQ(ReadFile(server_ + "/backup/beside.txt"), "beside\n");
  }
}

// A linked folder that the backup does not follow leaves its link-information file in the
// remote folder where the folder would be: the same bytes as at a local destination,
// rewritten unchanged by the next run.
TEST_F(FtpSync, LinkedFolderLeavesItsInformationFile) {
  TSyncServer server(server_);
  ASSERT_NE(server.Port, 0);
  SetDest(server_);
  const QString target = root_ + "/elsewhere";
  QDir().mkpath(target);
  WriteFile(target + "/inside.txt", "not backed up\n");
  WriteFile(src_ + "/a.txt", "a\n");
  QDir().mkpath(src_ + "/sub");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(src_ + "/sub/Docs.old").constData()), 0);
  const QString task = SyncTask("links", server.Port, {"SyncMode=0", "IgnoreJunctions=0", "AllowJunctions=0"});
  const QByteArray expected = "\xEF\xBB\xBF# Junction\r\n" + QFile::encodeName(target) + "\r\n2\r\n";
  for (int round = 0; round < 2; ++round) {
    QByteArray out;
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_EQ(ReadFile(dest_ + "/sub/Docs.arcavellink"), expected) << out.constData();
    EXPECT_FALSE(OnServer("sub/Docs.old"));
    EXPECT_FALSE(OnServer("sub/Docs.arcavellink.~tmp"));
  }
  // A synchronisation never takes the file for a copy without a source.
  QByteArray out;
  ASSERT_EQ(RunTask(SyncTask("links", server.Port, {"SyncMode=1", "IgnoreJunctions=0", "AllowJunctions=0"}), out), 0)
      << out.constData();
  EXPECT_TRUE(OnServer("sub/Docs.arcavellink")) << out.constData();
}

}  // namespace
}  // namespace arcavel::test
