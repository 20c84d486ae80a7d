// Backups to an FTP server, run by the real program against pyftpdlib on 127.0.0.1: uploads
// under temporary names, a re-run that copies nothing, a lost connection, a full server, and
// a quiet run without a stored password.

#include "tests/app/ArcavelChild.h"
#include "tests/support/KilledChild.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/Requires.h"

#include "backup/TimeStampFile.h"
#include "model/StoredPassword.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <csignal>
#include <sys/mount.h>

namespace arcavel::test {
namespace {

// pyftpdlib serving Root to "anna" / "s3cret" on Port (a free one when 0); stopped with it.
class TFtpServer {
 public:
  explicit TFtpServer(const QString &root, uint16_t port = 0, int uploadLimit = 0, const QStringList &extra = {})
      : root_(root) {
    QStringList args{SourceDir() + QStringLiteral("/tests/net/servers/pyftpd.py"), QStringLiteral("--root"), root,
                     QStringLiteral("--port"), QString::number(port)};
    if (uploadLimit > 0) args << QStringLiteral("--write-limit") << QString::number(uploadLimit);
    args += extra;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(200);
      seen += process_.readAll();
      const qsizetype at = seen.indexOf("PORT ");
      if (at >= 0 && seen.indexOf('\n', at) > at) {
        Port = uint16_t(seen.mid(at + 5, seen.indexOf('\n', at) - at - 5).trimmed().toUInt());
        break;
      }
    }
  }
  ~TFtpServer() { Kill(); }
  void Kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  uint16_t Port = 0;

 private:
  QString root_;
  QProcess process_;
};

// The file's modification time: now plus seconds.
void SetMtime(const QString &path, int seconds) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
}

class FtpBackup : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    server_ = root_ + "/server";
    QDir().mkpath(src_ + "/sub/deeper");
    QDir().mkpath(server_);
    WriteFile(src_ + "/a.txt", "alpha\n");
    WriteFile(src_ + "/sub/b.bin", QByteArray(300000, 'b'));
    WriteFile(src_ + "/sub/deeper/c.txt", "gamma\n");
  }

  // A task that backs src_ up into "/backup" on the server; password empty: none stored.
  QString FtpTask(const QString &name, uint16_t port, const QString &password = QStringLiteral("s3cret"),
                  const QStringList &global = {}) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    const QString task = Task(name, src_, QStringLiteral("/backup"), 1, g);
    // The full log: a failure shows every step.
    QByteArray text = ReadFile(task).replace("LogFile=2\r\n", "LogFile=3\r\n");
    text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
            (password.isEmpty() ? QByteArray() : BuiltInStoredPasswordCipher().EncryptPassword(password).toUtf8()) + "\r\nSubDir=/backup\r\nChangeNames=0\r\nRetry=1\r\n"
            "ConnTimeout=5000\r\nTimeout=10000\r\nLogFile=1\r\n";
    WriteFile(task, text);
    return task;
  }

  // Runs the task quietly; out gets the program's output and its log.
  int RunTask(const QString &task, QByteArray &out) {
    const int code = Run({task, "-force", "-prompt:quiet"}, &out);
    AppendLog(out);
    return code;
  }
  // The run's log after its output (and gone from the log folder, so the next run's is alone).
  void AppendLog(QByteArray &out) {
    const QString log = LogFileOf(out);
    if (!log.isEmpty() && QFileInfo::exists(log)) out += ReadFile(log);
    if (!log.isEmpty()) QFile::remove(log);
    // The client's protocol log lies beside the run's log.
    const QString ftpLog = (log.isEmpty() ? root_ : QFileInfo(log).absolutePath()) + "/ArcavelFtp.log";
    if (QFileInfo::exists(ftpLog)) out += ReadFile(ftpLog);
    QFile::remove(ftpLog);
  }

  // Where the server keeps the copy of a source file.
  QString OnServer(const QString &sourceFile) const { return server_ + CopyPath(QStringLiteral("/backup"), sourceFile); }

  // Every file on the server under a final name equals its source; no temporary name is left.
  void ExpectServerMatchesSource(bool complete = true) {
    QDirIterator it(server_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      EXPECT_FALSE(f.endsWith(".tmp") || f.endsWith(".~tmp")) << f.toStdString();
    }
    for (const char *rel : {"a.txt", "sub/b.bin", "sub/deeper/c.txt"}) {
      const QString s = src_ + "/" + rel;
      if (!complete && !QFileInfo::exists(OnServer(s))) continue;
      if (!QFileInfo::exists(OnServer(s))) {
        ADD_FAILURE() << "missing on the server: " << rel;
        continue;
      }
      EXPECT_EQ(ReadFile(OnServer(s)), ReadFile(s)) << rel;
    }
  }

  QString src_, server_;
};

TEST_F(FtpBackup, UploadsTheTreeAndARerunCopiesNothing) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString task = FtpTask("plain", server.Port, QStringLiteral("s3cret"), {"TimestampFile=1"});
  QByteArray out;
  const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  ExpectServerMatchesSource();
  // A verbose log shows what the server says of itself: its welcome, its status and features.
  for (const char *line : {"\r\n   => FTP welcome message:\r\n      ", "\r\n   => FTP status query:\r\n      Response code: 211\r\n",
                           "\r\n   => Supported features: "})
    EXPECT_TRUE(out.contains(line)) << line << "\n" << out.constData();
  // The time-stamp file on the server: the 8 bytes of the run's start, and that time as its own.
  const QString stamp = server_ + "/backup/" + QString::fromUtf16(kTimeStampFileName);
  const QByteArray bytes = ReadFile(stamp);
  ASSERT_EQ(bytes.size(), 8);
  const QDateTime recorded = DaysToDateTime(TimeStampOfBytes(bytes));
  EXPECT_GE(recorded, start);
  EXPECT_LE(recorded, QDateTime::currentDateTime());
  EXPECT_EQ(TimeStampBytes(recorded), bytes);
  EXPECT_EQ(QFileInfo(stamp).lastModified().toSecsSinceEpoch(), recorded.toSecsSinceEpoch());
  // The copy carries the source's modification time.
  EXPECT_EQ(QFileInfo(OnServer(src_ + "/a.txt")).lastModified().toSecsSinceEpoch(),
            QFileInfo(src_ + "/a.txt").lastModified().toSecsSinceEpoch());
  const QDateTime before = QFileInfo(OnServer(src_ + "/sub/b.bin")).lastModified();

  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_TRUE(out.contains("No files copied")) << out.constData();

  // A changed file replaces its copy (through "<name>.tmp"); the others stay untouched.
  WriteFile(src_ + "/a.txt", "alpha, changed and longer\n");
  SetMtime(src_ + "/a.txt", 60);
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_TRUE(out.contains("1 file copied")) << out.constData();
  ExpectServerMatchesSource();
  EXPECT_EQ(QFileInfo(OnServer(src_ + "/sub/b.bin")).lastModified(), before);
}

// Compressed and encrypted copies on the server, checked with independent tools; a re-run
// compares them by time and copies nothing.
// A source dated two days ahead: its copy gets the present on the server, so that the edit
// made after the backup is uploaded by the next run.
TEST_F(FtpBackup, EditOfAFutureDatedSourceReachesTheServer) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString task = FtpTask("future", server.Port);
  SetMtime(src_ + "/a.txt", 2 * 86400);
  QByteArray out;
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  EXPECT_LE(QFileInfo(OnServer(src_ + "/a.txt")).lastModified(), QDateTime::currentDateTime().addSecs(60));
  // The edit, an hour later (beyond the compare tolerance, well before the future date).
  WriteFile(src_ + "/a.txt", "alpha, edited after the backup\n");
  SetMtime(src_ + "/a.txt", 3600);
  ASSERT_EQ(RunTask(task, out), 0) << out.constData();
  ExpectServerMatchesSource();
}

TEST_F(FtpBackup, CompressedAndEncryptedUploads) {
  REQUIRE_TOOL("gzip");
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString pwd = BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("short pw"));
  struct TCase {
    const char *name, *ext;
    QStringList global;
  } cases[] = {
      {"gz", ".gz", {"Compress=1"}},
      {"enc", ".enc", {"Compress=0", "Encrypt=1", "FixPassword=1", "Password=" + pwd}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString task = FtpTask(c.name, server.Port, QStringLiteral("s3cret"), c.global);
    QByteArray out;
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    for (const char *rel : {"a.txt", "sub/b.bin"}) {
      const QString copy = OnServer(src_ + "/" + rel) + c.ext;
      ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
      std::string tool;
      if (QByteArray(c.ext) == ".gz") {
        EXPECT_EQ(RunShell("gzip -t '" + copy.toStdString() + "'", &tool), 0) << tool;
        EXPECT_EQ(RunShell("gzip -dc '" + copy.toStdString() + "' | cmp - '" + (src_ + "/" + rel).toStdString() + "'", &tool), 0)
            << tool;
      } else {
        WriteFile(root_ + "/stream", ReadFile(copy).mid(10));
        ASSERT_EQ(RunShell("/usr/bin/python3 " + SourceDir().toStdString() + "/tests/copyengine/aes_reference.py decrypt 1 " +
                               QByteArray("short pw").toHex().toStdString() + " '" + (root_ + "/stream").toStdString() +
                               "' '" + (root_ + "/plain").toStdString() + "'",
                           &tool),
                  0)
            << tool;
        EXPECT_EQ(ReadFile(root_ + "/plain"), ReadFile(src_ + "/" + rel)) << rel;
      }
    }
    ASSERT_EQ(RunTask(task, out), 0) << out.constData();
    EXPECT_TRUE(out.contains("No files copied")) << out.constData();
    EXPECT_FALSE(out.contains("short pw"));
  }
  // The plain copies of an earlier form went once the new form stood under its name.
  EXPECT_FALSE(QFileInfo::exists(OnServer(src_ + "/a.txt") + ".gz"));
}

// Each change keeps the replaced copy as a numbered version; the oldest beyond the number
// kept goes, and a missing number never costs a version.
TEST_F(FtpBackup, OldVersionsAreKeptOnChanges) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString task = FtpTask("versions", server.Port, QStringLiteral("s3cret"),
                               {"BakFiles=1", "BakSecMode=0", "BakSuffix=old#2"});
  const QString copy = OnServer(src_ + "/a.txt");
  const QString dir = QFileInfo(copy).absolutePath();
  QByteArray out;
  for (int round = 0; round < 4; ++round) {
    WriteFile(src_ + "/a.txt", "version " + QByteArray::number(round) + "\n");
    SetMtime(src_ + "/a.txt", 100 * round);
    ASSERT_EQ(RunTask(task, out), 0) << out.constData() << round;
    if (round == 2) QFile::remove(dir + "/a.old01.txt");  // a gap below a.old02, which must stay
  }
  EXPECT_EQ(ReadFile(copy), "version 3\n");
  EXPECT_EQ(ReadFile(dir + "/a.old01.txt"), "version 2\n");
  EXPECT_EQ(ReadFile(dir + "/a.old02.txt"), "version 0\n");
  EXPECT_FALSE(QFileInfo::exists(dir + "/a.old03.txt"));
}

// Old versions, gzip copies and link-information files together run to a server, with a report
// mail server in the task: nothing of it is refused before the run connects.
TEST_F(FtpBackup, OptionsTogetherRunToTheServer) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString task = FtpTask("runs", server.Port, QStringLiteral("s3cret"),
                               {"BakFiles=1", "BakSecMode=0", "BakSuffix=old#2", "Compress=1", "IgnoreJunctions=0",
                                "AllowJunctions=1"});
  WriteFile(task, ReadFile(task) + "[Mail]\r\nSMTP=127.0.0.1\r\nRecipients=backup@example.org\r\n");
  QByteArray out;
  EXPECT_EQ(Run(QStringList{task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  AppendLog(out);
  ExpectServerMatchesSource(false);
  EXPECT_TRUE(QFileInfo::exists(OnServer(src_ + "/a.txt") + ".gz")) << out.constData();
}

TEST_F(FtpBackup, QuietRunWithoutStoredPasswordEndsAtOnce) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  const QString task = FtpTask("nopass", server.Port, QString());
  QElapsedTimer timer;
  timer.start();
  QByteArray out;
  EXPECT_EQ(RunTask(task, out), 2) << out.constData();
  EXPECT_LT(timer.elapsed(), 30000);
  EXPECT_FALSE(QFileInfo::exists(server_ + "/backup"));
}

TEST_F(FtpBackup, WrongPasswordOrNoServerLeavesTheDestinationUnavailable) {
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  EXPECT_EQ(RunTask(FtpTask("wrong", server.Port, QStringLiteral("wrong")), out), 2)
      << out.constData();
  EXPECT_EQ(RunTask(FtpTask("noserver", FreePort()), out), 2) << out.constData();
}

// The server killed in the middle of an upload: restarted at once, the run reconnects and
// completes; left down, the run ends as cancelled and the next run completes.
TEST_F(FtpBackup, LostConnectionDuringAnUpload) {
  WriteFile(src_ + "/sub/b.bin", QByteArray(4 << 20, 'x'));
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restarted" : "left down");
    QDir(server_).removeRecursively();
    QDir().mkpath(server_);
    auto server = std::make_unique<TFtpServer>(server_, 0, 512 * 1024);
    ASSERT_NE(server->Port, 0);
    const uint16_t port = server->Port;
    const QString task = FtpTask(restart ? "drop1" : "drop2", port);
    auto child = Start({task, "-force", "-prompt:quiet"});
    // Killed once the large file's temporary name holds data.
    const QString partial = OnServer(src_ + "/sub/b.bin") + ".~tmp";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && QFileInfo(partial).size() < 512 * 1024) child->waitForFinished(20);
    ASSERT_GE(QFileInfo(partial).size(), 512 * 1024) << "the upload never began";
    QByteArray out;
    if (restart) {
      // The run is held while the server is away and back, so that its one reconnect meets a
      // server that listens again, however slowly the machine starts it.
      {
        const THeldChild held(child->processId());
        server->Kill();
        server.reset();
        server = std::make_unique<TFtpServer>(server_, port);
      }
      ASSERT_EQ(server->Port, port);
      const int code = Finish(*child, &out);
      AppendLog(out);
      EXPECT_EQ(code, 0) << out.constData();
      ExpectServerMatchesSource();
    } else {
      server->Kill();
      server.reset();
      const int code = Finish(*child, &out);
      AppendLog(out);
      EXPECT_EQ(code, 5) << out.constData();
      EXPECT_TRUE(out.contains("FTP connection lost!")) << out.constData();
      server = std::make_unique<TFtpServer>(server_, port);
      ASSERT_EQ(server->Port, port);
      // What the broken run left under a temporary name goes with the next run.
      EXPECT_EQ(RunTask(task, out), 0) << out.constData();
      ExpectServerMatchesSource();
    }
  }
}

// The server's disk fills up during an upload: the run ends as for a full destination, and no
// partial file stands under a final name. pyftpdlib sometimes answers the dropped data with
// "426" and sometimes with nothing at all; both count as a refusal.
TEST_F(FtpBackup, FullServerEndsTheRun) {
  SKIP_UNLESS_ROOT("mounting a small tmpfs");
  const QString mnt = root_ + "/small";
  QDir().mkpath(mnt);
  if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  struct TUnmount {
    QString path;
    ~TUnmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{mnt};
  server_ = mnt;
  WriteFile(src_ + "/sub/b.bin", QByteArray(3 << 20, 'y'));
  TFtpServer server(server_);
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  EXPECT_EQ(RunTask(FtpTask("full", server.Port), out), 5) << out.constData();
  EXPECT_TRUE(out.contains("Canceled because of full destination volume")) << out.constData();
  ExpectServerMatchesSource(false);
  EXPECT_FALSE(QFileInfo::exists(OnServer(src_ + "/sub/b.bin")));
}

// Small files go over several connections when the server takes them: the server ends up with
// the same files and bytes, and the log with the same lines in the same order, as over one
// connection (a server that refuses the second login); a refused file in the middle, or early in
// a later folder while the uploads of the one before still run, is reported the same way, and
// the run never holds more than four sessions at once. Folders that hold only folders are made
// on the way to the first one with files.
TEST_F(FtpBackup, SeveralConnectionsUploadAsOneDoes) {
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 9; ++f)
      WriteFile(src_ + QStringLiteral("/many%1/f%1-%2.txt").arg(d).arg(f), QByteArray(100 + 37 * f * (d + 1), char('a' + f)));
  WriteFile(src_ + "/many0/deep/er/g0.txt", "g0");
  WriteFile(src_ + "/many0/deep/er/est/g1.txt", "g1");
  WriteFile(src_ + "/many0/deep/ly/g2.txt", "g2");
  // One file too large for the extra connections, between the small ones.
  WriteFile(src_ + "/many1/f1-4b.bin", QByteArray((1 << 20) + 5, 'L'));
  struct TCase {
    const char *name;
    QStringList args;
    int minSessions, maxSessions;
    const char *refused;  // the file the server refuses, or null
    bool quiet;           // the default log, whose folder lines do not hold the walk
  } cases[] = {
      {"parallel", {}, 2, 4, nullptr, false},
      {"one-login", {"--max-logins", "1"}, 1, 1, nullptr, false},
      {"parallel-refused", {"--refuse-stor", "f1-6"}, 2, 4, "many1/f1-6.txt", false},
      {"one-login-refused", {"--max-logins", "1", "--refuse-stor", "f1-6"}, 1, 1, "many1/f1-6.txt", false},
      {"parallel-refused-later", {"--refuse-stor", "f2-0"}, 2, 4, "many2/f2-0.txt", false},
      {"one-login-refused-later", {"--max-logins", "1", "--refuse-stor", "f2-0"}, 1, 1, "many2/f2-0.txt", false},
      {"parallel-refused-later-quiet", {"--refuse-stor", "f2-0"}, 2, 4, "many2/f2-0.txt", true},
      {"one-login-refused-later-quiet", {"--max-logins", "1", "--refuse-stor", "f2-0"}, 1, 1, "many2/f2-0.txt", true},
  };
  const int all = 34;
  // The file lines of the log without their times.
  const auto fileLines = [](const QByteArray &out) {
    static const QRegularExpression time(QStringLiteral("^\\s*\\d\\d:\\d\\d:\\d\\d\\.\\d+:\\s*"));
    QStringList kept;
    for (const QByteArray &line : out.split('\n'))
      if (line.contains("Copying of") || line.contains("was renamed") || line.contains("Error copying file") ||
          line.contains("files copied") || line.contains("Reported error"))
        kept << QString::fromUtf8(line).remove(time).trimmed();
    return kept.join(u'\n').toStdString();
  };
  std::string reference;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    server_ = root_ + "/server-" + c.name;
    QDir().mkpath(server_);
    const QString sessions = root_ + "/sessions-" + c.name;
    TFtpServer server(server_, 0, 0, c.args + QStringList{"--sessions-file", sessions});
    ASSERT_NE(server.Port, 0);
    QByteArray out;
    const bool refused = c.refused != nullptr;
    const QString task = FtpTask(c.name, server.Port);
    if (c.quiet) WriteFile(task, ReadFile(task).replace("LogFile=3\r\n", "LogFile=2\r\n"));
    EXPECT_EQ(RunTask(task, out), refused ? 4 : 0) << out.constData();
    ExpectServerMatchesSource();
    QDirIterator it(src_, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
      const QString s = it.next();
      if (refused && s.endsWith(QString::fromLatin1(c.refused))) {
        EXPECT_FALSE(QFileInfo::exists(OnServer(s)));
        EXPECT_FALSE(QFileInfo::exists(OnServer(s) + ".~tmp"));
        continue;
      }
      ++files;
      EXPECT_EQ(ReadFile(OnServer(s)), ReadFile(s)) << s.toStdString();
      EXPECT_EQ(QFileInfo(OnServer(s)).lastModified().toSecsSinceEpoch(), QFileInfo(s).lastModified().toSecsSinceEpoch());
    }
    EXPECT_EQ(files, refused ? all - 1 : all);
    if (refused && !c.quiet) {
      EXPECT_TRUE(out.contains(QByteArray("Error copying file: \"") + c.refused + '"')) << out.constData();
    }
    const int peak = ReadFile(sessions).toInt();
    EXPECT_GE(peak, c.minSessions);
    EXPECT_LE(peak, c.maxSessions);
    // The parallel case first, its one-connection twin next: the same lines in the same order.
    if (QByteArray(c.name).startsWith("parallel")) {
      reference = fileLines(out);
      if (!c.quiet) {
        EXPECT_GE(std::count(reference.begin(), reference.end(), '\n'), (all - 1) * 2) << out.constData();
      }
    } else {
      EXPECT_EQ(fileLines(out), reference) << out.constData();
    }
  }
}

// SIGTERM during an upload ends the run through its cancel, the temporary file removed (the
// program's fallback six seconds after the signal would leave it). The bound on the time is a
// safety net for a loaded machine.
TEST_F(FtpBackup, TerminatedDuringAnUpload) {
  WriteFile(src_ + "/sub/b.bin", QByteArray(4 << 20, 'z'));
  TFtpServer server(server_, 0, 256 * 1024);
  ASSERT_NE(server.Port, 0);
  auto child = Start({FtpTask("term", server.Port), "-force", "-prompt:quiet"});
  const QString partial = OnServer(src_ + "/sub/b.bin") + ".~tmp";
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000 && QFileInfo(partial).size() == 0) child->waitForFinished(20);
  ASSERT_GT(QFileInfo(partial).size(), 0);
  ::kill(pid_t(child->processId()), SIGTERM);
  timer.restart();
  QByteArray out;
  const int code = Finish(*child, &out);
  EXPECT_LT(timer.elapsed(), 60000);
  AppendLog(out);
  EXPECT_EQ(code, 5) << out.constData();
  ExpectServerMatchesSource(false);
  EXPECT_FALSE(QFileInfo::exists(OnServer(src_ + "/sub/b.bin")));
}

// Connections that fail while small files go over several of them: whatever the server drops or
// refuses, each file ends on the server as its source is, or the log names it and the exit code
// tells the failure. Extra logins the server refuses only after the walk went on (a server slow
// to refuse) leave the uploads handed to them to the run's own connection. The default log
// writes nothing between the files, so that several uploads wait for their connections.
TEST_F(FtpBackup, FailingConnectionsLeaveNoFileUnreported) {
  for (int d = 0; d < 2; ++d)
    for (int f = 0; f < 9; ++f)
      WriteFile(src_ + QStringLiteral("/many%1/f%1-%2.txt").arg(d).arg(f), QByteArray(100 + 41 * f * (d + 1), char('a' + f)));
  struct TCase {
    const char *name;
    QStringList args;
    int code;     // the exit code
    int refused;  // files the server did not take, each named
    bool quiet;   // the default log
  } cases[] = {
      {"refusal-after-the-walk-began", {"--max-logins", "1", "--refuse-after-stors", "2"}, 0, 0, true},
      {"drop-at-login-of-an-extra-connection", {"--drop-login", "2"}, 0, 0, true},
      {"drop-at-login-of-every-extra-connection", {"--drop-login", "2", "--drop-login", "3", "--drop-login", "4"}, 0, 0, true},
      {"drop-mid-transfer", {"--drop-stor", "4"}, 0, 0, true},
      {"refuse-a-data-connection", {"--refuse-data", "4"}, 4, 1, true},
      {"refuse-a-data-connection-full-log", {"--refuse-data", "4"}, 4, 1, false},
      {"refuse-a-data-connection-on-one-login", {"--max-logins", "1", "--refuse-data", "4"}, 4, 1, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    server_ = root_ + "/server-" + c.name;
    QDir().mkpath(server_);
    TFtpServer server(server_, 0, 0, c.args);
    ASSERT_NE(server.Port, 0);
    const QString task = FtpTask(c.name, server.Port);
    if (c.quiet) WriteFile(task, ReadFile(task).replace("LogFile=3\r\n", "LogFile=2\r\n"));
    QByteArray out;
    const int code = RunTask(task, out);
    EXPECT_EQ(code, c.code) << out.constData();
    ExpectServerMatchesSource(false);
    const QList<QByteArray> lines = out.split('\n');
    QDirIterator it(src_, QDir::Files, QDirIterator::Subdirectories);
    int missing = 0, all = 0;
    while (it.hasNext()) {
      const QString s = it.next();
      ++all;
      if (QFileInfo::exists(OnServer(s))) {
        EXPECT_EQ(ReadFile(OnServer(s)), ReadFile(s)) << s.toStdString();
        continue;
      }
      ++missing;
      const QByteArray named = '"' + s.mid(src_.size() + 1).toUtf8() + '"';
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const QByteArray &l) { return l.contains("Error") && l.contains(named); }))
          << "not copied, not reported: " << named.constData() << "\n" << out.constData();
      EXPECT_NE(code, 0) << "not copied: " << named.constData();
    }
    EXPECT_EQ(all, 21);
    EXPECT_EQ(missing, c.refused) << out.constData();
  }
}

}  // namespace
}  // namespace arcavel::test
