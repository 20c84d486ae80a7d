// ZIP backups and retained old versions on an FTP server, run by the real program against
// pyftpdlib and vsftpd on 127.0.0.1 (plain and TLS): the archives of every ZIP structure are
// checked with unzip, 7z and python3 zipfile; split archives replace the previous one only
// once all their parts are up; a full server ends the run and leaves the sources' archive
// state; parallel runs build their archives under names of their own.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "backup/FtpDest.h"
#include "backup/FtpZip.h"
#include "model/StoredPassword.h"
#include "platform/OwnTemporaries.h"
#include "platform/StagingFolder.h"
#include "tests/backup/RunFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <map>
#include <fcntl.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <sys/mount.h>

namespace arcavel::test {
namespace {

// A server the tests back up to: where the task's remote folder lies on disk, and how to log on.
struct TServer {
  std::unique_ptr<TPyFtpd> Py;
  std::unique_ptr<TVsftpd> Vs;
  uint16_t Port = 0;
  int Secure = 0;                  // the task's "UseFTPS"
  QString User, Password, Remote;  // Remote: the task's folder on the server
  QString Disk;                    // that folder on disk
  QString Root;                    // the server's root on disk
};

std::unique_ptr<TServer> StartServer(const QString &kind, const QString &root) {
  auto s = std::make_unique<TServer>();
  const bool tls = kind.endsWith(QLatin1String("tls"));
  s->Secure = tls ? 2 : 0;
  if (kind.startsWith(QLatin1String("pyftpd"))) {
    QDir().mkpath(root);
    s->Py = std::make_unique<TPyFtpd>(root, tls ? QStringLiteral("explicit") : QStringLiteral("plain"));
    s->Port = s->Py->Port;
    s->User = QStringLiteral("anna");
    s->Password = QStringLiteral("s3cret");
    s->Remote = QStringLiteral("/backup");
    s->Disk = root + s->Remote;
    s->Root = root;
  } else {
    s->Vs = std::make_unique<TVsftpd>(tls);
    s->Port = s->Vs->Port;
    s->User = QStringLiteral("anonymous");
    s->Password = QStringLiteral("guest");
    s->Remote = QStringLiteral("/up/backup");
    s->Disk = s->Vs->Root + s->Remote;
    s->Root = s->Vs->Root;
  }
  return s;
}

// Every file below dir (relative path -> content), hidden ones too.
std::map<QString, QByteArray> Files(const QString &dir) {
  std::map<QString, QByteArray> files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    files[QDir(dir).relativeFilePath(f)] = ReadFile(f);
  }
  return files;
}

std::string Quoted(const QString &path) { return "'" + path.toStdString() + "'"; }

class FtpZipBackup : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    // The child's staging folder lies in this test's folder, where it can be looked at.
    staging_ = root_ + "/tmp";
    QDir().mkpath(staging_);
    oldTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", staging_.toUtf8());
    src_ = root_ + "/src";
    WriteFile(src_ + "/a.txt", "alpha\n");
    WriteFile(src_ + "/sub/b.bin", RandomBytes(70000));
    WriteFile(src_ + "/sub/deeper/c.txt", "gamma\n");
  }
  void TearDown() override {
    if (oldTmp_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp_);
  }

  static QByteArray RandomBytes(int n) {
    QByteArray b(n, '\0');
    uint32_t x = 2463534242u;
    for (char &c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = char(x);
    }
    return b;
  }

  // A task that backs source up into the server's folder with structure destMode.
  QString FtpTask(const QString &name, const TServer &s, int destMode, const QStringList &global = {},
                  const QString &source = {}) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    const QString task = Task(name, source.isEmpty() ? src_ : source, s.Remote, 1, g);
    QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(destMode));
    text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(s.Port) + "\r\nUsername=" + s.User.toUtf8() +
            "\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword(s.Password).toUtf8() + "\r\nSubDir=" +
            s.Remote.toUtf8() + "\r\nUseFTPS=" + QByteArray::number(s.Secure) +
            "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
    WriteFile(task, text);
    return task;
  }

  // Runs the task quietly; out gets the output and the run's log.
  int RunTask(const QString &task, QByteArray &out, const QStringList &extra = {}) {
    const int code = Run(QStringList{task, "-force", "-prompt:quiet"} + extra, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  // The archives on the server (.zip files), and no temporary name left there or in staging.
  QStringList Archives(const QString &disk) {
    QStringList zips;
    for (const auto &[rel, content] : Files(disk)) {
      EXPECT_FALSE(rel.contains(".tmp.") || rel.endsWith(".tmp") || rel.endsWith(".~tmp")) << rel.toStdString();
      if (rel.endsWith(".zip")) zips << disk + "/" + rel;
    }
    // The stand-in lock files of destinations stay (they mean nothing by themselves).
    bool left = false;
    for (const auto &[rel, content] : Files(staging_ + "/arcavel-" + QString::number(::getuid())))
      left = left || !rel.startsWith("locks/");
    EXPECT_FALSE(left) << "staging files left";
    zips.sort();
    return zips;
  }

  // The files of an archive by their last name, after the tools found it sound.
  std::map<QString, QByteArray> Extracted(const QString &zip, const QString &password = {}) {
    std::string out;
    if (password.isEmpty()) {
      EXPECT_EQ(RunShell("unzip -tq " + Quoted(zip), &out), 0) << out;
      EXPECT_EQ(RunShell("/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                             Quoted(zip), &out),
                0)
          << out;
    }
    EXPECT_EQ(RunShell("7z t -p'" + password.toStdString() + "' " + Quoted(zip) + " >/dev/null", &out), 0) << out;
    const QString dir = root_ + "/x" + QString::number(++extracts_);
    EXPECT_EQ(RunShell("7z x -y -p'" + password.toStdString() + "' -o" + Quoted(dir) + " " + Quoted(zip) + " >/dev/null", &out), 0)
        << out;
    std::map<QString, QByteArray> byName;
    for (const auto &[rel, content] : Files(dir)) byName[QFileInfo(rel).fileName()] = content;
    QDir(dir).removeRecursively();
    return byName;
  }

  std::map<QString, QByteArray> SourceByName() {
    return {{"a.txt", ReadFile(src_ + "/a.txt")}, {"b.bin", ReadFile(src_ + "/sub/b.bin")},
            {"c.txt", ReadFile(src_ + "/sub/deeper/c.txt")}};
  }

  QString src_, staging_;
  QByteArray oldTmp_;
  int extracts_ = 0;
};

// Every ZIP structure on each server, plain and with TLS: one archive of the run (4), one per
// source folder (5), one per folder (6 and 7), each sound for three tools and holding the
// sources; a second run replaces them in place.
TEST_F(FtpZipBackup, ZipStructuresOnEachServer) {
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("7z");
  TRootCases rootCases("vsftpd starts only as root");
  for (const char *kind : {"pyftpd", "pyftpd-tls", "vsftpd", "vsftpd-tls"}) {
    SCOPED_TRACE(kind);
    const bool vs = QByteArray(kind).startsWith("vsftpd");
    if (vs && rootCases.Leave(kind)) continue;
    auto server = StartServer(kind, root_ + "/srv-" + kind);
    ASSERT_NE(server->Port, 0) << (server->Vs ? server->Vs->Why() : std::string());
    for (const int mode : {4, 5, 6, 7}) {
      SCOPED_TRACE(mode);
      QDir(server->Disk).removeRecursively();
      const QString task = FtpTask(QStringLiteral("zip%1").arg(mode), *server, mode, {"ZipName=Backup.zip", "Verify=1"});
      QByteArray out;
      for (int run = 0; run < 2; ++run) {
        if (run == 1) WriteFile(src_ + "/a.txt", "alpha, second run\n");
        ASSERT_EQ(RunTask(task, out), 0) << out.constData();
        EXPECT_TRUE(out.contains("was copied to FTP server and verified")) << out.constData();
        const QStringList zips = Archives(server->Disk);
        ASSERT_EQ(zips.size(), mode >= 6 ? 3 : 1) << zips.join(' ').toStdString() << out.constData();
        if (mode == 4) {
          EXPECT_TRUE(zips.first().endsWith("/Backup.zip"));
        } else if (mode == 5) {
          EXPECT_TRUE(QFileInfo(zips.first()).fileName().startsWith("src")) << zips.first().toStdString();
        }
        std::map<QString, QByteArray> all;
        for (const QString &zip : zips) {
          const auto files = Extracted(zip);
          if (mode >= 6) {
            EXPECT_EQ(files.size(), 1u) << zip.toStdString();
          }
          all.insert(files.begin(), files.end());
        }
        EXPECT_EQ(all, SourceByName());
      }
      WriteFile(src_ + "/a.txt", "alpha\n");
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// An encrypted, split archive of the run: all parts go up under temporary names and take their
// names only once all of them are there. A part that cannot go up leaves the previous archive
// whole; a later archive of fewer parts leaves no stale segment behind.
TEST_F(FtpZipBackup, SplitEncryptedArchiveIsReplacedWhole) {
  REQUIRE_TOOL("7z");
  auto server = StartServer("pyftpd", root_ + "/srv");
  ASSERT_NE(server->Port, 0);
  const QString pwd = BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("short pw"));
  const QString task = FtpTask("split", *server, 4,
                               {"ZipName=Backup.zip", "ZipSize=16384", "Encrypt=1", "FixPassword=1", "Password=" + pwd});
  QByteArray out;
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_TRUE(out.contains("segments)")) << out.constData();
  const QString zip = server->Disk + "/Backup.zip";
  ASSERT_TRUE(QFileInfo::exists(server->Disk + "/Backup.z04")) << out.constData();
  EXPECT_EQ(Archives(server->Disk).size(), 1);
  EXPECT_EQ(Extracted(zip, "short pw"), SourceByName());
  EXPECT_FALSE(out.contains("short pw"));
  const std::map<QString, QByteArray> first = Files(server->Disk);

  // The second part's temporary name is taken by a folder the server cannot replace: the
  // upload fails and the previous archive stays as it was, part for part.
  WriteFile(src_ + "/a.txt", "alpha, changed\n");
  QDir().mkpath(server->Disk + "/Backup.tmp.z02/blocker");
  EXPECT_NE(RunTask(task, out), 0) << out.constData();
  EXPECT_TRUE(out.contains("Error writing to FTP server: Backup.zip")) << out.constData();
  QDir(server->Disk + "/Backup.tmp.z02").removeRecursively();
  EXPECT_EQ(Files(server->Disk), first);

  // Fewer parts than before: the segments past the new archive's go.
  WriteFile(src_ + "/sub/b.bin", "small now\n");
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_FALSE(QFileInfo::exists(server->Disk + "/Backup.z04")) << out.constData();
  EXPECT_EQ(Archives(server->Disk).size(), 1);
  EXPECT_EQ(Extracted(zip, "short pw"), SourceByName());
}

// Two runs at once build their archives of the same name in the same staging folder: each
// upload holds its own sources.
TEST_F(FtpZipBackup, ParallelRunsKeepTheirArchivesApart) {
  auto server = StartServer("pyftpd", root_ + "/srv");
  ASSERT_NE(server->Port, 0);
  const QString other = root_ + "/other";
  WriteFile(other + "/z.txt", RandomBytes(400000));
  TServer second;
  second.Port = server->Port;
  second.User = server->User;
  second.Password = server->Password;
  second.Remote = "/backup2";
  second.Disk = root_ + "/srv/backup2";
  auto a = Start({FtpTask("one", *server, 4, {"ZipName=Backup.zip"}), "-force", "-prompt:quiet"});
  auto b = Start({FtpTask("two", second, 4, {"ZipName=Backup.zip"}, other), "-force", "-prompt:quiet"});
  QByteArray outA, outB;
  EXPECT_EQ(Finish(*a, &outA), 0) << outA.constData();
  EXPECT_EQ(Finish(*b, &outB), 0) << outB.constData();
  EXPECT_EQ(Extracted(server->Disk + "/Backup.zip"), SourceByName());
  EXPECT_EQ(Extracted(second.Disk + "/Backup.zip"), (std::map<QString, QByteArray>{{"z.txt", ReadFile(other + "/z.txt")}}));
}

// A server whose disk is full: the run ends as for a full destination, nothing stands under a
// final name or a temporary one, and the sources keep their archive state, so the next
// incremental run still takes every file.
TEST_F(FtpZipBackup, FullServerLeavesTheSourcesAsTheyWere) {
  SKIP_UNLESS_ROOT("mounting a small tmpfs");
  for (const char *kind : {"pyftpd", "vsftpd"}) {
    SCOPED_TRACE(kind);
    // Sources not yet backed up (the previous round recorded its own).
    WriteFile(src_ + "/a.txt", QByteArray("alpha for ") + kind);
    WriteFile(src_ + "/sub/b.bin", RandomBytes(3 << 20));
    WriteFile(src_ + "/sub/deeper/c.txt", QByteArray("gamma for ") + kind);
    auto server = StartServer(kind, root_ + "/srv-" + kind);
    ASSERT_NE(server->Port, 0);
    // The task's remote folder on a disk of 2 MiB.
    const QString mnt = server->Vs ? server->Vs->Root + "/up" : root_ + "/srv-" + kind;
    const passwd *ftpUser = getpwnam("ftp");
    const QByteArray options = "size=2m,mode=0777" + (server->Vs && ftpUser ? ",uid=" + QByteArray::number(ftpUser->pw_uid) : QByteArray());
    if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, options.constData()) != 0)
      GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct TUnmount {
      QString path;
      ~TUnmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mnt};
    const QString task = FtpTask(QString("full-") + kind, *server, 4, {"ZipName=Backup.zip", "ArchBit=1"});
    QByteArray out;
    EXPECT_EQ(RunTask(task, out, {"-mode:full"}), 5) << out.constData();
    EXPECT_TRUE(out.contains("Canceled because of full destination volume")) << out.constData();
    EXPECT_TRUE(Archives(server->Disk).isEmpty()) << out.constData();
    // Room again: an incremental run takes every file, as none was recorded as backed up.
    ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH);
    unmount.path.clear();
    ASSERT_EQ(RunTask(task, out, {"-mode:incremental"}), 0) << out.constData();
    EXPECT_EQ(Extracted(server->Disk + "/Backup.zip"), SourceByName()) << out.constData();
  }
}

// Old versions go into the security folder beside the file; a version past its age goes
// rather than move up, unless its new number is one of those always kept.
TEST_F(FtpZipBackup, OldVersionsInASecurityFolderArePrunedByAge) {
  TRootCases rootCases("vsftpd starts only as root");
  for (const char *kind : {"pyftpd", "vsftpd"}) {
    SCOPED_TRACE(kind);
    if (QByteArray(kind) == "vsftpd" && rootCases.Leave(kind)) continue;
    auto server = StartServer(kind, root_ + "/srv-" + kind);
    ASSERT_NE(server->Port, 0);
    // Three numbered versions, four weeks, two always kept; the folder "~oldbak".
    const QString task = FtpTask(QString("versions-") + kind, *server, 1,
                                 {"BakFiles=1", "BakSecMode=1", "BakPrefix=~old", "BakSuffix=v#3/4/2"});
    const QString dir = server->Root + CopyPath(server->Remote, src_);
    const QString sec = dir + "/~oldbak";  // the prefix + the preferences' suffix
    QByteArray out;
    for (int round = 0; round < 3; ++round) {
      WriteFile(src_ + "/a.txt", "version " + QByteArray::number(round) + "\n");
      QFile f(src_ + "/a.txt");
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(100 * round - 1000), QFileDevice::FileModificationTime));
      f.close();
      ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    }
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "version 2\n");
    EXPECT_EQ(ReadFile(sec + "/a.v01.txt"), "version 1\n") << out.constData();
    EXPECT_EQ(ReadFile(sec + "/a.v02.txt"), "version 0\n");
    EXPECT_FALSE(QFileInfo::exists(dir + "/a.v01.txt"));
    // Both versions are made older than four weeks: version 2 goes instead of becoming 3;
    // version 1 becomes 2 whatever its age.
    for (const char *name : {"/a.v01.txt", "/a.v02.txt"}) {
      QFile v(sec + name);
      ASSERT_TRUE(v.open(QIODevice::ReadWrite));
      ASSERT_TRUE(v.setFileTime(QDateTime::currentDateTime().addDays(-60), QFileDevice::FileModificationTime));
    }
    WriteFile(src_ + "/a.txt", "version 3\n");
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "version 3\n");
    EXPECT_EQ(ReadFile(sec + "/a.v01.txt"), "version 2\n") << out.constData();
    EXPECT_EQ(ReadFile(sec + "/a.v02.txt"), "version 1\n");
    EXPECT_FALSE(QFileInfo::exists(sec + "/a.v03.txt")) << out.constData();
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}


struct TSayYes : TAnsweringPrompts {
  TSayYes() : TAnsweringPrompts(mrYes) {}
};

// Runs a whole-task archive to a server that cannot take it (its temporary name is a folder
// there); the log, how often the run asked, and what is left in the staging folder.
template <typename Prompts>
QStringList FailedUpload(TBasicRunFixture<Prompts> &fx, int &asked, QString &log) {
  WriteFile(fx.src + "/a.txt", "alpha\n");
  WriteFile(fx.src + "/sub/b.txt", "beta\n");
  const QString staging = fx.root.file("staging");
  QDir().mkpath(staging);
  SetStagingBase(staging);
  QDir().mkpath(fx.root.file("srv/backup/Backup.tmp.zip/blocker"));
  TPyFtpd server(fx.root.file("srv"));
  EXPECT_NE(server.Port, 0);
  fx.task.BuFtp = true;
  fx.task.DestMode = bmOneZip;
  fx.task.UserZipName = QStringLiteral("Backup.zip");
  fx.task.Ftp = {{"Host", "127.0.0.1"}, {"Port", QString::number(server.Port)}, {"Username", "anna"},
                 {"Password", BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret"))},
                 {"SubDir", "/backup"}, {"ChangeNames", "0"}, {"Retry", "1"}, {"Timeout", "10000"}};
  TBackupRequest req;
  req.InterAct = iaPrompt;
  const TBackupOutcome o = fx.Run(req);
  SetStagingBase(QString());
  asked = fx.prompts.asked;
  log = fx.Log();
  EXPECT_NE(o.ExitCode, 0) << log.toStdString();
  EXPECT_TRUE(log.contains("Error writing to FTP server: Backup.zip")) << log.toStdString();
  const QString folder = staging + "/arcavel-" + QString::number(::getuid());
  QStringList left;
  for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) left << folder + "/" + name;
  return left;
}

// One source tree through the same walk to each kind of destination: a local folder and a
// server folder, each as files and as one archive of the run. Every kind holds the source's
// files with their contents, and a second run carries a change (a copy of its own for files,
// the archive replaced whole).
TEST_F(FtpZipBackup, OneTreeReachesEveryKindOfDestinationAlike) {
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("7z");
  auto server = StartServer("pyftpd", root_ + "/srv-kinds");
  ASSERT_NE(server->Port, 0);
  struct TCase {
    const char *name;
    bool ftp;
    int destMode;  // 1: files in the full folder structure, 4: one archive of the run
  } cases[] = {{"local-files", false, 1}, {"local-zip", false, 4}, {"ftp-files", true, 1}, {"ftp-zip", true, 4}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    const QString disk = c.ftp ? server->Disk : root_ + "/dest-" + name;
    QDir(disk).removeRecursively();
    QString task;
    if (c.ftp) {
      task = FtpTask(name, *server, c.destMode, {"ZipName=Backup.zip"});
    } else {
      task = Task(name, src_, disk, 1, {"CopyTimeout=0", "ZipName=Backup.zip"});
      QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
      WriteFile(task, text.replace("DestMode=1", "DestMode=" + QByteArray::number(c.destMode)));
    }
    // The files the destination holds, by their names.
    const auto held = [&] {
      if (c.destMode == 4) {
        const QStringList zips = Archives(disk);
        EXPECT_EQ(zips.size(), 1) << zips.join(' ').toStdString();
        return zips.isEmpty() ? std::map<QString, QByteArray>() : Extracted(zips.first());
      }
      std::map<QString, QByteArray> byName;
      for (const auto &[rel, content] : Files(CopyPath(disk, src_))) byName[QFileInfo(rel).fileName()] = content;
      return byName;
    };
    QByteArray out;
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_EQ(held(), SourceByName()) << out.constData();
    WriteFile(src_ + "/sub/deeper/c.txt", "gamma, changed and longer\n");
    {
      // Later than the first run's copy by more than the comparison's tolerance.
      QFile f(src_ + "/sub/deeper/c.txt");
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    out.clear();
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    if (c.destMode == 1) {
      EXPECT_TRUE(out.contains("1 file copied")) << out.constData();
    }
    EXPECT_EQ(held(), SourceByName()) << out.constData();
    WriteFile(src_ + "/sub/deeper/c.txt", "gamma\n");
  }
}

// The archive of the run that does not reach the server: a run that may ask offers to keep it;
// kept, it stays in the staging folder under its own name, sound; refused, nothing is left.
TEST(FtpZipUploadFailure, ArchiveIsKeptInStagingWhenTheUserSaysSo) {
  REQUIRE_TOOL("unzip");
  InstallStoredPasswordCipher();
  {
    TBasicRunFixture<TSayYes> fx;
    int asked = 0;
    QString log;
    const QStringList left = FailedUpload(fx, asked, log);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.first().endsWith("/Backup.zip"));
    std::string out;
    EXPECT_EQ(RunShell("unzip -tq '" + left.first().toStdString() + "'", &out), 0) << out;
    EXPECT_TRUE(log.contains("Temporary zip archive saved as")) << log.toStdString();
    // Kept, it is the user's: no mark of a run's temporary file, so no later sweep takes it.
    EXPECT_LT(::getxattr(QFile::encodeName(left.first()).constData(), kOwnTempAttribute, nullptr, 0), 0);
    const QString folder = QFileInfo(left.first()).path();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    EXPECT_FALSE(RemoveMarkedLeftover(dir, "Backup.zip"));
    ::close(dir);
    EXPECT_TRUE(QFileInfo::exists(left.first()));
  }
  {
    TBasicRunFixture<TAnsweringPrompts> fx;
    int asked = 0;
    QString log;
    EXPECT_TRUE(FailedUpload(fx, asked, log).isEmpty());
    EXPECT_EQ(asked, 1);
  }
}


// An archive whose end record is missing (cut off) is not uploaded as if it were whole: an
// error, and nothing reaches the server.
TEST(FtpZipUploadFailure, ArchiveWithoutEndRecordIsAnError) {
  REQUIRE_TOOL("zip");
  InstallStoredPasswordCipher();
  TRunFixture fx;
  QDir().mkpath(fx.root.file("srv"));
  TPyFtpd server(fx.root.file("srv"));
  ASSERT_NE(server.Port, 0);
  fx.task.Ftp = {{"Host", "127.0.0.1"}, {"Port", QString::number(server.Port)}, {"Username", "anna"},
                 {"Password", BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret"))},
                 {"SubDir", "/backup"}, {"ChangeNames", "0"}, {"Retry", "1"}, {"Timeout", "10000"}};
  TTaskLog log(fx.host.Settings.Log);
  log.OpenLogFile(3, QStringLiteral("run.log"), false);
  {
    TFtpDestination ftp(fx.task, {&log, &fx.control, &fx.progress, nullptr, false});
    QString fail;
    ASSERT_EQ(ftp.Connect([](const QString &s) { return s; }, QString(), fail), TFtpDestination::fcConnected)
        << fail.toStdString();
    // A sound archive made by zip, cut before its end record.
    WriteFile(fx.root.file("a.txt"), "alpha alpha alpha\n");
    ASSERT_EQ(RunShell("cd '" + fx.root.path().toStdString() + "' && zip -q whole.zip a.txt"), 0);
    const QByteArray whole = ReadFile(fx.root.file("whole.zip"));
    WriteFile(fx.root.file("cut.zip"), whole.left(whole.size() - 22));
    const TFtpZipResult r = CopyZipToFtp(ftp, fx.root.file("cut.zip"), "/backup", "Backup.zip", {});
    EXPECT_EQ(r.Code, 0x128);
    EXPECT_TRUE(Files(fx.root.file("srv")).empty());
    // The whole one goes up.
    const TFtpZipResult ok = CopyZipToFtp(ftp, fx.root.file("whole.zip"), "/backup", "Backup.zip", {true, 0, 1 << 20});
    EXPECT_EQ(ok.Code, 0);
    EXPECT_EQ(ok.Segments, 1);
    EXPECT_EQ(ReadFile(fx.root.file("srv/backup/Backup.zip")), whole);
  }
  log.CloseLogFile(true, 0);
  EXPECT_TRUE(fx.Log().contains("Invalid zip format")) << fx.Log().toStdString();
}

}  // namespace
}  // namespace arcavel::test

// A server without a stored password: a run that may ask names the server with its port, and
// the password typed reaches the server.
TEST(FtpPasswordQuestion, NamesTheServerAndItsPort) {
  using namespace arcavel;
  using namespace arcavel::test;
  TBasicRunFixture<TScriptedPrompts> fx;
  WriteFile(fx.src + "/a.txt", "alpha\n");
  QDir().mkpath(fx.root.file("srv"));
  TPyFtpd server(fx.root.file("srv"));
  ASSERT_NE(server.Port, 0);
  fx.task.BuFtp = true;
  fx.task.DestMode = bmOneFolder;
  fx.task.Ftp = {{"Host", "127.0.0.1"}, {"Port", QString::number(server.Port)}, {"Username", "anna"},
                 {"SubDir", "/backup"}, {"ChangeNames", "0"}, {"Retry", "1"}, {"Timeout", "10000"}};
  fx.prompts.PushPassword(QStringLiteral("s3cret"));
  TBackupRequest req;
  req.InterAct = iaPrompt;
  const TBackupOutcome o = fx.Run(req);
  QStringList asked;
  for (const TPromptRequest &r : fx.prompts.Asked())
    if (r.Kind == TPromptKind::Password) asked << r.Text;
  ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
  EXPECT_EQ(asked[0], QStringLiteral("Connection to FTP server: 127.0.0.1:%1\r\nfor user: anna\r\nrequires a password!")
                          .arg(server.Port));
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  QStringList copies;
  QDirIterator it(fx.root.file("srv/backup"), {"a.txt"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) copies << it.next();
  EXPECT_EQ(copies.size(), 1) << fx.Log().toStdString();
}
