/*
 * Runs SyncDestination() on small real folder trees and checks which destination entries go, in
 * what way they go, and when the step has to leave everything alone. A test changes the task,
 * request and files of a SyncFixture first, then calls Sync(), and afterwards reads the outcome,
 * the destination tree, the log text and the mail lines. The plain keep-or-delete rules are a
 * table of cases run by one parameterised test; trash, security copies, links, unavailable
 * sources, counts and cancelling have tests of their own. HOME, XDG_DATA_HOME and the default root
 * of the mount table belong to the whole process, so whoever changes them puts them back.
 */
#include "backup/SyncDestination.h"
#include "model/Destinations.h"
#include "model/SecCopyNames.h"
#include "platform/ErrorCodes.h"
#include "platform/MountTable.h"

#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Every file, link and folder below a folder as relative paths; folders end in "/".
std::set<QString> Tree(const QString &dir) {
  std::set<QString> s;
  // The iterator is not told to follow links, so what lies behind a linked folder is absent from
  // the set. The link itself is there without a slash: a link "dirlink" is listed as "dirlink", a
  // real folder "sub" as "sub/".
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    const QFileInfo fi(f);
    s.insert(QDir(dir).relativeFilePath(f) + (fi.isDir() && !fi.isSymLink() ? QStringLiteral("/") : QString()));
  }
  return s;
}

// A source folder and its destination in a temporary tree, synchronised by the step under test.
struct SyncFixture {
  // Declared first and so destroyed last: the tree still exists while the other members go.
  TempDir root;
  QString src, dest, logDir;
  TBackupTask task;
  TExtensionList entry;
  TProgressModel progress;
  TRunControl control;
  TScriptedPrompts prompts;
  QStringList mail;
  // Points to this fixture's own task and entry, so a test may change both until Sync(). A copied
  // fixture would still point into the one it was copied from.
  TSyncRequest req;
  // Full destination paths that count as written by the current run; Sync() passes the set on only
  // when it holds something.
  QSet<QString> written;
  QString logText;
  TFolderOpenHook onOpen;
  // Null when the variable was not set, which Restore() needs to tell from a variable set to
  // nothing.
  QByteArray oldXdgData, oldHome;

  SyncFixture() {
    src = root.file("src");
    dest = root.file("dest");
    logDir = root.file("logs");
    QDir().mkpath(src);
    QDir().mkpath(dest);
    // The starting mode; cases about files the task does not select change it to 2 or 3.
    task.SyncMode = 1;
    DefaultBakSecSettings(task.BakSec);
    DefaultSyncSecSettings(task.SyncSec);
    entry.SPath = entry.VPath = src;
    req.Source = src;
    // The request gets its own copies of the paths. A test that moves dest later has to set
    // req.Dest, and BaseDir where it differs, or the step would work on the old folder while
    // Both() and Dst() write to the new one.
    req.Dest = dest;
    req.BaseDir = dest;
    req.Task = &task;
    req.Entry = &entry;
    // The trash of a home on the same file system as the tree.
    oldXdgData = qgetenv("XDG_DATA_HOME");
    oldHome = qgetenv("HOME");
    QDir().mkpath(root.file("home"));
    qputenv("HOME", QFile::encodeName(root.file("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.file("xdgdata")));
  }
  ~SyncFixture() {
    Restore("XDG_DATA_HOME", oldXdgData);
    Restore("HOME", oldHome);
  }
  // A variable that was not set has to be removed again: setting it to an empty value would leave
  // later tests in this process with a different environment from the one they started in.
  static void Restore(const char *name, const QByteArray &value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }

  void Both(const QString &rel, const QByteArray &data = "x") {
    WriteFile(src + u'/' + rel, data);
    WriteFile(dest + u'/' + rel, data);
  }
  void Src(const QString &rel, const QByteArray &data = "x") { WriteFile(src + u'/' + rel, data); }
  void Dst(const QString &rel, const QByteArray &data = "x") { WriteFile(dest + u'/' + rel, data); }

  // Runs the step once with a new log and a new host. It may be called repeatedly on one fixture:
  // files, progress, control, prompts and mail lines carry over from call to call, while logText
  // is read anew each time.
  TSyncOutcome Sync() {
    TTaskLogSettings ls;
    ls.LogDir = logDir;
    ls.TempDir = root.file("tmp");
    TTaskLog log(ls);
    log.OpenLogFile(3 | lmErrorSummary, QStringLiteral("sync.log"), false);
    log.InitLog(QStringLiteral("Data backup"));
    log.BeginLog(QDateTime::currentDateTime(), QStringLiteral("test"));
    TSyncHost host;
    host.Log = &log;
    host.Progress = &progress;
    host.Control = &control;
    host.Prompts = &prompts;
    host.AddToMail = [this](const QString &l) { mail.append(l); };
    host.OnFolderOpen = onOpen;
    // With an empty set req.Written keeps its default, so most tests run as if nothing were known
    // about names the run wrote.
    if (!written.isEmpty()) req.Written = &written;
    TSyncOutcome o = SyncDestination(req, host);
    // The log is closed before the file is read, so that the text checked by the tests includes
    // its last lines.
    log.CloseLogFile(false, 0);
    logText = QString::fromUtf8(ReadFile(logDir + "/sync.log"));
    return o;
  }
  std::set<QString> DestTree() const { return Tree(dest); }
};

// ---- the walker's edge cases, each on its own generated tree ---------------------------------

struct WalkCase {
  // Also becomes part of the gtest name, so it has to be unique and made of letters and digits.
  const char *name;
  std::function<void(SyncFixture &)> setup;
  std::vector<const char *> kept;  // destination entries that stay
  std::vector<const char *> gone;  // destination entries that go
  // The exact number expected in Deleted. It counts files and not the folders that go with them:
  // "old/x.txt" and "old/deep/y.txt" make 2, although "old" and "old/deep" go too.
  int deleted;
};
// gtest shows a parameter it cannot print as its raw bytes (pointers included): the name says it.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class SyncWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SyncWalk, KeepsAndRemovesAsTheTaskSays) {
  const WalkCase &c = GetParam();
  SyncFixture f;
  // The case fills the tree and changes the task here; Sync() has to come after it, since the step
  // sees what is on disk at that moment.
  c.setup(f);
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_FALSE(o.SourceFailed);
  const std::set<QString> tree = f.DestTree();
  for (const char *k : c.kept) EXPECT_TRUE(tree.count(QString::fromUtf8(k))) << "kept: " << k;
  for (const char *g : c.gone) EXPECT_FALSE(tree.count(QString::fromUtf8(g))) << "gone: " << g;
  // The two lists check just the entries they name. A file deleted without being in either list
  // shows up here as a count that is too high.
  EXPECT_EQ(o.Deleted, c.deleted);
}

const WalkCase kWalkCases[] = {
    {"SourceFileDeleted",
     [](SyncFixture &f) {
       f.Both("a.txt");
       f.Both("sub/b.txt");
       f.Dst("c.txt");
       f.Dst("sub/d.txt");
     },
     {"a.txt", "sub/b.txt"}, {"c.txt", "sub/d.txt"}, 2},
    {"SourceFolderDeleted",
     [](SyncFixture &f) {
       f.Both("a.txt");
       f.Dst("old/x.txt");
       // A folder without a counterpart at the source goes with everything below it, at whatever
       // depth.
       f.Dst("old/deep/y.txt");
     },
     {"a.txt"}, {"old/", "old/x.txt", "old/deep/"}, 2},
    {"CompressedCopyStaysPlainCopyGoes",
     [](SyncFixture &f) {
       // With compression on, the copy of "a.txt" is expected as "a.txt.gz". The plain "a.txt"
       // therefore counts as obsolete although a source of that very name exists.
       f.task.Compress = true;
       f.Src("a.txt");
       f.Dst("a.txt.gz");
       f.Dst("a.txt");
     },
     {"a.txt.gz"}, {"a.txt"}, 1},
    {"UncompressedTypeKeepsItsName",
     [](SyncFixture &f) {
       f.task.Compress = true;
       // Types in this list are copied as they are, so the source "b.gz" belongs to a copy named
       // "b.gz" with no second suffix.
       f.task.NoCompTypes = QStringList{QStringLiteral("gz")};
       f.Both("b.gz");
     },
     {"b.gz"}, {}, 0},
    {"UncompressedZipKeepsItsName",
     [](SyncFixture &f) {
       // The same rule with the ZIP suffix: "doc.txt.zip" belongs to "doc.txt", "pack.zip" to
       // itself, and "gone.txt.zip" to nothing, so one file goes.
       f.task.Compress = f.task.CompressAsZip = true;
       f.task.NoCompTypes = QStringList{QStringLiteral("zip")};
       f.Both("pack.zip");
       f.Src("doc.txt");
       f.Dst("doc.txt.zip");
       f.Dst("gone.txt.zip");
     },
     {"pack.zip", "doc.txt.zip"}, {"gone.txt.zip"}, 1},
    {"EncryptionMakesPlainCopiesObsolete",
     [](SyncFixture &f) {
       // An unencrypted copy left from before encryption was switched on must not stay beside
       // "c.txt.enc".
       f.task.Encrypt = 1;
       f.Src("c.txt");
       f.Dst("c.txt");
       f.Dst("c.txt.enc");
     },
     {"c.txt.enc"}, {"c.txt"}, 1},
    {"BackupSecurityCopyFollowsItsFile",
     [](SyncFixture &f) {
       f.task.BakFiles = true;
       // The suffix stands before the extension, so "a.bak.txt" is a copy of "a.txt" and stays
       // with it. "d.txt" has no source, and its copy "d.bak.txt" goes along; both are counted.
       f.task.BakSec.FileSuffix = QStringLiteral("bak");
       f.Both("a.txt");
       f.Dst("a.bak.txt");
       f.Dst("d.txt");
       f.Dst("d.bak.txt");
     },
     {"a.txt", "a.bak.txt"}, {"d.txt", "d.bak.txt"}, 2},
    {"RetainOtherKeepsUnselected",
     [](SyncFixture &f) {
       // In mode 2 a file the filter leaves out is kept even without a source: "x.log" stays.
       // "y.txt" passes the filter and has no source, so it goes.
       f.task.SyncMode = 2;
       f.entry.FFilter.SetMode(fmExclude);
       f.entry.FFilter.SetFilter(QStringLiteral("*.log"));
       f.Both("z.txt");
       f.Dst("x.log");
       f.Dst("y.txt");
     },
     {"x.log"}, {"y.txt"}, 1},
    {"DeleteOtherRemovesUnselected",
     [](SyncFixture &f) {
       // Mode 3 is the opposite: "x.log" goes although the source still has it, because the task
       // does not select it.
       f.task.SyncMode = 3;
       f.entry.FFilter.SetMode(fmExclude);
       f.entry.FFilter.SetFilter(QStringLiteral("*.log"));
       f.Both("x.log");
       f.Both("y.txt");
     },
     {"y.txt"}, {"x.log"}, 1},
    {"IncludeListRootFilesGo",
     [](SyncFixture &f) {
       f.task.SyncMode = 3;
       f.entry.IncludeDirs = true;
       // Only folder A is selected. "r.txt" in the source's top folder and all of B are thus
       // unselected, and mode 3 removes them: two files, "r.txt" and "B/out.txt".
       f.entry.SubDirList.Add(f.src + "/A/");
       f.Both("r.txt");
       f.Both("A/in.txt");
       f.Both("B/out.txt");
     },
     {"A/in.txt"}, {"r.txt", "B/"}, 2},
    {"OwnFilesNeverExamined",
     [](SyncFixture &f) {
       // Gives the source a visible file; a source without one would make the step refuse before
       // looking at names.
       f.Src("keep.txt");
       f.Dst("$TimeStamp.arcavelu");
       f.Dst("VssBackupDoc.xml");
       f.Dst("sub/x.arcavellink");
       // Keeps "sub" present at the source, so that "x.arcavellink" is judged by its own name and
       // does not go along with an obsolete folder.
       f.Src("sub/y.txt");
     },
     {"$TimeStamp.arcavelu", "VssBackupDoc.xml", "sub/x.arcavellink"}, {}, 0},
    {"EmptiedFolderGoesInTheSameWalk",
     [](SyncFixture &f) {
       f.task.EmptyDirs = true;
       f.Both("keep.txt");
       // The source's "sub" holds a file that has no copy yet. Once "x.txt" is deleted the
       // destination's "sub" is empty and goes in the same run, but only the file is counted.
       f.Src("sub/other.txt");
       f.Dst("sub/x.txt");
     },
     {"keep.txt"}, {"sub/", "sub/x.txt"}, 1},
    {"EmptiedFolderStaysWithSubFolderCopies",
     [](SyncFixture &f) {
       f.task.EmptyDirs = true;
       f.task.SyncFiles = true;
       // The obsolete file moves to "sub/_sync/x.old.txt", so "sub" is not empty and must survive
       // even with EmptyDirs on. A file turned into a security copy still counts as deleted.
       f.task.SyncSec.DirMode = sdSubDir;
       f.task.SyncSec.FileSuffix = QStringLiteral("old");
       f.Both("keep.txt");
       f.Src("sub/other.txt");
       f.Dst("sub/x.txt");
     },
     {"sub/", "sub/_sync/x.old.txt"}, {"sub/x.txt"}, 1},
    // Copies written with changed case or replaced characters still have their source.
    {"CaseChangedNamesHaveTheirSource",
     [](SyncFixture &f) {
       // Copies are written in lower case in this mode. Compared by exact name,
       // "photos/img_01.jpg" would seem to lack its source "Photos/IMG_01.JPG" and be deleted;
       // only "gone.jpg" really has none.
       f.task.FnMode = 1;
       f.Src("README.TXT");
       f.Src("Photos/IMG_01.JPG");
       f.Dst("readme.txt");
       f.Dst("photos/img_01.jpg");
       f.Dst("photos/gone.jpg");
     },
     {"readme.txt", "photos/img_01.jpg"}, {"photos/gone.jpg"}, 1},
    {"ReplacedCharactersHaveTheirSource",
     [](SyncFixture &f) {
       f.task.ReplMode = cpSimple;
       // Both ":" and "?" become "~", so "a:b?.txt" is looked for as "a~b~.txt".
       f.task.ReplChar = u'~';
       f.Src("a:b?.txt");
       f.Dst("a~b~.txt");
     },
     {"a~b~.txt"}, {}, 0},
    {"NamesThisRunWroteStay",
     [](SyncFixture &f) {
       f.Dst("fresh.txt");
       f.Dst("new/deep.txt");
       f.Src("other.txt");
       // Neither file has a source. They stay solely because the set names them, by full path and
       // not relative to the destination.
       f.written.insert(f.dest + "/fresh.txt");
       f.written.insert(f.dest + "/new/deep.txt");
     },
     {"fresh.txt", "new/deep.txt"}, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Sync, SyncWalk, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase> &i) { return std::string(i.param.name); });

// Listings and failures show a case by its name, the same in every build.
TEST(SyncDestination, WalkCasesPrintAsTheirNames) {
  for (const WalkCase &c : kWalkCases) EXPECT_EQ(::testing::PrintToString(c), c.name);
}

// ---- how an obsolete file goes ---------------------------------------------------------------

TEST(SyncDestination, DeletedFileGoesToTheTrash) {
  SyncFixture f;
  f.task.UseRecycler = true;
  f.Both("a.txt");
  f.Dst("c.txt", "old content");
  // The obsolete folder arrives in the trash as a folder with its file inside, and that file
  // counts, which makes Deleted 2 together with "c.txt".
  f.Dst("olddir/x.txt");
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_EQ(o.Deleted, 2);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt"}));
  EXPECT_EQ(ReadFile(f.root.file("xdgdata/Trash/files/c.txt")), "old content");
  EXPECT_TRUE(QFile::exists(f.root.file("xdgdata/Trash/files/olddir/x.txt")));
  EXPECT_TRUE(f.logText.contains("File was moved to Trash: \"c.txt\"")) << f.logText.toStdString();
}

TEST(SyncDestination, SecurityCopyInPlaceIsLeftAloneNextTime) {
  SyncFixture f;
  f.task.SyncFiles = true;
  f.task.SyncSec.DirMode = sdNone;
  // The name takes the file's own modification time down to the minute: 22:13:20 becomes "22-13".
  // A fixed time makes the expected name predictable.
  f.task.SyncSec.FileSuffix = QStringLiteral("%fdate%");
  f.Both("a.txt");
  f.Dst("c.txt", "kept");
  SetMtime(f.dest + "/c.txt", 1700000000);  // 2023-11-14 22:13 UTC
  TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(o.Deleted, 1);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "c.2023-11-14-22-13.txt"}));
  EXPECT_EQ(ReadFile(f.dest + "/c.2023-11-14-22-13.txt"), "kept");
  // The dated copy has no source of its own name. The second run has to recognise it as a security
  // copy, or it would delete the copy or make a copy of it.
  o = f.Sync();
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(o.Deleted, 0);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "c.2023-11-14-22-13.txt"}));
  EXPECT_TRUE(f.logText.contains("    => Status: No files deleted")) << f.logText.toStdString();
}

TEST(SyncDestination, FolderBecomesSecurityCopy) {
  SyncFixture f;
  f.task.SyncFiles = true;
  f.task.SyncSec.DirMode = sdNone;
  f.task.SyncSec.DirPrefix = QStringLiteral("_");
  // With no suffix the new name is just the prefix and the old name: "old" becomes "_old".
  f.task.SyncSec.DirSuffix.clear();
  f.Both("a.txt");
  f.Dst("old/x.txt");
  f.Dst("old/y.txt");
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_EQ(o.Deleted, 2);
  EXPECT_TRUE(f.DestTree().count("_old/x.txt"));
  EXPECT_TRUE(f.logText.contains("Directory was renamed: \"old\" to \"_old\" (2 files)")) << f.logText.toStdString();
  // The copy is recognised as one and stays on the next run.
  EXPECT_TRUE(f.Sync().Ok);
  EXPECT_TRUE(f.DestTree().count("_old/y.txt"));
}

// Copies under the base folder: Base/C/Data/x.txt goes to Base/C/_sync/Data/.
TEST(SyncDestination, RootDriveSecurityFolder) {
  SyncFixture f;
  const QString base = f.root.file("base");
  f.dest = base + "/C/Data";
  // Moves the request along with dest. BaseDir stays above the drive folder "C", which is where
  // this mode puts its security folder.
  f.req.Dest = f.dest;
  f.req.BaseDir = base;
  f.task.SyncFiles = true;
  f.task.SyncSec.DirMode = sdRootDrive;
  f.task.SyncSec.FileSuffix = QStringLiteral("old");
  f.Both("keep.txt");
  f.Dst("x.txt", "X");
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_EQ(ReadFile(base + "/C/_sync/Data/x.old.txt"), "X");
  EXPECT_FALSE(QFile::exists(f.dest + "/x.txt"));
}

// Deleting a file also deletes its dated backup security copies below the drive folder.
TEST(SyncDestination, DatedBackupCopiesGoWithTheirFile) {
  SyncFixture f;
  const QString base = f.root.file("base");
  f.dest = base + "/C/Data";
  f.req.Dest = f.dest;
  f.req.BaseDir = base;
  f.task.BakFiles = true;
  f.task.BakSec.DirMode = sdRootDate;
  f.task.BakSec.DirPrefix = QStringLiteral("~");
  f.task.BakSec.DirSuffix = QStringLiteral("bak");
  f.task.BakSec.FileSuffix = QStringLiteral("%bdate%");
  f.Both("keep.txt");
  f.Dst("x.txt");
  // The folder name is built from prefix, suffix and date: "~", "bak" and "2024-01-02" give
  // "~bak-2024-01-02". Copies of "x.txt" lie under two dates, so the step has to search all dated
  // folders and not just one.
  WriteFile(base + "/C/~bak-2024-01-02/Data/x.2024-01-02.txt", "old");
  WriteFile(base + "/C/~bak-2024-02-03/Data/x.2024-02-03.txt", "older");
  WriteFile(base + "/C/~bak-2024-02-03/Data/keep.2024-02-03.txt", "stays");
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_FALSE(QFile::exists(base + "/C/~bak-2024-01-02/Data/x.2024-01-02.txt"));
  EXPECT_FALSE(QFile::exists(base + "/C/~bak-2024-02-03/Data/x.2024-02-03.txt"));
  // Shares a dated folder with a copy of "x.txt", but its own file "keep.txt" is still there, so
  // it has to stay.
  EXPECT_TRUE(QFile::exists(base + "/C/~bak-2024-02-03/Data/keep.2024-02-03.txt"));
  // The security folder that became empty is removed.
  EXPECT_FALSE(QFile::exists(base + "/C/~bak-2024-01-02/Data"));
}

// With backup security copies a compressed copy belongs to the name stored in its header
// (written here by python's gzip module).
TEST(SyncDestination, CompressedSecurityCopyBelongsToItsStoredName) {
  REQUIRE_TOOL("/usr/bin/python3");
  SyncFixture f;
  f.task.Compress = true;
  f.task.BakFiles = true;
  f.Src("report.txt");
  f.Src("other.txt");
  const auto gz = [&](const QString &file, const char *stored) {
    // GzipFile writes its filename argument into the header, independently of the name of the file
    // opened for writing. That lets a dated file name carry the undated stored name.
    const std::string cmd = "/usr/bin/python3 -c \"import gzip,sys; f=open(sys.argv[1],'wb'); "
                            "g=gzip.GzipFile(filename=sys.argv[2], fileobj=f, mode='wb'); g.write(b'x'); "
                            "g.close(); f.close()\" '" + (f.dest + u'/' + file).toStdString() + "' " + stored;
    ASSERT_EQ(RunShell(cmd), 0) << cmd;
  };
  gz("report.txt.gz", "report.txt");
  gz("report.2024-01-02.txt.gz", "report.txt");
  gz("gone.2024-01-02.txt.gz", "gone.txt");
  // No stored name can be read from this one, and the source has no "broken.txt" either, so it
  // goes like any obsolete file.
  f.Dst("broken.txt.gz", "not gzip");
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok) << f.logText.toStdString();
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"report.txt.gz", "report.2024-01-02.txt.gz"}));
}

TEST(SyncDestination, LinkedSourceFolderCountsOnlyWhenLinksAreFollowed) {
  for (const bool follow : {false, true}) {
    SyncFixture f;
    f.task.UseJunctions = follow;
    WriteFile(f.root.file("elsewhere/j.txt"), "j");
    ASSERT_TRUE(QFile::link(f.root.file("elsewhere"), f.src + "/J"));
    f.Both("a.txt");
    // A real folder at the destination, left by a run that followed links. It has a source only if
    // "J" is followed; otherwise it is obsolete. The linked folder's own file must survive both
    // ways.
    f.Dst("J/j.txt");
    EXPECT_TRUE(f.Sync().Ok);
    EXPECT_EQ(f.DestTree().count("J/j.txt"), follow ? 1u : 0u) << follow;
    EXPECT_TRUE(QFile::exists(f.root.file("elsewhere/j.txt")));
  }
}

// ---- links at the destination ----------------------------------------------------------------

TEST(SyncDestination, NothingOutsideIsTouchedThroughALink) {
  struct Way {
    const char *name;
    std::function<void(TBackupTask &)> set;
  };
  // Each way of getting rid of an entry is tried on the same links, since deleting, moving to the
  // trash and renaming to a security copy could each follow a link in their own manner.
  const Way ways[] = {
      {"delete", [](TBackupTask &) {}},
      {"trash", [](TBackupTask &t) { t.UseRecycler = true; }},
      {"copy", [](TBackupTask &t) {
         t.SyncFiles = true;
         t.SyncSec.DirMode = sdSubDir;
       }},
  };
  for (const Way &w : ways) {
    SyncFixture f;
    w.set(f.task);
    const QString outside = f.root.file("outside");
    WriteFile(outside + "/precious.txt", "P");
    WriteFile(outside + "/file.txt", "F");
    ::chmod(QFile::encodeName(outside + "/file.txt").constData(), 0444);
    f.Both("a.txt");
    // A link to a folder, a link to a file, and a folder to be removed that holds a link.
    ASSERT_TRUE(QFile::link(outside, f.dest + "/dirlink"));
    ASSERT_TRUE(QFile::link(outside + "/file.txt", f.dest + "/filelink.txt"));
    QDir().mkpath(f.dest + "/gone");
    // A link inside a folder that is removed as a whole: the removal has to take the link itself
    // and not descend into its target.
    ASSERT_TRUE(QFile::link(outside, f.dest + "/gone/inner"));
    const TSyncOutcome o = f.Sync();
    EXPECT_TRUE(o.Ok) << w.name << f.logText.toStdString();
    EXPECT_EQ(Tree(outside), (std::set<QString>{"precious.txt", "file.txt"})) << w.name;
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "P");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(outside + "/file.txt").constData(), &st), 0);
    // The file was made read-only above, so a step that lifted the write protection through the
    // link before deleting would show here as a changed mode.
    EXPECT_EQ(st.st_mode & 0777, 0444u) << w.name;  // not even its mode changed
    const std::set<QString> tree = f.DestTree();
    EXPECT_FALSE(tree.count("dirlink")) << w.name;
    EXPECT_FALSE(tree.count("filelink.txt")) << w.name;
  }
}

// Another user owns a destination folder and swaps it for a link to a folder of root's the
// moment the run opens it to delete its obsolete files: nothing of root's goes, and the run
// names the link.
TEST(SyncDestination, AFolderSwappedForALinkMidRunKeepsItsTargetAndIsReported) {
  SKIP_UNLESS_ROOT("the folder belongs to another user, who swaps it");
  for (const bool folderGoes : {false, true}) {
    SCOPED_TRACE(folderGoes ? "the folder is removed" : "its files are removed");
    SyncFixture f;
    ::chmod(QFile::encodeName(f.root.path()).constData(), 0755);
    test::FolderSwap swap;
    swap.Prepare(f.root.file("victim"), f.dest + "/sub", 50);
    f.Both("a.txt");
    // With a file at the source "sub" itself stays and just its obsolete files are deleted;
    // without one the whole folder is to go. The swap is tried on both paths.
    if (!folderGoes) f.Src("sub/keep.txt");
    f.onOpen = [&](const QString &dir) {
      // The hook runs at the moment a folder is opened. Checking Swaps makes the exchange happen
      // once, so later openings do not swap the real folder back in.
      if (dir.startsWith(swap.Folder) && swap.Swaps == 0) swap.Swap();
    };
    const TSyncOutcome o = f.Sync();
    // Proves that the hook fired. Without the swap, an untouched victim would say nothing.
    EXPECT_EQ(swap.Swaps, 1);
    swap.ExpectVictimUntouched();
    EXPECT_FALSE(o.Ok);
    EXPECT_TRUE(f.logText.contains(QStringLiteral("Symbolic link: \"%1\"").arg(swap.Folder))) << f.logText.toStdString();
    EXPECT_TRUE(QFile::exists(f.dest + "/a.txt"));
  }
}

TEST(SyncDestination, DestinationReachedThroughALinkIsNotSynchronised) {
  SyncFixture f;
  const QString outside = f.root.file("outside");
  WriteFile(outside + "/precious.txt", "P");
  // The source holds a file, so the refusal cannot come from an empty source.
  f.Src("a.txt");
  QDir().mkpath(f.root.file("base"));
  ASSERT_TRUE(QFile::link(outside, f.root.file("base/Data")));
  f.req.BaseDir = f.root.file("base");
  f.req.Dest = f.root.file("base/Data");
  const TSyncOutcome o = f.Sync();
  EXPECT_FALSE(o.Ok);
  // Set for a refused destination too, so the flag does not always mean that the source itself
  // failed.
  EXPECT_TRUE(o.SourceFailed);
  EXPECT_TRUE(QFile::exists(outside + "/precious.txt"));
  EXPECT_TRUE(f.logText.contains("through a link")) << f.logText.toStdString();
}

TEST(SyncDestination, SecurityFolderThroughALinkIsRefused) {
  SyncFixture f;
  f.task.SyncFiles = true;
  f.task.SyncSec.DirMode = sdSubDir;
  const QString outside = f.root.file("outside");
  QDir().mkpath(outside);
  f.Both("a.txt");
  f.Dst("c.txt", "C");
  ASSERT_TRUE(QFile::link(outside, f.dest + "/_sync"));
  const TSyncOutcome o = f.Sync();
  EXPECT_FALSE(o.Ok);
  EXPECT_TRUE(Tree(outside).empty());
  // If the security copy cannot be made, the obsolete file has to stay in place; deleting it
  // anyway would lose its content.
  EXPECT_EQ(ReadFile(f.dest + "/c.txt"), "C");
}

// ---- sources that cannot be seen ---------------------------------------------------------------

TEST(SyncDestination, EmptySourceNeverEmptiesTheDestination) {
  SyncFixture f;
  f.Dst("a.txt");
  f.Dst("sub/b.txt");
  TSyncOutcome o = f.Sync();
  EXPECT_FALSE(o.Ok);
  EXPECT_TRUE(o.SourceFailed);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "sub/", "sub/b.txt"}));
  EXPECT_TRUE(f.logText.contains("Synchronize - Directory \"" + f.src + "\" is empty or its volume is not mounted!"))
      << f.logText.toStdString();
  EXPECT_TRUE(f.mail.join("\n").contains("  *** Synchronize - ")) << f.mail.join("\n").toStdString();
  // A hidden file left behind, an empty subfolder or the program's own time-stamp file does
  // not make the folder hold files; one visible file does, and the step deletes what has none.
  WriteFile(f.src + "/.directory", "[Desktop Entry]\n");
  QDir().mkpath(f.src + "/emptysub");
  WriteFile(f.src + "/" + QString::fromUtf16(kTimeStampFileName), QByteArray(8, '\0'));
  o = f.Sync();
  EXPECT_TRUE(o.SourceFailed);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "sub/", "sub/b.txt"}));
  // The visible file lies in a subfolder on purpose: the search for one has to look below the top
  // folder.
  WriteFile(f.src + "/emptysub/new.txt", "new");
  o = f.Sync();
  EXPECT_TRUE(o.Ok);
  EXPECT_FALSE(QFileInfo::exists(f.dest + "/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(f.dest + "/sub/b.txt"));
}

TEST(SyncDestination, MissingSourceTouchesNothing) {
  SyncFixture f;
  f.Dst("a.txt");
  QDir(f.src).removeRecursively();
  // Allows the step to ask about the missing folder; the scripted prompts record the question for
  // the check below.
  f.req.MayPrompt = true;
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.SourceFailed);
  EXPECT_EQ(o.SourceError, uint32_t(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt"}));
  // A numbered error of category "S".
  EXPECT_TRUE(f.logText.contains("  *** (1) S: Synchronize - Directory \"" + f.src + "\" not found!"))
      << f.logText.toStdString();
  // Fatal on failure, because the next line reads the first element.
  ASSERT_EQ(f.prompts.Asked().size(), 1u);
  EXPECT_TRUE(f.prompts.Asked()[0].Text.startsWith("Synchronize - "));
}

// A source where no volume is mounted (the mount table holds nothing for it) is unavailable,
// even though its folder is there and full.
TEST(SyncDestination, UnmountedSourceTouchesNothing) {
  SyncFixture f;
  f.Both("a.txt");
  // Has no source, so it would be deleted if the step relied on the folder being there and full.
  f.Dst("b.txt");
  TempDir machine;
  // The one mount in this table is at "/srv/elsewhere". There is no entry for "/" either, so no
  // mount covers the temporary source folder.
  WriteFile(machine.file("proc/self/mountinfo"), "30 1 0:0 / /srv/elsewhere rw - ext4 /dev/sdz1 rw\n");
  TMountTable::SetDefaultRoot(machine.path());
  const TSyncOutcome o = f.Sync();
  // The root is shared by the whole process. It is reset before the checks, so a failing one
  // cannot leave the invented table to later tests.
  TMountTable::SetDefaultRoot(QString());
  EXPECT_TRUE(o.SourceFailed);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "b.txt"}));
  EXPECT_TRUE(f.logText.contains("is empty or its volume is not mounted")) << f.logText.toStdString();
}

TEST(SyncDestination, UnreadableSourceFolderLeavesItsDestinationAlone) {
  // Root can list a folder whatever its mode, so the walk has to run as another user for the
  // locked folder to be unreadable; handing the tree over takes root as well.
  SKIP_UNLESS_ROOT("the run is handed to another user");
  SyncFixture f;
  f.Both("a.txt");
  f.Src("locked/in.txt");
  f.Dst("locked/in.txt");
  f.Dst("locked/gone.txt");
  f.Dst("gone.txt");
  ::chmod(QFile::encodeName(f.src + "/locked").constData(), 0000);
  // The walk runs as an unprivileged user who cannot list the locked folder.
  QDirIterator it(f.root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) ::chown(QFile::encodeName(it.next()).constData(), 65534, 65534);
  ::chown(QFile::encodeName(f.root.path()).constData(), 65534, 65534);
  // The result comes back through the return value and the log through a file in the tree, which
  // the other user can write because it was given to him above.
  const int rc = RunAsNobody([&] {
    const TSyncOutcome o = f.Sync();
    WriteFile(f.root.file("child.log"), f.logText.toUtf8());
    // One unreadable subfolder is an error of the run, but not a failure of the source as a whole,
    // hence Ok and SourceFailed are both false.
    return (!o.Ok && !o.SourceFailed && o.Deleted == 0) ? 0 : 1;
  });
  EXPECT_EQ(rc, 0) << ReadFile(f.root.file("child.log")).toStdString();
  const std::set<QString> tree = f.DestTree();
  EXPECT_TRUE(tree.count("locked/gone.txt"));  // unknown source: kept
  // A failed subfolder leaves the files of its parent alone as well.
  EXPECT_TRUE(tree.count("gone.txt"));
  EXPECT_TRUE(ReadFile(f.root.file("child.log")).contains("S: Synchronize - Error accessing directory"));
}

// ---- step lines, counts, cancel ------------------------------------------------------------------

TEST(SyncDestination, StepLinesAndCounts) {
  SyncFixture f;
  f.Both("a.txt");
  f.Both("sub/b.txt");
  f.Dst("c.txt");
  EXPECT_EQ(f.entry.SyncCount, 0u);
  const TSyncOutcome o = f.Sync();
  EXPECT_TRUE(o.Ok);
  // The three are "a.txt", "sub/b.txt" and "c.txt": the deleted file counts as examined, the
  // folder "sub" does not.
  EXPECT_EQ(o.Examined, 3);
  EXPECT_EQ(f.entry.SyncCount, 3u);
  // Compared as a whole list: the mail gets the heading and the total, while the line for the
  // single file "c.txt" goes to the log alone.
  EXPECT_EQ(f.mail, (QStringList{"  ->  Synchronize: " + f.dest, "    => Status: 1 file deleted"}));
  EXPECT_TRUE(f.logText.contains("  ->  Synchronize: " + f.dest));
  EXPECT_TRUE(f.logText.contains("File was deleted: \"c.txt\""));
  const TProgressSnapshot shot = f.progress.Snapshot();
  EXPECT_TRUE(shot.Status1 == "1 file deleted" || shot.Status2 == "1 file deleted");
  EXPECT_TRUE(f.progress.Snapshot().PauseEnabled);
}

TEST(SyncDestination, CancelledWalkStopsAndReports) {
  SyncFixture f;
  f.Both("a.txt");
  f.Dst("b.txt");
  f.Dst("sub/c.txt");
  // Cancelled before the step starts, so nothing may be deleted, neither the obsolete file nor the
  // obsolete folder.
  f.control.Cancel(false);
  const TSyncOutcome o = f.Sync();
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(o.Deleted, 0);
  EXPECT_EQ(f.DestTree(), (std::set<QString>{"a.txt", "b.txt", "sub/", "sub/c.txt"}));
  EXPECT_TRUE(f.logText.contains("Warning: There were errors during synchronization!"));
}

}  // namespace
