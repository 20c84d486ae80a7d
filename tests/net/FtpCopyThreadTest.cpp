// The FTP copy workers against pyftpdlib on 127.0.0.1: every form uploaded, checked on the
// server's disk with independent tools, downloaded and compared; a tampered copy; the 50 MiB
// staging boundary; a cancel that ends the worker at once.

#include "copyengine/AesCrypt.h"
#include "net/FtpCopyThreads.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace arcavel {
namespace {

using test::TempDir;

// Copies files through the upload, download and compare workers over a real FTP connection on the
// loopback address. A test starts a server, connects one client and lends it to its workers one
// after the other, so DoConnect has to succeed before the first of them. Two tests call Run and so
// work in the test's own thread; the cancel test uses Start, because it has to act while the
// worker is waiting. Results are read from the worker's error code and from the files on both
// sides.
std::unique_ptr<TExtFtp> Connect(uint16_t port, int responseMs = 10000) { return test::LoopbackClient(port, responseMs); }

// Numbered lines differ from each other, so a lost or swapped block shows up in a comparison. 5000
// lines make 133890 bytes, slightly more than twice the 65536 handed to the workers, so the last
// piece is a short one.
QByteArray Text(int lines) {
  QByteArray out;
  for (int i = 0; i < lines; ++i) out += "line " + QByteArray::number(i) + " of the test file\n";
  return out;
}

// Only the low twelve bits are compared with the ce constants; whatever the code carries above
// them is masked out.
int Code(TCopyThread &t) { return t.ErrorCode() & 0x0FFF; }

TEST(FtpCopyThreads, EveryFormRoundTripsAndPassesIndependentChecks) {
  TempDir root, work;
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  const QByteArray content = Text(5000);
  const QString source = work.file(QStringLiteral("report.txt"));
  test::WriteFile(source, content);

  struct Form {
    const char *name;
    TCopyOptions options;
    bool encrypt;
    const char *check;  // shell check of the server's file ("%s" = its path), or nothing
  };
  const TCopyOptions gz = CopyOption(coCompress), zip = CopyOption(coZipCompress);
  // With coZipCompress, coCompress decides between packed and merely stored entries. The encrypted
  // forms have no shell check and rely on the download and the comparison.
  for (const Form &f : {Form{"plain", 0, false, nullptr}, Form{"gzip", gz, false, "gzip -t %s"},
                        Form{"gzip-aes", gz, true, nullptr}, Form{"aes", 0, true, nullptr},
                        Form{"zip", TCopyOptions(zip | gz), false, "unzip -tq %s"},
                        Form{"zip-stored", zip, false, "/usr/bin/python3 -c \"import zipfile,sys; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" %s"},
                        Form{"zip-aes", TCopyOptions(zip | gz), true, nullptr}}) {
    SCOPED_TRACE(f.name);
    const QString remote = QString::fromLatin1(f.name) + QStringLiteral(".bin");
    // Each worker gets an object of its own with the same phrase and numbers, so decryption cannot
    // lean on anything left over from the upload.
    std::unique_ptr<TEncryption> enc = f.encrypt ? std::make_unique<TEncryption>("pass phrase", 3, 65536) : nullptr;
    TWriteFtpThread up(*ftp, source, QStringLiteral("/"), remote, enc.get(), TCopyOptions(f.options | CopyOption(coVerify)), 65536);
    up.Run();
    ASSERT_EQ(Code(up), 0) << up.SysErrorMsg().toStdString();
    const QString onServer = root.file(remote);
    // For zip forms the worker reports the size of the unpacked content, otherwise the size of the
    // file as it lies on the server.
    EXPECT_EQ(up.DestSize(), HasCopyOption(f.options, coZipCompress) ? content.size() : QFileInfo(onServer).size());
    if (f.check) {
      std::string out;
      EXPECT_EQ(test::RunShell(QString::asprintf(f.check, qPrintable(onServer)).toStdString(), &out), 0) << out;
    }
    // An upload that ignored its options could still pass the round trip, so the stored bytes must
    // differ from the source.
    if (f.encrypt || f.options != 0) {
      EXPECT_NE(test::ReadFile(onServer), content);
    }

    const QString back = work.file(QStringLiteral("back-") + remote);
    std::unique_ptr<TEncryption> dec = f.encrypt ? std::make_unique<TEncryption>("pass phrase", 3, 65536) : nullptr;
    // The workers are told the size on the server, which for an encoded form is not the size of
    // the content.
    TReadFtpThread down(*ftp, remote, back, QFileInfo(onServer).size(), dec.get(), HasCopyOption(f.options, coCompress),
                        HasCopyOption(f.options, coZipCompress), 65536);
    down.Run();
    ASSERT_EQ(Code(down), 0) << down.SysErrorMsg().toStdString();
    EXPECT_EQ(test::ReadFile(back), content);

    std::unique_ptr<TEncryption> cmp = f.encrypt ? std::make_unique<TEncryption>("pass phrase", 3, 65536) : nullptr;
    TCompareFtpThread same(*ftp, remote, source, QFileInfo(onServer).size(), cmp.get(),
                           HasCopyOption(f.options, coCompress), HasCopyOption(f.options, coZipCompress), 65536);
    same.Run();
    EXPECT_EQ(Code(same), 0) << same.SysErrorMsg().toStdString();
  }
  // A plain copy changed on the server is found.
  QFile tampered(root.file(QStringLiteral("plain.bin")));
  ASSERT_TRUE(tampered.open(QIODevice::ReadWrite));
  // Overwriting one byte keeps the length, and the text has no capital X. The difference can thus
  // be found only by comparing the contents.
  tampered.seek(100);
  tampered.write("X");
  tampered.close();
  TCompareFtpThread differs(*ftp, QStringLiteral("plain.bin"), source, content.size(), nullptr, false, false, 65536);
  differs.Run();
  EXPECT_EQ(Code(differs), ceDifferent);
}

TEST(FtpCopyThreads, EncodedFormsAreStagedInMemoryUpToFiftyMebibytes) {
  TempDir root, work;
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  // Both sides of the limit: the exact size must still be staged in memory, one byte more in a
  // file.
  for (const int64_t size : {kFtpMemoryStaging, kFtpMemoryStaging + 1}) {
    const QString source = work.file(QStringLiteral("sparse%1").arg(size));
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.resize(size));  // sparse: no disk space, compresses to almost nothing
    }
    TWriteFtpThread up(*ftp, source, QStringLiteral("/"), QStringLiteral("s.gz"), nullptr, CopyOption(coCompress), 1 << 20);
    up.Run();
    ASSERT_EQ(Code(up), 0) << up.SysErrorMsg().toStdString();
    // The size of the source decides: the packed data is tiny in both rounds and would fit in
    // memory each time.
    EXPECT_EQ(up.StagedInFile(), size > kFtpMemoryStaging);
    std::string out;
    EXPECT_EQ(test::RunShell("gzip -t " + root.file(QStringLiteral("s.gz")).toStdString(), &out), 0) << out;
  }
}

TEST(FtpCopyThreads, CancelEndsAWorkerAtOnce) {
  test::TFakeFtpd server({QStringLiteral("retr-silent")});
  ASSERT_NE(server.Port, 0);
  // The reply time must be longer than the 45 seconds waited below, or a worker ended by its
  // timeout could pass for a cancelled one.
  auto ftp = Connect(server.Port, 60000);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  TempDir work;
  TReadFtpThread down(*ftp, QStringLiteral("data.bin"), work.file(QStringLiteral("out")), 16384, nullptr, false, false,
                      65536);
  down.Start();
  // The cancel has to hit a transfer already under way, so it is held back until the server has
  // seen the command.
  EXPECT_TRUE(server.WaitForCommand(QStringLiteral("RETR")));
  down.CancelThread();
  // The server stays silent for the whole minute of reply time: a worker that ends well before
  // it, with the user's break, was ended by the cancel.
  ASSERT_TRUE(down.WaitFor(std::chrono::seconds(45)));
  EXPECT_EQ(Code(down), ceUserBreak);
  // A cancelled download must not leave a partial file that looks like a finished copy.
  EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("out"))));
}

}  // namespace
}  // namespace arcavel
