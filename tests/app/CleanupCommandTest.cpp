// "arcavel <task>.cuj -clean -quiet" run as a child on a backup folder with known file times:
// plain, gzip and encrypted copies made by the program, numbered and dated security copies, a
// dated copy folder and a link to a folder outside. After each run the remaining tree is
// listed by python3 and compared exactly; nothing behind the link is ever touched.
// Exit codes: 0 done, 3 the comparison or backup folder cannot be used (nothing deleted),
// 4 items that could not be deleted, 5 cancelled, 6 an invalid task.
//
// CleanupSteps: one table of modes and options over a backup the program made itself
// (numbered and dated old versions beside their files), with older-named copies, a dated copy
// folder, files and folders whose source is gone and an empty folder the source still has,
// run against a local folder and against the same tree served by pyftpdlib on 127.0.0.1; each
// case checks what is left, the exit code and the log lines.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/KilledChild.h"
#include "tests/support/Requires.h"

#include "jobs/CleanupTask.h"
#include "jobs/SecCopyFilter.h"
#include "model/Destinations.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <tuple>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace arcavel;

namespace {

const char *kOld = "2020-01-01 12:00";

// The program with a trash of the test's own: the trash lies in this test's folder, never in
// the user's.
class CleanupChild : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    savedData_ = qgetenv("XDG_DATA_HOME");
    hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root_ + "/data").toUtf8());
  }
  void TearDown() override {
    if (hadData_)
      qputenv("XDG_DATA_HOME", savedData_);
    else
      qunsetenv("XDG_DATA_HOME");
  }

  static void Touch(const QString &path, const char *when) {
    ASSERT_EQ(test::RunShell("touch -h -d '" + std::string(when) + "' '" + path.toStdString() + "'"), 0) << path.toStdString();
  }

 private:
  QByteArray savedData_;
  bool hadData_ = false;
};

class CleanupCommand : public CleanupChild {
 protected:

  // The backup folder every case starts from (built once per test), with the comparison
  // source src_ that lacks some of its files.
  void MakeFixture() {
    // Copies made by the program itself: a gzip copy of report.doc and an encrypted data.txt.
    const QString made = root_ + "/made";
    test::WriteFile(made + "/report.doc", QByteArray(5000, 'r'));
    test::WriteFile(made + "/data.txt", "data");
    QByteArray out;
    ASSERT_EQ(Run({Task("gz", made, root_ + "/gzb", 1, {"Compress=1"}), "-force"}, &out), 0) << out.constData();
    ASSERT_EQ(Run({Task("enc", made, root_ + "/encb", 1,
                        {"Encrypt=1", "FixPassword=1", "Password=" + EncryptStoredPassword("s3cret")}),
                   "-force"},
                  &out),
              0)
        << out.constData();
    fix_ = root_ + "/fixture";
    QDir().mkpath(fix_);
    ASSERT_TRUE(QFile::copy(CopyPath(root_ + "/gzb", made) + "/report.doc.gz", fix_ + "/report.doc.gz"));
    ASSERT_TRUE(QFile::copy(CopyPath(root_ + "/encb", made) + "/data.txt.enc", fix_ + "/data.txt.enc"));
    lastWeek_ = QDate::currentDate().addDays(-7).toString("yyyy-MM-dd");
    for (const QString &f : QStringList{"new.txt", "old.txt", "old.doc", "a.bak.txt", "a.bak01.txt", "b.2023-01-05.txt",
                             "sub/x.log", "sub/y.txt", "~bak-2023-01-05/z.txt"})
      test::WriteFile(fix_ + "/" + f, "copy of " + f.toUtf8());
    test::WriteFile(fix_ + "/b." + lastWeek_ + ".txt", "recent copy");
    // The copies as a backup kept them: with its mark, which tells them from a user's files.
    for (const auto &[f, of] : {std::pair{QStringLiteral("a.bak.txt"), "a.txt"}, {QStringLiteral("a.bak01.txt"), "a.txt"},
                                {QStringLiteral("b.2023-01-05.txt"), "b.txt"}, {"b." + lastWeek_ + ".txt", "b.txt"}})
      ASSERT_EQ(::setxattr(QFile::encodeName(fix_ + "/" + f).constData(), "user.arcavel.version", of, std::strlen(of), 0), 0);
    test::WriteFile(root_ + "/outside/precious.txt", "must stay");
    Touch(root_ + "/outside/precious.txt", kOld);
    ASSERT_EQ(::symlink(QFile::encodeName(root_ + "/outside").constData(),
                        QFile::encodeName(fix_ + "/sub/link").constData()), 0);
    for (const QString &f : QStringList{"old.txt", "old.doc", "report.doc.gz", "data.txt.enc", "a.bak.txt", "a.bak01.txt",
                             "b.2023-01-05.txt", "sub/x.log", "~bak-2023-01-05/z.txt", "sub/link"})
      Touch(fix_ + "/" + f, kOld);
    Touch(fix_ + "/b." + lastWeek_ + ".txt", kOld);
    test::WriteFile(fix_ + "/$TimeStamp.arcavelu", "stamp");
    Touch(fix_ + "/$TimeStamp.arcavelu", kOld);
    // The source: some of the backed-up files are gone; one name differs in case only.
    src_ = root_ + "/src";
    for (const QString &f : QStringList{"old.txt", "report.doc", "data.txt", "sub/X.LOG"}) test::WriteFile(src_ + "/" + f, "src");
  }

  // The whole fixture, as python3 lists it.
  QStringList All() const {
    return {"$TimeStamp.arcavelu", "new.txt", "old.txt", "old.doc", "report.doc.gz", "data.txt.enc", "a.bak.txt", "a.bak01.txt",
            "b.2023-01-05.txt", "b." + lastWeek_ + ".txt", "sub/", "sub/x.log", "sub/y.txt", "sub/link@",
            "~bak-2023-01-05/", "~bak-2023-01-05/z.txt"};
  }

  // A fresh copy of the fixture (times and the link kept).
  QString Fresh(const QString &name) {
    const QString d = root_ + "/" + name;
    QDir(d).removeRecursively();
    EXPECT_EQ(test::RunShell("cp -a '" + fix_.toStdString() + "' '" + d.toStdString() + "'"), 0);
    return d;
  }

  // Every entry below folder, sorted: folders with "/", links with "@" (never entered).
  static std::string Tree(const QString &folder) {
    std::string out;
    const std::string script =
        "import os,sys\n"
        "r=sys.argv[1]\n"
        "for d,ds,fs in os.walk(r):\n"
        "  for n in ds+fs:\n"
        "    p=os.path.join(d,n)\n"
        "    print(os.path.relpath(p,r)+('@' if os.path.islink(p) else '/' if os.path.isdir(p) else ''))\n";
    const QString py = folder + ".tree.py";
    test::WriteFile(py, QByteArray::fromStdString(script));
    EXPECT_EQ(test::RunShell("python3 '" + py.toStdString() + "' '" + folder.toStdString() + "'", &out), 0);
    QFile::remove(py);
    QStringList list = QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts);
    list.sort();
    return list.join(u'|').toStdString();
  }

  static std::string Sorted(QStringList l) {
    l.sort();
    return l.join(u'|').toStdString();
  }

  QString Cuj(const QString &name, const QStringList &lines) {
    QByteArray text = "[Cleanup]\r\nLogFile=2\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".cuj";
    test::WriteFile(path, text);
    return path;
  }

  int Clean(const QString &cuj, QByteArray *log = nullptr, const QStringList &prefix = {}) {
    QByteArray out;
    const int code = Run({cuj, "-clean", "-quiet"}, &out, prefix);
    lastOut_ = out;
    if (log) *log = test::ReadFile(LogFileOf(out));
    return code;
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(test::ReadFile(root_ + "/outside/precious.txt"), QByteArray("must stay"));
  }

  QString fix_, src_, lastWeek_;
  QByteArray lastOut_;
};

QStringList Minus(const QStringList &all, const QStringList &gone) {
  QStringList out;
  for (const QString &s : all)
    if (!gone.contains(s)) out << s;
  return out;
}

}  // namespace

TEST_F(CleanupCommand, EachModeLeavesExactlyWhatItShould) {
  MakeFixture();
  struct Case {
    const char *name;
    QStringList lines;
    QStringList remaining;
  } cases[] = {
      {"age", {"Mode=1", "TimeCount=30"}, {"$TimeStamp.arcavelu", "new.txt", "sub/", "sub/y.txt", "sub/link@"}},
      // Everything goes but the backup's own time-stamp file.
      {"all", {"Mode=0", "TimeCount=1"}, {"$TimeStamp.arcavelu", "sub/", "sub/link@"}},
      // Types and names judge a copy by the name it stands for: report.doc.gz is a DOC, data.txt.enc a TXT.
      {"types", {"Mode=0", "TimeCount=1", "Types=1", "TypeList=txt,log", "FilterMode=2", "Filter=new*"},
       {"$TimeStamp.arcavelu", "new.txt", "old.doc", "report.doc.gz", "sub/", "sub/link@"}},
      // Security copies and copy folders chosen to be preserved stay.
      {"preserve",
       {"Mode=0", "TimeCount=1", "BakFiles=1", "BakDirs=1", "BakSuffix=bak;bak#", "BakPrefix=~bak"},
       {"$TimeStamp.arcavelu", "a.bak.txt", "a.bak01.txt", "sub/", "sub/link@", "~bak-2023-01-05/", "~bak-2023-01-05/z.txt"}},
      // Only security copies older than 6 months, by the date in their names.
      {"expired",
       {"Mode=0", "TimeCount=1", "Subject=2", "BakFiles=1", "BakDirs=1", "BakSuffix=%bdate%", "BakPrefix=~bak",
        "SecOptions=69638"},
       Minus(All(), {"b.2023-01-05.txt", "~bak-2023-01-05/", "~bak-2023-01-05/z.txt"})},
      // Root folders, kept empty when asked.
      {"rootsretained", {"Mode=0", "TimeCount=1", "Subject=1", "EmptyRoot=0"},
       Minus(All(), {"sub/x.log", "sub/y.txt", "~bak-2023-01-05/z.txt"})},
      // Compared with a chosen folder: copies whose source is gone go; names match without case,
      // and compressed and encrypted copies stay for their plain names.
      {"sync", {"Mode=0", "TimeCount=1", "Sync=2", "SyncDir=" + src_},
       {"$TimeStamp.arcavelu", "old.txt", "report.doc.gz", "data.txt.enc", "sub/", "sub/x.log", "sub/link@"}},
      {"syncplain", {"Mode=0", "TimeCount=1", "Sync=2", "SyncDir=" + src_, "Compressed=0", "IgnoreEnc=0"},
       {"$TimeStamp.arcavelu", "old.txt", "report.doc.gz", "data.txt.enc", "sub/", "sub/x.log", "sub/link@"}},
  };
  for (const Case &c : cases) {
    const QString d = Fresh(c.name);
    QByteArray log;
    EXPECT_EQ(Clean(Cuj(c.name, QStringList{"Directory=" + d} + c.lines), &log), 0) << c.name << "\n" << lastOut_.constData() << log.constData();
    EXPECT_EQ(Tree(d), Sorted(c.remaining)) << c.name << "\n" << log.constData();
    ExpectOutsideUntouched();
  }
}

// Deleting security copies takes a folder as a copy folder only where it is provably the
// backup's: the folder of old versions by its whole name (a dated one where the drive's folder
// is), or a folder the synchronisation marked when it kept it. A user's folder of that shape
// ("~bakery", "~BAK", a dated name deep in the tree, "_user") is walked as any other, and its
// files named like old versions but without the backup's mark stay. A server keeps no marks:
// there only the folder of old versions is a copy folder. Preserving copies keeps everything of
// the shape.
TEST_F(CleanupCommand, FoldersShapedLikeCopyFoldersAreTakenOnlyWhenProved) {
  const QString fix = root_ + "/shaped";
  const QStringList files{"~bak/a.bak-2020-01-05.txt", "~bak-2020-01-05/z.txt", "~bakery/old.txt",
                          "~bakery/x.bak-2020-01-05.txt", "~BAK/u.bak-2020-01-05.txt",
                          "docs/deep/~bak-2020-01-05/w.txt", "_old-_/q.txt", "_user/r.txt"};
  for (const QString &f : files) {
    test::WriteFile(fix + "/" + f, "copy of " + f.toUtf8());
    Touch(fix + "/" + f, kOld);
  }
  // The folder the synchronisation kept when "old" left the source.
  ASSERT_EQ(::setxattr(QFile::encodeName(fix + "/_old-_").constData(), "user.arcavel.version", "old", 3, 0), 0);
  QStringList all;
  for (const QString &f : files) {
    all << f;
    for (QString d = QFileInfo(f).path(); d != "."; d = QFileInfo(d).path())
      if (!all.contains(d + "/")) all << d + "/";
  }
  struct Case {
    const char *name;
    QStringList lines;
    QStringList gone, goneOnServer;  // a server keeps no marks
    const char *logHas;
  } cases[] = {
      {"dated",
       {"Subject=2", "BakFiles=1", "BakDirs=1", "BakSuffix=bak-%bdate%", "BakPrefix=~", "SecOptions=69638"},
       {"~bak/a.bak-2020-01-05.txt", "~bak/", "~bak-2020-01-05/z.txt", "~bak-2020-01-05/"},
       {"~bak/a.bak-2020-01-05.txt", "~bak/", "~bak-2020-01-05/z.txt", "~bak-2020-01-05/"},
       "Kept beside their files: 2 file(s)"},
      {"whole prefix",
       {"Subject=2", "BakFiles=1", "BakDirs=1", "BakSuffix=bak-%bdate%", "BakPrefix=~bak"},
       {"~bak/a.bak-2020-01-05.txt", "~bak/"},
       {"~bak/a.bak-2020-01-05.txt", "~bak/"},
       "Kept beside their files: 2 file(s)"},
      {"sync folders", {"Subject=2", "SyncDirs=1", "SyncPrefix=_"}, {"_old-_/q.txt", "_old-_/"}, {}, "  Mode: Delete security"},
      {"preserve", {"Subject=0", "BakDirs=1", "BakPrefix=~"}, {"_old-_/q.txt", "_old-_/", "_user/r.txt", "_user/"},
       {"_old-_/q.txt", "_old-_/", "_user/r.txt", "_user/"}, "File was deleted"},
  };
  QDir().mkpath(root_ + "/srv");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  for (const bool ftp : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ftp ? " on a server" : ""));
      const QString d = root_ + (ftp ? "/srv/case" : "/case");
      QDir(d).removeRecursively();
      ASSERT_EQ(test::RunShell("cp -a --preserve=all '" + fix.toStdString() + "' '" + d.toStdString() + "'"), 0);
      QStringList lines{"Mode=0", "TimeCount=1"};
      lines << c.lines;
      if (ftp)
        lines << "FtpBackup=1" << "[Ftp]" << "Host=127.0.0.1" << "Port=" + QString::number(server.Port) << "Username=anna"
              << "Password=" + EncryptStoredPassword("s3cret") << "SubDir=/case" << "ChangeNames=0";
      else
        lines.prepend("Directory=" + d);
      QByteArray log;
      EXPECT_EQ(Clean(Cuj("shaped", lines), &log), 0) << lastOut_.constData() << log.constData();
      EXPECT_EQ(Tree(d), Sorted(Minus(all, ftp ? c.goneOnServer : c.gone))) << log.constData();
      EXPECT_TRUE(log.contains(c.logHas)) << log.constData();
    }
  }
}

TEST_F(CleanupCommand, RootFolderThatKeepsALinkIsAnError) {
  MakeFixture();
  const QString d = Fresh("roots");
  QByteArray log;
  EXPECT_EQ(Clean(Cuj("roots", {"Directory=" + d, "Mode=0", "TimeCount=1", "Subject=1"}), &log), 4) << log.constData();
  // The folder with the link stays (only the link in it); the other root folder is gone.
  EXPECT_EQ(Tree(d), Sorted(Minus(All(), {"sub/x.log", "sub/y.txt", "~bak-2023-01-05/", "~bak-2023-01-05/z.txt"})));
  EXPECT_TRUE(log.contains("Error deleting directory")) << log.constData();
  EXPECT_FALSE(log.contains("Directory was deleted: \"sub\"")) << log.constData();
  ExpectOutsideUntouched();
}

// A backup folder that ends up empty goes too when empty folders and the empty root are to go;
// kept when the root is to stay.
TEST_F(CleanupCommand, EmptiedBackupFolderGoesWithItsEmptyRoot) {
  for (const char *emptyRoot : {"EmptyRoot=1", "EmptyRoot=0"}) {
    const QString d = root_ + "/emptied-" + emptyRoot;
    test::WriteFile(d + "/a/old.txt", "old");
    QByteArray log;
    EXPECT_EQ(Clean(Cuj("emptied", {"Directory=" + d, "Mode=0", "TimeCount=1", "EmptyDirs=1", emptyRoot}), &log), 0)
        << emptyRoot << "\n" << log.constData();
    EXPECT_EQ(QFileInfo::exists(d), emptyRoot == std::string("EmptyRoot=0")) << emptyRoot;
  }
}

TEST_F(CleanupCommand, TrashHoldsWhatWasDeleted) {
  MakeFixture();
  const QString d = Fresh("trash");
  QByteArray log;
  EXPECT_EQ(Clean(Cuj("trash", {"Directory=" + d, "Mode=1", "TimeCount=30", "UseRecycler=1"}), &log), 0)
      << log.constData();
  EXPECT_EQ(Tree(d), Sorted({"$TimeStamp.arcavelu", "new.txt", "sub/", "sub/y.txt", "sub/link@"}));
  const QString trash = root_ + "/data/Trash";
  EXPECT_EQ(QDir(trash + "/files").entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden).size(), 10);
  EXPECT_EQ(QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files).size(), 10);
  EXPECT_TRUE(log.contains("File was moved to Trash: \"old.txt\"")) << log.constData();
  ExpectOutsideUntouched();

}

TEST_F(CleanupCommand, ComparisonFolderThatCannotBeUsedDeletesNothing) {
  MakeFixture();
  QDir().mkpath(root_ + "/emptysrc");
  // A drive folder that names no mounted volume.
  const QString unmounted = root_ + "/unmounted";
  QDir().mkpath(unmounted);
  ASSERT_EQ(test::RunShell("cp -a '" + fix_.toStdString() + "' '" + unmounted.toStdString() + "/Drvnosuchvolume9z'"), 0);
  struct Case {
    const char *why;
    QString dir;
    QStringList lines;
    int code;
  } cases[] = {
      {"missing", Fresh("c1"), {"Sync=2", "SyncDir=" + root_ + "/no-such-folder"}, 3},
      {"empty", Fresh("c2"), {"Sync=2", "SyncDir=" + root_ + "/emptysrc"}, 3},
      {"unmounted", unmounted, {"Sync=1", "DriveId=Drv?"}, 3},
      {"no folder named", Fresh("c3"), {"Sync=2", "SyncDir="}, 6},
  };
  for (const Case &c : cases) {
    const std::string before = Tree(c.dir);
    QByteArray log;
    EXPECT_EQ(Clean(Cuj("c", QStringList{"Directory=" + c.dir, "Mode=0", "TimeCount=1"} + c.lines), &log), c.code)
        << c.why << "\n" << lastOut_.constData() << log.constData();
    EXPECT_EQ(Tree(c.dir), before) << c.why;
    EXPECT_TRUE(log.contains("  *** ")) << c.why << "\n" << log.constData();
  }
}

TEST_F(CleanupCommand, EmptyDirectoryIsRefused) {
  MakeFixture();
  const QString d = Fresh("history");
  // The preferences remember a folder; the task names none.
  test::WriteFile(root_ + "/config/Arcavel6/Arcavel.ini", "[CSource]\r\nItem0=" + d.toUtf8() + "\r\n");
  QByteArray log;
  EXPECT_EQ(Clean(Cuj("empty", {"Directory=", "Mode=0", "TimeCount=1"}), &log), 6) << lastOut_.constData();
  EXPECT_TRUE(log.contains("No directory specified!")) << log.constData();
  EXPECT_EQ(Tree(d), Sorted(All()));
  EXPECT_EQ(Run({root_ + "/no-such-task.cuj", "-clean", "-quiet"}), 1);
}

TEST_F(CleanupCommand, SourceThroughDriveFolders) {
  MakeFixture();
  // The copies of src_ below the folder of its drive, as a backup with folders per drive makes them.
  const QString base = root_ + "/drives";
  QString copies = DestinationDir(0, "Drv?", base, src_);
  while (copies.endsWith(u'/')) copies.chop(1);
  ASSERT_TRUE(copies.startsWith(base + "/Drv")) << copies.toStdString();
  QDir().mkpath(QFileInfo(copies).path());
  const QStringList expected = {"$TimeStamp.arcavelu", "old.txt", "report.doc.gz", "data.txt.enc", "sub/", "sub/x.log", "sub/link@"};
  // The backup root (drive folders found in it) and a folder inside a drive folder.
  for (const QString &dir : {base, copies}) {
    QDir(copies).removeRecursively();
    ASSERT_EQ(test::RunShell("cp -a '" + fix_.toStdString() + "' '" + copies.toStdString() + "'"), 0);
    QByteArray log;
    EXPECT_EQ(Clean(Cuj("drives", {"Directory=" + dir, "Mode=0", "TimeCount=1", "Sync=1", "DriveId=Drv?"}), &log), 0)
        << lastOut_.constData() << log.constData();
    EXPECT_EQ(Tree(copies), Sorted(expected)) << dir.toStdString() << "\n" << log.constData();
  }
  ExpectOutsideUntouched();
}

TEST_F(CleanupCommand, FreeSpaceTakesTheOldestFiles) {
  struct Case {
    int sizes[3];
    QStringList remaining;
  } cases[] = {
      {{600000, 500000, 300000}, {"f3"}},
      {{600000, 300000, 500000}, {}},
      // The target reached exactly is not yet exceeded: the next file goes too.
      {{500000, 500000, 300000}, {}},
      {{500000, 500001, 300000}, {"f3"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    const QString d = root_ + "/space" + QString::number(n++);
    for (int i = 0; i < 3; ++i) {
      const QString f = d + "/f" + QString::number(i + 1);
      test::WriteFile(f, QByteArray(c.sizes[i], 'x'));
      Touch(f, QString("2020-01-0%1 12:00").arg(i + 1).toUtf8().constData());
    }
    QByteArray log;
    EXPECT_EQ(Clean(Cuj("space", {"Directory=" + d, "Mode=0", "TimeCount=1", "FreeSpace=1", "SpaceSize=1000000",
                                  "EmptyDirs=0"}),
                    &log),
              0)
        << log.constData();
    EXPECT_EQ(Tree(d), Sorted(c.remaining)) << log.constData();
  }
}

TEST_F(CleanupCommand, FileThatCannotBeDeletedIsAnErrorAndTheRestGoes) {
  SKIP_UNLESS_ROOT("the run is made as another user, who cannot write one folder");
  REQUIRE_TOOL("setpriv");
  MakeFixture();
  const QString d = Fresh("locked");
  test::RunShell("chmod -R a+rwX '" + root_.toStdString() + "'; chmod 555 '" + d.toStdString() + "/sub'");
  const QString cuj = Cuj("locked", {"Directory=" + d, "Mode=0", "TimeCount=1"});
  ::chmod(QFile::encodeName(cuj).constData(), 0644);
  QByteArray log;
  EXPECT_EQ(Clean(cuj, &log, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 4)
      << lastOut_.constData() << log.constData();
  EXPECT_EQ(Tree(d), Sorted({"$TimeStamp.arcavelu", "sub/", "sub/x.log", "sub/y.txt", "sub/link@"}));
  EXPECT_TRUE(log.contains("Error deleting file: \"sub/x.log\"")) << log.constData();
  ExpectOutsideUntouched();
}

TEST_F(CleanupCommand, SigtermWhileDeletingCancels) {
  const QString d = root_ + "/many";
  // Enough files that deleting them lasts well beyond the moment the first one is gone.
  ASSERT_EQ(test::RunShell("mkdir -p '" + d.toStdString() + "' && cd '" + d.toStdString() +
                           "' && python3 -c \"import os\nfor i in range(40000): open('f%05d' % i, 'w').close()\""),
            0);
  const QString cuj = Cuj("many", {"Directory=" + d, "Mode=0", "TimeCount=1", "LogFile=3"});
  // The first deletion in the folder is the moment to act: the kernel tells it (inotify), and
  // the run is held there while the signal is sent, however loaded the machine.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(d).constData(), IN_DELETE), 0);
  auto p = Start({cuj, "-clean", "-quiet"});
  ASSERT_TRUE(p->waitForStarted(10000));
  const auto remaining = [&d] { return QDir(d).entryList(QDir::Files).size(); };
  bool deleting = false;
  for (int i = 0; i < 3000 && !deleting && p->state() == QProcess::Running; ++i) {
    pollfd pfd{watch, POLLIN, 0};
    deleting = ::poll(&pfd, 1, 100) == 1;
  }
  ::close(watch);
  ASSERT_TRUE(deleting) << "the run was never seen deleting";
  {
    const test::THeldChild held(p->processId());
    ASSERT_GT(remaining(), 0) << "the run deleted everything before it could be held";
    ::kill(pid_t(p->processId()), SIGTERM);
  }
  QByteArray out;
  EXPECT_EQ(Finish(*p, &out), 5) << out.constData();
  EXPECT_GT(remaining(), 0);
}

namespace {

// Where a case's tree lies: the backup folder itself, below the folder of its drive, or
// elsewhere than the task says.
enum TPlace { plBackup, plDrive, plMissing };
// The cases in groups that run as cases of their own: what selects files, root directories and
// a folder that is not there, what selects or keeps security copies, what a comparison with the
// source deletes.
enum TStepGroup { sgSelection, sgRoots, sgCopies, sgSync };

struct TStepCase {
  TStepGroup group;
  const char *name;
  std::function<void(TCleanupTask &)> edit;
  // What stays of the tree (names of the fixture, see Names()), the exit code, lines the log
  // holds and texts it must not hold.
  QStringList remaining;
  int code = 0;
  QStringList logHas, logLacks;
  TPlace place = plBackup;
  bool localOnly = false;
  // The case reads numbered copies the backup writes and the one-digit forms earlier versions
  // wrote.
  bool numbered = false;
};

// The backup the cases start from, made once for all of them.
struct TMadeBackup {
  std::unique_ptr<test::TempDir> Dir;
  QString Src, Backup, Num, Dated;
};

class CleanupSteps : public CleanupChild, public ::testing::WithParamInterface<std::tuple<bool, TStepGroup>> {
 protected:
  bool Ftp() const { return std::get<0>(GetParam()); }
  TStepGroup Group() const { return std::get<1>(GetParam()); }

  static TMadeBackup &Made() {
    static TMadeBackup made;
    return made;
  }
  static void TearDownTestSuite() { Made() = TMadeBackup(); }

  // The source, backed up three times: a changed a.txt leaves a numbered old version, a changed
  // d.txt a dated one. Then the source loses gone.txt, sub/old.log and gonedir, and the backup
  // gets copies that earlier versions named with one digit, an expired dated copy and an
  // expired copy folder.
  void MakeBackup() {
    TMadeBackup &m = Made();
    if (!m.Dir) {
      m.Dir = std::make_unique<test::TempDir>();
      MakeBackupIn(m.Dir->path());
      if (HasFatalFailure()) {
        m.Dir.reset();
        return;
      }
      m.Src = src_;
      m.Backup = backup_;
      m.Num = num_;
      m.Dated = dated_;
    }
    src_ = m.Src;
    backup_ = m.Backup;
    num_ = m.Num;
    dated_ = m.Dated;
  }
  void MakeBackupIn(const QString &folder) {
    src_ = folder + "/src";
    for (const char *f : {"a.txt", "d.txt", "gone.txt", "sub/c.txt", "sub/old.log", "gonedir/g.txt"})
      test::WriteFile(src_ + "/" + f, QByteArray("first ") + f);
    QDir().mkpath(src_ + "/keep");
    for (const char *f : {"a.txt", "d.txt", "gone.txt", "sub/old.log"}) Touch(src_ + "/" + f, kOld);
    const QString dest = folder + "/bk";
    const QStringList numbered{"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3"};
    QByteArray out;
    ASSERT_EQ(Run({Task("num", src_, dest, 1, numbered), "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    test::WriteFile(src_ + "/a.txt", "second a.txt, longer");
    ASSERT_EQ(Run({Task("num", src_, dest, 1, numbered), "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    test::WriteFile(src_ + "/d.txt", "second d.txt, longer");
    ASSERT_EQ(Run({Task("dated", src_, dest, 1, {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-%bdate%"}), "-force",
                   "-prompt:quiet"},
                  &out),
              0)
        << out.constData();
    backup_ = CopyPath(dest, src_);
    QDir().mkpath(backup_ + "/keep");  // the empty folder, whether or not the backup made it
    for (const QString &n : QDir(backup_).entryList(QDir::Files)) {
      if (n.startsWith("a.bak")) num_ = n;
      if (n.startsWith("d.bak")) dated_ = n;
    }
    ASSERT_FALSE(num_.isEmpty()) << Tree(backup_);
    ASSERT_FALSE(dated_.isEmpty()) << Tree(backup_);
    for (const char *f : {"e.txt", "e.bak1.txt", "e.bak-2.txt", "f.bak-2020-01-05.txt", "~bak-2020-01-05/z.txt"})
      test::WriteFile(backup_ + "/" + f, QByteArray("copy ") + f);
    for (const char *f : {"e.bak1.txt", "e.bak-2.txt", "f.bak-2020-01-05.txt", "~bak-2020-01-05/z.txt"})
      Touch(backup_ + "/" + f, kOld);
    // Old versions a backup kept carry its mark (a rotation gives it to those of earlier
    // versions as it moves them up): without it, and without the source, they are a user's.
    for (const auto &[f, of] : {std::pair{"e.bak1.txt", "e.txt"}, {"e.bak-2.txt", "e.txt"}, {"f.bak-2020-01-05.txt", "f.txt"}})
      ASSERT_EQ(::setxattr(QFile::encodeName(backup_ + "/" + f).constData(), "user.arcavel.version", of,
                           std::strlen(of), 0),
                0);
    // Top-level folders: two old ones, two recent ones.
    for (const char *f : {"sub", "~bak-2020-01-05"}) Touch(backup_ + "/" + f, kOld);
    test::WriteFile(src_ + "/e.txt", "e");
    QFile::remove(src_ + "/gone.txt");
    QFile::remove(src_ + "/sub/old.log");
    QDir(src_ + "/gonedir").removeRecursively();
  }

  // Every name of the fixture, as Tree() lists them.
  QStringList Names() const {
    return {"a.txt", num_, "d.txt", dated_, "e.txt", "e.bak1.txt", "e.bak-2.txt", "f.bak-2020-01-05.txt", "gone.txt",
            "gonedir/", "gonedir/g.txt", "keep/", "sub/", "sub/c.txt", "sub/old.log", "~bak-2020-01-05/",
            "~bak-2020-01-05/z.txt"};
  }
  QStringList Minus(const QStringList &gone) const {
    QStringList out;
    for (const QString &s : Names())
      if (!gone.contains(s)) out << s;
    return out;
  }

  // Every entry below folder, sorted: folders with "/", links with "@".
  static std::string Tree(const QString &folder) {
    std::string out;
    EXPECT_EQ(test::RunShell("cd '" + folder.toStdString() +
                                 "' && python3 -c \"import os\nfor d,ds,fs in os.walk('.'):\n"
                                 "  for n in ds+fs:\n"
                                 "    p=os.path.join(d,n)\n"
                                 "    print(p[2:]+('@' if os.path.islink(p) else '/' if os.path.isdir(p) else ''))\""
                                 " | LC_ALL=C sort | paste -sd'|'",
                             &out),
              0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string Sorted(QStringList l) {
    std::sort(l.begin(), l.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return l.join(u'|').toStdString();
  }

  // Whether the recogniser cleanup shares reads what the backup wrote and what earlier versions
  // wrote ("e.bak1.txt", "e.bak-2.txt") for the template "bak-#".
  bool RecogniserReadsNumberedCopies() const {
    TSecSettings bak;
    bak.Selection.Include(ssFiles);
    bak.FileSuffix = "bak-#";
    const TSecCopyFilter f(bak, TSecSettings());
    return f.IsCopyFile(num_) && f.IsCopyFile("e.bak1.txt") && f.IsCopyFile("e.bak-2.txt");
  }

  QString src_, backup_, num_, dated_;
};

// The security copies a task preserves or selects: numbered and dated old versions and the
// copy folder.
void Copies(TCleanupTask &t, const QString &suffix = QStringLiteral("bak-#;bak-%bdate%")) {
  t.BakSec.Selection = {};
  t.BakSec.Selection.Include(ssFiles);
  t.BakSec.Selection.Include(ssDirs);
  t.BakSec.FileSuffix = suffix;
  t.BakSec.DirPrefix = "~bak";
}

}  // namespace

TEST_P(CleanupSteps, EachModeDeletesKeepsAndLogsWhatItShould) {
  REQUIRE_TOOL("python3");
  ASSERT_NO_FATAL_FAILURE(MakeBackup());
  ASSERT_TRUE(RecogniserReadsNumberedCopies());
  const QStringList copies{num_, dated_, "e.bak1.txt", "e.bak-2.txt", "f.bak-2020-01-05.txt"};
  const QStringList old{num_, dated_, "e.bak1.txt", "e.bak-2.txt", "f.bak-2020-01-05.txt", "gone.txt", "sub/old.log",
                        "~bak-2020-01-05/z.txt"};
  // What a comparison with the source deletes: every file whose source is gone, and the folder
  // emptied by it whose source is gone; the empty folder the source still has stays.
  const QStringList syncGone = copies + QStringList{"gone.txt", "sub/old.log", "gonedir/g.txt", "gonedir/",
                                                    "~bak-2020-01-05/z.txt", "~bak-2020-01-05/"};
  const QStringList syncLog{"  Mode: Delete files", "will be synchronized with", "gone.txt\"", "sub/old.log\"",
                            "Empty directory was deleted: ", "gonedir\"", "~bak-2020-01-05\""};
  const TStepCase cases[] = {
      // Age: every file older than 30 days, whatever its name; the folders left empty go, and
      // so does the empty one (no comparison keeps it).
      {sgSelection, "age",
       [](TCleanupTask &t) {
         t.AgeMode = 1;
         t.TimeCount = 30;
       },
       Minus(old + QStringList{"~bak-2020-01-05/", "keep/"}),
       0,
       {"  Mode: Delete files", "  Selection: Only files older than 30 days", "File was deleted: \"gone.txt\"",
        "Empty directory was deleted: "}},
      {sgSelection, "trash",
       [](TCleanupTask &t) {
         t.AgeMode = 1;
         t.TimeCount = 30;
         t.UseRecycler = true;
       },
       Minus(old + QStringList{"~bak-2020-01-05/", "keep/"}),
       0,
       {"File was moved to Trash: \"gone.txt\""},
       {},
       plBackup,
       true},
      // Deleting files keeps the copies and copy folders chosen to be preserved, numbered ones
      // of every form among them.
      {sgCopies, "preserve", [](TCleanupTask &t) { Copies(t); },
       QStringList(copies) << "~bak-2020-01-05/" << "~bak-2020-01-05/z.txt",
       0,
       {"File was deleted: \"a.txt\"", "File was deleted: \"sub/c.txt\""},
       {"File was deleted: \"" + num_ + "\"", "File was deleted: \"e.bak1.txt\"", "File was deleted: \"e.bak-2.txt\""},
       plBackup,
       false,
       true},
      // Only security copies: the numbered and dated ones of every form; a copy folder is
      // entered, but only copies in it are taken. Beside their files only the backup's mark
      // tells old versions from a user's files, and a server keeps no marks: there they stay,
      // and with nothing to delete the empty folder stays too.
      {sgCopies, "copies only",
       [](TCleanupTask &t) {
         t.Subject = csSecCopies;
         Copies(t);
       },
       Ftp() ? Names() : Minus(copies + QStringList{"keep/"}),
       0,
       Ftp() ? QStringList{"  Mode: Delete security backups", "Kept beside their files: 5 file(s)"}
             : QStringList{"  Mode: Delete security backups", "File was deleted: \"" + num_ + "\"",
                           "File was deleted: \"e.bak1.txt\""},
       {"File was deleted: \"a.txt\""},
       plBackup,
       false,
       true},
      // Only security copies older than 6 months, by the date in their names: the expired dated
      // copy and everything in the expired copy folder; with empty folders retained, the
      // emptied copy folder stays.
      {sgCopies, "expired copies",
       [](TCleanupTask &t) {
         t.Subject = csSecCopies;
         Copies(t, "bak-%bdate%");
         t.SecOptions = MakeSecOptions(true, 1, 6);
         t.EmptyDirs = false;
       },
       Minus(Ftp() ? QStringList{"~bak-2020-01-05/z.txt"} : QStringList{"f.bak-2020-01-05.txt", "~bak-2020-01-05/z.txt"}),
       0,
       {Ftp() ? "Kept beside their files: 1 file(s)" : "File was deleted: \"f.bak-2020-01-05.txt\"",
        "File was deleted: \"~bak-2020-01-05/z.txt\""},
       {"File was deleted: \"" + dated_ + "\"", "Empty directory was deleted"}},
      // Compared with a chosen folder.
      {sgSync, "sync with folder",
       [this](TCleanupTask &t) {
         t.SyncMode = csySelect;
         t.SyncDir = src_;
       },
       Minus(syncGone), 0, syncLog, {"keep\""}},
      // Compared with the source through the folder of its drive: the same.
      {sgSync, "sync with source",
       [](TCleanupTask &t) {
         t.SyncMode = csyOrigin;
         t.DriveIdent = "Drv?";
       },
       Minus(syncGone), 0, syncLog, {"keep\""}, plDrive},
      // Compared with the source and copies preserved: the copies stay though no source has
      // their names.
      {sgCopies, "sync preserving copies",
       [this](TCleanupTask &t) {
         t.SyncMode = csySelect;
         t.SyncDir = src_;
         Copies(t);
       },
       Minus({"gone.txt", "sub/old.log", "gonedir/g.txt", "gonedir/"}),
       0,
       {"File was deleted: \"gone.txt\""},
       {"File was deleted: \"" + num_ + "\"", "File was deleted: \"e.bak1.txt\"", "keep\""},
       plBackup,
       false,
       true},
      // The source of a backup without drive folders cannot be found: nothing is deleted.
      {sgSync, "no drive folder",
       [](TCleanupTask &t) {
         t.SyncMode = csyOrigin;
         t.DriveIdent = "Drv?";
       },
       Names(), 0, {"  ==> No info found for synchronizing with origin!"}, {"File was deleted"}},
      // Root directories older than 30 days go with everything in them.
      {sgRoots, "root directories",
       [](TCleanupTask &t) {
         t.Subject = csRootDirs;
         t.AgeMode = 1;
         t.TimeCount = 30;
       },
       Minus({"sub/", "sub/c.txt", "sub/old.log", "~bak-2020-01-05/", "~bak-2020-01-05/z.txt"}),
       0,
       {"  Mode: Delete root directories", "Directory was deleted: \"sub\"", "Directory was deleted: \"~bak-2020-01-05\""},
       {"Directory was deleted: \"keep\""}},
      // ... and are emptied but kept when empty root directories are retained.
      {sgRoots, "root directories retained",
       [](TCleanupTask &t) {
         t.Subject = csRootDirs;
         t.AgeMode = 0;
         t.EmptyRoot = false;
       },
       Minus({"sub/c.txt", "sub/old.log", "~bak-2020-01-05/z.txt", "gonedir/g.txt"}),
       0,
       {"Directory was deleted: \"gonedir\""}},
      // Types: all but text files.
      {sgSelection, "types",
       [](TCleanupTask &t) {
         t.AgeMode = 0;
         t.TypesMode = 2;
         t.TypeList = "txt";
       },
       Minus({"sub/old.log", "keep/"}),
       0,
       {"  Selection: All files except for types \"txt\"", "File was deleted: \"sub/old.log\""}},
      // Nothing matches: nothing is deleted, not even the empty folder.
      {sgSelection, "nothing",
       [](TCleanupTask &t) {
         t.AgeMode = 0;
         t.TypesMode = 1;
         t.TypeList = "xyz";
       },
       Names(), 0, {"  ==> No matching files for Cleanup found!"}},
      // A mistyped folder ends the run before anything happens, and is not made.
      {sgRoots, "missing folder", [](TCleanupTask &t) { t.AgeMode = 0; }, Names(), 3, {"  *** "}, {}, plMissing},
  };

  std::unique_ptr<test::TPyFtpd> server;
  if (Ftp()) {
    QDir().mkpath(root_ + "/srv");
    server = std::make_unique<test::TPyFtpd>(root_ + "/srv");
    ASSERT_NE(server->Port, 0);
  }
  for (const TStepCase &c : cases) {
    if (c.group != Group() || (c.localOnly && Ftp())) continue;
    SCOPED_TRACE(c.name);
    // The tree of the case: below the served folder, or a folder of its own.
    const QString top = Ftp() ? root_ + "/srv/backup" : root_ + "/local";
    QDir(top).removeRecursively();
    QDir(root_ + "/srv/backup-typo").removeRecursively();
    QString tree = top;
    if (c.place == plDrive) {
      tree = DestinationDir(0, "Drv?", top, src_);
      while (tree.endsWith(u'/')) tree.chop(1);
      ASSERT_TRUE(tree.startsWith(top + "/Drv")) << tree.toStdString();
    }
    QDir().mkpath(QFileInfo(tree).path());
    ASSERT_EQ(test::RunShell("cp -a '" + backup_.toStdString() + "' '" + tree.toStdString() + "'"), 0);
    const QString named = c.place == plMissing ? top + "-typo" : top;

    TCleanupTask t;
    t.AgeMode = 0;
    t.ProtMode = 2;
    t.LogName = root_ + "/steps.log";
    t.BakSec.Selection = {};
    t.SyncSec.Selection = {};
    if (Ftp()) {
      t.FtpBackup = true;
      t.FtpPar.Host = "127.0.0.1";
      t.FtpPar.Port = server->Port;
      t.FtpPar.Username = "anna";
      t.FtpPar.Password = "s3cret";
      t.FtpPar.Directory = "/" + QFileInfo(named).fileName();
      t.FtpPar.ConnTimeout = 10000;
      t.FtpPar.ResponseTimeOut = 10000;
    } else {
      t.Directory = named;
    }
    c.edit(t);
    const QString cuj = root_ + "/steps.cuj";
    QString error;
    ASSERT_TRUE(SaveCleanupTask(cuj, t, "1.0", &error)) << error.toStdString();
    QFile::remove(t.LogName);
    QByteArray out;
    const int code = Run({cuj, "-clean", "-quiet"}, &out);
    const QByteArray log = test::ReadFile(t.LogName);
    EXPECT_EQ(code, c.code) << out.constData() << log.constData();
    EXPECT_EQ(Tree(tree), Sorted(c.remaining)) << log.constData();
    for (const QString &line : c.logHas) EXPECT_TRUE(log.contains(line.toUtf8())) << line.toStdString() << "\n" << log.constData();
    for (const QString &text : c.logLacks)
      EXPECT_FALSE(log.contains(text.toUtf8())) << text.toStdString() << "\n" << log.constData();
    if (c.place == plMissing) {
      EXPECT_FALSE(QFileInfo::exists(named)) << "the cleanup made the folder it was to clean";
    }
  }
}

std::string StepsCaseName(const ::testing::TestParamInfo<std::tuple<bool, TStepGroup>> &info) {
  static const char *const groups[] = {"Selection", "Roots", "Copies", "Sync"};
  return std::string(std::get<0>(info.param) ? "Ftp" : "Local") + groups[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Repositories, CleanupSteps,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(sgSelection, sgRoots, sgCopies, sgSync)),
                         StepsCaseName);
