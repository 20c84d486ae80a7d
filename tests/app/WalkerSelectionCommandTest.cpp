// Which folders and files a backup takes: include and exclude lists of sub-folders (nested, and
// with type, name and size filters), empty folders, and a missing source folder, run by the real
// program into a plain folder, gzip copies, a zip archive and an FTP server (pyftpdlib on
// 127.0.0.1). Every copy found is compared with its source; the exit code and the log line of
// each run are checked.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "base/Drives.h"
#include "model/StoredPassword.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>

namespace arcavel::test {
namespace {

using TWalkerFiles = std::set<QString>;

enum class TWalkerKind { Plain, Gzip, Zip, Ftp };

const char *WalkerKindName(TWalkerKind k) {
  switch (k) {
    case TWalkerKind::Plain: return "plain";
    case TWalkerKind::Gzip: return "gzip";
    case TWalkerKind::Zip: return "zip";
    case TWalkerKind::Ftp: return "ftp";
  }
  return "?";
}

// One selection of the source folder: the lines of its [Dir000] section and the files it takes.
struct TWalkerSelection {
  const char *Name;
  QStringList Dir;
  TWalkerFiles Expected;
};

const TWalkerFiles kWalkerAll{"root.txt", "big.bin",     "keep/k.txt",      "keep/deep/kd.txt", "keep/deep/skip.log",
                              "other/o.txt", "other/deep/od.txt", "other/nest/n.txt"};

std::vector<TWalkerSelection> WalkerSelections() {
  return {
      {"include list: the listed folder and every folder below it, not the root's files",
       {"IncludeDirs=1", "SubCount=1", "SubDir000=keep"},
       {"keep/k.txt", "keep/deep/kd.txt", "keep/deep/skip.log"}},
      {"include list: a folder listed below one that is not",
       {"IncludeDirs=1", "SubCount=1", "SubDir000=other/nest"},
       {"other/nest/n.txt"}},
      {"include list: two folders, one of them nested",
       {"IncludeDirs=1", "SubCount=2", "SubDir000=keep/deep", "SubDir001=other"},
       {"keep/deep/kd.txt", "keep/deep/skip.log", "other/o.txt", "other/deep/od.txt", "other/nest/n.txt"}},
      {"exclude list: the listed folder with everything below it",
       {"IncludeDirs=0", "SubCount=1", "SubDir000=other"},
       {"root.txt", "big.bin", "keep/k.txt", "keep/deep/kd.txt", "keep/deep/skip.log"}},
      {"exclude list: a nested folder",
       {"IncludeDirs=0", "SubCount=1", "SubDir000=keep/deep"},
       {"root.txt", "big.bin", "keep/k.txt", "other/o.txt", "other/deep/od.txt", "other/nest/n.txt"}},
      {"include list with a file-type filter",
       {"IncludeDirs=1", "SubCount=1", "SubDir000=keep", "Exclude=LOG"},
       {"keep/k.txt", "keep/deep/kd.txt"}},
      {"exclude list with a name filter and a size limit",
       {"IncludeDirs=0", "SubCount=1", "SubDir000=other", "FilterMode=1", "Filter=*.txt|*.bin", "SizeMode=1",
        "MaxSize=1000"},
       {"root.txt", "keep/k.txt", "keep/deep/kd.txt"}},
  };
}

class WalkerSelection : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    WriteFile(src_ + "/root.txt", "root\n");
    WriteFile(src_ + "/big.bin", QByteArray(5000, 'b'));
    WriteFile(src_ + "/keep/k.txt", "keep\n");
    WriteFile(src_ + "/keep/deep/kd.txt", "keep deep\n");
    WriteFile(src_ + "/keep/deep/skip.log", "a log\n");
    WriteFile(src_ + "/other/o.txt", "other\n");
    WriteFile(src_ + "/other/deep/od.txt", "other deep\n");
    WriteFile(src_ + "/other/nest/n.txt", "nested\n");
    QDir().mkpath(src_ + "/emptyd/inner");
  }

  // The task of one run: its destination (a folder, or a folder of the FTP server).
  QString KindTask(TWalkerKind kind, const QString &name, const QString &dest, const QStringList &global,
                   const QStringList &dir) {
    QStringList g{"CopyTimeout=0"};
    if (kind == TWalkerKind::Gzip) g << "Compress=1";
    if (kind == TWalkerKind::Ftp) g << "FtpBackup=1";
    g += global;
    const QString task = Task(name, src_, dest, 1, g, dir);
    QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
    if (kind == TWalkerKind::Zip) text.replace("DestMode=1\r\n", "DestMode=4\r\n");
    if (kind == TWalkerKind::Ftp)
      text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(ftp_->Port) +
              "\r\nUsername=anna\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword("s3cret").toUtf8() +
              "\r\nSubDir=" + dest.toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
    WriteFile(task, text);
    return task;
  }

  // Runs the task quietly; the exit code, and in log the run's log.
  int RunKindTask(const QString &task, QByteArray &log) {
    QByteArray out;
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    const QString logFile = LogFileOf(out);
    log = out + (logFile.isEmpty() ? QByteArray() : ReadFile(logFile));
    if (!logFile.isEmpty()) QFile::remove(logFile);
    return code;
  }

  // The folder that holds the copy of the source folder: on disk, in the server's folder, or
  // where the archive was unpacked (by python's zipfile).
  QString CopyRoot(TWalkerKind kind, const QString &dest, const QString &name) {
    if (kind == TWalkerKind::Ftp) return ftpRoot_ + CopyPath(dest, src_);
    if (kind != TWalkerKind::Zip) return CopyPath(dest, src_);
    QString zip;
    QDirIterator it(dest, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) zip = it.next();
    EXPECT_FALSE(zip.isEmpty()) << "no archive in " << dest.toStdString();
    const QString unpacked = root_ + "/unpacked-" + name;
    std::string msg;
    EXPECT_EQ(RunShell("/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
                           zip.toStdString() + "' '" + unpacked.toStdString() + "'",
                       &msg),
              0)
        << msg;
    // The archive stores the paths below the source's mount point, as the copies lie on disk.
    return CopyPath(unpacked, src_);
  }

  // The files below the copy's folder, by their source names; each equals its source (gzip
  // copies unpacked by gzip).
  TWalkerFiles CopiedFiles(TWalkerKind kind, const QString &copyRoot) {
    TWalkerFiles found;
    QDirIterator it(copyRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      QString rel = file.mid(copyRoot.size() + 1);
      if (rel.startsWith(u'$')) continue;  // the destination's time-stamp file
      QByteArray content = ReadFile(file);
      if (kind == TWalkerKind::Gzip) {
        EXPECT_TRUE(rel.endsWith(".gz")) << rel.toStdString();
        rel.chop(3);
        std::string plain;
        EXPECT_EQ(RunShell("gzip -dc '" + file.toStdString() + "'", &plain), 0) << rel.toStdString();
        content = QByteArray::fromStdString(plain);
      }
      EXPECT_EQ(content, ReadFile(src_ + u'/' + rel)) << rel.toStdString();
      found.insert(rel);
    }
    return found;
  }

  // The include-list selections, or the exclude-list ones, into one kind of destination.
  void RunSelections(TWalkerKind kind, bool includeLists) {
    int n = 0;
    for (const TWalkerSelection &s : WalkerSelections()) {
      ++n;
      if (s.Dir.contains(QStringLiteral("IncludeDirs=1")) != includeLists) continue;
      SCOPED_TRACE(std::string(WalkerKindName(kind)) + ": " + s.Name);
      const QString name = QStringLiteral("sel%1").arg(n);
      const QString dest = kind == TWalkerKind::Ftp ? QStringLiteral("/") + name : root_ + "/dest-" + name;
      QByteArray log;
      ASSERT_EQ(RunKindTask(KindTask(kind, name, dest, {}, s.Dir), log), 0) << log.constData();
      EXPECT_EQ(CopiedFiles(kind, CopyRoot(kind, dest, name)), s.Expected) << log.constData();
      // The run's count; a zip archive counts its files as it writes them, after the walk.
      const QString total = QStringLiteral("Backup: %1 of %1 files copied").arg(s.Expected.size());
      EXPECT_TRUE(log.contains(total.toUtf8())) << total.toStdString() << "\n" << log.constData();
      if (kind == TWalkerKind::Zip) continue;
      const QString status = s.Expected.size() == 1 ? QStringLiteral("=> Status: 1 file copied")
                                                    : QStringLiteral("=> Status: %1 files copied").arg(s.Expected.size());
      EXPECT_TRUE(log.contains(status.toUtf8())) << status.toStdString() << "\n" << log.constData();
    }
  }

  // The empty folder and the folder that holds only it, at the destination: kept with
  // "delete empty folders" off, gone with it on.
  void RunEmptyFolders(TWalkerKind kind) {
    for (const int emptyDirs : {0, 1}) {
      SCOPED_TRACE(std::string(WalkerKindName(kind)) + " EmptyDirs=" + std::to_string(emptyDirs));
      const QString name = QStringLiteral("empty%1").arg(emptyDirs);
      const QString dest = kind == TWalkerKind::Ftp ? QStringLiteral("/") + name : root_ + "/dest-" + name;
      QByteArray log;
      ASSERT_EQ(RunKindTask(KindTask(kind, name, dest, {"EmptyDirs=" + QString::number(emptyDirs)}, {}), log), 0)
          << log.constData();
      const QString copyRoot = CopyRoot(kind, dest, name);
      EXPECT_EQ(CopiedFiles(kind, copyRoot), kWalkerAll);
      EXPECT_EQ(QFileInfo(copyRoot + "/emptyd/inner").isDir(), emptyDirs == 0) << log.constData();
      EXPECT_EQ(QFileInfo(copyRoot + "/emptyd").isDir(), emptyDirs == 0) << log.constData();
    }
  }

  void StartFtp() {
    REQUIRE_TOOL("/usr/bin/python3");
    ftpRoot_ = root_ + "/server";
    QDir().mkpath(ftpRoot_);
    ftp_ = std::make_unique<TPyFtpd>(ftpRoot_);
    ASSERT_GT(ftp_->Port, 0) << ftp_->Process->Output().toStdString();
  }

  QString src_, ftpRoot_;
  std::unique_ptr<TPyFtpd> ftp_;
};

TEST_F(WalkerSelection, IncludeListsIntoAPlainFolder) { RunSelections(TWalkerKind::Plain, true); }
TEST_F(WalkerSelection, ExcludeListsIntoAPlainFolder) { RunSelections(TWalkerKind::Plain, false); }

TEST_F(WalkerSelection, IncludeListsIntoGzipCopies) {
  REQUIRE_TOOL("gzip");
  RunSelections(TWalkerKind::Gzip, true);
}
TEST_F(WalkerSelection, ExcludeListsIntoGzipCopies) {
  REQUIRE_TOOL("gzip");
  RunSelections(TWalkerKind::Gzip, false);
}

TEST_F(WalkerSelection, IncludeListsIntoAZipArchive) {
  REQUIRE_TOOL("/usr/bin/python3");
  RunSelections(TWalkerKind::Zip, true);
}
TEST_F(WalkerSelection, ExcludeListsIntoAZipArchive) {
  REQUIRE_TOOL("/usr/bin/python3");
  RunSelections(TWalkerKind::Zip, false);
}

TEST_F(WalkerSelection, IncludeListsOntoAnFtpServer) {
  StartFtp();
  if (HasFatalFailure() || IsSkipped()) return;
  RunSelections(TWalkerKind::Ftp, true);
}
TEST_F(WalkerSelection, ExcludeListsOntoAnFtpServer) {
  StartFtp();
  if (HasFatalFailure() || IsSkipped()) return;
  RunSelections(TWalkerKind::Ftp, false);
}

TEST_F(WalkerSelection, EmptyFoldersInLocalFolders) {
  REQUIRE_TOOL("gzip");
  RunEmptyFolders(TWalkerKind::Plain);
  RunEmptyFolders(TWalkerKind::Gzip);
}

TEST_F(WalkerSelection, EmptyFoldersInAZipArchiveAndOnAnFtpServer) {
  StartFtp();
  if (HasFatalFailure() || IsSkipped()) return;
  RunEmptyFolders(TWalkerKind::Zip);
  RunEmptyFolders(TWalkerKind::Ftp);
}

// One archive per folder: with an include list the source folder's own archive holds no file;
// with a file-type include list (no folder list) the source folder's files go into it.
TEST_F(WalkerSelection, ArchivePerFolderRootFiles) {
  REQUIRE_TOOL("/usr/bin/python3");
  struct TCase {
    const char *name;
    QStringList dir;
    QStringList rootNames;  // the names in the source folder's archive
    const char *keepFile;   // one name in the archive of "keep"
  } cases[] = {
      {"folder-include-list", {"IncludeDirs=1", "SubCount=1", "SubDir000=keep"}, {}, "k.txt"},
      {"type-include-list", {"Include=TXT"}, {"root.txt"}, "k.txt"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = root_ + "/per-folder-" + c.name;
    const QString task = Task(c.name, src_, dest, 1, {}, c.dir);
    QByteArray text = ReadFile(task).replace("DestMode=1\r\n", "DestMode=6\r\n").replace("LogFile=2\r\n", "LogFile=3\r\n");
    if (c.dir.contains(QStringLiteral("Include=TXT"))) text.replace("BackupMode=1\r\n", "BackupMode=0\r\n");
    WriteFile(task, text);
    QByteArray out;
    ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    const QByteArray log = ReadFile(LogFileOf(out));
    // Every archive's names, by the folder it lies in.
    QStringList rootNames, keepNames;
    bool rootArchive = false;
    QDirIterator it(dest, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString zip = it.next();
      std::string names;
      ASSERT_EQ(RunShell("/usr/bin/python3 -c 'import sys, zipfile; print(\"|\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
                             zip.toStdString() + "'",
                         &names),
                0)
          << names;
      const QStringList list = QString::fromStdString(names).trimmed().split(u'|', Qt::SkipEmptyParts);
      const QString folder = QFileInfo(zip).path();
      // Each archive lies in its drive folder, at the source's path below its mount point.
      const QString below = "/" + src_.mid(ExtractDrive(src_).size()).remove(QRegularExpression("^/+"));
      if (folder.endsWith(below)) {
        rootArchive = true;
        rootNames = list;
      }
      if (folder.endsWith(below + "/keep")) keepNames = list;
    }
    if (rootArchive || !c.rootNames.isEmpty()) {
      EXPECT_EQ(rootNames, c.rootNames) << log.constData();
    }
    EXPECT_TRUE(keepNames.contains(QString::fromUtf8(c.keepFile))) << keepNames.join(u',').toStdString() << log.constData();
  }
}

// A source folder that is missing: its error in the log and in the report mail, exit code 3,
// and the next source folder is backed up all the same.
TEST_F(WalkerSelection, MissingSourceFolderInLogAndMail) {
  REQUIRE_TOOL("/usr/bin/python3");
  TSmtpTestServer smtp;
  ASSERT_GT(smtp.Port, 0) << smtp.Process->Output().toStdString();
  const QString missing = root_ + "/gone";
  const QString dest = root_ + "/dest";
  const QString task = Task("missing", missing, dest, 2, {"SendMail=1"});
  WriteFile(task, ReadFile(task) + "[Dir001]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + src_.toUtf8() +
                      "\r\n[Mail]\r\nSMTP=127.0.0.1\r\nPort=" + QByteArray::number(smtp.Port) +
                      "\r\nSender=backup@example.org\r\nRecipients=ops@example.org\r\n");
  QByteArray out;
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 3) << out.constData();
  const QByteArray log = ReadFile(LogFileOf(out));
  const QByteArray line = "Directory \"" + missing.toUtf8() + "\" not found!";
  EXPECT_TRUE(log.contains(line)) << log.constData();
  EXPECT_EQ(CopiedFiles(TWalkerKind::Plain, CopyPath(dest, src_)), kWalkerAll) << log.constData();
  ASSERT_EQ(smtp.Count(), 1) << log.constData();
  std::string body;
  ASSERT_EQ(RunShell("/usr/bin/python3 -c 'import sys, email; from email import policy; "
                     "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=policy.default); "
                     "print(m.get_body(preferencelist=(\"plain\",)).get_content())' '" +
                         smtp.Eml(1).toStdString() + "'",
                     &body),
            0)
      << body;
  EXPECT_NE(body.find("  *** " + line.toStdString()), std::string::npos) << body;
}

}  // namespace
}  // namespace arcavel::test
