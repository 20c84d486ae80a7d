// The storage of an FTP server against real servers on 127.0.0.1: every verb answers as the
// local folder's does (pyftpdlib), a link that vsftpd lists is marked and never read through,
// and a server that goes away is a lost connection, not a missing file.

#include "net/ExtFtp.h"
#include "net/FtpStorage.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/StorageVerbs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <unistd.h>

namespace arcavel {
namespace {

// Runs TFtpStorage over a logged-in TExtFtp against servers started by each test. The order is the
// same throughout: connect, change to the backup folder, then build the storage on that client, so
// the names given to it are relative to that folder. Results are checked through the storage's own
// answers and, in the first test, also on the server's disk.
TEST(FtpStorage, EveryVerbAnswersAsALocalFolderDoes) {
  test::TempDir root;
  test::WriteFile(root.file("backup/a.txt"), "old");
  test::WriteFile(root.file("backup/sub/b.txt"), "bee");
  QDir(root.file("backup")).mkdir("empty");
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/backup")));
  TFtpStorage st(*ftp, QStringLiteral("ftp://127.0.0.1/backup"));
  test::ExpectVerbs(st);
  // What the server holds afterwards, seen on its disk.
  EXPECT_EQ(test::ReadFile(root.file("backup/a.txt")), "new");
  EXPECT_EQ(test::ReadFile(root.file("backup/sub/c.txt")), "sea");
  // Hidden files are listed too, so a temporary file left behind by a write would show up here.
  EXPECT_EQ(QDir(root.file("backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
}

TEST(FtpStorage, ALinkVsftpdListsIsMarkedAndNeverRead) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root";
  test::TVsftpd server(false);
  ASSERT_NE(server.Port, 0) << server.Why();
  test::WriteFile(server.Root + "/up/backup/real/x.txt", "x");
  test::WriteFile(server.Root + "/secret/s.txt", "secret");
  // The targets are relative to the folder of the link: two levels up from /up/backup is the
  // server's root, which holds secret.
  ASSERT_EQ(symlink("../../secret", (server.Root + "/up/backup/dirlink").toUtf8().constData()), 0);
  ASSERT_EQ(symlink("../../secret/s.txt", (server.Root + "/up/backup/filelink").toUtf8().constData()), 0);
  auto ftp = test::LoopbackClient(test::LoopbackParams(server.Port, QStringLiteral("anonymous"), 0),
                                  QStringLiteral("guest"));
  ASSERT_TRUE(ftp->DoConnect(1, false));
  ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/up/backup")));
  TFtpStorage st(*ftp, QStringLiteral("ftp://127.0.0.1/up/backup"));
  auto top = test::Listed(st, QString());
  ASSERT_EQ(top.size(), 3u);
  EXPECT_FALSE(top["real"].Link);
  EXPECT_EQ(top["real"].Kind, TStorageKind::Folder);
  EXPECT_TRUE(top["dirlink"].Link);
  EXPECT_TRUE(top["filelink"].Link);
  uint32_t code = 0;
  EXPECT_TRUE(test::ReadAll(st, "filelink", &code).isEmpty());
  // Empty content alone could also mean an empty file; the code shows that the read was refused
  // because of the link.
  EXPECT_EQ(code, uint32_t(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_EQ(test::ReadAll(st, "real/x.txt"), "x");
}

TEST(FtpStorage, AServerThatIsGoneIsALostConnection) {
  test::TempDir root;
  test::WriteFile(root.file("backup/a.txt"), "a");
  // Held by pointer so that the server can be ended in the middle of the test while client and
  // storage live on.
  auto server = std::make_unique<test::TPyFtpd>(root.path());
  ASSERT_NE(server->Port, 0);
  auto ftp = test::LoopbackClient(server->Port, 2000);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/backup")));
  TFtpStorage st(*ftp, QStringLiteral("ftp://127.0.0.1/backup"));
  EXPECT_EQ(test::ReadAll(st, "a.txt"), "a");
  server.reset();
  std::vector<TStorageEntry> entries;
  // There is no folder "sub" on this server, so an answer of "not found" would look plausible; the
  // storage has to report the broken connection instead.
  EXPECT_EQ(st.List("sub", entries), uint32_t(ERROR_CONNECTION_ABORTED)) << st.LastError().toStdString();
  EXPECT_TRUE(st.LastError().contains("FTP connection lost!")) << st.LastError().toStdString();
}

}  // namespace
}  // namespace arcavel
