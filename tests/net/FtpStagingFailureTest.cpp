// A staging file the FTP copy workers cannot make is a clear result through Finish: 257 for
// the file a worker stages its download or encoded upload in, 261 for the verification copy.

#include "net/FtpCopyThreads.h"
#include "platform/StagingFolder.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace arcavel {
namespace {

using test::TempDir;

// No staging folder can be made while it lives: the base and the fall-back are plain files.
class TNoStagingFolder {
 public:
  TNoStagingFolder() : oldCache_(qgetenv("XDG_CACHE_HOME")) {
    const QString blocker = dir_.file(QStringLiteral("a-file"));
    test::WriteFile(blocker, "x");
    SetStagingBase(blocker);
    qputenv("XDG_CACHE_HOME", blocker.toUtf8());
  }
  ~TNoStagingFolder() {
    SetStagingBase(QString());
    if (oldCache_.isNull()) qunsetenv("XDG_CACHE_HOME"); else qputenv("XDG_CACHE_HOME", oldCache_);
  }

 private:
  TempDir dir_;
  QByteArray oldCache_;
};

TEST(FtpStagingFailure, WorkersReportTheStagingFileTheyCouldNotMake) {
  TempDir root, work;
  test::WriteFile(root.file(QStringLiteral("remote.bin")), QByteArray(1000, 'r'));
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  // Over 1 MiB: the verification copy goes to a file.
  const QString small = work.file(QStringLiteral("small.bin"));
  test::WriteFile(small, QByteArray(1024 * 1024 + 1, 's'));
  // Over 50 MiB (sparse): the encoded form goes to a file.
  const QString large = work.file(QStringLiteral("large.bin"));
  {
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kFtpMemoryStaging + 1));
  }
  const TNoStagingFolder noStaging;

  TReadFtpThread read(*ftp, QStringLiteral("remote.bin"), work.file(QStringLiteral("out.bin")), 1000, nullptr, false,
                      false, 65536);
  read.Run();
  EXPECT_EQ(read.ErrorCode() & 0x0FFF, ceCreate) << read.SysErrorMsg().toStdString();
  EXPECT_FALSE(read.SysErrorMsg().isEmpty());
  EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("out.bin"))));

  TCompareFtpThread compare(*ftp, QStringLiteral("remote.bin"), small, 1000, nullptr, false, false, 65536);
  compare.Run();
  EXPECT_EQ(compare.ErrorCode() & 0x0FFF, ceCreate) << compare.SysErrorMsg().toStdString();

  TWriteFtpThread encoded(*ftp, large, QStringLiteral("/"), QStringLiteral("large.gz"), nullptr, CopyOption(coCompress), 1 << 20);
  encoded.Run();
  EXPECT_EQ(encoded.ErrorCode() & 0x0FFF, ceCreate) << encoded.SysErrorMsg().toStdString();
  EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("large.gz"))));

  TWriteFtpThread verified(*ftp, small, QStringLiteral("/"), QStringLiteral("small.bin"), nullptr, CopyOption(coVerify), 65536);
  verified.Run();
  EXPECT_EQ(verified.ErrorCode() & 0x0FFF, ceWrite) << verified.SysErrorMsg().toStdString();

  // The client is still usable.
  TMemoryStream back;
  EXPECT_EQ(ftp->Fill(QStringLiteral("remote.bin"), back), kFtpOk);
}

}  // namespace
}  // namespace arcavel
