// The synchronisation step of a backup run, run by the real program two to four times on a
// small tree, at a local destination and on an FTP server (pyftpdlib on 127.0.0.1): after each
// run the destination tree is listed and compared exactly, with the exit code and the log
// lines. Old versions the backup keeps (beside the file, numbered, dated, in folders;
// plain, gzip, zip and encrypted) stay as long as their file has a source; synchronisation
// copies are made once and never renamed again.
//
// Numbered old versions are listed with their number in one digit ("a.bak-1.txt"), whichever
// width the program wrote: the width is not what these cases test. Folders of old versions
// are listed as "~bak" whether the program named them "~" or "~bak".

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"

#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace arcavel::test {
namespace {

enum TWhere { kLocal = 1, kFtp = 2, kBoth = 3 };

// The folders of one case: the source, the destination of its files (local folder or the
// server's folder), and the destination base (local only: where root folders of old versions
// lie).
struct TPaths {
  QString Src, Dest, Base;
};

// Version v of a source file: its length and time differ from every other version.
void Put(const TPaths &p, const QString &rel, int v = 1) {
  const QString path = p.Src + "/" + rel;
  WriteFile(path, "version " + QByteArray::number(v) + " of " + rel.toUtf8() + QByteArray(v, '.') + "\n");
  SetMtime(path, 1700000000 + v * 3600);
}
void Drop(const TPaths &p, const QString &rel) {
  const QString path = p.Src + "/" + rel;
  if (QFileInfo(path).isDir())
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
}
// A file already at the destination (left there by an earlier run or program version).
void AtDest(const TPaths &p, const QString &rel, const QByteArray &bytes = "left\n") { WriteFile(p.Dest + "/" + rel, bytes); }

struct TRun {
  std::function<void(const TPaths &)> Before;  // changes before the run
  QStringList Tree;                            // the destination afterwards, exactly
  QStringList Logged, NotLogged;               // lines (parts of) the log holds, or never holds
  int Exit = 0;
  QStringList FtpTree;  // on a server, where it differs from Tree
  std::function<void(const TPaths &, const QByteArray &log)> Check;  // further checks
};

struct TCase {
  const char *Name;
  int Where;
  QStringList Global, Dir;
  std::vector<TRun> Runs;
};

// Names as these cases compare them (see the head of the file).
QString Normalised(QString rel) {
  static const QRegularExpression number(QStringLiteral("\\.bak-0(\\d)(?=\\.|$)"));
  static const QRegularExpression date(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
  static const QRegularExpression folder(QStringLiteral("(^|/)~(?=/|-|$)"));
  rel.replace(number, QStringLiteral(".bak-\\1"));
  rel.replace(date, QStringLiteral("DATE"));
  rel.replace(folder, QStringLiteral("\\1~bak"));
  return rel;
}

// Every entry below folder, sorted, folders with a trailing "/"; the destination's time-stamp
// file is left out.
QStringList TreeOf(const QString &folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(folder).relativeFilePath(path);
    if (rel == u"$TimeStamp.arcavelu") continue;
    out << Normalised(rel) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
  }
  out.sort();
  return out;
}

// Old versions numbered beside their files, in two digits.
const QStringList kNumbered{"BakFiles=1", "BakSuffix=bak-#2", "BakSecMode=0"};
// The task's fixed password, stored as the program stores it when the task is written.
const QString kPassword = QStringLiteral("Password=s3cret");

// Synchronisation copies renamed where they are, with a file suffix and no folder suffix.
const QStringList kSyncCopies{"SyncFiles=1", "SyncPrefix=_", "SyncSuffix=sync", "DirSuffix="};

std::vector<TRun> NumberedRuns() {
  return {
      {[](const TPaths &p) {
         Put(p, "a.txt", 1);
         Put(p, "b.txt", 1);
       },
       {"a.txt", "b.txt"}},
      {[](const TPaths &p) { Put(p, "a.txt", 2); }, {"a.bak-1.txt", "a.txt", "b.txt"}, {"No files deleted"},
       {"File was deleted"}},
      {[](const TPaths &p) { Put(p, "a.txt", 3); }, {"a.bak-1.txt", "a.bak-2.txt", "a.txt", "b.txt"}, {"No files deleted"},
       {"File was deleted"},
       0,
       {},
       [](const TPaths &p, const QByteArray &log) {
         // The newest old version is number 1.
         QStringList names = QDir(p.Dest).entryList({"a.bak-*1.txt"}, QDir::Files);
         ASSERT_EQ(names.size(), 1) << log.constData();
         EXPECT_TRUE(ReadFile(p.Dest + "/" + names[0]).startsWith("version 2 ")) << log.constData();
       }},
      // Once the file has no source, its old versions go with it.
      {[](const TPaths &p) { Drop(p, "a.txt"); }, {"b.txt"}, {"File was deleted: \"a.txt\"", "File was deleted: \"a.bak-", "3 files deleted"}},
  };
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  cases.push_back({"NumberedBesideSyncAfter", kBoth, QStringList{"SyncMode=1"} + kNumbered, {}, NumberedRuns()});
  cases.push_back({"NumberedBesideSyncBefore", kBoth, QStringList{"SyncMode=1", "SyncBefore=1"} + kNumbered, {}, {}});
  {
    // Synchronised before the backup, the last run finds the file gone before anything is
    // written: the same trees.
    cases.back().Runs = NumberedRuns();
  }
  // What earlier program versions left: numbers in one digit. One whose file has a source
  // stays, one without goes; a source file whose own name looks like an old version is a file.
  cases.push_back({"OneDigitNamesOfEarlierVersions",
                   kBoth,
                   QStringList{"SyncMode=1"} + kNumbered,
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "x.bak-1.txt", 1);
                       AtDest(p, "a.bak-3.txt");
                       AtDest(p, "z.bak-1.txt");
                     },
                     {"a.bak-3.txt", "a.txt", "x.bak-1.txt"},
                     {"File was deleted: \"z.bak-1.txt\""},
                     {"File was deleted: \"a.bak-3.txt\""}},
                    {nullptr, {"a.bak-3.txt", "a.txt", "x.bak-1.txt"}, {"No files deleted"}, {"File was deleted"}}}});
  // A single dated old version beside the file.
  cases.push_back({"DatedSuffixBeside",
                   kBoth,
                   {"SyncMode=1", "BakFiles=1", "BakSuffix=old-%bdate%", "BakSecMode=0"},
                   {},
                   {{[](const TPaths &p) { Put(p, "a.txt", 1); }, {"a.txt"}},
                    {[](const TPaths &p) { Put(p, "a.txt", 2); }, {"a.old-DATE.txt", "a.txt"}, {"No files deleted"}, {"File was deleted"}},
                    {nullptr, {"a.old-DATE.txt", "a.txt"}, {"No files deleted"}, {"File was deleted"}}}});
  // The same with a template of placeholders alone (version 1 was written 2023-11-14 23:13 UTC).
  cases.push_back({"FileDateSuffixBeside",
                   kBoth,
                   {"SyncMode=1", "BakFiles=1", "BakSuffix=%fdate%", "BakSecMode=0"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "b.txt", 1);
                     },
                     {"a.txt", "b.txt"}},
                    {[](const TPaths &p) { Put(p, "a.txt", 2); }, {"a.DATE-23-13.txt", "a.txt", "b.txt"}, {"No files deleted"}, {"File was deleted"}},
                    {[](const TPaths &p) { Drop(p, "a.txt"); }, {"b.txt"}, {"File was deleted: \"a.20", "2 files deleted"}}}});
  // Old versions in a subfolder: the folder stays while the file has a source; deleting the
  // file deletes its versions there, and the emptied folder goes (a server keeps both).
  cases.push_back({"OldVersionsInASubfolder",
                   kBoth,
                   {"SyncMode=1", "BakFiles=1", "BakSuffix=bak", "BakSecMode=1", "BakPrefix=~"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "b.txt", 1);
                     },
                     {"a.txt", "b.txt"}},
                    {[](const TPaths &p) { Put(p, "a.txt", 2); },
                     {"a.txt", "b.txt", "~bak/", "~bak/a.bak.txt"},
                     {"No files deleted"},
                     {"deleted: \"~", "was renamed"}},
                    {[](const TPaths &p) { Drop(p, "a.txt"); },
                     {"b.txt"},
                     {"File was deleted: \"a.txt\""},
                     {},
                     0,
                     {"b.txt", "~bak/", "~bak/a.bak.txt"}}}});
  // The same with gzip copies: the old version keeps the compressed form of its file.
  cases.push_back({"GzipOldVersionsInASubfolder",
                   kBoth,
                   {"SyncMode=1", "Compress=1", "NoCompTypes=jpg", "BakFiles=1", "BakSuffix=bak", "BakSecMode=1", "BakPrefix=~"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "b.txt", 1);
                     },
                     {"a.txt.gz", "b.txt.gz"}},
                    {[](const TPaths &p) { Put(p, "a.txt", 2); },
                     {"a.txt.gz", "b.txt.gz", "~bak/", "~bak/a.bak.txt.gz"},
                     {"No files deleted"}},
                    {[](const TPaths &p) { Drop(p, "a.txt"); },
                     {"b.txt.gz"},
                     {"File was deleted: \"a.txt.gz\""},
                     {},
                     0,
                     {"b.txt.gz", "~bak/", "~bak/a.bak.txt.gz"}}}});
  // The same folder kept while synchronisation copies are made.
  cases.push_back({"OldVersionFolderBesideSyncCopies",
                   kBoth,
                   QStringList{"SyncMode=1", "BakFiles=1", "BakSuffix=bak", "BakSecMode=1", "BakPrefix=~", "SyncSecMode=0"} +
                       kSyncCopies,
                   {},
                   {{[](const TPaths &p) { Put(p, "a.txt", 1); }, {"a.txt"}},
                    {[](const TPaths &p) { Put(p, "a.txt", 2); }, {"a.txt", "~bak/", "~bak/a.bak.txt"}, {"No files deleted"}, {"was renamed"}},
                    {nullptr, {"a.txt", "~bak/", "~bak/a.bak.txt"}, {"No files deleted"}, {"was renamed"}}}});
  // Dated folders of old versions in the root (local only): deleting the file deletes its
  // versions in every dated folder.
  cases.push_back({"DatedRootFolders",
                   kLocal,
                   {"SyncMode=1", "BakFiles=1", "BakSuffix=", "BakSecMode=4", "BakPrefix=~"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "b.txt", 1);
                     },
                     {"a.txt", "b.txt"}},
                    {[](const TPaths &p) {
                       Put(p, "a.txt", 2);
                       Put(p, "b.txt", 2);
                     },
                     {"a.txt", "b.txt"},
                     {"No files deleted"},
                     {},
                     0,
                     {},
                     [](const TPaths &p, const QByteArray &log) {
                       QStringList versions;
                       for (const QString &rel : TreeOf(p.Base))
                         if (rel.contains("~bak-DATE/") && !rel.endsWith(u'/')) versions << rel.section(u'/', -1);
                       versions.sort();
                       EXPECT_EQ(versions.join(u' ').toStdString(), "a.txt b.txt") << log.constData();
                     }},
                    {[](const TPaths &p) { Drop(p, "a.txt"); },
                     {"b.txt"},
                     {"File was deleted: \"a.txt\""},
                     {},
                     0,
                     {},
                     [](const TPaths &p, const QByteArray &log) {
                       QStringList versions;
                       for (const QString &rel : TreeOf(p.Base))
                         if (rel.contains("~bak-DATE/") && !rel.endsWith(u'/')) versions << rel.section(u'/', -1);
                       EXPECT_EQ(versions.join(u' ').toStdString(), "b.txt") << log.constData();
                     }}}});
  // Synchronisation copies in place: a file without a source, its old version and a folder
  // are renamed once; the next run leaves the copies alone.
  const auto renamedOnce = [](const QStringList &tree, const QStringList &renamed, const QStringList &ftpTree = {}) {
    return std::vector<TRun>{
        {[](const TPaths &p) {
           Put(p, "a.txt", 1);
           Put(p, "b.txt", 1);
           Put(p, "old/c.txt", 1);
         },
         {}},
        {[](const TPaths &p) { Put(p, "a.txt", 2); }, {}},
        {[](const TPaths &p) {
           Drop(p, "a.txt");
           Drop(p, "old");
         },
         tree,
         renamed,
         {"File was deleted", "Directory was deleted"},
         0,
         ftpTree},
        {nullptr, tree, {"No files deleted"}, {"was renamed"}, 0, ftpTree},
    };
  };
  {
    std::vector<TRun> runs = renamedOnce(
        {"_old/", "_old/c.txt", "a.bak-1.sync.txt", "a.sync.txt", "b.txt"},
        {"File was renamed: \"a.txt\" to \"a.sync.txt\"", "File was renamed: \"a.bak-", "Directory was renamed: \"old\" to \"_old\" (1 file)"});
    runs[0].Tree = {"a.txt", "b.txt", "old/", "old/c.txt"};
    runs[1].Tree = {"a.bak-1.txt", "a.txt", "b.txt", "old/", "old/c.txt"};
    cases.push_back({"SyncCopiesInPlace", kBoth, QStringList{"SyncMode=1", "SyncSecMode=0"} + kNumbered + kSyncCopies, {}, runs});
  }
  {
    // In a subfolder: at a local destination files are renamed into "_sync" and so is the
    // folder; a server keeps the files' names there and renames the folder in place.
    std::vector<TRun> runs = renamedOnce({"_sync/", "_sync/a.sync.txt", "_sync/old/", "_sync/old/c.txt", "b.txt"},
                                         {"File was renamed: \"a.txt\" to \"_sync/a.", "Directory was renamed: \"old\" to \"_"},
                                         {"_old/", "_old/c.txt", "_sync/", "_sync/a.txt", "b.txt"});
    runs[0].Tree = {"a.txt", "b.txt", "old/", "old/c.txt"};
    runs[1].Tree = runs[0].Tree;
    runs[1].Before = nullptr;
    cases.push_back({"SyncCopiesInASubfolder", kBoth, QStringList{"SyncMode=1", "SyncSecMode=1"} + kSyncCopies, {}, runs});
  }
  // Gzip copies: the old version keeps its file's compressed form, stays while the file has a
  // source, and file and old version become two synchronisation copies.
  {
    std::vector<TRun> runs = renamedOnce(
        {"_old/", "_old/c.txt.gz", "a.bak-1.sync.txt.gz", "a.sync.txt.gz", "b.txt.gz"},
        {"File was renamed: \"a.txt.gz\" to \"a.sync.txt.gz\"", "File was renamed: \"a.bak-"});
    runs[0].Tree = {"a.txt.gz", "b.txt.gz", "old/", "old/c.txt.gz"};
    runs[1].Tree = {"a.bak-1.txt.gz", "a.txt.gz", "b.txt.gz", "old/", "old/c.txt.gz"};
    // The backup renames the old version: the synchronisation renames nothing.
    runs[1].NotLogged = {"File was deleted", ".sync."};
    cases.push_back({"GzipForms", kBoth, QStringList{"SyncMode=1", "SyncSecMode=0", "Compress=1", "NoCompTypes=jpg"} + kNumbered + kSyncCopies, {}, runs});
  }
  // Single-file zips and encrypted copies: old versions stay with their file and go with it.
  for (const auto &[name, keys, ext] : std::vector<std::tuple<const char *, QStringList, QString>>{
           {"ZipForms", {"Compress=1", "CompressAsZip=1", "NoCompTypes=jpg"}, ".zip"},
           {"EncryptedForms", {"Encrypt=1", "FixPassword=1", kPassword}, ".enc"}}) {
    std::vector<TRun> runs{
        {[](const TPaths &p) {
           Put(p, "a.txt", 1);
           Put(p, "b.txt", 1);
         },
         {"a.txt" + ext, "b.txt" + ext}},
        {[](const TPaths &p) { Put(p, "a.txt", 2); }, {"a.bak-1.txt" + ext, "a.txt" + ext, "b.txt" + ext}, {"No files deleted"},
         {"File was deleted"}},
        {[](const TPaths &p) { Drop(p, "a.txt"); }, {"b.txt" + ext}, {"File was deleted: \"a.txt" + ext + "\"", "2 files deleted"}},
    };
    cases.push_back({name, ext == ".zip" ? kBoth : kLocal, QStringList{"SyncMode=1"} + keys + kNumbered, {}, runs});
  }
  // Synchronised before the backup, which would replace them itself. Plain copies of what the
  // task now compresses go; a file whose type is never compressed
  // keeps its plain copy, a gzip source its own name.
  cases.push_back({"PlainCopiesOfCompressedTypes",
                   kBoth,
                   {"SyncMode=1", "SyncBefore=1", "Compress=1", "NoCompTypes=jpg,gz"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "p.jpg", 1);
                       Put(p, "s.gz", 1);
                       AtDest(p, "a.txt");
                     },
                     {"a.txt.gz", "p.jpg", "s.gz"},
                     {"File was deleted: \"a.txt\"", "1 file deleted"}},
                    {nullptr, {"a.txt.gz", "p.jpg", "s.gz"}, {"No files deleted"}}}});
  // The same for encryption: an unencrypted copy goes although its source is there.
  cases.push_back({"PlainCopiesOfEncryptedTasks",
                   kLocal,
                   {"SyncMode=1", "SyncBefore=1", "Encrypt=1", "FixPassword=1", kPassword},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "c.txt", 1);
                       AtDest(p, "c.txt");
                     },
                     {"c.txt.enc"},
                     {"File was deleted: \"c.txt\""}}}});
  // Selected files: with "retain other" a file outside the selection stays though its source
  // is gone; with "delete other" it goes though its source is there.
  cases.push_back({"SelectedRetainOther",
                   kBoth,
                   {"SyncMode=2"},
                   {"Exclude=log"},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       AtDest(p, "x.log");
                       AtDest(p, "gone.txt");
                     },
                     {"a.txt", "x.log"},
                     {"File was deleted: \"gone.txt\""},
                     {"x.log\""}}}});
  cases.push_back({"SelectedDeleteOther",
                   kBoth,
                   {"SyncMode=3"},
                   {"Exclude=log"},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "y.log", 1);
                       AtDest(p, "y.log");
                     },
                     {"a.txt"},
                     {"File was deleted: \"y.log\""}}}});
  // Emptied folders: removed in the same walk when the task says so (a server removes them
  // always).
  cases.push_back({"EmptiedFolderGoes",
                   kBoth,
                   {"SyncMode=1", "EmptyDirs=1"},
                   {},
                   {{[](const TPaths &p) {
                       Put(p, "a.txt", 1);
                       Put(p, "sub/x.txt", 1);
                     },
                     {"a.txt", "sub/", "sub/x.txt"}},
                    {[](const TPaths &p) { Drop(p, "sub/x.txt"); }, {"a.txt"}, {"File was deleted: \"sub/x.txt\""}}}});
  return cases;
}

class SyncSteps : public ArcavelChild, public ::testing::WithParamInterface<std::pair<int, TWhere>> {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
  }

  int RunTask(const QString &task, QByteArray &out) {
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  static QStringList Stored(QStringList global) {
    for (QString &line : global)
      if (line == kPassword) line = "Password=" + EncryptStoredPassword("s3cret");
    return global;
  }

  QString FtpTask(const QString &name, uint16_t port, const TCase &c) {
    const QString task =
        Task(name, paths_.Src, "/backup", 1, QStringList{"FtpBackup=1", "CopyTimeout=0"} + Stored(c.Global), c.Dir);
    QByteArray text = ReadFile(task);
    text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
            BuiltInStoredPasswordCipher().EncryptPassword("s3cret").toUtf8() +
            "\r\nSubDir=/backup\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\nUseFTPS=0\r\n";
    WriteFile(task, text);
    return task;
  }

  TPaths paths_;
};

TEST_P(SyncSteps, TreeExitCodeAndLogAfterEachRun) {
  const std::vector<TCase> all = Cases();
  const TCase &c = all[size_t(GetParam().first)];
  const bool ftp = GetParam().second == kFtp;
  paths_.Src = root_ + "/src";
  QDir().mkpath(paths_.Src);
  std::unique_ptr<TPyFtpd> server;
  QString task;
  if (ftp) {
    const QString serverRoot = root_ + "/server";
    QDir().mkpath(serverRoot);
    server = std::make_unique<TPyFtpd>(serverRoot);
    ASSERT_NE(server->Port, 0);
    paths_.Base = serverRoot + "/backup";
    paths_.Dest = serverRoot + CopyPath("/backup", paths_.Src);
    task = FtpTask(c.Name, server->Port, c);
  } else {
    paths_.Base = root_ + "/dest";
    paths_.Dest = CopyPath(paths_.Base, paths_.Src);
    task = Task(c.Name, paths_.Src, paths_.Base, 1, Stored(c.Global), c.Dir);
  }
  QDir().mkpath(paths_.Dest);
  for (size_t i = 0; i < c.Runs.size(); ++i) {
    const TRun &r = c.Runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    if (r.Before) r.Before(paths_);
    QByteArray out;
    EXPECT_EQ(RunTask(task, out), r.Exit) << out.constData();
    const QStringList want = ftp && !r.FtpTree.isEmpty() ? r.FtpTree : r.Tree;
    EXPECT_EQ(TreeOf(paths_.Dest).join(u' ').toStdString(), want.join(u' ').toStdString()) << out.constData();
    for (const QString &line : r.Logged) EXPECT_TRUE(out.contains(line.toUtf8())) << line.toStdString() << "\n" << out.constData();
    for (const QString &line : r.NotLogged)
      EXPECT_FALSE(out.contains(line.toUtf8())) << line.toStdString() << "\n" << out.constData();
    if (r.Check) r.Check(paths_, out);
    if (HasFailure()) break;
  }
}

std::vector<std::pair<int, TWhere>> Params() {
  std::vector<std::pair<int, TWhere>> out;
  const std::vector<TCase> all = Cases();
  for (const TWhere w : {kLocal, kFtp})
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].Where & w) out.emplace_back(int(i), w);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Steps, SyncSteps, ::testing::ValuesIn(Params()), [](const auto &info) {
  return std::string(info.param.second == kFtp ? "Ftp_" : "Local_") + Cases()[size_t(info.param.first)].Name;
});

}  // namespace
}  // namespace arcavel::test
