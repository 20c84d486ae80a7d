// Uploads under the run's speed limit in each form a copy can take on a server (plain, gzip,
// encrypted, gzip and encrypted) to pyftpdlib on 127.0.0.1: the rate reached beside the limit
// (reached / limit: 1.00 exact, about 0.5 when each byte is paid for twice, once when the staged
// form is made and once when it is sent).
//
//   build/bench/bench/bench_FtpSpeedLimitBench [LIMIT_KB]   (default 2000 kB/s)

#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThread.h"
#include "copyengine/RateLimit.h"
#include "net/ExtFtp.h"
#include "net/FtpCopyThreads.h"
#include "net/FtpParams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace arcavel;

namespace {

const QString kScripts = QStringLiteral(ARCAVEL_SOURCE_DIR "/tests/net/servers");

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const int limitKb = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
  QTemporaryDir work;
  // Random data: neither form is smaller than the file, so every form moves the same bytes.
  const int files = 4;
  const qint64 size = qint64(limitKb) * 1000 * 3 / 2;
  for (int i = 0; i < files; ++i) {
    QFile f(work.filePath(QStringLiteral("f%1.bin").arg(i)));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    f.write(data);
  }
  const QString root = work.filePath(QStringLiteral("server"));
  QDir().mkpath(root);
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"), {kScripts + QStringLiteral("/pyftpd.py"), QStringLiteral("--root"), root});
  while (!server.canReadLine() && server.waitForReadyRead(20000)) {
  }
  const uint16_t port = static_cast<uint16_t>(server.readLine().mid(5).trimmed().toUInt());
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = port;
  p.Username = QStringLiteral("anna");
  TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
  ftp.SetParams(p);
  ftp.SetPassword(QStringLiteral("s3cret"));
  if (!ftp.DoConnect(1, false)) {
    std::fprintf(stderr, "connect: %s\n", qPrintable(ftp.TakeLastError()));
    return 1;
  }
  std::printf("limit %d kB/s, %d files of %lld bytes each\n%-22s %9s %13s %14s\n", limitKb, files,
              static_cast<long long>(size), "form", "seconds", "reached kB/s", "reached/limit");
  struct Form {
    const char *name;
    bool compress, encrypt;
  };
  for (const Form &form : {Form{"plain", false, false}, Form{"gzip", true, false}, Form{"encrypted", false, true},
                           Form{"gzip and encrypted", true, true}}) {
    auto limit = std::make_shared<TRateLimit>(limitKb);
    std::unique_ptr<TEncryption> enc;
    if (form.encrypt) enc = std::make_unique<TEncryption>(PasswordBytes(QStringLiteral("bench")), 0, 1 << 16);
    QElapsedTimer timer;
    timer.start();
    qint64 sent = 0;
    for (int i = 0; i < files; ++i) {
      const QString name = QStringLiteral("%1-%2.bin").arg(QString::fromLatin1(form.name).replace(u' ', u'-')).arg(i);
      TWriteFtpThread worker(ftp, work.filePath(QStringLiteral("f%1.bin").arg(i)), QStringLiteral("/"), name, enc.get(),
                             form.compress ? CopyOption(coCompress) : TCopyOptions(0), 1 << 16);
      worker.SetRateLimit(limit);
      worker.Run();
      if (worker.ErrorCode() != 0) {
        std::fprintf(stderr, "%s: error %d %s\n", form.name, worker.ErrorCode(), qPrintable(worker.SysErrorMsg()));
        return 1;
      }
      sent += QFileInfo(root + u'/' + name).size();
    }
    const double seconds = timer.elapsed() / 1000.0;
    const double reached = sent / 1000.0 / seconds;
    std::printf("%-22s %9.2f %13.0f %14.2f\n", form.name, seconds, reached, reached / limitKb);
  }
  ftp.Disconnect();
  server.kill();
  server.waitForFinished(5000);
  return 0;
}
