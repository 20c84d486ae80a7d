// The FTP folder picker against pyftpdlib on 127.0.0.1: its worker thread lists, enters and
// never creates; the status window's Cancel ends a connection that hangs.
#include "controls/StatusWindow.h"
#include "net/ui/FtpDirDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/net/NetTestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace arcavel {
namespace {

using test::TempDir;

// Returns the texts of the direct children in the order the tree holds them, without going deeper.
// The comparisons below therefore check the sorting as well as the names, and a node without
// children gives an empty list.
QStringList Children(const QTreeWidgetItem *node) {
  QStringList names;
  for (int i = 0; i < node->childCount(); ++i) names << node->child(i)->text(0);
  return names;
}

// Walks the disk depth first and puts each folder ahead of its own subfolders, as paths relative
// to root: "a", "a/b c", "a/b c/deep", "a/m". Files are not listed, so two results being equal
// means that no folder came or went.
QStringList Tree(const QString &root) {
  QStringList all;
  for (const QFileInfo &fi : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    all << fi.fileName();
    for (const QString &sub : Tree(fi.filePath())) all << fi.fileName() + u'/' + sub;
  }
  return all;
}

// The record holds the same password in every case. The dialog gets its password as a separate
// argument, which is how one test below can log in with a wrong one and leave the record alone.
TFtpParams Params(uint16_t port, int secureMode, const QString &dir) {
  TFtpParams p = test::LoopbackParams(port, QStringLiteral("anna"), secureMode);
  p.Password = QStringLiteral("s3cret");
  p.Directory = dir;
  return p;
}

// The parameter is the mode word handed to the server; the test also derives the secure mode of
// the connection from it.
class FtpDirPickerTest : public ::testing::TestWithParam<const char *> {};

TEST_P(FtpDirPickerTest, ListsNestedFoldersAndCreatesNothing) {
  TempDir root;
  // "b c" covers a blank and the third name covers characters outside ASCII. "z" is made before
  // "m", so a listing in order of creation would not match the {a, m, z} expected at the root.
  for (const char *d : {"a/b c/deep", "a/\u00dcn\u00efc\u00f6de", "a/m", "z", "m"}) QDir().mkpath(root.file(QString::fromUtf8(d)));
  const QStringList before = Tree(root.path());
  const QString mode = QString::fromLatin1(GetParam());
  test::TPyFtpd server(root.path(), mode);
  ASSERT_GT(server.Port, 0) << server.Process->Output().toStdString();

  // A folder that does not exist opens at its deepest existing parent.
  TFtpDirDialog d(Params(server.Port, mode == QLatin1String("plain") ? 0 : 2, QStringLiteral("/a/missing/deeper")), QStringLiteral("s3cret"), {});
  QString chosen;
  // The timer fires once Execute runs its event loop, and the lambda then plays the user. A failed
  // ASSERT in here leaves just the lambda, before OK is clicked.
  QTimer::singleShot(0, &d, [&] {
    ASSERT_TRUE(test::WaitFor([&] { return d.Idle() && d.Tree()->topLevelItemCount() == 1; }));
    QTreeWidgetItem *top = d.Tree()->topLevelItem(0);
    EXPECT_EQ(top->text(0), QStringLiteral("/a"));
    EXPECT_EQ(Children(top), (QStringList{"b c", "m", QStringLiteral("\u00dcn\u00efc\u00f6de")}));
    EXPECT_EQ(d.SubDirField()->text(), QStringLiteral("/a"));  // the root starts selected
    EXPECT_TRUE(d.BaseDirField()->text().endsWith(QStringLiteral("/a")));

    QTreeWidgetItem *bc = top->child(0);
    bc->setExpanded(true);
    // Expanding the node is what fetches its subfolders. The wait also checks the name, since a
    // count of 1 would not tell "deep" from some other single child.
    ASSERT_TRUE(test::WaitFor([&] { return d.Idle() && bc->childCount() == 1 && bc->child(0)->text(0) == QLatin1String("deep"); }));
    d.Tree()->setCurrentItem(bc->child(0));
    EXPECT_EQ(d.SubDirField()->text(), QStringLiteral("/a/b c/deep"));

    // One directory up, twice: "/" stays "/".
    for (int i = 0; i < 2; ++i) {
      // The first click leads from "/a" to its parent "/". The second starts at "/" and must leave
      // the same root with the same three children, neither emptied nor doubled.
      QTest::mouseClick(d.UpButton(), Qt::LeftButton);
      ASSERT_TRUE(test::WaitFor([&] { return d.Idle() && d.Tree()->topLevelItem(0)->text(0) == QLatin1String("/"); }));
      EXPECT_EQ(Children(d.Tree()->topLevelItem(0)), (QStringList{"a", "m", "z"}));
    }
    // Child 2 of {a, m, z} is "z", so the field reads "/z". It is saved before OK to compare it
    // with what Execute hands back.
    d.Tree()->setCurrentItem(d.Tree()->topLevelItem(0)->child(2));
    chosen = d.SubDirField()->text();
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  QString subDir;
  EXPECT_TRUE(d.Execute(subDir));
  EXPECT_EQ(subDir, QStringLiteral("/z"));
  EXPECT_EQ(chosen, subDir);
  EXPECT_EQ(Tree(root.path()), before);  // browsing wrote nothing
}

// The test compares with "plain" alone: that gives mode 0 and any other word gives mode 2. A
// further server mode added here needs its own mapping in the test.
INSTANTIATE_TEST_SUITE_P(PlainAndExplicitTls, FtpDirPickerTest, ::testing::Values("plain", "explicit"));

TEST(FtpDirPicker, WrongPasswordEndsWithTheConnectionError) {
  TempDir root;
  test::TPyFtpd server(root.path());
  ASSERT_GT(server.Port, 0);
  // Has to exist before Execute, because the error box opens while Execute is still running.
  test::TBoxAnswerer boxes;
  TFtpDirDialog d(Params(server.Port, 0, QString()), QStringLiteral("wrong"), {});
  // A value that no listing could produce shows that a failed run leaves the caller's string
  // alone.
  QString subDir = QStringLiteral("kept");
  EXPECT_FALSE(d.Execute(subDir));
  EXPECT_TRUE(d.Failed());
  EXPECT_EQ(subDir, QStringLiteral("kept"));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Connection to FTP server failed")});
}

TEST(FtpDirPicker, CancelEndsAConnectionThatNeverGreets) {
  // A port that accepts (the kernel completes the handshake) and never says a word.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the kernel for a free one. getsockname
  // reads the real port back after the bind.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);

  test::TBoxAnswerer boxes;
  TFtpParams p = Params(ntohs(addr.sin_port), 0, QString());
  p.ResponseTimeOut = 600000;  // only Cancel can end the wait
  TFtpDirDialog d(p, QStringLiteral("s3cret"), {});
  // Runs inside Execute while the connection is still waiting, so the status window has to be up
  // already and its button has to react during the wait.
  QTimer::singleShot(0, &d, [&] {
    ASSERT_TRUE(StatusWindow()->isVisible());
    EXPECT_TRUE(StatusWindow()->CancelButton()->isVisible());
    QTest::mouseClick(StatusWindow()->CancelButton(), Qt::LeftButton);
  });
  QString subDir;
  EXPECT_FALSE(d.Execute(subDir));
  EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Connection to FTP server failed")});
  EXPECT_FALSE(StatusWindow()->isVisible());
  // The socket stays open until Execute has returned; closing it sooner would end the connection
  // from the server's side and prove nothing about Cancel.
  close(fd);
}

}  // namespace
}  // namespace arcavel
