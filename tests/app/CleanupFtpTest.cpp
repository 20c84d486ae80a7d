// "arcavel <task>.cuj -clean -quiet" on a backup on an FTP server (pyftpdlib on 127.0.0.1, plain
// and with TLS): the served folder keeps exactly what it should. A folder the server refuses to
// enter is left out with everything in it (a file of the same name in its parent stays), and a
// server that refuses the second login (the one for deleting) ends the run with 3 and nothing
// deleted.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "jobs/CleanupTask.h"
#include "model/StoredPassword.h"
#include "net/ExtFtp.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class CleanupFtp : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    for (const char *f : {"old.txt", "report.doc", "sub/X.LOG"}) test::WriteFile(src_ + "/" + f, "src");
  }

  // The served backup, rebuilt for every run.
  void Serve(const QString &b) {
    QDir(b).removeRecursively();
    for (const char *f : {"old.txt", "new.txt", "report.doc.gz", "same.txt", "sub/x.log", "sub/y.txt", "locked/same.txt"})
      test::WriteFile(b + "/" + f, QByteArray("copy of ") + f);
    test::WriteFile(b + "/$TimeStamp.arcavelu", "stamp");
    for (const char *f : {"old.txt", "report.doc.gz", "sub/x.log", "locked/same.txt", "$TimeStamp.arcavelu"})
      ASSERT_EQ(test::RunShell("touch -d '2020-01-01 12:00' '" + (b + "/" + f).toStdString() + "'"), 0);
  }

  void Serve() { Serve(root_ + "/srv/backup"); }

  std::string Tree() const { return Tree(root_ + "/srv/backup"); }
  static std::string Tree(const QString &folder) {
    std::string out;
    EXPECT_EQ(test::RunShell("cd '" + folder.toStdString() +
                                 "' && python3 -c \"import os\nfor d,ds,fs in os.walk('.'):\n"
                                 "  for n in ds: print(os.path.join(d,n)[2:]+'/')\n"
                                 "  for n in fs: print(os.path.join(d,n)[2:])\" | sort | paste -sd'|'",
                             &out),
              0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static std::string Sorted(QStringList l) {
    l << "$TimeStamp.arcavelu";  // the backup's own file always stays
    l.sort();
    return l.join(u'|').toStdString();
  }

  QString Cuj(uint16_t port, int secureMode, const std::function<void(TCleanupTask &)> &edit,
             const QString &user = QStringLiteral("anna"), const QString &password = QStringLiteral("s3cret"),
             const QString &folder = QStringLiteral("/backup")) {
    TCleanupTask t;
    t.FtpBackup = true;
    t.FtpPar.Host = QStringLiteral("127.0.0.1");
    t.FtpPar.Port = port;
    t.FtpPar.Username = user;
    t.FtpPar.Password = password;
    t.FtpPar.Directory = folder;
    t.FtpPar.SecureMode = secureMode;
    t.FtpPar.ConnTimeout = 10000;
    t.FtpPar.ResponseTimeOut = 10000;
    t.AgeMode = 0;
    t.ProtMode = 2;
    t.LogName = root_ + "/ftp.log";
    edit(t);
    const QString path = root_ + "/ftp.cuj";
    QString error;
    EXPECT_TRUE(SaveCleanupTask(path, t, QStringLiteral("1.0"), &error)) << error.toStdString();
    QFile::remove(t.LogName);
    return path;
  }

  int Clean(const QString &cuj, QByteArray *log) {
    QByteArray out;
    const int code = Run({cuj, "-clean", "-quiet"}, &out);
    *log = out + test::ReadFile(root_ + "/ftp.log");
    return code;
  }

  QString src_;
};

}  // namespace

TEST_F(CleanupFtp, ModesOnTheServerPlainAndTls) {
  struct Case {
    const char *name;
    std::function<void(TCleanupTask &)> edit;
    QStringList remaining;
  } cases[] = {
      {"age",
       [](TCleanupTask &t) {
         t.AgeMode = 1;
         t.TimeCount = 30;
       },
       {"new.txt", "same.txt", "sub/", "sub/y.txt", "locked/", "locked/same.txt"}},
      // Compared with a chosen folder: names kept as they are match by their bytes ("x.log" is
      // not "X.LOG"), the gzip copy stays for report.doc.
      {"sync",
       [this](TCleanupTask &t) {
         t.SyncMode = csySelect;
         t.SyncDir = src_;
       },
       {"old.txt", "report.doc.gz", "sub/", "locked/", "locked/same.txt"}},
      // A task that wrote lower-case names: "x.log" is the copy of "X.LOG".
      {"sync lower case",
       [this](TCleanupTask &t) {
         t.SyncMode = csySelect;
         t.SyncDir = src_;
         t.FtpPar.CaseMode = tcLower;
       },
       {"old.txt", "report.doc.gz", "sub/", "sub/x.log", "locked/", "locked/same.txt"}},
      {"types",
       [](TCleanupTask &t) {
         t.TypesMode = 1;
         t.TypeList = "doc,log";
       },
       {"old.txt", "new.txt", "same.txt", "sub/", "sub/y.txt", "locked/", "locked/same.txt"}},
  };
  for (const char *mode : {"plain", "explicit"}) {
    for (const Case &c : cases) {
      Serve();
      // The server refuses to enter "locked"; its parent holds a file of the same name.
      test::TPyFtpd server(root_ + "/srv", mode, "any", {"--no-enter", "backup/locked"});
      QByteArray log;
      EXPECT_EQ(Clean(Cuj(server.Port, QString(mode) == "plain" ? 0 : 2, c.edit), &log), 0)
          << mode << " " << c.name << "\n" << log.constData();
      EXPECT_EQ(Tree(), Sorted(c.remaining)) << mode << " " << c.name << "\n" << log.constData();
      EXPECT_TRUE(log.contains("Directory \"/backup/locked\" not found!")) << log.constData();
    }
  }
}

// A link to a folder on the server (listed as a folder by MLSD, as a link by LIST) is never
// entered: an age cleanup and a synchronising one leave what it leads to, and the link itself.
TEST_F(CleanupFtp, FolderLinkOnTheServerIsNeverEntered) {
  const QString outside = root_ + "/outside";
  const struct {
    const char *name;
    std::function<void(TCleanupTask &)> edit;
  } cases[] = {
      {"age",
       [](TCleanupTask &t) {
         t.AgeMode = 1;
         t.TimeCount = 30;
       }},
      {"sync",
       [this](TCleanupTask &t) {
         t.SyncMode = csySelect;
         t.SyncDir = src_;
       }},
  };
  for (const auto &c : cases) {
    Serve();
    test::WriteFile(outside + "/victim.txt", "not the backup's");
    test::WriteFile(outside + "/sub/old.txt", "not the backup's either");
    ASSERT_EQ(test::RunShell("touch -d '2020-01-01 12:00' '" + outside.toStdString() + "/victim.txt' '" +
                             outside.toStdString() + "/sub/old.txt'"),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root_ + "/srv/backup/out").constData()), 0);
    test::TPyFtpd server(root_ + "/srv");
    QByteArray log;
    EXPECT_EQ(Clean(Cuj(server.Port, 0, c.edit), &log), 0) << c.name << "\n" << log.constData();
    EXPECT_EQ(test::ReadFile(outside + "/victim.txt"), QByteArray("not the backup's")) << c.name << "\n" << log.constData();
    EXPECT_EQ(test::ReadFile(outside + "/sub/old.txt"), QByteArray("not the backup's either")) << c.name;
    EXPECT_TRUE(QFileInfo(root_ + "/srv/backup/out").isSymLink()) << c.name << "\n" << log.constData();
    EXPECT_FALSE(log.contains("victim.txt")) << c.name << "\n" << log.constData();
  }
}

TEST_F(CleanupFtp, RootFoldersOnTheServer) {
  Serve();
  test::TPyFtpd server(root_ + "/srv");
  QByteArray log;
  EXPECT_EQ(Clean(Cuj(server.Port, 0, [](TCleanupTask &t) { t.Subject = csRootDirs; }), &log), 0) << log.constData();
  EXPECT_EQ(Tree(), Sorted({"old.txt", "new.txt", "report.doc.gz", "same.txt"})) << log.constData();
}

TEST_F(CleanupFtp, RefusedLoginForDeletingDeletesNothing) {
  Serve();
  const std::string before = Tree();
  test::TPyFtpd server(root_ + "/srv", "plain", "any", {"--max-logins", "1"});
  QByteArray log;
  EXPECT_EQ(Clean(Cuj(server.Port, 0, [](TCleanupTask &) {}), &log), 3) << log.constData();
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(log.contains("Connection to FTP server failed")) << log.constData();

  // A comparison folder that is missing refuses before anything is deleted, too.
  test::TPyFtpd again(root_ + "/srv");
  EXPECT_EQ(Clean(Cuj(again.Port, 0,
                      [this](TCleanupTask &t) {
                        t.SyncMode = csySelect;
                        t.SyncDir = root_ + "/no-such-folder";
                      }),
                  &log),
            3)
      << log.constData();
  EXPECT_EQ(Tree(), before);
}

TEST_F(CleanupFtp, VsftpdPlainAndTls) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root";
  for (const bool tls : {false, true}) {
    test::TVsftpd server(tls);
    ASSERT_NE(server.Port, 0) << server.Why();
    const QString b = server.Root + "/up/backup";
    Serve(b);
    ASSERT_EQ(test::RunShell("chown -R ftp:ftp '" + b.toStdString() + "'"), 0);
    QByteArray log;
    const QString cuj = Cuj(
        server.Port, tls ? 2 : 0,
        [](TCleanupTask &t) {
          t.AgeMode = 1;
          t.TimeCount = 30;
        },
        "anonymous", "guest", "/up/backup");
    EXPECT_EQ(Clean(cuj, &log), 0) << tls << "\n" << log.constData();
    EXPECT_EQ(Tree(b), Sorted({"new.txt", "same.txt", "sub/", "sub/y.txt"})) << tls << "\n" << log.constData();
  }
}

// A server whose every folder holds a folder "loop" that leads into itself: the cleanup's walk
// stops at the depth every walk of a server stops at, says so, and ends with errors (4).
TEST_F(CleanupFtp, AFolderThatHoldsItselfStopsTheWalkAtTheDepthLimit) {
  test::TFakeFtpd server({QStringLiteral("list-loop")});
  ASSERT_NE(server.Port, 0);
  QByteArray log;
  const QString cuj = Cuj(server.Port, 0, [](TCleanupTask &t) {
    t.TypesMode = 1;
    t.TypeList = "nothing-has-this-type";
  }, QStringLiteral("anna"), QStringLiteral("s3cret"), QStringLiteral("/top"));
  EXPECT_EQ(Clean(cuj, &log), 4) << log.constData();
  EXPECT_TRUE(log.contains("deeper than")) << log.right(2000).constData();
  // One listing per level walked (the folder and what lies below it, until the limit).
  int listings = 0;
  for (const QString &line : server.Log())
    if (line.section(u' ', 1, 1).compare(QStringLiteral("LIST"), Qt::CaseInsensitive) == 0) ++listings;
  EXPECT_GT(listings, 0);
  EXPECT_LE(listings, kMaxFtpDepth + 5);
}
