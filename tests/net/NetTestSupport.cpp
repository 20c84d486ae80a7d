/*
 * Runs FTP servers as child processes on the loopback address, makes their certificates with the
 * openssl command and builds clients that connect to them. TServerProcess collects a child's
 * output, and the server types use it to learn the port or to wait for a command. The Python
 * servers announce their port in a "PORT" line, while vsftpd is given one and watched until it
 * listens. Failures show in two ways: a missing port line leaves 0 as the port, which a test has
 * to check before connecting, and a failed openssl call during certificate creation throws.
 */
#include "tests/net/NetTestSupport.h"

#include "platform/Streams.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace arcavel::test {

// Each entry of env is split at its first '=', so "A=b=c" sets A to "b=c". It is added to the
// inherited environment and replaces a variable of the same name.
TServerProcess::TServerProcess(const QString &program, const QStringList &args, const QStringList &env)
    : process_(std::make_unique<QProcess>()) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString &pair : env) environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
  process_->setProcessEnvironment(environment);
  // Errors and normal output arrive in one stream, so Output() can also tell why a server did not
  // start.
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->start(program, args);
  // The result is not needed here: a program that failed to start is in state NotRunning, and
  // WaitForLine then returns empty.
  process_->waitForStarted(10000);
}

// The child is killed without a chance to shut down, and the wait lets it end before the QProcess
// object goes away.
TServerProcess::~TServerProcess() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(10000);
  }
}

// Searches the output from the start of the process on each call, as seen_ is not cut. A line
// printed before the call therefore counts, and a second call with the same test finds the same
// line again. An empty result means that the time ran out or the process ended.
QByteArray TServerProcess::WaitForLine(const std::function<bool(const QByteArray &)> &wanted, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    seen_ += process_->readAll();
    const QList<QByteArray> lines = seen_.split('\n');
    // The last piece after the split has no newline yet. "PORT 21" may still grow into "PORT
    // 2121", so it is left for the next round.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {  // complete lines only
      if (wanted(lines[i])) return lines[i];
    }
    // Checked after the search, so the output read last is looked through even when the process
    // has ended.
    if (deadline.hasExpired() || process_->state() == QProcess::NotRunning) return {};
    // The lower bound of 1 ms keeps out 0 and also -1, which waitForReadyRead would take as no
    // time limit.
    process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
}

// "PORT 2121" gives 2121: five characters are skipped and a trailing line end is trimmed. No such
// line within 20 seconds, or text that is no number, gives 0.
uint16_t TServerProcess::ReadPort() {
  const QByteArray line = WaitForLine([](const QByteArray &l) { return l.startsWith("PORT "); }, 20000);
  return line.isEmpty() ? 0 : static_cast<uint16_t>(line.mid(5).trimmed().toUInt());
}

// Returns the output since the start without using it up, so WaitForLine can still find its lines
// afterwards.
QString TServerProcess::Output() {
  seen_ += process_->readAll();
  return QString::fromUtf8(seen_);
}

namespace {
void Openssl(const std::string &args) {
  std::string out;
  // Error output is redirected into the captured text, so the exception carries openssl's own
  // message.
  if (RunShell("openssl " + args + " 2>&1", &out) != 0) throw std::runtime_error("openssl failed: " + out);
}
// Single quotes keep a path with blanks together as one shell word.
std::string Q(const QString &s) { return "'" + s.toStdString() + "'"; }
}  // namespace

TTestCert MakeSelfSigned(const QString &folder, const QString &name, const QString &cn) {
  TTestCert c{folder + u'/' + name + QStringLiteral(".crt"), folder + u'/' + name + QStringLiteral(".key")};
  Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
          cn.toStdString() + " -addext subjectAltName=DNS:" + cn.toStdString() + ",IP:127.0.0.1 -keyout " +
          Q(c.Key) + " -out " + Q(c.Cert));
  return c;
}

TTestCert MakeCa(const QString &folder) {
  TTestCert c{folder + QStringLiteral("/ca.crt"), folder + QStringLiteral("/ca.key")};
  // CA:TRUE and keyCertSign mark the certificate as one that may sign others; verification of a
  // chain from MakeSigned depends on them.
  Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=Test-CA "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
          Q(c.Key) + " -out " + Q(c.Cert));
  return c;
}

TTestCert MakeSigned(const QString &folder, const QString &name, const QString &cn, const TTestCert &ca) {
  TTestCert c{folder + u'/' + name + QStringLiteral(".crt"), folder + u'/' + name + QStringLiteral(".key")};
  const QString csr = folder + u'/' + name + QStringLiteral(".csr");
  const QString ext = folder + u'/' + name + QStringLiteral(".ext");
  // The alternative names are handed over at signing time, because openssl x509 -req does not take
  // extensions from the request by default.
  WriteFile(ext, "subjectAltName=DNS:" + cn.toUtf8() + ",IP:127.0.0.1\n");
  Openssl("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + cn.toStdString() +
          " -keyout " + Q(c.Key) + " -out " + Q(csr));
  Openssl("x509 -req -days 2 -in " + Q(csr) + " -CA " + Q(ca.Cert) + " -CAkey " + Q(ca.Key) +
          " -CAcreateserial -extfile " + Q(ext) + " -out " + Q(c.Cert));
  return c;
}

QString OpensslMd5Fingerprint(const QString &certFile) {
  std::string out;
  RunShell("openssl x509 -noout -fingerprint -md5 -in " + Q(certFile), &out);
  const QString text = QString::fromStdString(out).trimmed();
  // Keeps what follows the first '=': "md5 Fingerprint=AB:CD" gives "AB:CD", and output without
  // '=' gives an empty string.
  return text.section(u'=', 1);
}

QString NetServerScripts() { return SourceDir() + QStringLiteral("/tests/net/servers"); }

}  // namespace arcavel::test

namespace arcavel::test {

TPyFtpd::TPyFtpd(const QString &root, const QString &mode, const QString &tls, const QStringList &extra)
    : Root(root), certDir_(std::make_unique<TempDir>()) {
  QStringList args{NetServerScripts() + QStringLiteral("/pyftpd.py"), QStringLiteral("--root"), root,
                   QStringLiteral("--mode"), mode, QStringLiteral("--tls"), tls};
  // In plain mode no certificate is made and Cert stays as it was constructed. Otherwise the files
  // lie in certDir_, which this object owns so that they last while the server runs.
  if (mode != QLatin1String("plain")) {
    Cert = MakeSelfSigned(certDir_->path(), QStringLiteral("server"), QStringLiteral("localhost"));
    args << QStringLiteral("--cert") << Cert.Cert << QStringLiteral("--key") << Cert.Key;
  }
  args << extra;
  Process = std::make_unique<TServerProcess>(QStringLiteral("/usr/bin/python3"), args);
  // Blocks until the server has announced its port, so a test can connect as soon as the
  // constructor returns.
  Port = Process->ReadPort();
}

TVsftpd::TVsftpd(bool tls, const QString &extra) : Dir(std::make_unique<TempDir>()) {
  Root = Dir->file(QStringLiteral("root"));
  QDir().mkpath(Root + QStringLiteral("/up"));
  QDir().mkpath(Dir->file(QStringLiteral("empty")));
  // The anonymous root must not be writable by the FTP user; its folder "up" is.
  // The package's own user "ftp" serves anonymous sessions.
  const passwd *ftpUser = getpwnam("ftp");
  // Changing the owner needs the matching rights. Without them, or without the user, the
  // constructor ends with no Process, which Why() reports.
  if (!ftpUser || chown(QFile::encodeName(Root + QStringLiteral("/up")).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
    return;
  }
  // A port another test's server took meanwhile makes this server end at once: try another.
  for (int attempt = 0; attempt < 5 && !Port; ++attempt) {
    const uint16_t port = FreePort();
    // The port fills %1; the following call then fills %2 to %4 in one step, so a percent sign in
    // a path is not taken for a placeholder.
    QString conf = QStringLiteral(
                       "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                       "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                       "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                       "anon_umask=022\nftp_username=ftp\nanon_root=%2\nsecure_chroot_dir=%3\n"
                       "seccomp_sandbox=NO\nvsftpd_log_file=%4\nxferlog_enable=NO\nuse_localtime=NO\n"
                       "pasv_enable=YES\npasv_address=127.0.0.1\nmdtm_write=YES\n")
                       .arg(port)
                       .arg(Root, Dir->file(QStringLiteral("empty")), Dir->file(QStringLiteral("vsftpd.log")));
    if (tls) {
      // Made in the first round only; later attempts reuse the same certificate with another port.
      if (Cert.Cert.isEmpty()) Cert = MakeSelfSigned(Dir->path(), QStringLiteral("server"), QStringLiteral("localhost"));
      conf += QStringLiteral(
                  "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                  "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                  .arg(Cert.Cert, Cert.Key);
    }
    conf += extra;
    const QString confFile = Dir->file(QStringLiteral("vsftpd.conf"));
    WriteFile(confFile, conf.toUtf8());
    // The new server is started before the assignment destroys, and so kills, the one from the
    // previous attempt.
    Process = std::make_unique<TServerProcess>(QStringLiteral("/usr/sbin/vsftpd"), QStringList{confFile});
    // Port is set only once the server listens, which also ends the loop; after five failed
    // attempts it remains unset.
    if (WaitListening(Process->Pid(), port, 10000)) Port = port;
  }
}

TVsftpd::~TVsftpd() = default;

std::string TVsftpd::Why() {
  return Process ? Process->Output().toStdString() : std::string("no user ftp from the vsftpd package");
}

TFakeFtpd::TFakeFtpd(const QStringList &behaviours) : Dir(std::make_unique<TempDir>()) {
  Process = std::make_unique<TServerProcess>(
      QStringLiteral("/usr/bin/python3"),
      QStringList{NetServerScripts() + QStringLiteral("/fake_ftpd.py"), Dir->file(QStringLiteral("lines.log"))} + behaviours);
  Port = Process->ReadPort();
}

TFakeFtpd::~TFakeFtpd() = default;

bool TFakeFtpd::WaitForCommand(const QString &command, int timeoutMs) {
  const QByteArray word = ' ' + command.toUtf8();
  // "LINE <connection> <line>": the line begins with the command.
  return !Process
              ->WaitForLine(
                  [&](const QByteArray &l) {
                    const qsizetype space = l.indexOf(' ', 5);
                    return l.startsWith("LINE ") && space > 0 && l.mid(space).startsWith(word);
                  },
                  timeoutMs)
              .isEmpty();
}

QStringList TFakeFtpd::Log() const {
  const QString file = Dir->file(QStringLiteral("lines.log"));
  // A log that does not exist yet counts as no commands rather than as an error.
  if (!QFile::exists(file)) return {};
  return QString::fromUtf8(ReadFile(file)).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace arcavel::test

namespace arcavel::test {

// The connection timeout is fixed, while the wait for a response is left to the caller, so tests
// of a silent server can keep it short.
TFtpParams LoopbackParams(uint16_t port, const QString &user, int secureMode, int responseMs) {
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = port;
  p.Username = user;
  p.SecureMode = secureMode;
  p.ConnTimeout = 5000;
  p.ResponseTimeOut = responseMs;
  p.WriteLog = true;
  return p;
}

std::unique_ptr<TExtFtp> LoopbackClient(const TFtpParams &p, const QString &password, const QString &logFile) {
  auto ftp = std::make_unique<TExtFtp>(QStringList{QStringLiteral("/nonexistent")});
  if (!logFile.isEmpty()) ftp->SetLogname(logFile);
  ftp->SetParams(p);
  ftp->SetPassword(password);
  return ftp;
}

std::unique_ptr<TExtFtp> LoopbackClient(uint16_t port, int responseMs) {
  TFtpParams p = LoopbackParams(port, QStringLiteral("anna"), 0, responseMs);
  // No log file is passed on below, so logging is switched off again.
  p.WriteLog = false;
  return LoopbackClient(p, QStringLiteral("s3cret"));
}

int UploadBytes(TExtFtp &ftp, const QString &name, const QByteArray &bytes) {
  TMemoryStream source;
  source.Write(bytes.constData(), bytes.size());
  return ftp.Flush(source, name);
}

// The client needs logging on, with logFile as its log and no error line in it yet. Three attempts
// have two pauses between them, so 400 ms in total means at least 200 ms each on average. Three
// failures must still leave a single error line.
void ExpectThreeTriesAndOneErrorLine(TExtFtp &ftp, const QString &logFile) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp.DoConnect(3, true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));  // two pauses
  const QString text = QString::fromUtf8(ReadFile(logFile));
  EXPECT_EQ(text.count(QStringLiteral("Reported error: ")), 1) << text.toStdString();
  EXPECT_TRUE(ftp.TakeLastError().startsWith(QStringLiteral("Reported error: ")));
}

}  // namespace arcavel::test
