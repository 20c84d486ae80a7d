// Source names that meet at the destination under the task's name processing (case changed,
// characters replaced, a server's own form): "Report.txt" and "report.txt", folders "Data" and
// "data", "a:b.txt" and "a_b.txt". Over three changed runs, into a local folder and onto an FTP
// server (pyftpdlib on 127.0.0.1), with and without synchronisation, every source entry's
// current content stands in the backup under its stored name, or the run ends with errors and
// names the entry; nothing else is written ("-dup" copies, one file over another).

#include "tests/app/FtpNamesSupport.h"

#include "jobs/JobPresets.h"
#include "jobs/RestoreTask.h"
#include "model/Destinations.h"
#include "model/StoredPassword.h"

#include <set>

namespace arcavel::test::ftpnames {

namespace {

// The source of every row: pairs that meet under some processing, and names that never do.
const std::vector<std::string> kSource = {"Report.txt", "report.txt", "Data/x.txt", "data/x.txt", "data/y.txt",
                                          "a:b.txt",    "a_b.txt",    "a%003Ab.txt", "plain.txt"};

struct TProcessing {
  int changeNames;  // 0 none, 1 lower, 2 upper case
  bool replace;     // local: ReplMode=1 with "_"; FTP: ":" sent as "%003A"
};

const TProcessing kProcessings[] = {{0, false}, {1, false}, {2, false}, {0, true}, {1, true}, {2, true}};

QString CaseOf(const QString &s, int changeNames) {
  return changeNames == 1 ? s.toLower() : changeNames == 2 ? s.toUpper() : s;
}

// A name as the destination stores it, made here independently of the program; empty: a name
// the destination cannot hold under any name of its own.
QString Stored(const QString &name, bool folder, const TProcessing &p, bool ftp) {
  QString n = name;
  if (ftp) {
    if (p.replace) {
      // A name that reads back as another once the server's form is decoded is no name there.
      if (n.contains("%003A")) return {};
      n.replace(":", "%003A");
    }
    return CaseOf(n, p.changeNames);
  }
  n = CaseOf(n, p.changeNames);
  if (p.replace && !folder)
    for (const QChar c : QStringLiteral("\"*/:<>?\\|")) n.replace(c, u'_');
  return n;
}

struct TExpectation {
  TFtpNamesTree tree;                // relative stored path -> content
  std::vector<std::string> refused;  // entries (files or folders) the log must name
};

// What the backup holds after a run: in each folder, of the names that meet, the one stored as
// it is keeps the stored name, else the lowest; the others are refused by name.
TExpectation Expect(const TProcessing &p, bool ftp, int run) {
  TExpectation e;
  std::map<std::string, std::vector<std::string>> byFolder;  // folder ("" for the top) -> names
  for (const std::string &rel : kSource) {
    const size_t slash = rel.find('/');
    if (slash == std::string::npos) {
      byFolder[""].push_back(rel);
    } else {
      byFolder["/"].push_back(rel.substr(0, slash));
      byFolder[rel.substr(0, slash)].push_back(rel.substr(slash + 1));
    }
  }
  // Winner of each stored name within a folder's list.
  const auto losers = [&](const std::vector<std::string> &names, bool folder) {
    std::map<QString, std::string> keeper;
    std::set<std::string> unique(names.begin(), names.end());
    for (const std::string &n : unique) {
      const QString s = Stored(QString::fromStdString(n), folder, p, ftp);
      if (s.isEmpty()) continue;
      // A name stored as it is keeps it; else the lowest.
      const auto before = [&](const std::string &a, const std::string &b) {
        const bool aSame = QString::fromStdString(a) == s, bSame = QString::fromStdString(b) == s;
        return aSame != bSame ? aSame : a < b;
      };
      if (!keeper.count(s) || before(n, keeper[s])) keeper[s] = n;
    }
    std::set<std::string> out;
    for (const std::string &n : unique) {
      const QString s = Stored(QString::fromStdString(n), folder, p, ftp);
      if (s.isEmpty() || keeper[s] != n) out.insert(n);
    }
    return out;
  };
  const std::set<std::string> lostFolders = losers(byFolder["/"], true);
  for (const std::string &rel : kSource) {
    const size_t slash = rel.find('/');
    const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (!folder.empty() && lostFolders.count(folder)) {
      e.refused.push_back(folder);
      continue;
    }
    if (losers(byFolder[folder], false).count(name)) {
      e.refused.push_back(rel);
      continue;
    }
    QString stored = Stored(QString::fromStdString(name), false, p, ftp);
    if (!folder.empty()) stored = Stored(QString::fromStdString(folder), true, p, ftp) + "/" + stored;
    e.tree[stored.toStdString()] = rel + " run " + std::to_string(run);
  }
  return e;
}

class ProcessedNames : public FtpNames {
 protected:
  QByteArray FtpKeys(uint16_t port, const QString &dir, const TProcessing &p) const {
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
           BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() + "\r\nSubDir=" +
           dir.toUtf8() + "\r\nChangeNames=" + QByteArray::number(p.changeNames) +
           (p.replace ? "\r\nReplChar=:" : "") + "\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  }

  // Runs a task file; the exit code, with stdout and the run's log in out.
  int RunTask(const QString &task, const QStringList &args, QByteArray &out, const QString &logName = {}) {
    out.clear();
    const int code = Run(QStringList{task} + args, &out);
    const QString log = logName.isEmpty() ? LogFileOf(out) : logName;
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  // Three runs, each after every source file changed, for each name processing.
  void ThreeRuns(bool ftp, bool sync) {
    std::unique_ptr<TFtpNamesServer> server;
    if (ftp) {
      server = std::make_unique<TFtpNamesServer>(root_, server_, true);
      ASSERT_NE(server->Port, 0);
    }
    int row = 0;
    for (const TProcessing &p : kProcessings) {
      ++row;
      SCOPED_TRACE(testing::Message() << "ChangeNames=" << p.changeNames << (p.replace ? " replaced" : "")
                                      << (ftp ? " FTP" : " local") << (sync ? " sync" : ""));
      fs::remove_all(FtpNamesPath(src_));
      QStringList global{"LogFile=3", "CopyTimeout=0"};
      if (sync) global << "SyncMode=1";
      QString task, copies;
      if (ftp) {
        const QString dir = "/m" + QString::number(row);
        global << "FtpBackup=1";
        task = Task("meet", src_, dir, 1, global);
        WriteFile(task, ReadFile(task) + FtpKeys(server->Port, dir, p));
        // The server is told the whole path in the task's case.
        copies = server_ + CaseOf(CopyPath(dir, src_), p.changeNames);
      } else {
        global << "ChangeNames=" + QString::number(p.changeNames);
        if (p.replace) global << "ReplMode=1" << "ReplChar=95";
        const QString dest = root_ + "/dest" + QString::number(row);
        task = Task("meet", src_, dest, 1, global);
        copies = CopyPath(dest, src_);
      }
      for (int run = 1; run <= 3; ++run) {
        for (const std::string &rel : kSource) {
          FtpNamesWrite(src_, rel, rel + " run " + std::to_string(run));
          SetMtime(src_ + "/" + QString::fromStdString(rel), 1700000000 + run * 3600);
        }
        QByteArray out;
        const int code = RunTask(task, {"-force", "-prompt:quiet"}, out);
        const TExpectation e = Expect(p, ftp, run);
        SCOPED_TRACE(testing::Message() << "run " << run << "\n" << out.constData());
        EXPECT_EQ(code, e.refused.empty() ? 0 : 4);
        EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(e.tree));
        for (const std::string &refused : e.refused)
          EXPECT_TRUE(out.contains("cannot be stored under its name") &&
                      (out.contains(QByteArray::fromStdString("\"" + refused + "\"")) ||
                       out.contains(QByteArray::fromStdString("/" + refused + "\""))))
              << refused;
        EXPECT_FALSE(out.contains("-dup"));
        EXPECT_FALSE(out.contains("was deleted"));
      }
    }
  }
};

}  // namespace

TEST_F(ProcessedNames, LocalThreeRuns) { ThreeRuns(false, false); }
TEST_F(ProcessedNames, LocalThreeRunsSynchronised) { ThreeRuns(false, true); }
TEST_F(ProcessedNames, FtpThreeRuns) { ThreeRuns(true, false); }
TEST_F(ProcessedNames, FtpThreeRunsSynchronised) { ThreeRuns(true, true); }

// With a case change the server lists the versions of "Notes.TXT" in its own case: each run
// moves every numbered version up one place and the oldest past the limit goes, none is
// written over.
TEST_F(ProcessedNames, FtpRotationKeepsEveryNumberedVersionOfACapitalisedName) {
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  for (const int changeNames : {1, 2}) {
    SCOPED_TRACE(changeNames);
    fs::remove_all(FtpNamesPath(src_));
    const QString dir = "/v" + QString::number(changeNames);
    const QString task = Task("rotate", src_, dir, 1, {"LogFile=3", "CopyTimeout=0", "FtpBackup=1", "BakFiles=1",
                                                       "BakSuffix=bak-#3"});
    WriteFile(task, ReadFile(task) + FtpKeys(server.Port, dir, {changeNames, false}));
    const QString copies = server_ + CaseOf(CopyPath(dir, src_), changeNames);
    QByteArray out;
    for (int run = 1; run <= 5; ++run) {
      FtpNamesWrite(src_, "Notes.TXT", "version " + std::to_string(run));
      SetMtime(src_ + "/Notes.TXT", 1700000000 + run * 3600);
      ASSERT_EQ(RunTask(task, {"-force", "-prompt:quiet"}, out), 0) << "run " << run << "\n" << out.constData();
    }
    const auto name = [&](const char *n) { return CaseOf(QString::fromLatin1(n), changeNames).toStdString(); };
    const TFtpNamesTree expected = {{name("Notes.TXT"), "version 5"},
                                    {name("Notes.bak-01.TXT"), "version 4"},
                                    {name("Notes.bak-02.TXT"), "version 3"},
                                    {name("Notes.bak-03.TXT"), "version 2"}};
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(expected)) << out.constData();
  }
}

// A restore into the source folders of a backup whose names the server holds in lower case:
// where the server's name stands for two local entries ("Data" backed up, "data" beside it; the
// same for files) both are named in an error and neither is written, whatever order the folder
// lists them in; the rest comes back.
TEST_F(ProcessedNames, FtpRestoreWithACaseSiblingWritesNeitherAndNamesBoth) {
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  FtpNamesWrite(src_, "Data/x.txt", "backed up");
  FtpNamesWrite(src_, "Report.txt", "backed up");
  FtpNamesWrite(src_, "plain.txt", "backed up");
  // Into drive folders, as the dialog's preset of a restore to the source folders expects.
  const QString buj = root_ + "/b.buj";
  WriteFile(buj, "[Global]\r\nDestination=\r\nDestMode=" + QByteArray::number(bmDriveFolders) +
                     "\r\nLogFile=3\r\nDirCount=1\r\nFtpBackup=1\r\nCopyTimeout=0\r\nDriveId=Drv?\r\n"
                     "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" +
                     src_.toUtf8() + "\r\n" + FtpKeys(server.Port, "/r", {1, false}));
  QByteArray out;
  ASSERT_EQ(RunTask(buj, {"-force", "-prompt:quiet"}, out), 0) << out.constData();

  // Siblings that differ only in case appear, and every local file changes.
  const TFtpNamesTree local = {{"Data/x.txt", "changed"}, {"data/x.txt", "sibling"}, {"Report.txt", "changed"},
                               {"report.txt", "sibling"}, {"plain.txt", "changed"}};
  for (const auto &[rel, content] : local) FtpNamesWrite(src_, rel, content);
  TRestoreTask t;
  PresetRestoreFromBackupTask(buj, t, root_ + "/home");
  ASSERT_TRUE(t.Origin);
  t.FtpPar.Password = QStringLiteral("s3cret");
  t.Overwrite = owAll;
  t.ProtMode = 3;
  t.LogName = root_ + "/r.log";
  const QString rsj = root_ + "/r.rsj";
  ASSERT_TRUE(SaveRestoreTask(rsj, t, QStringLiteral("1"), nullptr));
  EXPECT_EQ(RunTask(rsj, {"-restore", "-quiet"}, out, t.LogName), 4) << out.constData();
  TFtpNamesTree expected = local;
  expected["plain.txt"] = "backed up";
  EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(expected)) << out.constData();
  const QByteArray s = src_.toUtf8();
  EXPECT_TRUE(out.contains("stands for several local entries: \"" + s + "/data\" and \"" + s + "/Data\""))
      << out.constData();
  EXPECT_TRUE(out.contains("stands for several local entries: \"" + s + "/report.txt\" and \"" + s +
                           "/Report.txt\""))
      << out.constData();
}

// A regular expression selects names that are not UTF-8 as the mask form does: such a name is
// matched with the bytes it cannot show as one character each.
TEST_F(ProcessedNames, RegularExpressionFilterTakesNamesThatAreNotUtf8) {
  FtpNamesWrite(src_, "r\xe9sum\xe9.txt", "latin1");
  FtpNamesWrite(src_, "keep.txt", "utf8");
  FtpNamesWrite(src_, "skip.dat", "other");
  struct TRow {
    const char *label;
    QStringList dir;
    TFtpNamesTree expected;
  };
  const std::vector<TRow> rows = {
      {"include", {"Regular=1", "FilterMode=1", "Filter=\\.txt$"},
       {{"r\xe9sum\xe9.txt", "latin1"}, {"keep.txt", "utf8"}}},
      {"include by the unshowable bytes", {"Regular=1", "FilterMode=1", "Filter=^r.sum.\\."},
       {{"r\xe9sum\xe9.txt", "latin1"}}},
      {"exclude", {"Regular=1", "FilterMode=2", "Filter=\\.txt$"}, {{"skip.dat", "other"}}},
      {"mask form, for comparison", {"FilterMode=1", "Filter=*.txt"},
       {{"r\xe9sum\xe9.txt", "latin1"}, {"keep.txt", "utf8"}}},
  };
  int n = 0;
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.label);
    const QString dest = root_ + "/f" + QString::number(++n);
    const QString task = Task("filter", src_, dest, 1, {"LogFile=3"}, r.dir);
    QByteArray out;
    EXPECT_EQ(RunTask(task, {"-force", "-prompt:quiet"}, out), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(CopyPath(dest, src_))), FtpNamesShow(r.expected)) << out.constData();
  }
}

// Without a case change the server keeps "Photos" and "photos" apart, and so does the
// synchronisation: each remote folder is compared with its own source folder, a file orphaned
// in either goes, and no line says the folder stands for several.
TEST_F(ProcessedNames, FtpSyncWithoutACaseChangeKeepsFoldersOfOtherCaseApart) {
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  FtpNamesWrite(src_, "Photos/a.txt", "A");
  FtpNamesWrite(src_, "photos/b.txt", "b");
  const QString task = Task("sync", src_, "/s", 1, {"LogFile=3", "CopyTimeout=0", "FtpBackup=1", "SyncMode=1"});
  WriteFile(task, ReadFile(task) + FtpKeys(server.Port, "/s", {0, false}));
  const QString copies = server_ + CopyPath("/s", src_);
  QByteArray out;
  ASSERT_EQ(RunTask(task, {"-force", "-prompt:quiet"}, out), 0) << out.constData();
  FtpNamesWrite(copies, "photos/orphan.txt", "o");
  FtpNamesWrite(copies, "Photos/b.txt", "o");  // a name that only the other folder holds
  EXPECT_EQ(RunTask(task, {"-force", "-prompt:quiet"}, out), 0) << out.constData();
  const TFtpNamesTree expected = {{"Photos/a.txt", "A"}, {"photos/b.txt", "b"}};
  EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(expected)) << out.constData();
  EXPECT_FALSE(out.contains("***")) << out.constData();
}

}  // namespace arcavel::test::ftpnames
