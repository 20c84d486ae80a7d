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

#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;

// Each pass starts a server of its own, so the TLS pass begins with an empty upload area and the
// count of 26 near the end holds for both. Every upload is checked twice: on the server's disk and
// by downloading it again.
TEST(Vsftpd, RoundTripsPlainAndWithTlsSessionReuse) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    test::TVsftpd server(tls);
    ASSERT_NE(server.Port, 0) << server.Why();
    TFtpParams p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = server.Port;
    p.Username = QStringLiteral("anonymous");
    p.SecureMode = tls ? 2 : 0;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 10000;
    TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
    ftp.SetParams(p);
    ftp.SetPassword(QStringLiteral("guest"));
    ASSERT_TRUE(ftp.DoConnect(1, true)) << ftp.TakeLastError().toStdString();
    EXPECT_EQ(ftp.IsSecure(), tls);
    ASSERT_TRUE(ftp.ForceDir(QStringLiteral("/up/x/y")));
    EXPECT_EQ(ftp.CurrentDir(), QStringLiteral("/up/x/y"));
    QByteArray big(20 * 1024 * 1024, Qt::Uninitialized);
    // The product is computed in 64 bits, since near the end of the 20 MiB buffer it passes 32
    // bits. For i = 1 it gives 7919 >> 3 = 989, stored as its low byte, 221.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    // Sizes cover an empty file, a single byte, both sides of 64 KiB and the whole buffer.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65535), qsizetype(65536), qsizetype(65537), big.size()}) {
      const QByteArray bytes = big.left(size);
      const QString name = QStringLiteral("f%1").arg(size);
      TMemoryStream source;
      source.Write(bytes.constData(), bytes.size());
      ASSERT_EQ(ftp.Flush(source, name), kFtpOk) << size << ftp.TakeLastError().toStdString();
      EXPECT_EQ(test::ReadFile(server.Root + QStringLiteral("/up/x/y/") + name), bytes) << size;
      TMemoryStream back;
      ASSERT_EQ(ftp.Fill(name, back), kFtpOk) << size << ftp.TakeLastError().toStdString();
      EXPECT_EQ(back.Data(), bytes) << size;
    }
    // Many tiny uploads in a row: under TLS each one's data connection has to resume the session
    // again.
    for (int i = 0; i < 20; ++i) {
      TMemoryStream source;
      source.Write("n", 1);
      ASSERT_EQ(ftp.Flush(source, QStringLiteral("n%1").arg(i)), kFtpOk) << i << ftp.TakeLastError().toStdString();
    }
    ASSERT_TRUE(ftp.GetFileList());
    // Six files from the size loop plus the twenty small ones.
    EXPECT_EQ(ftp.FileList().size(), 26u);
    EXPECT_TRUE(ftp.ForceDirUp());
  }
}

}  // namespace
}  // namespace arcavel
