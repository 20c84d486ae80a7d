// An FTP backup keeps every name and every byte: names that the task's case change would make
// one name on the server are refused by name (files and folders), a restore finds what the
// backup wrote under the names it gave and makes nothing on the server, and a server that
// sends or stores less than the whole file, or stalls, never passes for a good transfer.

#include "tests/app/FtpNamesSupport.h"

#include "jobs/CleanupTask.h"
#include "jobs/JobPresets.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyPreset.h"
#include "jobs/VerifyTask.h"
#include "model/Destinations.h"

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
      const QString base = changeNames == 2 ? dir.toUpper() : dir;
      EXPECT_TRUE(out.contains("Error changing to subdirectory on FTP server: " + base.toUtf8() + "/" +
                               QByteArray::fromStdString(other)))
          << out.constData();
      EXPECT_TRUE(out.contains(QByteArray::fromStdString(
          "File cannot be stored under its name on the FTP server: \"" +
          std::string(notes == "Notes.txt" ? "notes.txt" : "Notes.txt") + "\"")))
          << out.constData();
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
    TCleanupTask c;
    PresetCleanupFromBackupTask(buj, c, root_ + "/home");
    c.FtpPar.Password = QStringLiteral("s3cret");
    c.AgeMode = 0;
    c.SyncMode = csySelect;
    c.SyncDir = src_;
    c.ProtMode = 2;
    c.LogName = root_ + "/c.log";
    ASSERT_TRUE(SaveCleanupTask(root_ + "/c.cuj", c, QStringLiteral("1"), nullptr));
    EXPECT_EQ(RunTask(root_ + "/c.cuj", {"-clean", "-quiet"}, out, c.LogName), 0) << out.constData();
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(copies)), FtpNamesShow(left)) << out.constData();
    FtpNamesWrite(src_, "photos/y.txt", "py");
  }
}

// The restore the dialog presets for a backup task finds what the backup wrote, for each
// structure of separate copies, with the case change of the backup ("Backup" is "backup" on the
// server); a folder that is not on the server is an error naming where the run looked, and the
// restore makes nothing there.
TEST_F(FtpNamesKept, TheDialogsPresetFindsWhatTheBackupWroteAndARestoreMakesNothing) {
  const TFtpNamesTree source = {{"a.txt", "a"}, {"Sub/b.txt", "b"}};
  TFtpNamesServer server(root_, server_, true);
  ASSERT_NE(server.Port, 0);
  for (const int destMode : {0, 1, 2, 3}) {
    SCOPED_TRACE(destMode);
    fs::remove_all(FtpNamesPath(src_));
    for (const auto &[rel, content] : source) FtpNamesWrite(src_, rel, content);
    QByteArray out;
    const QString dir = "/Backup" + QString::number(destMode);
    // Lower case on the server; into the source folders (0) the server's path names the local
    // one, which must then hold no capital letter.
    const int changeNames = destMode != 0 || src_ == src_.toLower() ? 1 : 0;
    const QString buj = BackupTask(Section(server.Port, dir, changeNames), destMode);
    ASSERT_EQ(RunTask(buj, {"-force", "-prompt:quiet"}, out), 0) << out.constData();
    fs::remove_all(FtpNamesPath(src_));
    TRestoreTask t;
    PresetRestoreFromBackupTask(buj, t, root_ + "/home");
    t.FtpPar.Password = QStringLiteral("s3cret");
    t.Overwrite = owAll;
    t.ProtMode = 3;
    t.LogName = root_ + "/r.log";
    const QString rsj = root_ + "/r.rsj";
    ASSERT_TRUE(SaveRestoreTask(rsj, t, QStringLiteral("1"), nullptr));
    const int code = RunTask(rsj, {"-restore", "-quiet"}, out, root_ + "/r.log");
    EXPECT_EQ(code, 0) << out.constData();
    EXPECT_FALSE(out.contains("No information found")) << out.constData();
    // Under the names the server holds: a lower-case copy cannot tell which letters were capitals.
    TFtpNamesTree back;
    for (const auto &[rel, content] : source)
      back[changeNames == 1 ? QString::fromStdString(rel).toLower().toStdString() : rel] = content;
    EXPECT_EQ(FtpNamesShow(FtpNamesRead(src_)), FtpNamesShow(back)) << out.constData();
  }
  // The task's folder under a name the server does not hold: an error, and nothing made.
  const std::set<std::string> before = Names(server_);
  QByteArray out;
  for (const QByteArray &keys : {QByteArray("DestDir=" + (root_ + "/none").toUtf8() + "\r\n"), QByteArray("Origin=1\r\n")}) {
    EXPECT_EQ(Restore(keys, Section(server.Port, "/Missing", 0), out), 3) << out.constData();
    EXPECT_TRUE(out.contains("Could not find directory: \"ftp://127.0.0.1:" + QByteArray::number(server.Port) +
                             "/Missing\"")) << out.constData();
  }
  // A folder without a drive folder below it says where the run looked.
  EXPECT_EQ(Restore("Origin=1\r\n", Section(server.Port, "/backup2", 0), out), 3) << out.constData();
  EXPECT_TRUE(out.contains("No information found to which source the files are to be restored! (ftp://127.0.0.1:" +
                           QByteArray::number(server.Port) + "/backup2)")) << out.constData();
  EXPECT_EQ(Names(server_), before);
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
