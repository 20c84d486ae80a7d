// Runs of the real program killed (SIGKILL) at several moments of an FTP backup, an FTP-ZIP
// backup and an FTP restore against pyftpdlib on 127.0.0.1, each moment found by a file that
// appears (inotify), never by a sleep; then a normal run. After it nothing of the killed run is
// left in the staging folder, the server holds the backup whole (a sound archive, every file
// equal to its source) and a restore gives the source back. A run that is still going while
// another one starts keeps its staging files and finishes sound.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/KilledChild.h"
#include "tests/support/Requires.h"

#include "model/StoredPassword.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

// Waits for a name to appear (created or moved in) in one of the watched folders.
class TLeftoverWatch {
 public:
  TLeftoverWatch() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
  ~TLeftoverWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  TLeftoverWatch(const TLeftoverWatch &) = delete;
  TLeftoverWatch &operator=(const TLeftoverWatch &) = delete;

  bool Add(const QString &dir) {
    return ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO) >= 0;
  }
  // The first name that wanted takes, or empty after timeoutMs.
  QByteArray Wait(const std::function<bool(const QByteArray &)> &wanted, int timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
        if (e->len > 0 && wanted(QByteArray(e->name))) return QByteArray(e->name);
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
};

// Every file below dir (relative path -> content), hidden ones too.
std::map<QString, QByteArray> LeftoverFiles(const QString &dir) {
  std::map<QString, QByteArray> files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    files[QDir(dir).relativeFilePath(f)] = test::ReadFile(f);
  }
  return files;
}

std::string LeftoverNames(const std::map<QString, QByteArray> &files) {
  std::string out;
  for (const auto &[rel, content] : files) out += rel.toStdString() + " ";
  return out;
}

class LeftoverStaging : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    // The children's staging folder lies in this test's folder; made here so that it can be
    // watched before the first run.
    const QString tmp = root_ + "/tmp";
    staging_ = tmp + "/arcavel-" + QString::number(::getuid());
    QDir().mkpath(staging_);
    ::chmod(QFile::encodeName(staging_).constData(), 0700);
    oldTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toUtf8());
    src_ = root_ + "/src";
    // Large enough that each run lasts a while: the moments below are seen while it goes on.
    for (int i = 0; i < 4; ++i) test::WriteFile(src_ + QStringLiteral("/f%1.bin").arg(i), Noise(512 << 10, uint32_t(i + 1)));
    test::WriteFile(src_ + "/small.txt", "small\n");
    QDir().mkpath(root_ + "/srv/backup");
  }
  void TearDown() override {
    if (oldTmp_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp_);
  }

  static QByteArray Noise(int n, uint32_t seed) {
    QByteArray b(n, '\0');
    uint32_t x = 2463534242u ^ seed;
    for (char &c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = char(x);
    }
    return b;
  }

  QByteArray FtpSection(uint16_t port, const QString &dir) {
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
           BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() + "\r\nSubDir=" +
           dir.toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nUseFTPS=0\r\nConnTimeout=5000\r\nTimeout=20000\r\n";
  }

  // A backup of src_ to "/backup" on the server: destMode 1 (separate files, the source's
  // folders below) or 4 (one ZIP archive "Backup.zip").
  QString FtpTask(const QString &name, uint16_t port, int destMode) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0", "LogFile=3"};
    if (destMode == 4) g << "ZipName=Backup.zip";
    const QString task = Task(name, src_, "/backup", 1, g);
    QByteArray text = test::ReadFile(task).replace("DestMode=1", "DestMode=" + QByteArray::number(destMode));
    test::WriteFile(task, text + FtpSection(port, "/backup"));
    return task;
  }

  QString RestoreTask(uint16_t port, const QString &remote, const QString &dest) {
    const QString path = root_ + "/r.rsj";
    test::WriteFile(path, "[Restore]\r\nFtpBackup=1\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() +
                              "\r\nDestDir=" + dest.toUtf8() + "\r\nOverwrite=0\r\n" + FtpSection(port, remote));
    return path;
  }

  // Starts the run, waits for the moment (a name that appears in a watched folder), kills the
  // run there; what the run had left in the staging folder when it died.
  std::map<QString, QByteArray> KillAt(const QStringList &args, const QStringList &watched,
                                       const std::function<bool(const QByteArray &)> &moment) {
    TLeftoverWatch watch;
    for (const QString &d : watched) EXPECT_TRUE(watch.Add(d)) << d.toStdString();
    auto child = Start(args);
    EXPECT_TRUE(child->waitForStarted(10000));
    const QByteArray seen = watch.Wait(moment);
    EXPECT_FALSE(seen.isEmpty()) << "the moment never came";
    ::kill(pid_t(child->processId()), SIGKILL);
    QByteArray out;
    EXPECT_EQ(Finish(*child, &out), -3) << "the run ended before it was killed\n" << out.constData();
    return Staged();
  }

  // The staging folder's files (the stand-in lock files of destinations mean nothing alone).
  std::map<QString, QByteArray> Staged() {
    std::map<QString, QByteArray> files = LeftoverFiles(staging_);
    for (auto it = files.begin(); it != files.end();) it = it->first.startsWith("locks/") ? files.erase(it) : std::next(it);
    return files;
  }

  int RunQuiet(const QString &task, QByteArray &out) {
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += test::ReadFile(log);
    return code;
  }

  std::map<QString, QByteArray> SourceFiles() { return LeftoverFiles(src_); }

  // The archive on the server, sound for unzip and holding the sources by their names.
  void ExpectSoundArchive(const QString &zip) {
    std::string out;
    EXPECT_EQ(test::RunShell("unzip -tq '" + zip.toStdString() + "'", &out), 0) << out;
    const QString x = root_ + "/x";
    QDir(x).removeRecursively();
    ASSERT_EQ(test::RunShell("unzip -q -d '" + x.toStdString() + "' '" + zip.toStdString() + "'", &out), 0) << out;
    std::map<QString, QByteArray> byName;
    for (const auto &[rel, content] : LeftoverFiles(x)) byName[QFileInfo(rel).fileName()] = content;
    EXPECT_EQ(byName, SourceFiles());
  }

  // The server's copy of a backup of separate files: the sources, nothing else (no temporary
  // name).
  void ExpectWholeCopies(const QString &disk) {
    std::map<QString, QByteArray> copies;
    for (const auto &[rel, content] : LeftoverFiles(disk))
      if (!QFileInfo(rel).fileName().startsWith(u'$')) copies[QFileInfo(rel).fileName()] = content;
    EXPECT_EQ(LeftoverNames(copies), LeftoverNames(SourceFiles()));
    EXPECT_TRUE(copies == SourceFiles());
  }

  static bool IsStagedArchive(const QByteArray &n) { return n.startsWith("ArcavelTemp-"); }
  static bool IsOwnTemp(const QByteArray &n) { return n.startsWith(".arcavel-"); }

  QString src_, staging_;
  QByteArray oldTmp_;
};

}  // namespace

// A ZIP backup to an FTP server (one case for each moment), killed when its staging archive is made, while the archive is
// written, and while it goes up (a server that takes uploads slowly): the next run leaves the
// staging folder empty and one sound archive on the server.
class LeftoverZipKill : public LeftoverStaging, public ::testing::WithParamInterface<int> {};

TEST_P(LeftoverZipKill, NothingLeftAfterTheNextRun) {
  REQUIRE_TOOL("unzip");
  struct TMoment {
    const char *Name;
    bool SlowServer;
    bool OnServer;  // the moment is seen on the server's disk
    std::function<bool(const QByteArray &)> Seen;
  };
  const TMoment moments[] = {
      {"staging archive made", false, false, IsStagedArchive},
      {"archive being written", false, false, IsOwnTemp},
      {"archive going up", true, true, [](const QByteArray &n) { return n.contains(".tmp.zip"); }},
  };
  {
    const TMoment &m = moments[GetParam()];
    SCOPED_TRACE(m.Name);
    QDir(root_ + "/srv/backup").removeRecursively();
    QDir().mkpath(root_ + "/srv/backup");
    {
      // The killed run's server takes uploads slowly where the moment is an upload.
      test::TPyFtpd slow(root_ + "/srv", "plain", "any", m.SlowServer ? QStringList{"--write-limit", "500000"} : QStringList{});
      ASSERT_NE(slow.Port, 0);
      const auto left =
          KillAt({FtpTask("zip", slow.Port, 4), "-force", "-prompt:quiet"}, {m.OnServer ? root_ + "/srv/backup" : staging_}, m.Seen);
      EXPECT_FALSE(left.empty()) << "the killed run left nothing to clean up";
    }
    test::TPyFtpd server(root_ + "/srv");
    ASSERT_NE(server.Port, 0);
    QByteArray out;
    ASSERT_EQ(RunQuiet(FtpTask("zip", server.Port, 4), out), 0) << out.constData();
    EXPECT_EQ(LeftoverNames(Staged()), "");
    const auto onServer = LeftoverFiles(root_ + "/srv/backup");
    EXPECT_EQ(LeftoverNames(onServer), "Backup.zip ");
    ExpectSoundArchive(root_ + "/srv/backup/Backup.zip");
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, LeftoverZipKill, ::testing::Range(0, 3));

// A backup of separate files to an FTP server (one case for each moment), killed while a file goes up and after some
// files are up: the next run puts every file on the server whole, under its name alone.
class LeftoverFilesKill : public LeftoverStaging, public ::testing::WithParamInterface<int> {};

TEST_P(LeftoverFilesKill, WholeAfterTheNextRun) {
  const QString disk = root_ + "/srv" + CopyPath("/backup", src_);
  struct TMoment {
    const char *Name;
    std::function<bool(const QByteArray &)> Seen;
  };
  const TMoment moments[] = {
      {"first upload", [](const QByteArray &) { return true; }},
      {"second file up", [](const QByteArray &n) { return n == "f1.bin"; }},
  };
  {
    const TMoment &m = moments[GetParam()];
    SCOPED_TRACE(m.Name);
    QDir(root_ + "/srv/backup").removeRecursively();
    QDir().mkpath(disk);
    {
      test::TPyFtpd slow(root_ + "/srv", "plain", "any", {"--write-limit", "500000"});
      ASSERT_NE(slow.Port, 0);
      KillAt({FtpTask("files", slow.Port, 1), "-force", "-prompt:quiet"}, {disk}, m.Seen);
    }
    test::TPyFtpd server(root_ + "/srv");
    ASSERT_NE(server.Port, 0);
    QByteArray out;
    ASSERT_EQ(RunQuiet(FtpTask("files", server.Port, 1), out), 0) << out.constData();
    EXPECT_EQ(LeftoverNames(Staged()), "");
    ExpectWholeCopies(disk);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, LeftoverFilesKill, ::testing::Range(0, 2));

// An FTP restore killed while it writes a restored file (its downloads are staged without a name,
// in memory or an unnamed file of the staging folder): the next restore leaves the staging folder
// empty and gives the sources back, with no temporary file at the destination.
class LeftoverRestoreKill : public LeftoverStaging, public ::testing::WithParamInterface<int> {};

TEST_P(LeftoverRestoreKill, NothingLeftAfterTheNextRestore) {
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  ASSERT_EQ(RunQuiet(FtpTask("files", server.Port, 1), out), 0) << out.constData();
  const QString remote = CopyPath("/backup", src_);
  const QString dest = root_ + "/restored";
  QDir().mkpath(dest);
  const QString rsj = RestoreTask(server.Port, remote, dest);
  KillAt({rsj, "-restore", "-quiet"}, {dest}, [](const QByteArray &n) { return n.startsWith(".arcavel-"); });
  ASSERT_EQ(Run({rsj, "-restore", "-quiet"}, &out), 0) << out.constData();
  EXPECT_EQ(LeftoverNames(Staged()), "");
  const auto restored = LeftoverFiles(dest);
  EXPECT_EQ(LeftoverNames(restored), LeftoverNames(SourceFiles()));
  EXPECT_TRUE(restored == SourceFiles());
}

INSTANTIATE_TEST_SUITE_P(Moments, LeftoverRestoreKill, ::testing::Range(0, 1));

// A run that is still going (held still while another starts) keeps its staging files: the
// other run, which clears what killed runs left, leaves them, and the held run then finishes
// with a sound archive. What a killed run left beside them goes.
TEST_F(LeftoverStaging, RunStillGoingKeepsItsStagingFiles) {
  REQUIRE_TOOL("unzip");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  // A killed run's leftovers first.
  const QString task = FtpTask("zip", server.Port, 4);
  const auto killed = KillAt({task, "-force", "-prompt:quiet"}, {staging_}, IsOwnTemp);
  ASSERT_FALSE(killed.empty());

  // The run that goes on: held still once its archive is being written.
  TLeftoverWatch watch;
  ASSERT_TRUE(watch.Add(staging_));
  auto going = Start({task, "-force", "-prompt:quiet"});
  ASSERT_TRUE(going->waitForStarted(10000));
  ASSERT_FALSE(watch.Wait(IsOwnTemp).isEmpty());
  std::map<QString, QByteArray> held;
  {
    test::THeldChild hold(going->processId());
    held = Staged();
    for (const auto &[rel, content] : killed) held.erase(rel);
    ASSERT_FALSE(held.empty());
    // Another run meanwhile: a restore of another backup, which stages its downloads.
    const QString other = root_ + "/other";
    test::WriteFile(other + "/o.txt", "other\n");
    const QString otherTask = Task("other", other, "/other", 1, {"FtpBackup=1", "CopyTimeout=0"});
    test::WriteFile(otherTask, test::ReadFile(otherTask) + FtpSection(server.Port, "/other"));
    QByteArray out;
    ASSERT_EQ(Run({otherTask, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    const QString dest = root_ + "/restored-other";
    ASSERT_EQ(Run({RestoreTask(server.Port, CopyPath("/other", other), dest), "-restore", "-quiet"}, &out), 0)
        << out.constData();
    EXPECT_EQ(test::ReadFile(dest + "/o.txt"), "other\n");
    const auto now = Staged();
    for (const auto &[rel, content] : killed) EXPECT_EQ(now.count(rel), 0u) << "left by the killed run: " << rel.toStdString();
    for (const auto &[rel, content] : held) EXPECT_EQ(now.count(rel), 1u) << "of the run still going: " << rel.toStdString();
  }
  QByteArray out;
  EXPECT_EQ(Finish(*going, &out), 0) << out.constData();
  EXPECT_EQ(LeftoverNames(Staged()), "");
  ExpectSoundArchive(root_ + "/srv/backup/Backup.zip");
}

// An archive whose final name is as long as a name can be (255 bytes) goes up under a shorter
// temporary name: the temporary name never makes it fail; the server then holds it alone.
TEST_F(LeftoverStaging, ArchiveNameOf255BytesGoesUpWhole) {
  REQUIRE_TOOL("unzip");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QString name = QString(251, u'L') + ".zip";
  const QString task = FtpTask("long", server.Port, 4);
  test::WriteFile(task, test::ReadFile(task).replace("ZipName=Backup.zip", "ZipName=" + name.toUtf8()));
  QByteArray out;
  ASSERT_EQ(RunQuiet(task, out), 0) << out.constData();
  EXPECT_EQ(LeftoverNames(LeftoverFiles(root_ + "/srv/backup")), name.toStdString() + " ");
  ExpectSoundArchive(root_ + "/srv/backup/" + name);
  EXPECT_EQ(LeftoverNames(Staged()), "");
}
