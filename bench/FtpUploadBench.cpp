// Uploads of a tree by our FTP client beside `lftp -e "mirror -R"`, in the same run, to
// pyftpdlib (plain and explicit TLS) and, as root, vsftpd (plain and TLS). Prints the times and
// the ratio ours / lftp (goal: 1.0 or less).
//
//   build/bench/bench/bench_FtpUploadBench [TREE]
//
// Without TREE the small generated tree (about 2,000 files, 200 MB: text, media, a few large
// files, names with blanks and UTF-8) is made with make-dataset.sh (ARCAVEL_DATASET_SCRIPT,
// default ../shared/bench/make-dataset.sh from the repository root).

#include "net/ExtFtp.h"
#include "tests/support/LoopbackPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace arcavel;

namespace {

const QString kScripts = QStringLiteral(ARCAVEL_SOURCE_DIR "/tests/net/servers");

// True only if the script ended by itself with code 0; a crash is caught by the exit status. There
// is no time limit, and the script's output goes straight to the console.
bool MakeTree(const QString &root) {
  QString script = qEnvironmentVariable("ARCAVEL_DATASET_SCRIPT");
  if (script.isEmpty()) script = QStringLiteral(ARCAVEL_SOURCE_DIR "/../shared/bench/make-dataset.sh");
  QProcess make;
  make.setProcessChannelMode(QProcess::ForwardedChannels);
  make.start(QStringLiteral("bash"), {script, root, QStringLiteral("small")});
  return make.waitForFinished(-1) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

// One server under test and how to log in to it. It owns the process and kills it when destroyed;
// in main the list of servers is declared after the temporary folder, so the servers end before
// their files are removed.
struct Server {
  QString name;
  uint16_t port = 0;
  bool tls = false;
  QString user, password, remoteBase;
  std::unique_ptr<QProcess> process;
  ~Server() {
    if (process) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
};

// Uploads the tree over one connection and returns the seconds taken, or -1 at the first failure.
double UploadOurs(const Server &s, const QString &tree, const QString &remote) {
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = s.port;
  p.Username = s.user;
  p.SecureMode = s.tls ? 2 : 0;
  TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
  ftp.SetParams(p);
  ftp.SetPassword(s.password);
  QElapsedTimer timer;
  // Started before the connection is made, because the lftp time also includes its start and
  // log-in.
  timer.start();
  if (!ftp.DoConnect(1, false)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(s.name), qPrintable(ftp.TakeLastError()));
    return -1;
  }
  QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
  QString currentDir;
  while (it.hasNext()) {
    const QString file = it.next();
    const QString rel = QDir(tree).relativeFilePath(QFileInfo(file).path());
    const QString dir = remote + u'/' + rel;
    // The folder is set only when it changes, which saves commands for files that follow each
    // other in one folder. A file in a/b with remote /ours goes to /ours/a/b. CopyFile gets just
    // the bare name, so ForceDir has to come first.
    if (dir != currentDir) {
      if (!ftp.ForceDir(dir)) return -1;
      currentDir = dir;
    }
    if (ftp.CopyFile(file, QFileInfo(file).fileName()) != 0) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(s.name), qPrintable(ftp.TakeLastError()));
      return -1;
    }
  }
  return timer.elapsed() / 1000.0;
}

// Errors: lftp ended with an error (some files failed after its retries); the time still counts.
double UploadLftp(const Server &s, const QString &tree, const QString &remote, bool &errors) {
  // lftp retries failures for ever by default; one that does not end shows as -1.
  const QString limits = QStringLiteral("set net:max-retries 6; set net:reconnect-interval-base 1; set net:timeout 20; ");
  // The certificate is self-signed by main, so verification would fail and is turned off. TLS is
  // forced for commands and data in one case and refused in the other, so lftp cannot pick a mode
  // other than the one being compared.
  const QString settings = limits + (s.tls ? QStringLiteral("set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                                                   "set ssl:verify-certificate no;")
                                 : QStringLiteral("set ftp:ssl-allow no;"));
  QProcess lftp;
  lftp.setStandardInputFile(QProcess::nullDevice());  // lftp waits for commands on a pipe
  QElapsedTimer timer;
  timer.start();
  // mirror -R uploads; the quit after it makes lftp end instead of waiting for more commands.
  lftp.start(QStringLiteral("lftp"), {QStringLiteral("-u"), s.user + u',' + s.password, QStringLiteral("-e"),
                                      settings + QStringLiteral(" mirror -R --no-symlinks --no-perms ") + tree + u' ' + remote +
                                          QStringLiteral("; quit"),
                                      QStringLiteral("ftp://127.0.0.1:%1").arg(s.port)});
  // No time limit applies here, so the retry settings above are what lets a failing upload end.
  // False is also the result when lftp cannot be started.
  if (!lftp.waitForFinished(-1)) return -1;
  errors = lftp.exitCode() != 0;
  if (errors) std::fprintf(stderr, "lftp: %s\n", lftp.readAllStandardError().constData());
  return timer.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Line buffering shows each result as soon as its server is done, even when the output goes to a
  // pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir work;
  const QString tree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : work.filePath(QStringLiteral("tree"));
  if (argc <= 1 && !MakeTree(tree)) {
    std::fprintf(stderr, "the tree could not be made (ARCAVEL_DATASET_SCRIPT)\n");
    return 1;
  }
  int files = 0;
  qint64 total = 0;
  // Uses the same filter as UploadOurs, so the printed totals describe the files our client sends.
  for (QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    it.next();
    ++files;
    total += it.fileInfo().size();
  }
  // Makes a short-lived self-signed certificate for the TLS servers. The key has no passphrase, as
  // nobody is there to type one, and the wait below matters because the servers are given both
  // files when they start.
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  openssl.start(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                     QStringLiteral("-keyout"), work.filePath(QStringLiteral("k.pem")), QStringLiteral("-out"),
                     work.filePath(QStringLiteral("c.pem"))});
  openssl.waitForFinished(-1);
  std::vector<std::unique_ptr<Server>> servers;
  for (const bool tls : {false, true}) {
    auto s = std::make_unique<Server>();
    s->name = tls ? QStringLiteral("pyftpdlib TLS") : QStringLiteral("pyftpdlib plain");
    s->tls = tls;
    s->user = QStringLiteral("anna");
    s->password = QStringLiteral("s3cret");
    // The part of the name after the blank, "plain" or "TLS", gives each server its own root.
    const QString root = work.filePath(s->name.section(u' ', 1));
    QDir().mkpath(root);
    s->process = std::make_unique<QProcess>();
    QStringList args{kScripts + QStringLiteral("/pyftpd.py"), QStringLiteral("--root"), root};
    if (tls) {
      args << QStringLiteral("--mode") << QStringLiteral("explicit") << QStringLiteral("--cert")
           << work.filePath(QStringLiteral("c.pem")) << QStringLiteral("--key") << work.filePath(QStringLiteral("k.pem"));
    }
    s->process->start(QStringLiteral("/usr/bin/python3"), args);
    // Waits until the server has printed a whole line, up to 20 seconds for each piece of output.
    while (!s->process->canReadLine() && s->process->waitForReadyRead(20000)) {
    }
    // The first five characters of that line are dropped and the rest is read as the port.
    s->port = static_cast<uint16_t>(s->process->readLine().mid(5).trimmed().toUInt());
    servers.push_back(std::move(s));
  }
  const passwd *ftpUser = getpwnam("ftp");
  // Root is needed to start vsftpd here, and the ftp account must exist because its ids are used
  // for the chown below.
  if (geteuid() == 0 && ftpUser) {
    for (const bool tls : {false, true}) {
      auto s = std::make_unique<Server>();
      s->name = tls ? QStringLiteral("vsftpd TLS") : QStringLiteral("vsftpd plain");
      s->tls = tls;
      s->user = QStringLiteral("anonymous");
      s->password = QStringLiteral("guest");
      s->remoteBase = QStringLiteral("/up");
      // The suffix keeps these roots apart from the pyftpdlib ones, which use the same two words
      // in the same folder.
      const QString root = work.filePath(s->name.section(u' ', 1) + QStringLiteral("-vs"));
      QDir().mkpath(root + QStringLiteral("/up"));
      QDir().mkpath(work.filePath(QStringLiteral("empty")));
      // Only the up folder is given to the ftp user. vsftpd refuses an anonymous root that its
      // user can write to, which is why uploads go to /up and not to the top.
      chown(QFile::encodeName(root + QStringLiteral("/up")).constData(), ftpUser->pw_uid, ftpUser->pw_gid);
      // The port is chosen beforehand and written to the configuration, so readiness is found by
      // connecting and not by reading output.
      s->port = test::FreePort();
      // The first arg fills %1 with the port; the second call then fills the lowest markers left,
      // %2 with the root and %3 with the empty folder.
      QString conf = QStringLiteral(
                         "listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\nanonymous_enable=YES\n"
                         "no_anon_password=YES\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                         "anon_other_write_enable=YES\nftp_username=ftp\nanon_root=%2\nsecure_chroot_dir=%3\n"
                         "seccomp_sandbox=NO\nxferlog_enable=NO\npasv_address=127.0.0.1\n")
                         .arg(s->port)
                         .arg(root, work.filePath(QStringLiteral("empty")));
      if (tls) {
        // With session reuse required, a client's data connections must resume the TLS session of
        // its control connection or they are refused.
        conf += QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                               "require_ssl_reuse=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                    .arg(work.filePath(QStringLiteral("c.pem")), work.filePath(QStringLiteral("k.pem")));
      }
      const QString confFile = work.filePath(s->name.section(u' ', 1) + QStringLiteral(".conf"));
      QFile f(confFile);
      if (f.open(QIODevice::WriteOnly)) f.write(conf.toUtf8());
      // Closing writes out the buffered text before vsftpd reads the file.
      f.close();
      s->process = std::make_unique<QProcess>();
      s->process->start(QStringLiteral("/usr/sbin/vsftpd"), {confFile});
      // A server that does not accept within 10 seconds is left out of the table; its destructor
      // kills the process at the end of this pass.
      if (test::WaitAccepting(s->port, 10000)) servers.push_back(std::move(s));
    }
  } else {
    std::printf("vsftpd skipped: it starts only as root\n");
  }
  std::printf("%d files, %lld MiB\n%-18s %9s %9s %7s\n", files, static_cast<long long>(total >> 20), "server", "ours s",
              "lftp s", "ratio");
  for (const auto &s : servers) {
    // The two clients run one after the other and into separate folders, so they do not compete
    // and lftp's mirror does not find files already there to skip.
    const double ours = UploadOurs(*s, tree, s->remoteBase + QStringLiteral("/ours"));
    bool lftpErrors = false;
    const double lftp = UploadLftp(*s, tree, s->remoteBase + QStringLiteral("/lftp"), lftpErrors);
    // 12 seconds against 15 prints 0.80. If lftp returned -1, the ratio is shown as 0.00 instead
    // of a negative number.
    std::printf("%-18s %9.2f %9.2f %7.2f%s\n", qPrintable(s->name), ours, lftp, lftp > 0 ? ours / lftp : 0.0,
                lftpErrors ? "  (lftp gave up on some files)" : "");
  }
  return 0;
}
