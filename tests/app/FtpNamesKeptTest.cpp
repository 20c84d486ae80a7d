// An FTP backup keeps every name and every byte: names that the task's case change would make
// one name on the server are refused by name (files and folders), a restore finds what the
// backup wrote under the names it gave and makes nothing on the server, and a server that
// sends or stores less than the whole file, or stalls, never passes for a good transfer.

#include "tests/app/FtpNamesSupport.h"

#include "jobs/CleanupTask.h"
#include "jobs/JobPresets.h"
#include "jobs/RestoreEngine.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyPreset.h"
#include "jobs/VerifyTask.h"
#include "model/Destinations.h"
#include "platform/PathQueries.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace arcavel::test::ftpnames {

namespace {

class FtpNamesKept : public FtpNames {
 protected:
  // The [Ftp] section; an empty user logs in anonymously.
  QByteArray Section(uint16_t port, const QString &dir, int changeNames, const QByteArray &user = "anna",
                     int timeoutMs = 10000) const {
    QByteArray s = "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=" + user + "\r\n";
    if (!user.isEmpty())
      s += "Password=" + BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() + "\r\n";
    return s + "SubDir=" + dir.toUtf8() + "\r\nChangeNames=" + QByteArray::number(changeNames) +
           "\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=" + QByteArray::number(timeoutMs) + "\r\nLogFile=1\r\n";
  }

  // Runs the program on a task file; the run's log is appended to out.
  int RunTask(const QString &task, const QStringList &args, QByteArray &out, const QString &logName = {}) {
    out.clear();
    QStringList a{task};
    a += args;
    const int code = Run(a, &out);
    const QString log = logName.isEmpty() ? LogFileOf(out) : logName;
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    return code;
  }

  QString BackupTask(const QByteArray &section, int destMode, const QStringList &global = {}) {
    QByteArray text = "[Global]\r\nDestination=\r\nDestMode=" + QByteArray::number(destMode) +
                      "\r\nLogFile=3\r\nDirCount=1\r\nFtpBackup=1\r\nCopyTimeout=0\r\nDriveId=Drv?\r\n";
    for (const QString &g : global) text += g.toUtf8() + "\r\n";
    text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + src_.toUtf8() + "\r\n" + section;
    const QString path = root_ + "/b.buj";
    WriteFile(path, text);
    return path;
  }

  int Backup(const QByteArray &section, int destMode, QByteArray &out, const QStringList &global = {}) {
    return RunTask(BackupTask(section, destMode, global), {"-force", "-prompt:quiet"}, out);
  }

  // A cleanup with the dialog's preset for a backup task, against Compare (every file whose
  // source is gone).
  int Cleanup(const QString &buj, const QString &compare, QByteArray &out) {
    TCleanupTask c;
    PresetCleanupFromBackupTask(buj, c, root_ + "/home");
    c.FtpPar.Password = QStringLiteral("s3cret");
    c.AgeMode = 0;
    c.SyncMode = csySelect;
    c.SyncDir = compare;
    c.ProtMode = 2;
    c.LogName = root_ + "/c.log";
    if (!SaveCleanupTask(root_ + "/c.cuj", c, QStringLiteral("1"), nullptr)) return -1;
    return RunTask(root_ + "/c.cuj", {"-clean", "-quiet"}, out, c.LogName);
  }

  // The dialog's preset restore of a backup task, to overwrite everything and log to r.log, saved
  // as r.rsj for a run: its path, empty when it could not be saved.
  QString SavedPresetRestore(TRestoreTask &t) {
    t.FtpPar.Password = QStringLiteral("s3cret");
    t.Overwrite = owAll;
    t.ProtMode = 3;
    t.LogName = root_ + "/r.log";
    const QString rsj = root_ + "/r.rsj";
    return SaveRestoreTask(rsj, t, QStringLiteral("1"), nullptr) ? rsj : QString();
  }

  // A restore task: Keys for [Restore] besides the log.
  int Restore(const QByteArray &keys, const QByteArray &section, QByteArray &out) {
    const QString rsj = root_ + "/r.rsj";
    WriteFile(rsj, "[Restore]\r\nFtpBackup=1\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() +
                       "\r\nOverwrite=0\r\nDriveId=Drv?\r\n" + keys + section);
    return RunTask(rsj, {"-restore", "-quiet"}, out, root_ + "/r.log");
  }
};

// Every folder and file below Root (by name, folders with a trailing "/").
std::set<std::string> Names(const QString &root) {
  std::set<std::string> out;
  const fs::path r = FtpNamesPath(root);
  if (!fs::exists(r)) return out;
  for (const auto &e : fs::recursive_directory_iterator(r))
    out.insert(fs::relative(e.path(), r).native() + (e.is_directory() ? "/" : ""));
  return out;
}

// The commands in the server's log from byte offset From on that change what the server holds.
QByteArray ServerWrites(const QString &serverLog, qint64 from) {
  QByteArray out;
  for (const QByteArray &line : ReadFile(serverLog).mid(from).split('\n')) {
    const qsizetype at = line.indexOf("<- ");
    if (at < 0) continue;
    const QByteArray command = line.mid(at + 3).split(' ').first().toUpper().trimmed();
    for (const char *w : {"MKD", "XMKD", "STOR", "STOU", "APPE", "DELE", "RMD", "XRMD", "RNFR", "RNTO", "SITE", "MFMT"})
      if (command == w) out += line + '\n';
  }
  return out;
}

// The source names of the preset table: the edge names that matter for a name on a server (a
// leading and a trailing dot, 251 bytes, which stays within 255 with ".zip", no UTF-8), and
// names differing only in case where the task keeps names as they are.
TFtpNamesTree PresetSource(int changeNames) {
  TFtpNamesTree source = {{"a.txt", "a"},   {"Sub/b.txt", "b"},
                          {".hidden", "h"}, {"end.", "e"},
                          {"\xe9t.txt", "l"}, {std::string(247, 'L') + ".txt", "long"}};
  if (changeNames == 0) {
    source["Case.txt"] = "C";
    source["case.txt"] = "c";
  }
  return source;
}

}  // namespace

// Folders and files whose names differ only in case, under each case change: with no change
// all come through; with a change the second of each pair is refused by name (an error, never
// "up to date"), and neither the next run nor its synchronisation touches what the first wrote.
// The copies come back from the server as they stand there; a verify finds for each the local
// file it was made from, and a cleanup against the source removes only what lost its file.
TEST_F(FtpNamesKept, NamesThatDifferOnlyInCaseAreKeptOrRefusedByName) {
  const TFtpNamesTree source = {{"Photos/x.txt", "P"}, {"photos/x.txt", "p"}, {"photos/y.txt", "py"},
                                {"Notes.txt", "N"},    {"notes.txt", "n"}};
  for (const auto &[rel, content] : source) FtpNamesWrite(src_, rel, content);
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  for (const int changeNames : {0, 1, 2}) {
    SCOPED_TRACE(changeNames);
    const QString dir = "/b" + QString::number(changeNames);
    const auto mapped = [&](const std::string &s) {
      const QString q = QString::fromStdString(s);
      return (changeNames == 1 ? q.toLower() : changeNames == 2 ? q.toUpper() : q).toStdString();
    };
    const QString copies = server_ + (changeNames == 2 ? dir.toUpper() : dir);
    QByteArray out;
    std::string first;
    for (int run = 0; run < 2; ++run) {
      // Synchronisation after the backup: a folder kept for one source folder is not emptied
      // for the other.
      const int code = Backup(Section(server.Port, dir, changeNames), 2, out, {"SyncMode=1"});
      const TFtpNamesTree onServer = FtpNamesRead(copies);
      if (changeNames == 0) {
        ASSERT_EQ(code, 0) << out.constData();
        EXPECT_EQ(FtpNamesShow(onServer), FtpNamesShow(source)) << out.constData();
        // The second run finds each copy as the first left it, and shows the server's time of it
        // below the source's, one blank further in than below a local copy.
        if (run == 1) {
          const QRegularExpression stamp(QStringLiteral(R"(^  \d\d:\d\d:\d\d\.\d{3}: )"));
          QStringList lines = QString::fromUtf8(out).split(u'\n');
          for (QString &l : lines) l.remove(stamp).remove(u'\r');
          const auto at = std::find_if(lines.begin(), lines.end(), [](const QString &l) {
            return l.trimmed() == QStringLiteral("File at destination is up to date: \"Notes.txt\" (1 B)");
          });
          ASSERT_TRUE(at != lines.end() && at + 1 != lines.end()) << out.constData();
          const QRegularExpressionMatch m =
              QRegularExpression(QStringLiteral(R"(^( +)\S+ (\S+ \S+) <-> (\S+ \S+)$)")).match(*(at + 1));
          ASSERT_TRUE(m.hasMatch()) << (at + 1)->toStdString();
          const qsizetype indent = at->size() - at->trimmed().size();
          EXPECT_EQ(m.capturedLength(1) - indent, 4) << out.constData();
          EXPECT_FALSE(m.captured(3).startsWith(QStringLiteral("1970"))) << out.constData();
        }
        continue;
      }
      ASSERT_EQ(code, 4) << out.constData();
      // One of each pair stands on the server, whole; which one is the walk's order.
      const std::string photos = onServer.count(mapped("photos/y.txt")) ? "photos" : "Photos";
      const std::string notes = onServer.at(mapped("notes.txt")) == "N" ? "Notes.txt" : "notes.txt";
      TFtpNamesTree expected;
      for (const auto &[rel, content] : source)
        if (rel.starts_with(photos + "/") || rel == notes) expected[mapped(rel)] = content;
      EXPECT_EQ(FtpNamesShow(onServer), FtpNamesShow(expected)) << out.constData();
      const std::string other = photos == "photos" ? "Photos" : "photos";
      EXPECT_TRUE(out.contains("Directory cannot be stored under its name at the destination: \"" + src_.toUtf8() +
                               "/" + QByteArray::fromStdString(other) + "\""))
          << out.constData();
      EXPECT_TRUE(out.contains(QByteArray::fromStdString(
          "File cannot be stored under its name at the destination: \"" +
          std::string(notes == "Notes.txt" ? "notes.txt" : "Notes.txt") + "\"")))
          << out.constData();
      // The name stays with the same entry in every run: the one stored as it is, else the
      // lowest in code-unit order.
      EXPECT_EQ(photos, changeNames == 1 ? "photos" : "Photos");
      EXPECT_EQ(notes, changeNames == 1 ? "notes.txt" : "Notes.txt");
      EXPECT_FALSE(out.contains("up to date: \"" + QByteArray::fromStdString(other))) << out.constData();
      EXPECT_FALSE(out.contains("was deleted")) << out.constData();
      if (run == 0) first = FtpNamesShow(onServer);
      EXPECT_EQ(FtpNamesShow(onServer), first);
    }
    // Back to a chosen folder: what the server holds, under the names it holds them.
    const QString back = root_ + "/back" + QString::number(changeNames);
    ASSERT_EQ(Restore("DestDir=" + back.toUtf8() + "\r\n", Section(server.Port, dir, changeNames), out), 0)
        << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(back)), FtpNamesShow(FtpNamesRead(copies))) << out.constData();

    // A verify with the dialog's preset compares each copy with the local file the backup
    // stored under its name: all of them verify.
    const QString buj = BackupTask(Section(server.Port, dir, changeNames), 2, {"SyncMode=1"});
    TVerifyTask v = VerifyTaskFromBackupTask(buj, {}, root_ + "/home");
    v.FtpPar.Password = QStringLiteral("s3cret");
    v.ProtMode = 2;
    v.LogName = root_ + "/v.log";
    ASSERT_TRUE(SaveVerifyTask(root_ + "/v.vfj", v, QStringLiteral("1"), nullptr));
    EXPECT_EQ(RunTask(root_ + "/v.vfj", {"-verify"}, out, v.LogName), 0) << out.constData();
    EXPECT_EQ(out.count("Verified: "), qsizetype(FtpNamesRead(copies).size())) << out.constData();

    // A cleanup against the source removes only the copy whose file is gone.
    fs::remove(FtpNamesPath(src_) / "photos/y.txt");
    TFtpNamesTree left = FtpNamesRead(copies);
    left.erase(mapped("photos/y.txt"));
    EXPECT_EQ(Cleanup(buj, src_, out), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(left)) << out.constData();
    FtpNamesWrite(src_, "photos/y.txt", "py");
  }
}

// Pairs of source names that differ only in case (files and a folder), with the edge names
// that matter for a name on a server: a leading and a trailing dot, 255 bytes, no UTF-8.
std::vector<std::pair<std::string, std::string>> CasePairs() {
  const std::string longName = std::string(251, 'L') + ".txt";  // 255 bytes
  return {{"Notes.txt", "notes.txt"},
          {"Photos/x.txt", "photos/x.txt"},
          {".Hidden", ".hidden"},
          {"End.", "end."},
          {longName, QString::fromStdString(longName).toLower().toStdString()},
          {"\xe9T.txt", "\xe9t.txt"}};
}

// A name under the case change of ChangeNames, as the program makes it.
std::string CaseChanged(const std::string &n, int changeNames) {
  const QString q = FileNameFromBytes(n.c_str(), qsizetype(n.size()));
  return FileNameToBytes(changeNames == 1 ? q.toLower() : changeNames == 2 ? q.toUpper() : q).toStdString();
}

// A cleanup against the source matches names as the backup gave them: with names kept as they
// are "notes.txt" is not "Notes.txt" (its copy goes when it goes, the other stays), and a folder
// "photos" is not "Photos"; with a case change a copy stands for every source name that changes
// to it and goes only when all of them are gone. An entry on the server that the case change
// would address under another name ("Gone.txt" beside lower-case copies) is left alone.
TEST_F(FtpNamesKept, ACleanupComparesNamesAsTheBackupGaveThem) {
  const auto pairs = CasePairs();
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  for (const int changeNames : {0, 1, 2}) {
    SCOPED_TRACE(changeNames);
    const auto mapped = [&](const std::string &n) { return CaseChanged(n, changeNames); };
    fs::remove_all(FtpNamesPath(src_));
    FtpNamesWrite(src_, "keep.txt", "k");
    for (const auto &[upper, lower] : pairs) {
      FtpNamesWrite(src_, upper, "U" + upper);
      FtpNamesWrite(src_, lower, "l" + lower);
    }
    const QString dir = "/c" + QString::number(changeNames);
    const QString copies = server_ + (changeNames == 2 ? dir.toUpper() : dir);
    QByteArray out;
    const QString buj = BackupTask(Section(server.Port, dir, changeNames), 2);
    ASSERT_EQ(RunTask(buj, {"-force", "-prompt:quiet"}, out), changeNames == 0 ? 0 : 4) << out.constData();
    // Put there by something else, in the case the task's change would not leave it.
    const std::string foreign = changeNames == 1 ? "Gone.txt" : "gone.txt";
    if (changeNames != 0) FtpNamesWrite(copies, foreign, "f");
    const TFtpNamesTree before = FtpNamesRead(copies);

    // The lower-case member of every pair leaves the source.
    for (const auto &[upper, lower] : pairs) fs::remove(FtpNamesPath(src_) / lower);
    fs::remove(FtpNamesPath(src_) / "photos");
    TFtpNamesTree expected = before;
    if (changeNames == 0)
      for (const auto &[upper, lower] : pairs) expected.erase(lower);
    EXPECT_EQ(Cleanup(buj, src_, out), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(expected)) << out.constData();
    if (changeNames == 0) {
      EXPECT_FALSE(Names(copies).count("photos/")) << out.constData();
      EXPECT_TRUE(Names(copies).count("Photos/")) << out.constData();
      EXPECT_TRUE(out.contains("File was deleted: \"notes.txt\"")) << out.constData();
      EXPECT_TRUE(out.contains("File was deleted: \"photos/x.txt\"")) << out.constData();
    } else {
      EXPECT_FALSE(out.contains("was deleted")) << out.constData();
    }
    EXPECT_FALSE(out.contains("rror")) << out.constData();

    // Then the other member too: every copy of a pair goes, under any case change.
    for (const auto &[upper, lower] : pairs) fs::remove(FtpNamesPath(src_) / upper);
    fs::remove(FtpNamesPath(src_) / "Photos");
    expected = {{mapped("keep.txt"), "k"}};
    if (changeNames != 0) expected[foreign] = "f";
    EXPECT_EQ(Cleanup(buj, src_, out), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(expected)) << out.constData();
    EXPECT_TRUE(out.contains("File was deleted: \"" + QByteArray::fromStdString(mapped("Notes.txt")) + "\"")) << out.constData();
    EXPECT_FALSE(out.contains("rror")) << out.constData();
  }
}

// A restore into the source folders, as the dialog presets it for a backup into drive folders,
// brings every copy back to the entry it was made from: with names kept as they are each of a
// pair by its own bytes; with a case change a server name that stands for both of a pair is
// named in an error and writes neither, and the other copies come back through the
// case-changed path ("/tmp/Run" stands as "/tmp/run" on the server). With the source gone the copies come back
// under the names the server holds. An entry the case change would read under another name is
// an error by name and is not restored.
TEST_F(FtpNamesKept, ARestoreToTheSourceBringsEachCopyBackToItsOwnName) {
  const auto pairs = CasePairs();
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  for (const int changeNames : {0, 1, 2}) {
    SCOPED_TRACE(changeNames);
    fs::remove_all(FtpNamesPath(src_));
    TFtpNamesTree source = {{"keep.txt", "k"}};
    for (const auto &[upper, lower] : pairs) {
      source[upper] = "U" + upper;
      source[lower] = "l" + lower;
    }
    for (const auto &[rel, content] : source) FtpNamesWrite(src_, rel, content);
    const QString dir = "/o" + QString::number(changeNames);
    QByteArray out;
    const QString buj = BackupTask(Section(server.Port, dir, changeNames), bmDriveFolders);
    ASSERT_EQ(RunTask(buj, {"-force", "-prompt:quiet"}, out), changeNames == 0 ? 0 : 4) << out.constData();
    // Where the copies of the source folder stand: the folder that holds the copy of "keep.txt".
    QString copies;
    for (const auto &e : fs::recursive_directory_iterator(FtpNamesPath(server_)))
      if (e.path().filename() == CaseChanged("keep.txt", changeNames) &&
          e.path().native().starts_with((FtpNamesPath(server_) / CaseChanged(dir.mid(1).toStdString(), changeNames)).native()))
        copies = FileNameFromBytes(e.path().parent_path().native().c_str(), qsizetype(e.path().parent_path().native().size()));
    ASSERT_FALSE(copies.isEmpty());
    const TFtpNamesTree onServer = FtpNamesRead(copies);
    // What each source file should hold after the restore: the copy made from it; with a case
    // change a name on the server that stands for both entries of a pair writes neither.
    TFtpNamesTree expected;
    for (const auto &[rel, content] : source) {
      const auto copy = onServer.find(CaseChanged(rel, changeNames));
      expected[rel] = copy != onServer.end() && copy->second == content && (changeNames == 0 || rel == "keep.txt")
                          ? content
                          : "damaged";
    }
    TRestoreTask t;
    PresetRestoreFromBackupTask(buj, t, root_ + "/home");
    ASSERT_TRUE(t.Origin);
    const QString rsj = SavedPresetRestore(t);
    ASSERT_FALSE(rsj.isEmpty());

    // Every source file damaged, none gone: each comes back whole under its own name, and no
    // entry is added beside them; each pair a server name stands for is named.
    for (const auto &[rel, content] : source) FtpNamesWrite(src_, rel, "damaged");
    EXPECT_EQ(RunTask(rsj, {"-restore", "-quiet"}, out, t.LogName), changeNames == 0 ? 0 : 4) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(expected)) << out.constData();
    if (changeNames != 0) {
      EXPECT_EQ(out.count("this name stands for several local entries"), qsizetype(pairs.size())) << out.constData();
    }

    // The files of the source gone (the folder stays): the copies come back under the names the
    // server holds.
    for (const auto &e : fs::directory_iterator(FtpNamesPath(src_))) fs::remove_all(e.path());
    EXPECT_EQ(RunTask(rsj, {"-restore", "-quiet"}, out, t.LogName), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(onServer)) << out.constData();
    if (changeNames == 0) {
      EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(source)) << out.constData();
    }

    // Put on the server by something else in a case the task's change would not leave: an
    // error by name, nothing written under it, the rest restored.
    if (changeNames == 0) continue;
    const std::string foreign = changeNames == 1 ? "Gone.txt" : "gone.txt";
    FtpNamesWrite(copies, foreign, "f");
    const QString back = root_ + "/back" + QString::number(changeNames);
    t.Origin = false;
    t.DestDir = back;
    t.FtpPar.Directory = copies.mid(server_.size());
    ASSERT_TRUE(SaveRestoreTask(rsj, t, QStringLiteral("1"), nullptr));
    EXPECT_EQ(RunTask(rsj, {"-restore", "-quiet"}, out, t.LogName), 4) << out.constData();
    EXPECT_TRUE(out.contains("The task's change of names leads to another file on the FTP server: \"" +
                             QByteArray::fromStdString(foreign) + "\""))
        << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(back)), FtpNamesShow(onServer)) << out.constData();
    fs::remove(FtpNamesPath(copies) / foreign);
  }
}

// The restore the dialog presets for a backup task finds what the backup wrote, for each
// structure of separate copies, with the case change of the backup ("Backup" is "backup" on the
// server) or without one, and with the older versions the backup kept; the restore writes
// nothing to the server. A folder that is not on the server is an error naming where the run
// looked, and the restore makes nothing there.
TEST_F(FtpNamesKept, TheDialogsPresetFindsWhatTheBackupWroteAndARestoreMakesNothing) {
  const QString serverLog = root_ + "/server.log";
  TFtpNamesServer server(root_, server_, true, {"--log", serverLog});
  ASSERT_NE(server.Port, 0);
  struct TCase {
    int destMode;
    QStringList global;
    int changeNames = 1;  // lower case on the server, also the server's path that names the source folders
    // A second run after "a.txt" changed, with these options (the first run with First), which
    // copies the changed file alone; the server's copies after it: the source's and this many
    // older versions.
    bool twice = false;
    QStringList first, second;
    int older = 0;
  };
  const std::vector<TCase> cases = {
      {bmDriveFolders, {}},
      {bmFullPath, {}},
      {bmOneFolder, {}},
      {bmRootFolders, {}},
      {bmDriveFolders, {}, 0},
      // Packed single copies: the preset unpacks what the backup packed.
      {bmDriveFolders, {"Compress=1"}},
      {bmOneFolder, {"Compress=1", "CompressAsZip=1"}},
      // A synchronised backup holds the same copies.
      {bmOneFolder, {"SyncMode=1"}},
      // Older versions beside the files, and in a folder of their own.
      {bmOneFolder, {"BakFiles=1"}, 1, true, {}, {}, 1},
      {bmOneFolder, {"BakFiles=1", "BakSecMode=1"}, 0, true, {}, {}, 1},
      // A full run, then an incremental or differential one, which adds the changed file to what
      // the full run of the day wrote.
      {bmOneFolder, {}, 1, true, {"-mode:full"}, {"-mode:incremental"}},
      {bmDriveFolders, {}, 0, true, {"-mode:full"}, {"-mode:differential"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.global.join(' ').toStdString() + " " + c.second.join(' ').toStdString() + " method " +
                 std::to_string(c.destMode) + " case change " + std::to_string(c.changeNames));
    TFtpNamesTree source = PresetSource(c.changeNames);
    fs::remove_all(FtpNamesPath(src_));
    for (const auto &[rel, content] : source) {
      FtpNamesWrite(src_, rel, content);
      // An hour old: the change before a second run is newer beyond the time tolerance.
      fs::last_write_time(FtpNamesPath(src_) / rel, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    QByteArray out;
    const QString dir = "/Backup" + QString::number(i);
    const QString buj = BackupTask(Section(server.Port, dir, c.changeNames), c.destMode, c.global);
    ASSERT_EQ(RunTask(buj, QStringList{"-force", "-prompt:quiet"} + c.first, out), 0) << out.constData();
    // The server's log shows what a backup writes.
    if (i == 0) {
      EXPECT_TRUE(ServerWrites(serverLog, 0).contains("<- STOR ")) << ReadFile(serverLog).constData();
    }
    // Where the copies of the source folder stand on the server.
    const QString topOfCopies = server_ + (c.changeNames == 1 ? dir.toLower() : dir);
    TFtpNamesTree copies;
    if (c.twice) {
      source["a.txt"] = "a2";
      FtpNamesWrite(src_, "a.txt", "a2");
      ASSERT_EQ(RunTask(buj, QStringList{"-force", "-prompt:quiet"} + c.second, out), 0) << out.constData();
      EXPECT_TRUE(out.contains("Backup: 1 of " + QByteArray::number(source.size()) + " files copied")) << out.constData();
      copies = FtpNamesRead(topOfCopies);
      std::erase_if(copies, [](const auto &f) { return QByteArray::fromStdString(f.first).toLower().startsWith("$timestamp"); });
      EXPECT_EQ(copies.size(), source.size() + size_t(c.older)) << FtpNamesShow(copies);
    }
    fs::remove_all(FtpNamesPath(src_));
    TRestoreTask t;
    PresetRestoreFromBackupTask(buj, t, root_ + "/home");
    const QString rsj = SavedPresetRestore(t);
    ASSERT_FALSE(rsj.isEmpty());
    const std::set<std::string> onServer = Names(server_);
    const qint64 logAt = QFileInfo(serverLog).size();
    const int code = RunTask(rsj, {"-restore", "-quiet"}, out, root_ + "/r.log");
    EXPECT_EQ(code, 0) << out.constData();
    // Under the names the server holds: a lower-case copy cannot tell which letters were capitals.
    TFtpNamesTree back;
    for (const auto &[rel, content] : source) back[CaseChanged(rel, c.changeNames)] = content;
    if (c.older > 0) {
      // The older version comes back beside, under the name the backup gave it.
      for (const auto &[rel, content] : copies)
        if (!back.count(rel)) back[rel] = content;
      EXPECT_EQ(std::count_if(back.begin(), back.end(), [](const auto &f) { return f.second == "a"; }), c.older);
    }
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(back)) << out.constData();
    EXPECT_TRUE(out.contains("Status: OK (" + QByteArray::number(back.size()) + " files restored)")) << out.constData();
    EXPECT_EQ(Names(server_), onServer);
    EXPECT_EQ(ServerWrites(serverLog, logAt), QByteArray());
  }
  // The task's folder under a name the server does not hold: an error, and nothing made.
  const std::set<std::string> before = Names(server_);
  QByteArray out;
  for (const QByteArray &keys : {QByteArray("DestDir=" + (root_ + "/none").toUtf8() + "\r\n"), QByteArray("Origin=1\r\n")}) {
    EXPECT_EQ(Restore(keys, Section(server.Port, "/Missing", 0), out), 3) << out.constData();
    EXPECT_TRUE(out.contains("Could not find directory: \"ftp://127.0.0.1:" + QByteArray::number(server.Port) +
                             "/Missing\"")) << out.constData();
  }
  // A folder without a drive folder below it restores nothing and says where the run looked.
  EXPECT_EQ(Restore("Origin=1\r\n", Section(server.Port, "/backup2", 0), out), 0) << out.constData();
  EXPECT_TRUE(out.contains("No information found to which source the files are to be restored! (ftp://127.0.0.1:" +
                           QByteArray::number(server.Port) + "/backup2)")) << out.constData();
  EXPECT_EQ(Names(server_), before);
}

// An FTP backup into ZIP archives (one for the task, one per source folder, one per folder in
// drive folders or below the source's path): the dialog's preset names the archive the backup
// wrote and keeps the archive layout, also through the task file; its restore is refused before
// the server is reached, with an error that says why and where the archives are, and makes
// nothing, neither on the server nor in the folders the files would go to.
TEST_F(FtpNamesKept, ThePresetOfArchivesOnAServerIsRefusedWithItsReasonAndMakesNothing) {
  const QString serverLog = root_ + "/server.log";
  TFtpNamesServer server(root_, server_, true, {"--log", serverLog});
  ASSERT_NE(server.Port, 0);
  const TFtpNamesTree source = PresetSource(0);
  for (const auto &[rel, content] : source) FtpNamesWrite(src_, rel, content);
  for (const int destMode : {bmOneZip, bmZipPerSource, bmZipDriveFolders, bmZipFullPath}) {
    SCOPED_TRACE(destMode);
    const QString dir = "/zip" + QString::number(destMode);
    QByteArray out;
    const QString buj = BackupTask(Section(server.Port, dir, 0), destMode, {"ZipName=ARCAVEL"});
    ASSERT_EQ(RunTask(buj, {"-force", "-prompt:quiet"}, out), 0) << out.constData();
    TRestoreTask t;
    PresetRestoreFromBackupTask(buj, t, root_ + "/home");
    EXPECT_TRUE(t.FtpBackup);
    EXPECT_EQ(t.RestoreMode, IsZipPerFolder(destMode) ? rmZipPerFolder : rmSingleZip);
    // The archive the preset names is one the backup wrote; an archive per source folder has the
    // day of the run in its default name, and the preset names its folder.
    if (destMode == bmZipPerSource) {
      const fs::path folder = FtpNamesPath(server_ + FolderOfPath(t.Source));
      EXPECT_TRUE(std::any_of(fs::directory_iterator(folder), fs::directory_iterator(),
                              [](const auto &e) { return e.path().extension() == ".zip"; }))
          << t.Source.toStdString();
    } else {
      EXPECT_TRUE(fs::is_regular_file(FtpNamesPath(server_ + t.Source))) << t.Source.toStdString();
    }
    EXPECT_EQ(RestoreTargetText(t), "ZIP archives on an FTP server are restored from a local folder only");
    const QString rsj = SavedPresetRestore(t);
    ASSERT_FALSE(rsj.isEmpty());
    TRestoreTask loaded;
    ASSERT_TRUE(LoadRestoreTask(rsj, loaded, TRestoreDefaults(), nullptr));
    EXPECT_EQ(loaded.RestoreMode, t.RestoreMode);
    // The preset's destination and a chosen folder alike.
    for (const bool chosen : {false, true}) {
      if (chosen) {
        t.Origin = false;
        t.DestDir = root_ + "/chosen";
        ASSERT_TRUE(SaveRestoreTask(rsj, t, QStringLiteral("1"), nullptr));
      }
      const std::set<std::string> onServer = Names(server_);
      const qint64 logAt = QFileInfo(serverLog).size();
      EXPECT_EQ(RunTask(rsj, {"-restore", "-quiet"}, out, t.LogName), 3) << out.constData();
      EXPECT_TRUE(out.contains("*** The backup on the FTP server consists of ZIP archives (\"ftp://127.0.0.1:" +
                               QByteArray::number(server.Port) + dir.toUtf8() +
                               "\"), which are restored from a local folder only"))
          << out.constData();
      EXPECT_FALSE(out.contains("files restored")) << out.constData();
      EXPECT_EQ(Names(server_), onServer);
      // Not one command reached the server.
      EXPECT_FALSE(ReadFile(serverLog).mid(logAt).contains("<- ")) << ReadFile(serverLog).mid(logAt).constData();
      EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(source));
      EXPECT_FALSE(QFileInfo::exists(root_ + "/chosen"));
    }
  }
}

// A server that sends or stores half of a file and says "226", or stops sending in the middle:
// the transfer is an error, nothing stands under the final name, and a stall ends the run after
// the task's time-out (once more on a new session) with one error.
TEST_F(FtpNamesKept, TruncatedAndStalledTransfersAreErrors) {
  FtpNamesWrite(src_, "cut-up.bin", std::string(300000, 'u'));
  FtpNamesWrite(src_, "whole.bin", std::string(1000, 'w'));
  const QString dir = "/backup";
  {
    TFtpNamesServer server(root_, server_, true, {"--truncate", "cut-up"});
    ASSERT_NE(server.Port, 0);
    QByteArray out;
    EXPECT_EQ(Backup(Section(server.Port, dir, 0), 2, out), 4) << out.constData();
    // Neither the final nor a temporary name keeps the half copy.
    EXPECT_EQ(Names(server_ + dir), (std::set<std::string>{"whole.bin"})) << out.constData();
    EXPECT_TRUE(out.contains("the transfer moved 300000")) << out.constData();
  }
  // Copies on the server for the downloads below.
  FtpNamesWrite(server_ + dir, "cut-down.bin", std::string(300000, 'd'));
  FtpNamesWrite(server_ + dir, "stall.bin", std::string(3000000, 's'));
  struct TCase {
    const char *label;
    QStringList server;
    int timeoutMs;
    QByteArray line;
  };
  const std::vector<TCase> cases = {
      {"truncated", {"--truncate", "cut-down"}, 10000, "The FTP server holds 300000 bytes of the file, the transfer moved 150000"},
      {"stalled", {"--stall-retr", "stall"}, 1500, "Timeout error on copying file via FTP"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.label);
    TFtpNamesServer server(root_, server_, true, c.server);
    ASSERT_NE(server.Port, 0);
    const QString back = root_ + "/back-" + c.label;
    QByteArray out;
    EXPECT_EQ(Restore("DestDir=" + back.toUtf8() + "\r\n", Section(server.Port, dir, 0, "anna", c.timeoutMs), out), 4)
        << out.constData();
    EXPECT_TRUE(out.contains(c.line)) << out.constData();
    EXPECT_TRUE(out.contains("1 error(s) during restore")) << out.constData();
    // Only whole files stand in the folder.
    for (const auto &[name, content] : FtpNamesRead(back))
      EXPECT_TRUE(name == "whole.bin" || name == "cut-up.bin" || name == "stall.bin" || name == "cut-down.bin")
          << name;
    const TFtpNamesTree got = FtpNamesRead(back);
    EXPECT_FALSE(got.count(c.label == std::string("stalled") ? "stall.bin" : "cut-down.bin"));
  }
  // A verify against the same servers: the half copy and the stalled one are errors, never
  // "Verified", and the run ends after the time-out; the other copies are verified wherever the
  // server lists the stalled one (first on a tmpfs, which lists the newest file first).
  FtpNamesWrite(src_, "cut-down.bin", std::string(300000, 'd'));
  FtpNamesWrite(src_, "stall.bin", std::string(3000000, 's'));
  fs::remove(FtpNamesPath(server_ + dir) / "cut-up.bin");
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string("verify ") + c.label);
    TFtpNamesServer server(root_, server_, true, c.server);
    ASSERT_NE(server.Port, 0);
    TVerifyTask v = VerifyTaskFromBackupTask(BackupTask(Section(server.Port, dir, 0, "anna", c.timeoutMs), bmOneFolder),
                                             {}, root_ + "/home");
    v.FtpPar.Password = QStringLiteral("s3cret");
    v.ProtMode = 2;
    v.LogName = root_ + "/v.log";
    ASSERT_TRUE(SaveVerifyTask(root_ + "/v.vfj", v, QStringLiteral("1"), nullptr));
    QByteArray out;
    EXPECT_EQ(RunTask(root_ + "/v.vfj", {"-verify"}, out, v.LogName), 4) << out.constData();
    EXPECT_TRUE(out.contains(c.line)) << out.constData();
    const QByteArray bad = c.label == std::string("stalled") ? "stall.bin" : "cut-down.bin";
    EXPECT_FALSE(out.contains("Verified: " + bad)) << out.constData();
    EXPECT_TRUE(out.contains("Verified: whole.bin")) << out.constData();
    EXPECT_EQ(out.count("*** "), 1) << out.constData();
  }
}

// A gzip copy whose name would pass 255 bytes is refused before anything goes to the server;
// an anonymous server is used without a password question, also by a run that may not ask.
TEST_F(FtpNamesKept, LongGzipNamesAreRefusedFirstAndAnonymousServersNeedNoPassword) {
  const std::string longName = std::string(250, 'g') + ".txt";  // 254 bytes, 257 with ".gz"
  FtpNamesWrite(src_, longName, "long");
  FtpNamesWrite(src_, "short.txt", "short");
  TFtpNamesServer server(root_, server_, true, {"--anonymous"});
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  EXPECT_EQ(Backup(Section(server.Port, "/backup", 0, QByteArray()), 2, out, {"Compress=1"}), 4) << out.constData();
  EXPECT_TRUE(out.contains("The name is longer than 255 bytes")) << out.constData();
  EXPECT_EQ(Names(server_ + "/backup"), (std::set<std::string>{"short.txt.gz"})) << out.constData();
  fs::remove(FtpNamesPath(src_) / longName);
  EXPECT_EQ(Backup(Section(server.Port, "/backup", 0, QByteArray()), 2, out, {"Compress=1"}), 0) << out.constData();
}

}  // namespace arcavel::test::ftpnames
