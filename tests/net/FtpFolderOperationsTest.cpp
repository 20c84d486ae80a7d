// Folder operations of the FTP client against pyftpdlib, checked on the server's disk:
// removing empty folders (with a cancel in the middle), counting files of a tree, renaming
// (also when the connection drops right after the rename went through).

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace arcavel {
namespace {

using test::TempDir;

// a/f1, a/b/c/ (empty), a/d/f2, a/e/ (empty), top.txt
void MakeTree(const QString &root) {
  for (const char *dir : {"a/b/c", "a/d", "a/e"}) QDir().mkpath(root + u'/' + QLatin1String(dir));
  for (const char *file : {"a/f1", "a/d/f2", "top.txt"}) test::WriteFile(root + u'/' + QLatin1String(file), "x");
}

bool Exists(const QString &root, const char *path) { return QFileInfo::exists(root + u'/' + QLatin1String(path)); }

// The tree above on pyftpdlib, and a client connected to it.
class FtpTreeOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree(root.path());
    server = std::make_unique<test::TPyFtpd>(root.path());
    ASSERT_NE(server->Port, 0);
    ftp = test::LoopbackClient(server->Port);
    ASSERT_TRUE(ftp->DoConnect(1, false));
  }
  TempDir root;
  std::unique_ptr<test::TPyFtpd> server;
  std::unique_ptr<TExtFtp> ftp;
};

TEST_F(FtpTreeOnServer, DeleteEmptyDirsRemovesOnlyEmptyFoldersAndStopsOnCancel) {

  // A cancel once the first folder is gone (a/b/c or a/e, as the server lists them): nothing
  // further is deleted.
  int dCount = 0;
  EXPECT_FALSE(ftp->DeleteEmptyDirs(QStringLiteral("a"), true, dCount, [&] { return dCount >= 1; }));
  EXPECT_EQ(dCount, 1);
  EXPECT_NE(Exists(root.path(), "a/b/c"), Exists(root.path(), "a/e"));
  EXPECT_TRUE(Exists(root.path(), "a/b"));
  EXPECT_EQ(ftp->GetCurrentDir(), QStringLiteral("/"));

  dCount = 0;
  EXPECT_TRUE(ftp->DeleteEmptyDirs(QStringLiteral("a"), true, dCount)) << ftp->TakeLastError().toStdString();
  EXPECT_EQ(dCount, 2);  // what is left of a/b/c, a/b and a/e
  for (const char *kept : {"a", "a/f1", "a/d/f2", "top.txt"}) EXPECT_TRUE(Exists(root.path(), kept)) << kept;
  EXPECT_FALSE(Exists(root.path(), "a/b"));
  EXPECT_FALSE(Exists(root.path(), "a/e"));
  EXPECT_EQ(ftp->GetCurrentDir(), QStringLiteral("/"));

  // An empty root goes with DelRoot only; a missing one is an error.
  QDir().mkpath(root.file(QStringLiteral("empty/inner")));
  dCount = 0;
  EXPECT_TRUE(ftp->DeleteEmptyDirs(QStringLiteral("empty"), false, dCount));
  EXPECT_EQ(dCount, 1);
  EXPECT_TRUE(Exists(root.path(), "empty"));
  EXPECT_TRUE(ftp->DeleteEmptyDirs(QStringLiteral("empty"), true, dCount));
  EXPECT_EQ(dCount, 2);
  EXPECT_FALSE(Exists(root.path(), "empty"));
  EXPECT_FALSE(ftp->DeleteEmptyDirs(QStringLiteral("missing"), true, dCount));
  EXPECT_EQ(ftp->GetCurrentDir(), QStringLiteral("/"));
}

TEST_F(FtpTreeOnServer, DirFilesCountsTheFilesOfATreeAndComesBack) {
  struct Case {
    const char *dir;
    int files;
  };
  for (const Case &c : {Case{"a", 2}, Case{"a/d", 1}, Case{"a/b", 0}, Case{"", 3}, Case{"missing", 0}}) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(ftp->DirFiles(QString::fromLatin1(c.dir)), c.files);
    EXPECT_EQ(ftp->GetCurrentDir(), QStringLiteral("/"));
  }
}

TEST(FtpFolderOperations, RenameFileRenamesOnTheServer) {
  TempDir root;
  test::WriteFile(root.file(QStringLiteral("old name.txt")), "content");
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  EXPECT_TRUE(ftp->RenameFile(QStringLiteral("old name.txt"), QStringLiteral("new.txt"), true)) << ftp->TakeLastError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("old name.txt"))));
  EXPECT_EQ(test::ReadFile(root.file(QStringLiteral("new.txt"))), "content");
  EXPECT_TRUE(ftp->FtpFileExists(QStringLiteral("new.txt")));
  EXPECT_FALSE(ftp->RenameFile(QStringLiteral("missing"), QStringLiteral("other"), true));
  EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("other"))));
}

TEST(FtpFolderOperations, RenameThatWentThroughBeforeTheConnectionDroppedIsNotRepeated) {
  test::TFakeFtpd server({QStringLiteral("drop-after-rnto")});
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  EXPECT_TRUE(ftp->RenameFile(QStringLiteral("data.bin"), QStringLiteral("moved.bin"), true)) << ftp->TakeLastError().toStdString();
  const QStringList log = server.Log();
  EXPECT_EQ(log.filter(QStringLiteral(" RNFR ")).size(), 1) << log.join(u'\n').toStdString();
  EXPECT_FALSE(log.filter(QRegularExpression(QStringLiteral("^2 "))).isEmpty()) << "no reconnect";
}

}  // namespace
}  // namespace arcavel
