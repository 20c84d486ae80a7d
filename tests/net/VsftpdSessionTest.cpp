// The FTP client against vsftpd (root only: it must start as root), plain and explicit TLS
// with require_ssl_reuse, which refuses data connections that do not resume the control
// session.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;

// vsftpd on a free port serving Root anonymously (writable folder "up"); TLS when Cert given.
struct Vsftpd {
  TempDir dir;
  QString root;
  uint16_t port = 0;
  std::unique_ptr<test::TServerProcess> process;
  test::TTestCert cert;

  explicit Vsftpd(bool tls) {
    root = dir.file(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/up"));
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    // The anonymous root must not be writable by the FTP user; its folder "up" is.
    // The package's own user "ftp" serves anonymous sessions.
    const passwd *ftpUser = getpwnam("ftp");
    if (!ftpUser || chown(QFile::encodeName(root + QStringLiteral("/up")).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
      return;
    }
    port = test::FreePort();
    QString conf = QStringLiteral(
                       "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                       "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                       "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                       "anon_umask=022\nftp_username=ftp\nanon_root=%2\nsecure_chroot_dir=%3\n"
                       "seccomp_sandbox=NO\nvsftpd_log_file=%4\nxferlog_enable=NO\nuse_localtime=NO\n"
                       "pasv_enable=YES\npasv_address=127.0.0.1\nmdtm_write=YES\n")
                       .arg(port)
                       .arg(root, dir.file(QStringLiteral("empty")), dir.file(QStringLiteral("vsftpd.log")));
    if (tls) {
      cert = test::MakeSelfSigned(dir.path(), QStringLiteral("server"), QStringLiteral("localhost"));
      conf += QStringLiteral(
                  "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                  "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                  .arg(cert.Cert, cert.Key);
    }
    const QString confFile = dir.file(QStringLiteral("vsftpd.conf"));
    test::WriteFile(confFile, conf.toUtf8());
    process = std::make_unique<test::TServerProcess>(QStringLiteral("/usr/sbin/vsftpd"), QStringList{confFile});
    if (!test::WaitAccepting(port, 10000)) port = 0;
  }
};

TEST(Vsftpd, RoundTripsPlainAndWithTlsSessionReuse) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Vsftpd server(tls);
    ASSERT_NE(server.port, 0) << (server.process ? server.process->Output().toStdString() : "no user ftp from the vsftpd package");
    TFtpParams p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = server.port;
    p.Username = QStringLiteral("anonymous");
    p.SecureMode = tls ? 2 : 0;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 10000;
    TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
    ftp.SetParams(p);
    ftp.SetPassword(QStringLiteral("guest"));
    ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.IndyError().toStdString();
    EXPECT_EQ(ftp.IsSecure(), tls);
    ASSERT_TRUE(ftp.ForceDir(QStringLiteral("/up/x/y")));
    EXPECT_EQ(ftp.CurrentDir(), QStringLiteral("/up/x/y"));
    QByteArray big(20 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65535), qsizetype(65536), qsizetype(65537), big.size()}) {
      const QByteArray bytes = big.left(size);
      const QString name = QStringLiteral("f%1").arg(size);
      TMemoryStream source;
      source.Write(bytes.constData(), bytes.size());
      ASSERT_EQ(ftp.Flush(source, name), kFtpOk) << size << ftp.IndyError().toStdString();
      EXPECT_EQ(test::ReadFile(server.root + QStringLiteral("/up/x/y/") + name), bytes) << size;
      TMemoryStream back;
      ASSERT_EQ(ftp.Fill(name, back), kFtpOk) << size << ftp.IndyError().toStdString();
      EXPECT_EQ(back.Data(), bytes) << size;
    }
    for (int i = 0; i < 20; ++i) {
      TMemoryStream source;
      source.Write("n", 1);
      ASSERT_EQ(ftp.Flush(source, QStringLiteral("n%1").arg(i)), kFtpOk) << i << ftp.IndyError().toStdString();
    }
    ASSERT_TRUE(ftp.GetFileList());
    EXPECT_EQ(ftp.FileList().size(), 26u);
    EXPECT_TRUE(ftp.ForceDirUp());
  }
}

}  // namespace
}  // namespace arcavel
