// "arcavel <task>.cuj -clean -quiet" run as a child on a backup folder with known file times:
// plain, gzip and encrypted copies made by the program, numbered and dated security copies, a
// dated copy folder and a link to a folder outside. After each run the remaining tree is
// listed by python3 and compared exactly; nothing behind the link is ever touched.
// Exit codes: 0 done, 3 the comparison or backup folder cannot be used (nothing deleted),
// 4 items that could not be deleted, 5 cancelled, 6 an invalid task.

#include "tests/app/ArcavelChild.h"
#include "tests/support/KilledChild.h"
#include "tests/support/Requires.h"

#include "model/Destinations.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace arcavel;

namespace {

const char *kOld = "2020-01-01 12:00";

class CleanupCommand : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    // The trash lies in this test's folder, never in the user's.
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
  QByteArray lastOut_, savedData_;
  bool hadData_ = false;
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
