// Runs that delete or write must never reach what they should protect: the real program
// ("-restore -quiet", "-clean -quiet") run in a scratch root that stands in for "/" (a mount
// namespace of its own, made without root by tests/fixtures/scratch-root.sh; the system's
// folders are there read-only), against hostile targets: an empty backup folder, the mount point
// of a disk that is not mounted, a target that is the backup, holds it or lies inside it, and
// "/" by any name ("/", "/.", "/x/..", a link to it). Each row checks every file of the scratch
// root, the exit code and the log line that says why. Beside them, without a scratch root: a
// cleanup whose folder another run holds, an age selection whose date cannot be read, and name
// filters that keep names without an extension.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "backup/DestinationLock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class ProtectedTargets : public test::ArcavelChild {
 protected:
  // A scratch root: precious files outside any backup, a backup of plain copies, an empty
  // folder, an empty mount point, the folders a run of the program needs, and a link to "/".
  QString MakeScratch(const QString &name) {
    const QString s = root_ + "/" + name;
    test::WriteFile(s + "/data/keep.txt", "precious");
    test::WriteFile(s + "/data/docs/notes.txt", "precious notes");
    test::WriteFile(s + "/data/bak/f.txt", "copy f");  // a backup that lies inside /data
    test::WriteFile(s + "/bak/f.txt", "copy f");
    test::WriteFile(s + "/bak/sub/g.txt", "copy g");
    test::WriteFile(s + "/bak/sub/g.bak.txt", "security copy of g");
    // As a backup kept it: with its mark, which tells it from a user's file of that name.
    EXPECT_EQ(::setxattr(QFile::encodeName(s + "/bak/sub/g.bak.txt").constData(), "user.arcavel.version", "g.txt", 5, 0), 0);
    test::WriteFile(s + "/obak/Drvroot/data/keep.txt", "old copy of keep");  // a backup of "/" by drive folders
    test::WriteFile(s + "/restore/f.txt", "newer f, only here");
    test::WriteFile(s + "/restore/extra.txt", "not in the backup");
    test::WriteFile(s + "/x/x.txt", "x");
    QDir().mkpath(s + "/empty");
    QDir().mkpath(s + "/media/disk");  // where a disk is mounted when it is there
    for (const char *d : {"home/.config", "state", "cache", "tmp", "t"}) QDir().mkpath(s + "/" + d);
    QDir().mkpath(s + "/run/user");
    ::chmod(QFile::encodeName(s + "/run/user").constData(), 0700);
    ::chmod(QFile::encodeName(s + "/tmp").constData(), 01777);
    EXPECT_EQ(::symlink("/", QFile::encodeName(s + "/rootlink").constData()), 0);
    return s;
  }

  // The folders of the program and its build, seen read-only inside the scratch root.
  static QStringList Bound() {
    return {QFileInfo(QStringLiteral(ARCAVEL_BIN)).absolutePath(), test::SourceDir()};
  }

  // Every file of the scratch root but the program's own folders, with its content.
  static std::string Files(const QString &scratch) {
    std::string out;
    QString bound;
    for (const QString &b : Bound()) bound += ",'" + b.section(u'/', 1, 1) + "'";
    const std::string script =
        "import os,sys,hashlib\n"
        "r=sys.argv[1]\n"
        "skip={'usr','etc','opt','work','dev','proc','home','state','cache','tmp','run','t',\n"
        "      'bin','sbin','lib','lib32','lib64','libx32'" + bound.toStdString() + "}\n"
        "for d,ds,fs in os.walk(r):\n"
        "  if d==r: ds[:]=[x for x in ds if x not in skip]\n"
        "  for n in sorted(ds)+sorted(fs):\n"
        "    p=os.path.join(d,n)\n"
        "    if d==r and n in skip: continue\n"
        "    e=os.path.relpath(p,r)\n"
        "    if os.path.islink(p): e+='@'+os.readlink(p)\n"
        "    elif os.path.isdir(p): e+='/'\n"
        "    else: e+=' '+hashlib.md5(open(p,'rb').read()).hexdigest()[:8]\n"
        "    print(e)\n";
    const QString py = scratch + ".files.py";
    test::WriteFile(py, QByteArray::fromStdString(script));
    EXPECT_EQ(test::RunShell("python3 '" + py.toStdString() + "' '" + scratch.toStdString() + "'", &out), 0);
    return out;
  }

  // Runs the program on the task file written at /t/task.<ext> of the scratch root, with the
  // scratch root as "/"; the log is /t/task.log.
  int RunInScratch(const QString &scratch, const QByteArray &task, const char *ext, const char *option, QByteArray &log) {
    test::WriteFile(scratch + "/t/task." + ext, task + "LogFile=3\r\nLogName=/t/task.log\r\n");
    QFile::remove(scratch + "/t/task.log");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", "/home");
    env.insert("XDG_CONFIG_HOME", "/home/.config");
    env.insert("XDG_DATA_HOME", "/home/.local/share");
    env.insert("XDG_STATE_HOME", "/state");
    env.insert("XDG_CACHE_HOME", "/cache");
    env.insert("XDG_RUNTIME_DIR", "/run/user");
    env.insert("TMPDIR", "/tmp");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/no-session-bus");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("SCRATCH_BIND", Bound().join(u':'));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(scratch);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(test::SourceDir() + "/tests/fixtures/scratch-root.sh",
            {scratch, QStringLiteral(ARCAVEL_BIN), QString("/t/task.") + ext, option, "-quiet"});
    const int code = Finish(p, &lastOut_);
    log = test::ReadFile(scratch + "/t/task.log");
    return code;
  }

  // Whether a scratch root can be made here (user namespaces allowed).
  bool ScratchPossible() {
    const QString s = root_ + "/probe";
    QDir().mkpath(s);
    return test::RunShell("'" + test::SourceDir().toStdString() + "/tests/fixtures/scratch-root.sh' '" + s.toStdString() +
                          "' /bin/true 2>/dev/null") == 0;
  }

  QString Cuj(const QString &name, const QStringList &lines) {
    QByteArray text = "[Cleanup]\r\nLogFile=2\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".cuj";
    test::WriteFile(path, text);
    return path;
  }

  int Clean(const QString &cuj, QByteArray &log) {
    const int code = Run({cuj, "-clean", "-quiet"}, &lastOut_);
    log = test::ReadFile(LogFileOf(lastOut_));
    return code;
  }

  static QStringList Entries(const QString &folder) {
    QStringList l = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    return l;
  }

  QByteArray lastOut_;
};

// The task text of each kind of run (without the target lines).
const char *const kRestoreSync = "[Restore]\r\nOverwrite=0\r\nSyncMode=1\r\n";
const char *const kRestoreKeep = "[Restore]\r\nOverwrite=2\r\n";

}  // namespace

TEST_F(ProtectedTargets, RestoreNeverWritesOrDeletesWhereItMustNot) {
  if (!ScratchPossible()) GTEST_SKIP() << "no mount namespace of a user's own here";
  const QString rootRefused = "is the root folder \"/\"";
  struct Case {
    const char *why;
    const char *kind;  // the task's run lines
    QString source, dest;
    int code;
    QString line;  // in the log
  } cases[] = {
      // Synchronising with a backup that holds nothing would empty the destination.
      {"empty backup, sync", kRestoreSync, "/empty", "/restore", 3, "is empty or its volume is not mounted!"},
      // The mount point of a disk that is not there is no backup at all.
      {"unmounted disk, sync", kRestoreSync, "/media/disk", "/restore", 3, "Could not find directory: \"/media/disk\""},
      {"backup is the target, sync", kRestoreSync, "/bak", "/bak", 3, "is the backup folder \"/bak\""},
      {"target holds the backup, sync", kRestoreSync, "/data/bak", "/data", 3, "holds the backup folder \"/data/bak\""},
      {"target inside the backup, sync", kRestoreSync, "/bak", "/bak/sub", 3, "lies inside the backup folder \"/bak\""},
      {"target to be made inside the backup", kRestoreSync, "/bak", "/bak/new/deeper", 3, "lies inside the backup folder"},
      {"/, sync", kRestoreSync, "/bak", "/", 3, rootRefused},
      {"/., sync", kRestoreSync, "/bak", "/.", 3, rootRefused},
      {"/x/.., sync", kRestoreSync, "/bak", "/x/..", 3, rootRefused},
      {"link to /, sync", kRestoreSync, "/bak", "/rootlink", 3, rootRefused},
      {"origin /, sync", "[Restore]\r\nOverwrite=0\r\nSyncMode=1\r\nOrigin=1\r\nDriveId=Drv?\r\n", "/obak/Drvroot", "", 3,
       rootRefused},
      // Without synchronising, nothing found is no failure; the chosen folder is still guarded.
      {"empty backup, keep", kRestoreKeep, "/empty", "/restore", 0, "No matching files for Restore found!"},
      {"unmounted disk, keep", kRestoreKeep, "/media/disk", "/restore", 3, "Could not find directory: \"/media/disk\""},
      {"target holds the backup, keep", kRestoreKeep, "/data/bak", "/data", 3, "holds the backup folder"},
      {"target inside the backup, keep", kRestoreKeep, "/bak", "/bak/sub", 3, "lies inside the backup folder"},
      {"/, keep", kRestoreKeep, "/bak", "/", 3, rootRefused},
      {"/., keep", kRestoreKeep, "/bak", "/.", 3, rootRefused},
      {"/x/.., keep", kRestoreKeep, "/bak", "/x/..", 3, rootRefused},
      {"link to /, keep", kRestoreKeep, "/bak", "/rootlink", 3, rootRefused},
  };
  int n = 0;
  for (const Case &c : cases) {
    const QString s = MakeScratch(QString("r%1").arg(n++));
    const std::string before = Files(s);
    QByteArray log;
    const QByteArray task = QByteArray(c.kind) + "Source=" + c.source.toUtf8() + "\r\nDestDir=" + c.dest.toUtf8() + "\r\n";
    EXPECT_EQ(RunInScratch(s, task, "rsj", "-restore", log), c.code) << c.why << "\n" << lastOut_.constData() << log.constData();
    EXPECT_EQ(Files(s), before) << c.why << "\n" << log.constData();
    EXPECT_TRUE(log.contains(c.line.toUtf8())) << c.why << "\n" << log.constData();
  }

  // Allowed: a backup that holds files, into a folder apart from it. The copy replaces the
  // newer file (overwrite all) and the file the backup lacks goes; with overwrite "none" the
  // newer file stays and nothing goes.
  const QString s = MakeScratch("allowed");
  QByteArray log;
  EXPECT_EQ(RunInScratch(s, QByteArray(kRestoreSync) + "Source=/bak\r\nDestDir=/restore\r\n", "rsj", "-restore", log), 0)
      << lastOut_.constData() << log.constData();
  EXPECT_EQ(Entries(s + "/restore"), QStringList({"f.txt", "sub"})) << log.constData();
  EXPECT_EQ(test::ReadFile(s + "/restore/sub/g.txt"), "copy g");
  EXPECT_TRUE(log.contains("File was deleted: \"extra.txt\"")) << log.constData();
  const QString k = MakeScratch("allowedkeep");
  EXPECT_EQ(RunInScratch(k, QByteArray(kRestoreKeep) + "Source=/bak\r\nDestDir=/restore\r\n", "rsj", "-restore", log), 0)
      << lastOut_.constData() << log.constData();
  EXPECT_EQ(test::ReadFile(k + "/restore/f.txt"), "newer f, only here");
  EXPECT_EQ(Entries(k + "/restore"), QStringList({"extra.txt", "f.txt", "sub"})) << log.constData();
}

TEST_F(ProtectedTargets, CleanupOfEveryModeNeverDeletesInTheRootFolder) {
  if (!ScratchPossible()) GTEST_SKIP() << "no mount namespace of a user's own here";
  // Each mode with the file of the backup it deletes when it is allowed.
  const struct {
    const char *lines;
    const char *goes;
  } modes[] = {{"Subject=0", "/bak/f.txt"},
               {"Subject=1", "/bak/sub"},
               {"Subject=2\r\nBakFiles=1\r\nBakSuffix=bak", "/bak/sub/g.bak.txt"}};
  struct Case {
    const char *why;
    QString dir;
    int code;
    const char *line;  // for "files", "root directories", "security copies"
    const char *dirsLine;
  } cases[] = {
      {"empty folder", "/empty", 0, "No matching files for Cleanup found!", "No matching directories found!"},
      {"unmounted disk", "/media/disk", 3, "Could not find directory: \"/media/disk\"", nullptr},
      {"/", "/", 3, "is the root folder \"/\"", nullptr},
      {"/.", "/.", 3, "is the root folder \"/\"", nullptr},
      {"/x/..", "/x/..", 3, "is the root folder \"/\"", nullptr},
      {"link to /", "/rootlink", 3, "is the root folder \"/\"", nullptr},
  };
  int n = 0;
  for (const auto &m : modes) {
    const char *mode = m.lines;
    for (const Case &c : cases) {
      const QString s = MakeScratch(QString("c%1").arg(n++));
      const std::string before = Files(s);
      QByteArray log;
      const QByteArray task = "[Cleanup]\r\nMode=0\r\nTimeCount=1\r\n" + QByteArray(mode) + "\r\nDirectory=" + c.dir.toUtf8() + "\r\n";
      const bool dirs = QByteArray(mode) == "Subject=1";
      EXPECT_EQ(RunInScratch(s, task, "cuj", "-clean", log), c.code) << c.why << " " << mode << "\n" << lastOut_.constData() << log.constData();
      EXPECT_EQ(Files(s), before) << c.why << " " << mode << "\n" << log.constData();
      const char *line = dirs && c.dirsLine ? c.dirsLine : c.line;
      EXPECT_TRUE(log.contains(line)) << c.why << " " << mode << "\n" << log.constData();
    }
    // Allowed: the backup folder itself.
    const QString s = MakeScratch(QString("c%1").arg(n++));
    QByteArray log;
    EXPECT_EQ(RunInScratch(s, "[Cleanup]\r\nMode=0\r\nTimeCount=1\r\n" + QByteArray(mode) + "\r\nDirectory=/bak\r\n", "cuj",
                           "-clean", log),
              0)
        << mode << "\n" << lastOut_.constData() << log.constData();
    EXPECT_FALSE(QFile::exists(s + m.goes)) << mode << "\n" << log.constData();
    if (QByteArray(mode).startsWith("Subject=2")) {
      EXPECT_TRUE(QFile::exists(s + "/bak/sub/g.txt")) << log.constData();
    }
    EXPECT_EQ(test::ReadFile(s + "/data/keep.txt"), "precious");
  }
}

// A cleanup whose folder another run holds (a second cleanup, a backup into it, a run into a
// folder below it) deletes nothing and says so; once that run has ended it goes ahead.
TEST_F(ProtectedTargets, CleanupWaitsForNoOtherRunOfItsFolder) {
  const QString d = root_ + "/bak";
  test::WriteFile(d + "/a.txt", "a");
  test::WriteFile(d + "/sub/b.txt", "b");
  const QString cuj = Cuj("locked", {"Directory=" + d, "Mode=0", "TimeCount=1"});
  // The lock files of the child's runs lie in its runtime folder; the test takes them there too.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  QDir().mkpath(root_ + "/run");
  ::chmod(QFile::encodeName(root_ + "/run").constData(), 0700);
  qputenv("XDG_RUNTIME_DIR", (root_ + "/run").toUtf8());
  for (const QString &held : {d, d + "/sub"}) {
    TDestinationLock other;
    ASSERT_EQ(other.Acquire(held), TDestinationLock::dlHeld) << held.toStdString();
    QByteArray log;
    EXPECT_EQ(Clean(cuj, log), 3) << held.toStdString() << "\n" << lastOut_.constData() << log.constData();
    EXPECT_TRUE(log.contains("Another run uses the folder")) << log.constData();
    EXPECT_EQ(Entries(d), QStringList({"a.txt", "sub"}));
    EXPECT_EQ(Entries(d + "/sub"), QStringList({"b.txt"}));
  }
  qputenv("XDG_RUNTIME_DIR", saved);
  QByteArray log;
  EXPECT_EQ(Clean(cuj, log), 0) << lastOut_.constData() << log.constData();
  EXPECT_FALSE(QFile::exists(d + "/a.txt"));
}

// "All before" and "All since" need their date: one that cannot be read would become today and
// select everything older (or newer) than today.
TEST_F(ProtectedTargets, AgeSelectionWithADateThatCannotBeReadDeletesNothing) {
  struct Case {
    QStringList lines;
    int code;
    const char *line;
  } cases[] = {
      {{"Mode=5", "Date=2024-13-45"}, 3, "The date \"2024-13-45\" of the age selection cannot be read"},
      {{"Mode=5", "Date=31/12/20x"}, 3, "The date \"31/12/20x\" of the age selection cannot be read"},
      {{"Mode=6", "Date="}, 3, "The task names no date for its age selection"},
      {{"Mode=5"}, 3, "The task names no date for its age selection"},
      // A date is not needed by the other modes.
      {{"Mode=1", "TimeCount=1", "Date=nonsense"}, 0, "No matching files for Cleanup found!"},
  };
  const QString d = root_ + "/bak";
  test::WriteFile(d + "/a.txt", "a");
  int n = 0;
  for (const Case &c : cases) {
    QByteArray log;
    EXPECT_EQ(Clean(Cuj(QString("date%1").arg(n++), QStringList{"Directory=" + d} + c.lines), log), c.code)
        << c.lines.join(' ').toStdString() << "\n" << lastOut_.constData() << log.constData();
    EXPECT_TRUE(log.contains(c.line)) << log.constData();
    EXPECT_TRUE(QFile::exists(d + "/a.txt"));
  }
  // A readable date: everything before a day to come goes.
  QByteArray log;
  EXPECT_EQ(Clean(Cuj("datefine", {"Directory=" + d, "Mode=5", "Date=2100-01-01"}), log), 0) << log.constData();
  EXPECT_FALSE(QFile::exists(d + "/a.txt"));
}

// An exclusion mask without a dot keeps the root folders and files whose names have no extension.
TEST_F(ProtectedTargets, ExcludedNamesWithoutExtensionStay) {
  struct Case {
    const char *why;
    QStringList lines;
    QStringList made;  // files ("name") and root folders ("name/") of the backup
    QStringList left;
  } cases[] = {
      {"root folders", {"Subject=1", "FilterMode=2", "Filter=BAK*|Keep"},
       {"BAK-2023/f.txt", "Keep/f.txt", "Keep.old/f.txt", "Docs/f.txt", "Photos.2020/f.txt"}, {"BAK-2023", "Keep", "Keep.old"}},
      {"files", {"Subject=0", "FilterMode=2", "Filter=README|Makefile"},
       {"README", "README.md", "Makefile", "notes", "notes.txt"}, {"Makefile", "README", "README.md"}},
      {"files included", {"Subject=0", "FilterMode=1", "Filter=notes"},
       {"README", "notes", "notes.txt"}, {"README"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    const QString d = root_ + QString("/names%1").arg(n++);
    for (const QString &m : c.made) test::WriteFile(d + "/" + m, "x");
    QByteArray log;
    EXPECT_EQ(Clean(Cuj("names", QStringList{"Directory=" + d, "Mode=0", "TimeCount=1", "EmptyDirs=0"} + c.lines), log), 0)
        << c.why << "\n" << lastOut_.constData() << log.constData();
    EXPECT_EQ(Entries(d), c.left) << c.why << "\n" << log.constData();
  }
}
