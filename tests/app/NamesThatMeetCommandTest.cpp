// Names that meet: a source entry whose name is one the program makes for another entry's copy
// or old version (x.gz beside x, b.zip beside b, a.bak.txt beside a.txt, two long names that
// share their first 240 bytes, a folder named like the folder of old versions), run by the real
// program over three changed runs, plain and synchronised. After them every source file's
// current content and every old version is in the backup, or a run ended non-zero with a log
// line that names the entry; a restore brings each file back under its own name.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"

#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

using namespace arcavel;

namespace {

using TFiles = std::map<QString, QByteArray>;  // path below the copy folder -> contents

// The contents of source file i in run r.
QByteArray Content(size_t i, int run) { return QByteArray::number(qulonglong(i)) + " v" + QByteArray::number(run); }

QString Long(int bytes, char tail) { return QString(bytes - 5, u'L') + QChar(u'0' + tail % 10) + ".txt"; }

struct TMeetRow {
  const char *Name;
  QStringList Keys;   // the task's keys beside BackupMode and the destination
  QStringList Files;  // source files, changed in every run (the first ones are the pair)
  // Old versions after the third run, by path below the copy folder ("@" in a path stands for
  // the run's date); their contents name the file and the run.
  TFiles Versions;
  // Every file below the copy folder, by its contents only (names the rule makes for long
  // names are its own affair); empty: not checked.
  std::multiset<QByteArray> Contents;
  // A run may end non-zero only with an error line holding this text (empty: every run ends 0).
  QString Refused;
  QStringList NotCopied;  // source files a refusal leaves out of the backup
  bool OneFolder = false;   // the destination holds the source's entries itself
  int Changing = 0;         // files changed after the first run (the first ones); 0: all
  bool Ftp = true;          // also run to the test's FTP server (synchronised)
  QString Shown;            // the log of the first run shows a name so, on one line
  bool FtpRestore = true;   // the "ftp" column restores from the server too
};

// Sets file i's contents for run r with a time of its own (UTC).
std::vector<TMeetRow> Rows() {
  const QString l240 = QString(240, u'R');
  const QString longA = l240 + QString(7, u'a') + ".txt", longB = l240 + QString(7, u'b') + ".txt";
  std::vector<TMeetRow> rows = {
      // The user's archive is stored as it is; data.tar keeps its plain name beside it.
      {"gzip_beside_its_file", {"Compress=1"}, {"data.tar", "data.tar.gz"}, {}, {}, {}, {}},
      // A new form of b never deletes the user's own b.zip and b.gze, which stay up to date;
      // a restore, from a folder or a server, reads their headers and brings them back as they are.
      {"zip_and_gze_beside_b", {"Compress=1"}, {"b", "b.zip", "b.gze"}, {}, {}, {}, {}, false, 1, true, {}, true},
      // The name of a.txt's version is the user's a.bak.txt: refused by name, never rotated.
      {"version_name_of_a_file", {"BakFiles=1", "BakSuffix=bak"}, {"a.txt", "a.bak.txt"}, {}, {}, "a.bak.txt", {}},
      // The same in every layout of copies: compressed, ZIP per file, encrypted.
      {"version_name_compressed", {"BakFiles=1", "BakSuffix=bak", "Compress=1"}, {"a.txt", "a.bak.txt"}, {}, {},
       "a.bak.txt", {}},
      {"version_name_zip_copies", {"BakFiles=1", "BakSuffix=bak", "Compress=1", "CompressAsZip=1"},
       {"a.txt", "a.bak.txt"}, {}, {}, "a.bak.txt", {}},
      {"version_name_encrypted",
       {"BakFiles=1", "BakSuffix=bak", "Encrypt=1", "FixPassword=1", "Password=" + EncryptStoredPassword("s3cret")},
       {"a.txt", "a.bak.txt"}, {}, {}, "a.bak.txt", {}},
      // A user's file named like a version of a file the source does not hold, and one named like
      // a synchronisation copy: a restore that leaves out old versions and synchronisation
      // copies still brings both back; b.txt's own old version stays out.
      {"version_shaped_names_of_users",
       {"BakFiles=1", "BakSuffix=bak", "SyncFiles=1"},
       {"b.txt", "gone.bak.txt", "n.sync.txt"}, {{"b.bak.txt", Content(0, 2)}}, {}, {}, {}},
      {"numbered_name_of_a_file",
       {"BakFiles=1", "BakSuffix=bak-#3"},
       {"report.txt", "report.bak-01.txt"}, {}, {}, "report.bak-01.txt", {}},
      // In a folder of their own the versions meet no source name.
      {"versions_in_subfolder",
       {"BakFiles=1", "BakSecMode=1", "BakPrefix=~", "BakSuffix=bak"},
       {"a.txt", "a.bak.txt"},
       {{"~bak/a.bak.txt", Content(0, 2)}, {"~bak/a.bak.bak.txt", Content(1, 2)}}, {}, {}, {}},
      // Two names that agree in their first 240 bytes keep their own numbered versions.
      {"long_names_sharing_240_bytes",
       {"BakFiles=1", "BakSuffix=bak-#3"},
       {longA, longB}, {},
       {Content(0, 3), Content(0, 2), Content(0, 1), Content(1, 3), Content(1, 2), Content(1, 1)}, {}, {}},
      // Names of 249 to 255 bytes, whose version names are all cut.
      {"long_names_249_to_255",
       {"BakFiles=1", "BakSuffix=bak-#3"},
       {Long(249, 1), Long(252, 2), Long(255, 3)}, {},
       {Content(0, 3), Content(0, 2), Content(0, 1), Content(1, 3), Content(1, 2), Content(1, 1), Content(2, 3),
        Content(2, 2), Content(2, 1)}, {}, {}},
      // A numbered history without text, as the dialog stores an empty one.
      {"history_without_text",
       {"BakFiles=1", "BakSuffix=#3"},
       {"notes.txt", ".bashrc", "Makefile"},
       {{"notes.01.txt", Content(0, 2)}, {"notes.02.txt", Content(0, 1)}, {".01.bashrc", Content(1, 2)},
        {".02.bashrc", Content(1, 1)}, {"Makefile.01", Content(2, 2)}, {"Makefile.02", Content(2, 1)}}, {}, {}, {}},
      // The same without text: the synchronisation finds each cut version's file by the rule.
      {"long_names_history_without_text",
       {"BakFiles=1", "BakSuffix=#3"},
       {Long(255, 3), Long(251, 1)}, {},
       {Content(0, 3), Content(0, 2), Content(0, 1), Content(1, 3), Content(1, 2), Content(1, 1)}, {}, {}},
      // The log shows the line break as "\n", its line one line.
      {"line_break", {"BakFiles=1", "BakSuffix=bak"}, {"a\nb.txt"}, {{"a\nb.bak.txt", Content(0, 2)}}, {}, {}, {},
       false, 0, false, "\"a\\nb.txt\""},
      // The encrypted copy of x would take the name of the folder x.enc: refused by name.
      {"encrypted_name_of_a_folder",
       {"Encrypt=1", "FixPassword=1", "Password=" + EncryptStoredPassword("s3cret")},
       {"x", "x.enc/f.txt"}, {}, {}, "the name of the encrypted copy", {"x"}},
      // A source folder named as the folder of old versions is refused; the versions stay.
      {"folder_named_bak",
       {"BakFiles=1", "BakSecMode=1", "BakPrefix=~", "BakSuffix=bak"},
       {"a.txt", "~bak/f.txt"}, {{"~bak/a.bak.txt", Content(0, 2)}}, {}, "~bak", {"~bak/f.txt"}},
      // A source folder named like a dated folder is refused, never pruned as one.
      {"folder_named_dated",
       {"BakFiles=1", "BakSecMode=4", "BakPrefix=~", "BakSuffix=/1/1"},
       {"a.txt", "~bak-2025-01-05/f.txt"}, {{"~bak-@/a.txt", Content(0, 2)}}, {}, "~bak-2025-01-05",
       {"~bak-2025-01-05/f.txt"}, true, 0, false},  // a server keeps no dated folders
  };
  return rows;
}

void PrintTo(const TMeetRow &row, std::ostream *os) { *os << row.Name; }

class NamesThatMeet : public test::ArcavelChild, public ::testing::WithParamInterface<TMeetRow> {
 protected:
  void Put(const QString &path, const QByteArray &data, int run) {
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    const std::string p = path.toStdString();
    if (path.endsWith(".tar.gz")) {
      // A real gzip file that stores the name of its neighbour.
      const QString inner = root_ + "/gz/data.tar";
      test::WriteFile(inner, data);
      ASSERT_EQ(test::RunShell("cd '" + (root_ + "/gz").toStdString() + "' && gzip -c data.tar > '" + p + "'"), 0);
    } else {
      test::WriteFile(path, data);
    }
    const std::string when = "2020-0" + std::to_string(run) + "-01 10:00";
    struct timespec ts[2] = {};
    const QDateTime t = QDateTime::fromString(QString::fromStdString(when), "yyyy-MM-dd HH:mm");
    ts[0].tv_sec = ts[1].tv_sec = QDateTime(t.date(), t.time(), QTimeZone::utc()).toSecsSinceEpoch();
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0) << p;
  }

  static std::string Show(const TFiles &files) {
    std::string s;
    for (const auto &[name, data] : files) s += "  \"" + name.toStdString() + "\" = " + data.toHex().toStdString() + "\n";
    return s;
  }

  int Program(const QStringList &args, QByteArray &log) {
    QByteArray out;
    const int code = Run(args, &out);
    const QString lf = LogFileOf(out);
    log = lf.isEmpty() ? out : test::ReadFile(lf);
    return code;
  }

  QString BackupTask(const QString &name, const QString &src, const QString &dest, const QStringList &keys,
                     const QByteArray &ftp = {}) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDestMode=" +
                      (GetParam().OneFolder ? "2" : "1") + "\r\nLogFile=3\r\nDirCount=1\r\n";
    for (const QString &k : keys) text += k.toUtf8() + "\r\n";
    text += "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + src.toUtf8() + "\r\n" + ftp;
    const QString path = root_ + "/" + name + ".buj";
    test::WriteFile(path, text);
    return path;
  }

  // The server the "ftp" column backs up to (started once), and its section of a task.
  QByteArray FtpSection(const QString &remoteDir) {
    if (!server_) {
      QDir().mkpath(root_ + "/server");
      server_ = std::make_unique<test::TServerProcess>(
          QStringLiteral("/usr/bin/python3"),
          QStringList{test::NetServerScripts() + "/pyftpd.py", "--root", root_ + "/server"});
      port_ = server_->ReadPort();
    }
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port_) + "\r\nUsername=anna\r\nPassword=" +
           BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
           "\r\nSubDir=" + remoteDir.toUtf8() +
           "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  }

  std::unique_ptr<test::TServerProcess> server_;
  uint16_t port_ = 0;
};

TEST_P(NamesThatMeet, EveryFileAndVersionKeptOrRefusedByName) {
  const TMeetRow &row = GetParam();
  const QString src = root_ + "/src";
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  for (const char *column : {"plain", "synced", "synced_before", "ftp"}) {
    SCOPED_TRACE(column);
    const bool ftp = QByteArray(column) == "ftp";
    if (ftp && !row.Ftp) continue;
    const bool sync = QByteArray(column) != "plain";
    QDir(src).removeRecursively();
    // On the server: what the synchronisation of a server keeps, deletes and names.
    const QString dest = ftp ? QStringLiteral("/backup") : root_ + "/" + column;
    QStringList keys = QStringList(row.Keys) << (sync ? "SyncMode=1" : "SyncMode=0");
    if (QByteArray(column) == "synced_before") keys << "SyncBefore=1";
    if (ftp) keys << "FtpBackup=1" << "CopyTimeout=0";
    const QString task = BackupTask(column, src, dest, keys, ftp ? FtpSection(dest) : QByteArray());
    bool refused = false;
    qsizetype seen = 0;
    for (int run = 1; run <= 3; ++run) {
      for (qsizetype i = 0; i < row.Files.size(); ++i)
        if (run == 1 || row.Changing == 0 || i < row.Changing) Put(src + "/" + row.Files[i], Content(size_t(i), run), run);
      QByteArray whole;
      const int code = Program({task, "-force", "-prompt:quiet"}, whole);
      // The task's log keeps the runs before: this run's lines follow them.
      const QByteArray log = whole.size() >= seen ? whole.mid(seen) : whole;
      seen = whole.size();
      if (run == 1 && !row.Shown.isEmpty())
        EXPECT_TRUE(log.contains(row.Shown.toUtf8()) && !log.contains(row.Files[0].toUtf8())) << log.constData();
      // A file that did not change is up to date: its copy was neither lost nor written again.
      if (run > 1 && row.Changing > 0)
        for (qsizetype i = row.Changing; i < row.Files.size(); ++i)
          EXPECT_FALSE(log.contains("Copying of \"" + row.Files[i].toUtf8() + "\"")) << "run " << run << "\n"
                                                                                      << log.constData();
      if (code != 0) {
        // Non-zero only with the entry named in an error line.
        refused = true;
        EXPECT_FALSE(row.Refused.isEmpty()) << "run " << run << " exit " << code << "\n" << log.constData();
        EXPECT_TRUE(log.contains("*** ") && log.contains(row.Refused.toUtf8())) << "run " << run << "\n" << log.constData();
      }
    }
    if (!row.Refused.isEmpty()) EXPECT_TRUE(refused) << "no run named " << row.Refused.toStdString();

    const QString remote = row.OneFolder ? dest : CopyPath(dest, src);
    const QString copies = ftp ? root_ + "/server" + remote : remote;
    const TFiles found = CopiedFilesBelow(copies);
    for (const auto &[name, data] : row.Versions) {
      QString path = name;
      path.replace(u'@', today);
      const auto at = found.find(path);
      EXPECT_TRUE(at != found.end() && at->second == data)
          << "version " << path.toStdString() << " = " << data.constData() << "\nfound:\n" << Show(found);
    }
    if (!row.Contents.empty()) {
      std::multiset<QByteArray> contents;
      for (const auto &[name, data] : found) {
        contents.insert(data);
        EXPECT_LE(QFile::encodeName(name.mid(name.lastIndexOf(u'/') + 1)).size(), 255);
      }
      EXPECT_EQ(contents, row.Contents) << Show(found);
    }

    if (ftp && !row.FtpRestore) continue;
    // The restore of everything, and one that leaves out old versions and synchronisation
    // copies, bring each file back under its own name with its contents.
    for (const int secCopies : {0, 1}) {
      SCOPED_TRACE(secCopies ? "without security copies" : "everything");
      const QString out = root_ + "/restored-" + column + QString::number(secCopies);
      QByteArray text = "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/restore.log").toUtf8() +
                        "\r\nDestDir=" + out.toUtf8() + "\r\nUnCompress=3\r\nSecurityCopies=" + QByteArray::number(secCopies) +
                        "\r\nPassword=" + EncryptStoredPassword("s3cret").toUtf8() + "\r\n";
      text += ftp ? "FtpBackup=1\r\n" + FtpSection(remote) : "Source=" + dest.toUtf8() + "\r\n";
      // The backup's template, as the restore dialog takes it over from the backup task.
      for (const QString &k : row.Keys)
        if (k.startsWith("BakSuffix=")) text += k.toUtf8() + "\r\n";
      const QString rsj = root_ + "/restore-" + column + ".rsj";
      test::WriteFile(rsj, text);
      QByteArray log;
      EXPECT_EQ(Program({rsj, "-restore", "-quiet"}, log), 0) << log.constData();
      // A restore from a server writes below the destination folder as the local one does.
      const QString back = ftp ? out : out + copies.mid(dest.size());
      for (qsizetype i = 0; i < row.Files.size(); ++i) {
        const QString path = back + "/" + row.Files[i];
        if (row.NotCopied.contains(row.Files[i])) continue;
        // What the source holds now.
        const QByteArray want = test::ReadFile(src + "/" + row.Files[i]);
        const QByteArray got = QFile::exists(path) ? test::ReadFile(path) : QByteArray("(missing)");
        EXPECT_EQ(got, want) << row.Files[i].toStdString() << "\nrestored:\n"
                                              << Show(CopiedFilesBelow(out)) << "backup:\n" << Show(found)
                                              << log.constData();
      }
      // The old versions a backup kept beside their files carry its mark and stay out; a server
      // keeps no marks, and there every such name comes back as a file.
      if (secCopies && !ftp)
        for (const auto &[name, data] : row.Versions)
          if (!name.contains(u'/') && !row.Files.contains(name))
            EXPECT_FALSE(QFile::exists(back + "/" + name)) << name.toStdString() << "\n" << log.constData();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, NamesThatMeet, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<TMeetRow> &info) { return std::string(info.param.Name); });

class SyncCopyNames : public test::ArcavelChild {};

// The synchronisation copy of a file gone from the source whose name leaves no room for the
// suffix takes a cut name as old versions do: the live name is gone and no run fails. Two such
// names that share their first 240 bytes keep a copy each, on a folder and on a server.
TEST_F(SyncCopyNames, LongNamesOfGoneFilesTakeCutNamesOfTheirOwn) {
  const QString src = root_ + "/src";
  const QString a = QString(240, u'S') + "-part1-ab.txt", b = QString(240, u'S') + "-part2-ab.txt";
  QDir().mkpath(root_ + "/server");
  test::TServerProcess server(QStringLiteral("/usr/bin/python3"),
                              {test::NetServerScripts() + "/pyftpd.py", "--root", root_ + "/server"});
  const uint16_t port = server.ReadPort();
  ASSERT_NE(port, 0);
  for (const char *column : {"local", "ftp"}) {
    SCOPED_TRACE(column);
    const bool ftp = QByteArray(column) == "ftp";
    QDir(src).removeRecursively();
    test::WriteFile(src + "/" + a, "first");
    test::WriteFile(src + "/" + b, "second");
    test::WriteFile(src + "/keep.txt", "keep");
    const QString dest = ftp ? QStringLiteral("/backup") : root_ + "/dest";
    QStringList keys{"SyncMode=1", "SyncFiles=1"};
    if (ftp) keys << "FtpBackup=1" << "CopyTimeout=0";
    const QString task = Task(column, src, dest, 1, keys);
    if (ftp)
      test::WriteFile(task, test::ReadFile(task) + "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
                                "\r\nUsername=anna\r\nPassword=" +
                                BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
                                "\r\nSubDir=/backup\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\n");
    QByteArray out;
    ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    QFile::remove(src + "/" + a);
    QFile::remove(src + "/" + b);
    for (int run = 2; run <= 3; ++run) {
      EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
      const QString copies = (ftp ? root_ + "/server" : QString()) + CopyPath(dest, src);
      std::multiset<QByteArray> contents;
      QDirIterator it(copies, QDir::Files | QDir::Hidden);
      while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.startsWith(u'$') || name.endsWith(".arcavel-run.lock")) continue;
        contents.insert(test::ReadFile(path));
        EXPECT_TRUE(name == "keep.txt" || name.contains(".sync")) << name.toStdString();
      }
      EXPECT_EQ(contents, (std::multiset<QByteArray>{"first", "second", "keep"})) << "run " << run;
      EXPECT_FALSE(QFile::exists(copies + "/" + a));
    }
  }
}

// Files and folders gone from the source keep synchronisation copies that carry the backup's
// mark. A copy's name that is already a user's entry (a.sync.txt, and the folder _old-_ that is
// the name of old's copy) is never replaced: the run names both and ends non-zero, and the entry
// stays under its name until the user decides. A restore that leaves out synchronisation copies
// leaves out the marked ones alone: the user's a.sync.txt and _old-_ come back.
TEST_F(SyncCopyNames, CopiesCarryTheMarkAndNeverReplaceAUsersEntry) {
  const QString src = root_ + "/src", dest = root_ + "/dest";
  for (const char *f : {"a.txt", "a.sync.txt", "b.txt", "_old-_/f.txt", "old/g.txt", "gone/x.txt", "keep.txt"})
    test::WriteFile(src + "/" + f, QByteArray("user's ") + f);
  const QString task = Task("sync-marks", src, dest, 1, {"SyncMode=1", "SyncFiles=1"});
  QByteArray out;
  ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
  for (const char *f : {"a.txt", "b.txt"}) QFile::remove(src + "/" + f);
  QDir(src + "/old").removeRecursively();
  QDir(src + "/gone").removeRecursively();
  const QString copies = CopyPath(dest, src);
  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 4) << out.constData();
    EXPECT_TRUE(out.contains("*** ") && out.contains("synchronisation copy is taken by another file: \"a.txt\""))
        << out.constData();
    EXPECT_TRUE(out.contains("taken by another entry: \"old\"")) << out.constData();
    const auto files = CopiedFilesBelow(copies);
    EXPECT_EQ(files, (std::map<QString, QByteArray>{{"a.txt", "user's a.txt"},
                                                    {"a.sync.txt", "user's a.sync.txt"},
                                                    {"b.sync.txt", "user's b.txt"},
                                                    {"_old-_/f.txt", "user's _old-_/f.txt"},
                                                    {"old/g.txt", "user's old/g.txt"},
                                                    {"_gone-_/x.txt", "user's gone/x.txt"},
                                                    {"keep.txt", "user's keep.txt"}}));
  }
  char of[64] = {};
  EXPECT_EQ(::getxattr(QFile::encodeName(copies + "/b.sync.txt").constData(), "user.arcavel.version", of, sizeof of),
            5);
  EXPECT_STREQ(of, "b.txt");
  EXPECT_LT(::getxattr(QFile::encodeName(copies + "/a.sync.txt").constData(), "user.arcavel.version", of, sizeof of), 0);

  // The restore without synchronisation copies: the user's files come back, b's copy stays out.
  const QString back = root_ + "/restored";
  test::WriteFile(root_ + "/restore.rsj", "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/restore.log").toUtf8() +
                                              "\r\nSource=" + dest.toUtf8() + "\r\nDestDir=" + back.toUtf8() +
                                              "\r\nSecurityCopies=1\r\n");
  EXPECT_EQ(Run({root_ + "/restore.rsj", "-restore", "-quiet"}, &out), 0) << out.constData();
  const QString r = back + copies.mid(dest.size());
  EXPECT_EQ(test::ReadFile(r + "/a.sync.txt"), "user's a.sync.txt");
  EXPECT_EQ(test::ReadFile(r + "/a.txt"), "user's a.txt");
  EXPECT_EQ(test::ReadFile(r + "/_old-_/f.txt"), "user's _old-_/f.txt");
  EXPECT_FALSE(QFile::exists(r + "/b.sync.txt"));
  EXPECT_FALSE(QFile::exists(r + "/_gone-_"));
  EXPECT_TRUE(test::ReadFile(root_ + "/restore.log").contains("Restored as the user's: 2 file(s) or folder(s)"))
      << test::ReadFile(root_ + "/restore.log").constData();
}

class VersionsBesideFiles : public test::ArcavelChild {
 protected:
  QString Job(const QString &name, const QByteArray &section, const QStringList &lines) {
    QByteArray text = "[" + section + "]\r\nLogFile=3\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + (section == "Cleanup" ? ".cuj" : ".vfj");
    test::WriteFile(path, text);
    return path;
  }
};

// The user's a.bak.txt beside a.txt has the name of a.txt's old version; b.bak.txt is b.txt's.
// Only the source tells them apart: a cleanup of old versions that compares with the source
// takes b's alone; a verify checks the user's file.
TEST_F(VersionsBesideFiles, CleanupAndVerifyTellThemByTheSource) {
  const QString src = root_ + "/src", backup = root_ + "/backup";
  for (const char *f : {"a.txt", "a.bak.txt", "b.txt"}) test::WriteFile(src + "/" + f, f);
  struct TRow {
    const char *name;
    QByteArray section;
    QStringList keys;
    int exit;
    QStringList left;  // below the backup folder afterwards
    QByteArray line;   // a line of the log
  };
  const QStringList all{"a.bak.txt", "a.txt", "b.bak.txt", "b.txt"};
  const TRow rows[] = {
      {"compared",
       "Cleanup",
       {"Subject=2", "Mode=0", "BakFiles=1", "BakSuffix=bak", "Sync=2", "SyncDir=" + src},
       0,
       {"a.bak.txt", "a.txt", "b.txt"},
       "File was deleted: \"b.bak.txt\""},
      // The user's file differs from its copy: the verify finds it; b's version is no file of
      // the source and is left out.
      {"verify", "Verify", {"Source=" + backup, "Origin=0", "DestDir=" + src, "BakFiles=1", "BakSuffix=bak"}, 4, all,
       "a.bak.txt"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.name);
    QDir(backup).removeRecursively();
    for (const QString &f : all) test::WriteFile(backup + "/" + f, f.toUtf8());
    test::WriteFile(backup + "/a.bak.txt", "changed");
    QStringList keys = r.keys;
    if (r.section == "Cleanup") keys << "Directory=" + backup;
    QByteArray out;
    const int code = Run({Job(r.name, r.section, keys), r.section == "Cleanup" ? "-clean" : "-verify", "-quiet"}, &out);
    const QByteArray log = test::ReadFile(root_ + "/" + r.name + ".log");
    EXPECT_EQ(code, r.exit) << log.constData() << out.constData();
    EXPECT_TRUE(log.contains(r.line)) << log.constData();
    if (r.section == "Verify") EXPECT_FALSE(log.contains("b.bak.txt")) << log.constData();
    QStringList left = QDir(backup).entryList(QDir::Files);
    left.removeAll("$TimeStamp.arcavelu");
    EXPECT_EQ(left, r.left) << log.constData();
  }
}

// The files of a folder by their bytes (names that are no UTF-8 too), the backup's time stamp
// and run lock aside, with their contents.
std::map<QByteArray, QByteArray> FilesByBytes(const QString &folder) {
  std::map<QByteArray, QByteArray> out;
  const QByteArray dir = QFile::encodeName(folder);
  DIR *d = ::opendir(dir.constData());
  if (!d) return out;
  while (const dirent *e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == ".." || name == "$TimeStamp.arcavelu" || name.endsWith(".arcavel-run.lock")) continue;
    QByteArray data;
    const int fd = ::open((dir + '/' + name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, int(n));
    ::close(fd);
    out[name] = data;
  }
  ::closedir(d);
  return out;
}

void WriteBytes(const QByteArray &path, const QByteArray &data, int run) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path.constData();
  ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
  ::close(fd);
  struct timespec ts[2] = {};
  ts[0].tv_sec = ts[1].tv_sec = 1577872800 + run * 86400;  // 2020-01-01 10:00 UTC and a day per run
  ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), ts, 0), 0);
}

// A cleanup of old versions that does not compare with the source takes every old version a
// backup kept beside its file (the edge names: a leading dot, no extension, a trailing dot, a
// line break, bytes that are no UTF-8, long names cut for their suffix) and keeps every copy of
// a user's file named like one: beside a file that did not change, of a file not in the source,
// and one that carried a backup's mark in the source.
TEST_F(VersionsBesideFiles, CleanupWithoutTheSourceTakesOnlyWhatTheBackupKeptAsOldVersions) {
  const QByteArray l240(240, 'V');
  const QList<QByteArray> changing{"c.txt",         ".bashrc", "Makefile", "trail.", "a\nb.txt", "\xff\xfe.txt",
                                   l240 + "-one.txt", l240 + "-two.txt", QByteArray(250, 'W') + ".txt",
                                   QByteArray(251, 'X') + ".txt"};
  for (const char *tmpl : {"bak", "bak-#3"}) {
    SCOPED_TRACE(tmpl);
    // The name a version of Stem.Ext with this template has, made here: the first number.
    const QByteArray s = QByteArray(tmpl) == "bak" ? "bak" : "bak-01";
    const QList<QByteArray> users{"a." + s + ".txt", "gone." + s + ".txt", "." + s + ".profile", "Notes." + s,
                                  "marked." + s + ".txt"};
    const QString src = root_ + "/src-" + tmpl, dest = root_ + "/dest-" + tmpl;
    QDir().mkpath(src);
    const QByteArray srcB = QFile::encodeName(src);
    for (const QByteArray &u : users) WriteBytes(srcB + '/' + u, "user's " + u, 1);
    WriteBytes(srcB + "/a.txt", "a", 1);
    // A copy of an old version found in a source (an older backup on a disk) is the user's file.
    const QByteArray of = "marked.txt";
    ASSERT_EQ(::setxattr((srcB + "/marked." + s + ".txt").constData(), "user.arcavel.version", of.constData(),
                         size_t(of.size()), 0),
              0);
    const QString task = Task(QStringLiteral("versions-") + tmpl, src, dest, 1,
                              {"BakFiles=1", "BakSuffix=" + QString::fromLatin1(tmpl)});
    for (int run = 1; run <= 3; ++run) {
      for (const QByteArray &n : changing) WriteBytes(srcB + '/' + n, n.left(8) + " v" + QByteArray::number(run), run);
      QByteArray out;
      ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << "run " << run << "\n" << out.constData();
    }
    const QString copies = CopyPath(dest, src);
    const std::map<QByteArray, QByteArray> source = FilesByBytes(src);
    // Every changed file has its old versions (one, or two of the numbered history).
    ASSERT_EQ(FilesByBytes(copies).size(), source.size() + size_t(changing.size()) * (s == "bak" ? 1 : 2));

    QByteArray out;
    const QString job = Job(QStringLiteral("clean-") + tmpl, "Cleanup",
                            {"Subject=2", "Mode=0", "BakFiles=1", "BakSuffix=" + QString::fromLatin1(tmpl),
                             "Directory=" + copies});
    EXPECT_EQ(Run({job, "-clean", "-quiet"}, &out), 0) << out.constData();
    const QByteArray log = test::ReadFile(root_ + "/clean-" + tmpl + ".log");
    // Exactly the source's files are left, each with its current contents.
    EXPECT_EQ(FilesByBytes(copies), source) << log.constData();
    EXPECT_TRUE(log.contains("Kept beside their files: " + QByteArray::number(users.size()))) << log.constData();
  }
}

}  // namespace

class ServerNames : public test::ArcavelChild {};

// With the case change every stored server task gets, a file's copy on the server is the entry
// its server name reaches ("report.txt" for "Report.txt"). An entry that differs from it in case
// ("Report.txt", left by a run without the change, or a user's) is another file to every
// command: the copy is still written under its own name, never taken as up to date against the
// other entry.
TEST_F(ServerNames, ACopyIsFoundOnlyUnderTheNameItsCommandsReach) {
  const QString src = root_ + "/src";
  QDir().mkpath(root_ + "/server");
  test::TServerProcess server(QStringLiteral("/usr/bin/python3"),
                              {test::NetServerScripts() + "/pyftpd.py", "--root", root_ + "/server"});
  const uint16_t port = server.ReadPort();
  ASSERT_NE(port, 0);
  test::WriteFile(src + "/Report.txt", "current");
  const QString task = Task("ftp", src, "/backup", 1, {"FtpBackup=1", "CopyTimeout=0"});
  test::WriteFile(task, test::ReadFile(task) + "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
                            "\r\nUsername=anna\r\nPassword=" +
                            BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
                            "\r\nSubDir=/backup\r\nChangeNames=1\r\nRetry=1\r\nConnTimeout=5000\r\n");
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  QString copy;
  for (QDirIterator it(root_ + "/server", QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    if (const QString p = it.next(); p.endsWith("/report.txt")) copy = p;
  ASSERT_FALSE(copy.isEmpty()) << out.constData();
  // The copy now stands under a name the task's commands do not reach, with the source's time.
  const QString other = copy.left(copy.size() - 10) + "Report.txt";
  ASSERT_TRUE(QFile::rename(copy, other));
  test::WriteFile(other + ".tmp", "stale!!");
  ASSERT_EQ(test::RunShell("touch -r '" + (src + "/Report.txt").toStdString() + "' '" + (other + ".tmp").toStdString() +
                           "' && mv '" + (other + ".tmp").toStdString() + "' '" + other.toStdString() + "'"),
            0);
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  ASSERT_TRUE(QFile::exists(copy)) << "taken as up to date against another entry\n" << out.constData();
  EXPECT_EQ(test::ReadFile(copy), QByteArray("current")) << out.constData();
  EXPECT_EQ(test::ReadFile(other), QByteArray("stale!!"));
}
