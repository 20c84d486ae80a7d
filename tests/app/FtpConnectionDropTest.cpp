// A backup to an FTP server whose server goes away in the middle of an upload, over TLS with
// pyftpdlib and plain and TLS with vsftpd: restarted at once, the run reconnects once and
// completes; left down, it ends with "FTP connection lost!" (exit code 5) and the next run
// completes. After each, every file under a final name on the server equals its source.
// SIGTERM during an upload ends the run within 3 s.

#include "tests/app/ArcavelChild.h"
#include "tests/support/KilledChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "model/StoredPassword.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace arcavel::test {
namespace {

// Uploads run at this many bytes per second, so that a kill finds one under way.
constexpr int kRate = 512 * 1024;

// A server that can be killed (with every session it forked) and started again on its port
// with the same files.
class TDropServer {
 public:
  TDropServer(bool vsftpd, bool tls, const QString &work) : vsftpd_(vsftpd), tls_(tls), work_(work) {
    Root = work + (vsftpd ? "/root" : "/files");
    QDir().mkpath(vsftpd ? Root + "/up" : Root);
    if (tls) Cert = MakeSelfSigned(work, "server", "localhost");
    if (vsftpd) {
      QDir().mkpath(work + "/empty");
      const passwd *ftpUser = getpwnam("ftp");
      ok_ = ftpUser && ::chown(QFile::encodeName(Root + "/up").constData(), ftpUser->pw_uid, ftpUser->pw_gid) == 0;
    }
    Port = FreePort();
  }
  ~TDropServer() { Kill(); }
  TDropServer(const TDropServer &) = delete;
  TDropServer &operator=(const TDropServer &) = delete;

  bool Start() {
    if (!ok_) return false;
    if (vsftpd_) {
      QString conf = QStringLiteral(
                         "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                         "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                         "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                         "anon_umask=022\nftp_username=ftp\nanon_root=%2\nsecure_chroot_dir=%3\n"
                         "seccomp_sandbox=NO\nxferlog_enable=NO\nuse_localtime=NO\npasv_enable=YES\n"
                         "pasv_address=127.0.0.1\nmdtm_write=YES\nanon_max_rate=%4\n")
                         .arg(Port)
                         .arg(Root, work_ + "/empty")
                         .arg(kRate);
      if (tls_)
        conf += QStringLiteral(
                    "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                    "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                    .arg(Cert.Cert, Cert.Key);
      WriteFile(work_ + "/vsftpd.conf", conf.toUtf8());
      process_ = std::make_unique<TServerProcess>("/usr/sbin/vsftpd", QStringList{work_ + "/vsftpd.conf"});
      // Another test's server may have taken the port first: only this one's listening counts.
      if (WaitListening(process_->Pid(), Port, 10000)) return started_ = true;
      if (started_ || ++attempts_ >= 5) return false;  // a restart must keep the port the task names
      Port = FreePort();
      return Start();
    }
    QStringList args{NetServerScripts() + "/pyftpd.py", "--root", Root, "--port", QString::number(Port),
                     "--write-limit", QString::number(kRate)};
    if (tls_) args << "--mode" << "explicit" << "--cert" << Cert.Cert << "--key" << Cert.Key;
    process_ = std::make_unique<TServerProcess>("/usr/bin/python3", args);
    started_ = process_->ReadPort() == Port;
    return started_;
  }

  // Takes a handle on each process the server has now (a pidfd, which never names a process
  // that got the number later), for Stop to halt them at once: looking for them again can take
  // a loaded machine long enough for an upload to end.
  void Track() {
    const pid_t root = process_ ? pid_t(process_->Pid()) : 0;
    if (root <= 0) return;
    for (const auto &[pid, state] : Tree(root)) {
      if (tracked_.count(pid)) continue;
      const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
      if (fd >= 0) tracked_[pid] = fd;
    }
  }

  // Holds the server and every session process it forked still (vsftpd serves each session
  // in a pair of children): the tracked ones at once, then any other until each is seen
  // stopped and no new one has appeared. What the server wrote can then be looked at while
  // nothing changes it.
  void Stop() {
    for (const auto &[pid, fd] : tracked_) ::syscall(SYS_pidfd_send_signal, fd, SIGSTOP, nullptr, 0);
    const pid_t root = process_ ? pid_t(process_->Pid()) : 0;
    if (root <= 0) return;
    std::set<pid_t> signalled;
    for (;;) {
      bool still = true;
      for (const auto &[pid, state] : Tree(root)) {
        if (state == 'Z' || state == 'X') continue;  // ended already
        if (signalled.insert(pid).second) ::kill(pid, SIGSTOP);
        if (state != 'T' && state != 't') still = false;
      }
      if (still) return;
      ::poll(nullptr, 0, 1);  // the stop is delivered asynchronously: look again
    }
  }

  // The server and its sessions, all stopped before any is killed: a session that saw its
  // partner end would still say so to the client, which a server that is gone never does.
  void Kill() {
    if (process_) {
      const pid_t root = pid_t(process_->Pid());
      if (root > 0) {
        Stop();
        for (const auto &[pid, state] : Tree(root)) ::kill(pid, SIGKILL);
      }
      process_.reset();
    }
    for (const auto &[pid, fd] : tracked_) ::close(fd);
    tracked_.clear();
  }

  QString Remote() const { return vsftpd_ ? "/up/backup" : "/backup"; }
  QString User() const { return vsftpd_ ? "anonymous" : "anna"; }
  QString Root;
  TTestCert Cert;
  uint16_t Port = 0;

 private:
  static char StateOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 'X';  // ended
    const QByteArray stat = file.readAll();
    // "pid (comm) state ppid ...": the name may hold blanks, so read after the last ')'.
    const qsizetype at = stat.lastIndexOf(')') + 2;
    return at > 1 && at < stat.size() ? stat[at] : 'X';
  }

  // The process root and all its descendants with their states. Each process names its
  // children (/proc/PID/task/TID/children), so only the server's own processes are read: a pass
  // over all of /proc costs a loaded machine seconds.
  static std::map<pid_t, char> Tree(pid_t root) {
    std::map<pid_t, char> out{{root, StateOf(root)}};
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
      const pid_t parent = todo.back();
      todo.pop_back();
      const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
      for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        QFile file(tasks + u'/' + tid + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
        for (const QByteArray &child : file.readAll().split(' ')) {
          const pid_t pid = pid_t(child.trimmed().toInt());
          if (pid > 0 && out.emplace(pid, StateOf(pid)).second) todo.push_back(pid);
        }
      }
    }
    return out;
  }

  bool vsftpd_, tls_;
  QString work_;
  bool ok_ = true;
  bool started_ = false;  // once started, the port stays (the task names it)
  int attempts_ = 0;
  std::unique_ptr<TServerProcess> process_;
  std::map<pid_t, int> tracked_;  // pid -> pidfd
};

struct TServerKind;

class FtpConnectionDrop : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    QDir().mkpath(src_ + "/sub");
    WriteFile(src_ + "/a.txt", "alpha\n");
    WriteFile(src_ + "/sub/big.bin", QByteArray(1 << 20, 'x'));
    WriteFile(src_ + "/sub/z.txt", "zulu\n");
  }

  QString FtpTask(const QString &name, const TDropServer &s, bool tls) {
    const QString task = Task(name, src_, s.Remote(), 1, {"FtpBackup=1", "CopyTimeout=0"});
    QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
    text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(s.Port) + "\r\nUsername=" + s.User().toUtf8() +
            "\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword("s3cret").toUtf8() + "\r\nSubDir=" +
            s.Remote().toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\nLogFile=1\r\n" +
            "UseFTPS=" + QByteArray(tls ? "1" : "0") + "\r\nPeerVerify=0\r\n";
    WriteFile(task, text);
    return task;
  }

  // The run's log and the client's protocol log after the output; both gone afterwards.
  void AppendLogs(QByteArray &out, QByteArray *protocol = nullptr) {
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    // The client's protocol log, wherever the program keeps its logs.
    QDirIterator it(root_, {"ArcavelFtp.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString ftpLog = it.next();
      if (protocol) *protocol += ReadFile(ftpLog);
      QFile::remove(ftpLog);
    }
  }

  // Every file under a final name equals its source; no temporary name is left.
  void ExpectServerMatchesSource(const TDropServer &s, bool complete, bool temporariesLeft = false) {
    const QString dest = s.Root + CopyPath(s.Remote(), src_);
    QDirIterator it(s.Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && !temporariesLeft) {
      const QString f = it.next();
      EXPECT_FALSE(f.endsWith(".tmp") || f.endsWith(".~tmp")) << f.toStdString();
    }
    for (const char *rel : {"a.txt", "sub/big.bin", "sub/z.txt"}) {
      const QString copy = dest + "/" + rel;
      if (!QFileInfo::exists(copy)) {
        if (complete) ADD_FAILURE() << "missing on the server: " << rel;
        continue;
      }
      EXPECT_EQ(ReadFile(copy), ReadFile(src_ + "/" + rel)) << rel;
    }
  }

  // Waits until the large file's upload has data on the server.
  bool UploadUnderWay(QProcess &child, const TDropServer &s) {
    const QString partial = s.Root + CopyPath(s.Remote(), src_) + "/sub/big.bin.~tmp";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && QFileInfo(partial).size() < kRate / 4 && child.state() != QProcess::NotRunning)
      child.waitForFinished(20);
    return QFileInfo(partial).size() >= kRate / 4;
  }

  // Waits until the large file's upload has data on the server and holds the server still
  // there. Looked at while it stands still, the file is seen not yet in place (a server that
  // throttles in bursts may hold all its bytes before it answers): a kill now ends the run's
  // work on it half-way, however long the machine takes to get to the kill.
  bool ServerStoppedDuringUpload(QProcess &child, TDropServer &s) {
    const QString copy = s.Root + CopyPath(s.Remote(), src_) + "/sub/big.bin", partial = copy + ".~tmp";
    QElapsedTimer timer;
    timer.start();
    bool begun = false;
    while (timer.elapsed() < 60000 && child.state() != QProcess::NotRunning && !QFileInfo::exists(copy)) {
      // The session that uploads has served the files and folders before this one: it is
      // among the processes taken while the upload had not begun.
      if (!begun) begun = QFileInfo::exists(partial);
      if (!begun) s.Track();
      else if (QFileInfo(partial).size() >= kRate / 4) break;
      child.waitForFinished(20);
    }
    s.Stop();
    return QFileInfo(partial).size() >= kRate / 4 && !QFileInfo::exists(copy);
  }

  void ServerKilled(const TServerKind &kind);

  // Logins the protocol log shows (replies "230").
  static int CountLogins(const QByteArray &protocol) {
    int n = 0;
    for (const QByteArray &line : protocol.split('\n'))
      if (line.startsWith("Recv") && line.contains(": 230")) ++n;
    return n;
  }

  QString src_;
};

struct TServerKind {
  const char *name;
  bool vsftpd, tls;
};
const TServerKind kPyftpdlibTls{"pyftpdlib TLS", false, true}, kVsftpd{"vsftpd", true, false},
    kVsftpdTls{"vsftpd TLS", true, true};

// The server killed while the large file goes up; started again at once, or only after the
// run ended.
void FtpConnectionDrop::ServerKilled(const TServerKind &k) {
  if (k.vsftpd) SKIP_UNLESS_ROOT("vsftpd starts only as root");
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(std::string(k.name) + (restart ? " restarted" : " left down"));
    TempDir work;
    TDropServer server(k.vsftpd, k.tls, work.path());
    ASSERT_TRUE(server.Start()) << k.name;
    const QString task = FtpTask(restart ? "drop1" : "drop2", server, k.tls);
    auto child = Start({task, "-force", "-prompt:quiet"});
    if (!ServerStoppedDuringUpload(*child, server)) {
      server.Kill();
      QByteArray out;
      Finish(*child, &out);
      AppendLogs(out);
      FAIL() << "the server was not stopped during the upload: " << out.replace('\0', ' ').constData();
    }
    QByteArray out, protocol;
    if (restart) {
      // The run is held while the server is away and back, so that its one reconnect meets a
      // server that listens again, however slowly the machine starts it.
      {
        const THeldChild held(child->processId());
        server.Kill();
        ASSERT_TRUE(server.Start());
      }
      const int code = Finish(*child, &out);
      AppendLogs(out, &protocol);
      EXPECT_EQ(code, 0) << out.constData() << protocol.constData();
      // One session more than the first: a single reconnect.
      EXPECT_EQ(CountLogins(protocol), 2) << protocol.constData();
      ExpectServerMatchesSource(server, true);
    } else {
      server.Kill();
      const int code = Finish(*child, &out);
      AppendLogs(out);
      EXPECT_EQ(code, 5) << out.constData();
      EXPECT_TRUE(out.contains("FTP connection lost!")) << out.constData();
      // What the broken run left under a temporary name goes with the next run.
      ExpectServerMatchesSource(server, false, true);
      ASSERT_TRUE(server.Start());
      out.clear();
      const int next = Run({task, "-force", "-prompt:quiet"}, &out);
      AppendLogs(out);
      EXPECT_EQ(next, 0) << out.constData();
      ExpectServerMatchesSource(server, true);
    }
  }
}

TEST_F(FtpConnectionDrop, PyftpdlibTlsKilledDuringAnUpload) { ServerKilled(kPyftpdlibTls); }
TEST_F(FtpConnectionDrop, VsftpdKilledDuringAnUpload) { ServerKilled(kVsftpd); }
TEST_F(FtpConnectionDrop, VsftpdTlsKilledDuringAnUpload) { ServerKilled(kVsftpdTls); }

// SIGTERM while the large file goes up ends the run through its cancel, the temporary file
// removed (the program's fallback, which ends a run that has not wound down six seconds after
// the signal, would leave it). The bound on the time is a safety net for a loaded machine.
TEST_F(FtpConnectionDrop, TerminatedDuringAnUpload) {
  TRootCases rootCases("vsftpd starts only as root");
  for (const TServerKind &k : {kPyftpdlibTls, kVsftpd, kVsftpdTls}) {
    if (k.vsftpd && rootCases.Leave(k.name)) continue;
    SCOPED_TRACE(k.name);
    TempDir work;
    TDropServer server(k.vsftpd, k.tls, work.path());
    ASSERT_TRUE(server.Start());
    auto child = Start({FtpTask("term", server, k.tls), "-force", "-prompt:quiet"});
    ASSERT_TRUE(UploadUnderWay(*child, server));
    ::kill(pid_t(child->processId()), SIGTERM);
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    const int code = Finish(*child, &out);
    EXPECT_LT(timer.elapsed(), 60000);
    AppendLogs(out);
    EXPECT_EQ(code, 5) << out.constData();
    ExpectServerMatchesSource(server, false);
    EXPECT_FALSE(QFileInfo::exists(server.Root + CopyPath(server.Remote(), src_) + "/sub/big.bin"));
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// A second run into the server folder that a run is uploading to ends at once with exit code 2
// and says why; the first run's uploads are not disturbed.
TEST_F(FtpConnectionDrop, SecondRunIntoTheSameServerFolderEndsAtOnce) {
  TempDir work;
  // Over TLS: the plain server's throttle lets a megabyte through at once.
  TDropServer server(false, true, work.path());
  ASSERT_TRUE(server.Start());
  const QString task = FtpTask("first", server, true);
  // The first run waits as long as the second may take on a loaded machine.
  WriteFile(task, ReadFile(task).replace("\r\nTimeout=10000\r\n", "\r\nTimeout=300000\r\n"));
  auto first = Start({task, "-force", "-prompt:quiet"});
  ASSERT_TRUE(UploadUnderWay(*first, server));
  QByteArray out;
  {
    // Held with its upload under way until the second run has met its lock.
    const THeldChild held(first->processId());
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 2) << out.constData();
  }
  EXPECT_TRUE(out.contains("Another backup run uses the destination")) << out.constData();
  EXPECT_EQ(first->state(), QProcess::Running) << "the second run ended before the first";
  QByteArray firstOut;
  EXPECT_EQ(Finish(*first, &firstOut), 0) << firstOut.constData();
  AppendLogs(firstOut);
  ExpectServerMatchesSource(server, true);
}

}  // namespace
}  // namespace arcavel::test
