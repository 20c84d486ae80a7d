/*
 * Checks how the program finds, compares and downloads updates. The first tests call version
 * comparison, location parsing and the stream digest directly and need no server. The
 * UpdateServerTest ones share an HTTPS server that is started once for the suite: a test puts
 * files below root_, builds a request with Request() and looks at the status, the message and the
 * files left on disk. What one test puts there stays for the next, so they work in folders of
 * their own. No files are put for the redirect/ and stall/ paths, which the server script answers
 * itself, with a redirection or a transfer that never completes.
 */
#include "net/Download.h"
#include "net/UpdateCheck.h"
#include "tests/net/NetTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

TEST(VersionCompare, PartByPart) {
  struct Case {
    const char *first, *second;
    int parts;
    // True when second is newer than first; equal versions give false.
    bool newer;
  } cases[] = {
      {"6.3.13.0", "6.3.14", 4, true},
      {"6.3.14.0", "6.3.14", 4, false},  // equal
      {"6.3.13.9", "6.3.14", 4, true},
      {"6.3.14", "6.3.13.9", 4, false},
      {"6.3.100", "6.4.0", 4, true},    // a part of 100 or more does not carry
      {"6.4.0", "6.3.100", 4, false},
      {"6.3.99", "6.3.100", 4, true},
      {"6.3.14.0", "6.3.14.5", 3, false},  // only three parts compared
      {"6.3.14", " 7. 0", 4, true},        // leading blanks of a part
      {"6.3.14", "garbage", 4, false},
      {"", "0.0.0.1", 4, true},
      {"6.3.14", "6.3.0", 4, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsNewerVersion(QString::fromLatin1(c.first), QString::fromLatin1(c.second), c.parts), c.newer)
        << c.first << " -> " << c.second;
}

TEST(VersionCompare, UpdateFileLinesEndWithCr) {
  // The items are split at CR and the LF after it is dropped, so the first item is the bare
  // version.
  EXPECT_EQ(UpdateFileItems("6.3.14.0\r\nnotes\r\n").value(0), QStringLiteral("6.3.14.0"));
  // A bare LF separates nothing: the next line runs into the last part, which reads as 0.
  const QString lf = UpdateFileItems("6.3.14\nmore text").value(0);
  EXPECT_EQ(lf, QStringLiteral("6.3.14more text"));
  // The third part "14more text" counts as 0, which makes the version 6.3.0: equal to 6.3.0 and so
  // not newer, but above 6.2.9 because 3 is greater than 2.
  EXPECT_FALSE(IsNewerVersion(QStringLiteral("6.3.0"), lf, 4));
  EXPECT_TRUE(IsNewerVersion(QStringLiteral("6.2.9"), lf, 4));
}

// With one line the file gives just a name, which is looked for in the given folder; with two
// lines the first is the folder and the second the name. Only what follows the last slash or
// backslash of the name is kept, so "../../etc/passwd" becomes "passwd" below the mirror's folder.
// Names that come out empty, "." or ".." are refused, as is a folder that is not https.
TEST(VersionCompare, LocationFileNames) {
  const QString folder = QStringLiteral("https://updates.example/dl/");
  struct Case {
    QByteArray text;
    const char *url;  // nullptr: refused
    const char *name;
  } cases[] = {
      {"setup-6.3.14.exe\r\n", "https://updates.example/dl/setup-6.3.14.exe", "setup-6.3.14.exe"},
      {"https://mirror.example/files/\r\nsetup.exe\r\n", "https://mirror.example/files/setup.exe", "setup.exe"},
      {"../x", "https://updates.example/dl/x", "x"},
      {"https://mirror.example/files/\r\n../../etc/passwd", "https://mirror.example/files/passwd", "passwd"},
      {"a\\..\\b.exe", "https://updates.example/dl/b.exe", "b.exe"},
      {"", nullptr, nullptr},
      {"\r\n", nullptr, nullptr},
      {".", nullptr, nullptr},
      {"..\r\n", nullptr, nullptr},
      {"https://mirror.example/files/\r\n..", nullptr, nullptr},
      {"dir/", nullptr, nullptr},
      {"http://mirror.example/files/\r\nsetup.exe", nullptr, nullptr},
      {"ftp://mirror.example/files/\r\nsetup.exe", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    TDownloadLocation loc;
    QString error;
    const bool ok = ParseLocationFile(c.text, folder, loc, error);
    EXPECT_EQ(ok, c.url != nullptr) << c.text.toStdString();
    if (c.url) {
      EXPECT_EQ(loc.Url, QString::fromLatin1(c.url));
      EXPECT_EQ(loc.Name, QString::fromLatin1(c.name));
    } else {
      // A refusal has to come with a reason, since the caller has nothing else to show.
      EXPECT_FALSE(error.isEmpty());
    }
  }
}

TEST(VersionCompare, NoServerMeansNoRequest) {
  // Url is left empty, and that alone has to stop both functions before they open a connection.
  TUpdateRequest r;
  r.Version = QStringLiteral("6.3.14");
  // A proxy that does not exist: any request would fail with a connection error instead.
  r.Proxy.UseProxy = true;
  r.Proxy.Server = QStringLiteral("127.0.0.1");
  r.Proxy.Port = 1;
  const TUpdateResult result = CheckForUpdate(r);
  EXPECT_EQ(result.Status, usNoServer);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("No update server is configured"));
  TDownloadLocation loc;
  QString error;
  EXPECT_FALSE(GetDownloadInfo(r, {}, loc, error));
  EXPECT_EQ(error, QStringLiteral("No update server is configured"));
}

// The data is 100004 bytes long, which is no multiple of the block size, so the last block is a
// short one. Kind 7 is not a known one and falls back to MD5.
TEST(StreamDigest, KindsBlocksAndProgress) {
  TMemoryStream s;
  const QByteArray data = QByteArray(100000, 'a') + QByteArray("tail");
  s.WriteBuffer(data.constData(), data.size());
  struct Case {
    int kind;
    QCryptographicHash::Algorithm algo;
  } cases[] = {{hkMd5, QCryptographicHash::Md5},
               {hkSha1, QCryptographicHash::Sha1},
               {hkSha256, QCryptographicHash::Sha256},
               {7, QCryptographicHash::Md5}};
  for (const Case &c : cases) {
    // The digest starts at the current position, and the case before has left the stream at its
    // end.
    s.SetPosition(0);
    std::vector<int64_t> positions;
    const QString digest = HashFromStream(c.kind, s, [&](int64_t size, int64_t, int64_t pos) {
      EXPECT_EQ(size, data.size());
      positions.push_back(pos);
    }, 30000);
    EXPECT_EQ(digest, QString::fromLatin1(QCryptographicHash::hash(data, c.algo).toHex())) << c.kind;
    // One call comes before the first block, one after each block and one more at the end: three
    // full blocks of 30000 reach 90000, the remaining 10004 bytes reach 100004, and the closing
    // call repeats that position.
    const std::vector<int64_t> expected = {0, 30000, 60000, 90000, 100004, 100004};
    EXPECT_EQ(positions, expected);
  }
  // From the current position on; an empty rest is the digest of nothing.
  s.SetPosition(data.size());
  EXPECT_EQ(HashFromStream(hkMd5, s), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

// For paths put into shell commands; the path itself must not contain a single quote, which would
// end the quoting.
std::string Quoted(const QString &path) { return "'" + path.toStdString() + "'"; }

// python3's http.server wrapped in TLS (tests/net/servers/https_server.py); without a
// certificate it speaks plain HTTP.
std::unique_ptr<test::TServerProcess> StartHttpServer(const QString &root, const QStringList &certAndKey, int &port) {
  // The list goes to the script as it is: empty for plain HTTP, certificate and key for TLS, and a
  // third entry names the authority whose client certificates the server asks for.
  auto server = std::make_unique<test::TServerProcess>(
      QStringLiteral("/usr/bin/python3"),
      QStringList{test::NetServerScripts() + QStringLiteral("/https_server.py"), root} + certAndKey);
  port = server->ReadPort();
  // An EXPECT, because ASSERT cannot be used in a function that returns a value. The process is
  // returned even after a failed start, so callers test port themselves.
  EXPECT_GT(port, 0) << "the HTTP server did not start: " << server->Output().toStdString();
  return server;
}

// One HTTPS server for the suite, with a certificate of a test authority; a second authority
// signs nothing it uses.
class UpdateServerTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The fixture object is made anew for each test,
  // so whatever is to last lives in static members.
  static void SetUpTestSuite() {
    caDir_ = new TempDir;
    otherCaDir_ = new TempDir;
    const test::TTestCert ca = test::MakeCa(caDir_->path());
    test::MakeCa(otherCaDir_->path());
    // The certificate is made out to the address that Url() uses, as the client compares the host
    // name too.
    const test::TTestCert cert = test::MakeSigned(caDir_->path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), ca);
    root_ = new TempDir;
    // The static member takes over the process from the unique_ptr; TearDownTestSuite deletes it.
    server_ = StartHttpServer(root_->path(), {cert.Cert, cert.Key}, port_).release();
  }
  static void TearDownTestSuite() {
    // The server goes first, so that it no longer runs when the folders with its files and
    // certificate are removed.
    delete server_;
    delete root_;
    delete otherCaDir_;
    delete caDir_;
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests below can rely on a valid
    // port_.
    if (port_ <= 0) GTEST_SKIP() << "no server";
  }

  // The path is given without a leading slash and appended after arg(), so a percent sign in it is
  // not taken for a place marker.
  static QString Url(const QString &path = {}) { return QStringLiteral("https://127.0.0.1:%1/").arg(port_) + path; }
  static void Put(const QString &name, const QByteArray &data) { test::WriteFile(root_->file(name), data); }
  // Parameters with the test authority as root and no client certificate. The folder is passed
  // with its closing slash.
  static THttpSSLParams Trusted() { return MakeHttpSSLParams(caDir_->path() + u'/', QStringLiteral("ca.crt"), {}, {}, {}); }
  TUpdateRequest Request(const QString &folder) const {
    TUpdateRequest r;
    r.Url = Url(folder);
    r.Version = QStringLiteral("6.3.13.0");
    r.Ssl = Trusted();
    return r;
  }

  static inline TempDir *caDir_ = nullptr;
  static inline TempDir *otherCaDir_ = nullptr;
  // Files stay here until the suite ends, whichever test wrote them.
  static inline TempDir *root_ = nullptr;
  static inline test::TServerProcess *server_ = nullptr;
  static inline int port_ = 0;
};

// The version in the result is the file's only when an update is available; otherwise it stays the
// installed 6.3.13.0. Unreadable text counts as version 0 and so means no update, while an empty
// file has no version line at all and is reported as usNoServer.
TEST_F(UpdateServerTest, VersionFiles) {
  struct Case {
    const char *folder;
    QByteArray text;
    TUpdateStatus status;
    const char *version;
  } cases[] = {
      {"crlf/", "6.3.14.0\r\nRelease notes\r\n", usAvail, "6.3.14.0"},
      {"same/", "6.3.13\r\n", usNotAvail, "6.3.13.0"},
      {"lf/", "6.3.14\nmore\n", usNotAvail, "6.3.13.0"},  // read as 6.3.0
      {"garbage/", "\x01\xff<html>oops</html>", usNotAvail, "6.3.13.0"},
      {"empty/", "", usNoServer, "6.3.13.0"},
  };
  for (const Case &c : cases) {
    Put(QString::fromLatin1(c.folder) + kUpdateVersionFile, c.text);
    const TUpdateResult r = CheckForUpdate(Request(QString::fromLatin1(c.folder)));
    EXPECT_EQ(r.Status, c.status) << c.folder << " " << r.ErrorMessage.toStdString();
    EXPECT_EQ(r.Version, QString::fromLatin1(c.version)) << c.folder;
  }
  // A missing version file: the server's answer is the message.
  const TUpdateResult missing = CheckForUpdate(Request(QStringLiteral("none/")));
  EXPECT_EQ(missing.Status, usNoServer);
  EXPECT_TRUE(missing.ErrorMessage.contains(QStringLiteral("404"))) << missing.ErrorMessage.toStdString();
  // The check follows a redirection.
  const TUpdateResult moved = CheckForUpdate(Request(QStringLiteral("redirect/crlf/")));
  EXPECT_EQ(moved.Status, usAvail) << moved.ErrorMessage.toStdString();
}

TEST_F(UpdateServerTest, ServerCertificateIsVerified) {
  Put(QStringLiteral("cert/") + kUpdateVersionFile, "6.3.14.0\r\n");
  TUpdateRequest r = Request(QStringLiteral("cert/"));
  r.Ssl = {};  // only the system's roots
  TUpdateResult result = CheckForUpdate(r);
  EXPECT_EQ(result.Status, usNoServer);
  EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
      << result.ErrorMessage.toStdString();
  // A genuine root file, but of the authority that did not sign the server's certificate: having
  // some root file is not enough.
  r.Ssl = MakeHttpSSLParams(otherCaDir_->path() + u'/', QStringLiteral("ca.crt"), {}, {}, {});
  EXPECT_EQ(CheckForUpdate(r).Status, usNoServer);
  // The program's root file makes the test authority trusted.
  r.Ssl = Trusted();
  EXPECT_EQ(CheckForUpdate(r).Status, usAvail);
  // The root file where the other network clients find it.
  TempDir settings, data;
  test::WriteFile(data.file(QStringLiteral("arcavelroot.pem")), test::ReadFile(caDir_->file(QStringLiteral("ca.crt"))));
  r.Ssl = DefaultHttpSSLParams({settings.path(), data.path()});
  EXPECT_EQ(r.Ssl.Root, data.file(QStringLiteral("arcavelroot.pem")));
  EXPECT_EQ(CheckForUpdate(r).Status, usAvail);
  // The host name counts too: the certificate names 127.0.0.1, not "localhost".
  r.Url = QStringLiteral("https://localhost:%1/cert/").arg(port_);
  result = CheckForUpdate(r);
  EXPECT_EQ(result.Status, usNoServer);
  EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("localhost"))) << result.ErrorMessage.toStdString();
}

TEST_F(UpdateServerTest, ClientCertificateWhenBothFilesExist) {
  // A server that wants a client certificate signed by the test authority.
  const test::TTestCert ca{caDir_->file(QStringLiteral("ca.crt")), caDir_->file(QStringLiteral("ca.key"))};
  TempDir certs, folder;
  const test::TTestCert server = test::MakeSigned(certs.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"), ca);
  const test::TTestCert client = test::MakeSigned(certs.path(), QStringLiteral("client"), QStringLiteral("arcavel"), ca);
  Put(QStringLiteral("client/") + kUpdateVersionFile, "6.3.14.0\r\n");
  int port = 0;
  // A second server for this test alone; the third entry makes it demand client certificates of
  // that authority. It serves the same root_ on its own port, hence the separate Url below.
  const auto guarded = StartHttpServer(root_->path(), {server.Cert, server.Key, ca.Cert}, port);
  ASSERT_GT(port, 0);
  TUpdateRequest r = Request(QStringLiteral("client/"));
  r.Url = QStringLiteral("https://127.0.0.1:%1/client/").arg(port);
  QFile::copy(ca.Cert, folder.file(QStringLiteral("arcavelroot.pem")));
  r.Ssl = DefaultHttpSSLParams({folder.path()});
  // So far the folder holds just the root file: the server is trusted, but the client has no
  // certificate to show.
  EXPECT_EQ(CheckForUpdate(r).Status, usNoServer);
  // The key protected with the program's pass phrase, as delivered beside the program.
  QFile::copy(client.Cert, folder.file(QStringLiteral("arcavel.crt")));
  ASSERT_EQ(test::RunShell("openssl pkey -in " + Quoted(client.Key) + " -aes256 -passout pass:" + kTlsKeyPassphrase +
                           " -out " + Quoted(folder.file(QStringLiteral("arcavel.key")))),
            0);
  // The parameters are built again because the earlier ones date from before the client
  // certificate and key were in the folder.
  r.Ssl = DefaultHttpSSLParams({folder.path()});
  const TUpdateResult result = CheckForUpdate(r);
  EXPECT_EQ(result.Status, usAvail) << result.ErrorMessage.toStdString();
}

TEST_F(UpdateServerTest, LocationOfTheDownload) {
  Put(QStringLiteral("loc1/arcavel-setup-x64-64.loc"), "arcavel-setup-6.3.14.exe\r\n");
  // Two lines, a folder and a name: the download then comes from files/ and not from the folder of
  // the location file.
  Put(QStringLiteral("loc2/arcavel-setup-x64-64.loc"), QStringLiteral("%1\r\nsetup.exe\r\n").arg(Url(QStringLiteral("files/"))).toUtf8());
  Put(QStringLiteral("loc3/arcavel-setup-x64-64.loc"), "../x");
  Put(QStringLiteral("loc4/arcavel-setup-x64-64.loc"), "..\r\n");
  // Reached through the address "alt/other.ver" in the last case: the extension is exchanged for
  // .loc to find the location file. The name in it is still joined to the request's own folder,
  // which gives loc1/alt.exe and not alt/alt.exe.
  Put(QStringLiteral("alt/other.loc"), "alt.exe\r\n");
  struct Case {
    const char *folder;
    QString altUrl;
    QString url;  // empty: refused
  } cases[] = {
      {"loc1/", {}, Url(QStringLiteral("loc1/arcavel-setup-6.3.14.exe"))},
      {"loc2/", {}, Url(QStringLiteral("files/setup.exe"))},
      {"loc3/", {}, Url(QStringLiteral("loc3/x"))},
      {"loc4/", {}, {}},
      {"missing/", {}, {}},
      {"loc1/", Url(QStringLiteral("alt/other.ver")), Url(QStringLiteral("loc1/alt.exe"))},
  };
  for (const Case &c : cases) {
    TDownloadLocation loc;
    QString error;
    const bool ok = GetDownloadInfo(Request(QString::fromLatin1(c.folder)), c.altUrl, loc, error);
    EXPECT_EQ(ok, !c.url.isEmpty()) << c.folder << " " << error.toStdString();
    // On a refusal the address has to stay empty, so that nobody goes on with half a result.
    EXPECT_EQ(loc.Url, c.url) << c.folder;
  }
}

// The update folder is reached over https only: a plain server that would answer is never
// asked. A version or location file is read up to 4096 bytes: a larger one, or a server that
// sends without end, fails at once with the reason (no read time-out is waited for).
TEST_F(UpdateServerTest, HttpsOnlyAndSmallFiles) {
  TempDir plainRoot;
  // A much newer version, so a request that did go out over http would be seen as usAvail.
  test::WriteFile(plainRoot.file(QStringLiteral("p/") + kUpdateVersionFile), "9.0.0.0\r\n");
  test::WriteFile(plainRoot.file(QStringLiteral("p/arcavel-setup-x64-64.loc")), "setup.exe\r\n");
  int plainPort = 0;
  const auto plain = StartHttpServer(plainRoot.path(), {}, plainPort);
  ASSERT_GT(plainPort, 0);
  TUpdateRequest overHttp = Request(QStringLiteral("p/"));
  overHttp.Url = QStringLiteral("http://127.0.0.1:%1/p/").arg(plainPort);
  const TUpdateResult refused = CheckForUpdate(overHttp);
  EXPECT_EQ(refused.Status, usNoServer);
  EXPECT_TRUE(refused.ErrorMessage.contains(QStringLiteral("https only"))) << refused.ErrorMessage.toStdString();
  TDownloadLocation loc;
  QString error;
  EXPECT_FALSE(GetDownloadInfo(overHttp, {}, loc, error));
  EXPECT_TRUE(error.contains(QStringLiteral("https only"))) << error.toStdString();
  // Another location file given by a plain address: refused as well.
  Put(QStringLiteral("https/") + kUpdateVersionFile, "6.3.14.0\r\n");
  // The text from the call before contains the same words and would let the next check pass on its
  // own.
  error.clear();
  // The request's own address is https here, so only the alternative one can cause the refusal.
  EXPECT_FALSE(GetDownloadInfo(Request(QStringLiteral("https/")), overHttp.Url + kUpdateVersionFile, loc, error));
  EXPECT_TRUE(error.contains(QStringLiteral("https only"))) << error.toStdString();

  // The version line with its CR and LF takes 10 bytes, so 4086 more make exactly the permitted
  // 4096 and 4087 make 4097. In the last case the file name "100000" turns the address into
  // stall/100000, which sends more than the limit and then does not end.
  const struct {
    const char *what;
    QString url, verName;
    QByteArray text;
    TUpdateStatus status;
  } cases[] = {
      {"4096 bytes", Url(QStringLiteral("fits/")), kUpdateVersionFile, "6.3.14.0\r\n" + QByteArray(4086, 'x'), usAvail},
      {"4097 bytes", Url(QStringLiteral("big/")), kUpdateVersionFile, "6.3.14.0\r\n" + QByteArray(4087, 'x'), usNoServer},
      {"without end", Url(QStringLiteral("stall/")), QStringLiteral("100000"), {}, usNoServer},
  };
  for (const auto &c : cases) {
    // Cutting off the length of the bare server address leaves the folder, such as "fits/". The
    // stalling case has no text and needs no file.
    if (!c.text.isEmpty()) Put(c.url.mid(Url().size()) + c.verName, c.text);
    TUpdateRequest r = Request({});
    r.Url = c.url;
    r.VerName = c.verName;
    r.ReadTimeout = 60;  // a check that waited for it would not end in time for the suite
    const TUpdateResult res = CheckForUpdate(r);
    EXPECT_EQ(res.Status, c.status) << c.what << " " << res.ErrorMessage.toStdString();
    if (c.status == usNoServer)
      EXPECT_TRUE(res.ErrorMessage.contains(QStringLiteral("larger than 4096 bytes"))) << c.what << " "
                                                                                        << res.ErrorMessage.toStdString();
  }
}

// The digest file lies beside the download, with .md5 or .sha256 in place of .exe. Capitals,
// surrounding blanks and line ends are accepted around the digest, but a file name after it, as
// sha256sum writes it, makes the verification fail.
TEST_F(UpdateServerTest, DownloadWithDigests) {
  const QByteArray setup = QByteArray("MZ setup program ") + QByteArray(300000, 's');
  const QByteArray md5 = QCryptographicHash::hash(setup, QCryptographicHash::Md5).toHex();
  const QByteArray sha = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();
  Put(QStringLiteral("dl/ok-md5.exe"), setup);
  Put(QStringLiteral("dl/ok-md5.md5"), md5.toUpper() + "\r\n");
  Put(QStringLiteral("dl/ok-sha.exe"), setup);
  Put(QStringLiteral("dl/ok-sha.sha256"), "  " + sha + "\n");
  Put(QStringLiteral("dl/wrong.exe"), setup);
  // A well-formed digest of other data, so the comparison itself has to fail and not the reading
  // of the file.
  Put(QStringLiteral("dl/wrong.sha256"), QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
  Put(QStringLiteral("dl/named.exe"), setup);
  Put(QStringLiteral("dl/named.sha256"), sha + "  named.exe\n");
  Put(QStringLiteral("dl/nodigest.exe"), setup);
  Put(QStringLiteral("dl/empty.exe"), QByteArray());
  Put(QStringLiteral("dl/empty.md5"), "D41D8CD98F00B204E9800998ECF8427E\r\n");
  // The digests as md5sum and sha256sum write them, less the file name.
  std::string out;
  ASSERT_EQ(test::RunShell("cd " + Quoted(root_->path() + QStringLiteral("/dl")) +
                               " && md5sum ok-md5.exe | cut -c1-32 && sha256sum ok-sha.exe | cut -c1-64",
                           &out),
            0);
  EXPECT_EQ(QByteArray::fromStdString(out), md5 + "\n" + sha + "\n");

  struct Case {
    const char *file;
    // 0 downloads without a digest, 1 wants the .md5 file and 2 the .sha256 file. A digest file
    // that is wanted but absent fails the download.
    int checkHash;
    bool ok;
    const char *error;
  } cases[] = {
      {"ok-md5.exe", 1, true, ""},
      {"ok-sha.exe", 2, true, ""},
      {"nodigest.exe", 0, true, ""},
      {"empty.exe", 1, true, ""},
      {"wrong.exe", 2, false, "SHA256 verification failed!"},
      {"named.exe", 2, false, "SHA256 verification failed!"},
      {"nodigest.exe", 2, false, "SHA256 hash file not found!"},
      {"nodigest.exe", 1, false, "MD5 hash file not found!"},
      {"missing.exe", 0, false, "404"},
  };
  TempDir target;
  for (const Case &c : cases) {
    const QString name = target.file(QString::fromLatin1(c.file));
    QString error;
    const bool ok = DownloadFile(Url(QStringLiteral("dl/") + QString::fromLatin1(c.file)), name, {}, Trusted(),
                                 c.checkHash, error);
    EXPECT_EQ(ok, c.ok) << c.file << " " << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << c.file << ": " << error.toStdString();
    if (c.ok) {
      EXPECT_EQ(test::ReadFile(name), QString::fromLatin1(c.file) == u"empty.exe" ? QByteArray() : setup);
    } else {
      // Checked after every failure, including those where the data had arrived in full and only
      // the digest was wrong or absent.
      EXPECT_FALSE(QFile::exists(name)) << c.file << " left behind";
    }
    // Removed so that the next case starts without the file: nodigest.exe is first downloaded
    // successfully and later has to fail without leaving anything. It also means that whatever is
    // still in the folder at the end is a leftover.
    QFile::remove(name);
  }
  // Nothing but the downloads that succeeded: no temporary file stays beside them.
  EXPECT_TRUE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(UpdateServerTest, FailedDownloadKeepsAnExistingFile) {
  Put(QStringLiteral("keep/setup.exe"), "new");
  Put(QStringLiteral("keep/setup.md5"), "00000000000000000000000000000000");
  TempDir target;
  const QString name = target.file(QStringLiteral("setup.exe"));
  test::WriteFile(name, "the old setup");
  QString error;
  // The data arrives but the verification fails, so the target may be replaced only after the
  // digest has matched; until then the old file has to stay untouched.
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("keep/setup.exe")), name, {}, Trusted(), 1, error));
  EXPECT_EQ(test::ReadFile(name), QByteArray("the old setup"));
  // A folder that cannot be written: a clear error, no exception.
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("keep/setup.exe")), target.file(QStringLiteral("no/such/dir/x.exe")), {},
                            Trusted(), 0, error));
  EXPECT_TRUE(error.contains(QStringLiteral("x.exe"))) << error.toStdString();
}

TEST_F(UpdateServerTest, DownloadRefusesRedirectionAndUntrustedServer) {
  Put(QStringLiteral("r/setup.exe"), "setup");
  TempDir target;
  const QString name = target.file(QStringLiteral("setup.exe"));
  QString error;
  // Unlike the version check, a download does not follow a redirection. The message names the
  // address it was sent to.
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("redirect/r/setup.exe")), name, {}, Trusted(), 0, error));
  EXPECT_TRUE(error.contains(QStringLiteral("/r/setup.exe"))) << error.toStdString();
  EXPECT_FALSE(QFile::exists(name));
  // With empty parameters only the system's roots count, and the test authority is not among them.
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("r/setup.exe")), name, {}, {}, 0, error));
  EXPECT_FALSE(QFile::exists(name));
  // The same file and target as above with the right root: the two refusals were due to the
  // redirection and the certificate alone.
  EXPECT_TRUE(DownloadFile(Url(QStringLiteral("r/setup.exe")), name, {}, Trusted(), 0, error)) << error.toStdString();
}

TEST_F(UpdateServerTest, StalledServerAndCancel) {
  TempDir target;
  const QString name = target.file(QStringLiteral("stalled.exe"));
  QString error;
  TDownloadControl control;
  // Short, because here the time-out itself is to end the transfer once the server has gone silent
  // after its first bytes.
  control.ReadTimeout = 2;
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("stall/5000")), name, {}, Trusted(), 0, error, control));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(name));

  // Cancel as soon as the first bytes have arrived.
  std::atomic<bool> cancel{false};
  std::vector<int> percents;
  // Long again, so that the cancel and not the time-out ends the second transfer.
  control.ReadTimeout = 60;
  control.Cancel = &cancel;
  control.Progress = [&](int percent) {
    percents.push_back(percent);
    // Progress is reported as 0 before any data has come, so only a higher value shows that bytes
    // have arrived.
    if (percent > 0) cancel = true;
  };
  EXPECT_FALSE(DownloadFile(Url(QStringLiteral("stall/1000000")), name, {}, Trusted(), 0, error, control));
  // The exact text tells a cancel from a time-out, which would also return false.
  EXPECT_EQ(error, QStringLiteral("The transfer was cancelled"));
  EXPECT_FALSE(QFile::exists(name));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 1);  // 1000000 of 100000000 bytes
}

TEST_F(UpdateServerTest, CheckThreadCancelAndBusyFlag) {
  Put(QStringLiteral("thread/") + kUpdateVersionFile, "6.3.14.0\r\n");
  // A check that is cancelled ends as usCancel, even from a server that stalls.
  std::atomic<int> calls{0};
  TUpdateResult result;
  {
    TUpdateRequest r = Request(QStringLiteral("stall/"));
    // Together with the folder this gives the address stall/100, where the server sends a little
    // and then stops.
    r.VerName = QStringLiteral("100");
    TUpdateThread check(r, [&](const TUpdateResult &res) {
      result = res;
      ++calls;
    });
    // The cancel can come before the request has started or while it hangs; the callback has to
    // run once with usCancel in both cases.
    check.Cancel();
    EXPECT_TRUE(check.Wait(20000));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result.Status, usCancel);

  // The result waits until the program is not busy.
  TUpdateBusyFlag busy;
  // Set before the thread starts, as a fast check could otherwise deliver its result first. The
  // flag is passed by address and declared before the thread object, so it outlives it.
  busy.Set(true);
  TUpdateThread check(Request(QStringLiteral("thread/")), [&](const TUpdateResult &res) {
    result = res;
    ++calls;
  }, &busy);
  // Wait gives up after 300 ms because the result is held back; calls is still 1 from the
  // cancelled check.
  EXPECT_FALSE(check.Wait(300));
  EXPECT_EQ(calls, 1);
  // Clearing the flag releases the held result, and the callback then runs for the second time.
  busy.Set(false);
  EXPECT_TRUE(check.Wait(20000));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(result.Status, usAvail);
  EXPECT_EQ(result.Version, QStringLiteral("6.3.14.0"));
}

TEST_F(UpdateServerTest, ThroughProxyWithBasicAuth) {
  // A missing tool is a failure and not a skip, so the proxy tests cannot drop out unnoticed.
  if (!test::HaveTool("tinyproxy")) FAIL() << "tinyproxy missing";
  Put(QStringLiteral("proxy/") + kUpdateVersionFile, "6.3.14.0\r\n");
  TempDir dir;
  // The port has to be known before the start, because it is written into the configuration.
  const int port = test::FreePort();
  test::WriteFile(dir.file(QStringLiteral("tp.conf")),
                  QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                 "BasicAuth proxyuser proxypass\nLogLevel Critical\nLogFile \"%2\"\n")
                      .arg(port)
                      .arg(dir.file(QStringLiteral("tp.log")))
                      .toUtf8());
  // With -d the proxy stays in the foreground, so the child process is the proxy itself and is
  // stopped with this object.
  test::TServerProcess proxy(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), dir.file(QStringLiteral("tp.conf"))});
  // tinyproxy prints no PORT line for ReadPort, so the test tries to connect until the port
  // answers.
  ASSERT_TRUE(test::WaitAccepting(port, 20000)) << "tinyproxy did not start: " << proxy.Output().toStdString();

  struct Case {
    bool useProxy;
    const char *user, *password;
    TUpdateStatus status;
  } cases[] = {
      {true, "proxyuser", "proxypass", usAvail},
      {true, "proxyuser", "wrong", usNoServer},
      {true, "proxyuser", "", usNoServer},  // no credentials are sent
      {false, "proxyuser", "wrong", usAvail},  // the proxy is not used at all
  };
  for (const Case &c : cases) {
    TUpdateRequest r = Request(QStringLiteral("proxy/"));
    // The order is use, server, user, password, port; the download below fills in the same fields.
    r.Proxy = {c.useProxy, QStringLiteral("127.0.0.1"), QString::fromLatin1(c.user), QString::fromLatin1(c.password), port};
    const TUpdateResult result = CheckForUpdate(r);
    EXPECT_EQ(result.Status, c.status) << c.password << ": " << result.ErrorMessage.toStdString();
    // The text looked for is the part that both answers share, so either code matches.
    if (c.status == usNoServer) {
      // tinyproxy answers a wrong login with 401, a missing one with 407
      EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("response 40"))) << result.ErrorMessage.toStdString();
    }
  }
  // The download goes through the proxy too.
  Put(QStringLiteral("proxy/setup.exe"), "setup");
  QString error;
  EXPECT_TRUE(DownloadFile(Url(QStringLiteral("proxy/setup.exe")), dir.file(QStringLiteral("setup.exe")),
                           {true, QStringLiteral("127.0.0.1"), QStringLiteral("proxyuser"), QStringLiteral("proxypass"), port},
                           Trusted(), 0, error))
      << error.toStdString();
}

TEST_F(UpdateServerTest, ProxyCredentialsOnlyWithUserAndPassword) {
  // A server posing as a proxy writes down what each CONNECT carried.
  TempDir dir;
  int port = 0;
  // Started without a certificate, so it speaks plain HTTP, as a client expects of a proxy before
  // the tunnel is open.
  const auto recorder = StartHttpServer(dir.path(), {}, port);
  ASSERT_GT(port, 0);
  const QString log = dir.file(QStringLiteral("connect.log"));
  struct Case {
    const char *user, *password;
    bool header;
  } cases[] = {{"", "", false}, {"user", "", false}, {"", "pass", false}, {"user", "pass", true}};
  for (const Case &c : cases) {
    // Removed before each request, so that the log read below holds only what this case sent.
    QFile::remove(log);
    TUpdateRequest r = Request(QStringLiteral("x/"));
    r.Proxy = {true, QStringLiteral("127.0.0.1"), QString::fromLatin1(c.user), QString::fromLatin1(c.password), port};
    // The recorder opens no tunnel, so the check fails in each case; what counts is the request it
    // has written down.
    EXPECT_EQ(CheckForUpdate(r).Status, usNoServer);
    const QByteArray seen = test::ReadFile(log);
    // Shows that the proxy was really asked; without this, a missing header could also mean that
    // no request came.
    EXPECT_TRUE(seen.startsWith("CONNECT 127.0.0.1:")) << seen.toStdString();
    EXPECT_EQ(seen.contains("Proxy-Authorization: Basic "), c.header) << c.user << "/" << c.password;
    if (c.header) {
      // Basic authentication carries the user and password joined by a colon and encoded as
      // Base64.
      EXPECT_TRUE(seen.contains(QByteArray("user:pass").toBase64()));
    }
  }
}

}  // namespace
}  // namespace arcavel
