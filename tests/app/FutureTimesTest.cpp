// Files dated more than a day ahead, before 1980 and in the present, run by the real program
// four times with old versions kept (one beside the file, numbered in a "~bak" folder, numbered
// beside the file, as gzip copies, synchronised, and on an FTP server: pyftpdlib on 127.0.0.1):
// a file is copied on the first run, once more only when its content or its time changed (a
// time put back only where the task copies on any difference of times), and never again after;
// only a change of content keeps an old version, and the backup holds the current content with
// the source's time. Also the restore of gzip and encrypted copies
// of a file dated ahead: restored once, with the time of its copy, and neither the next restore
// nor the next backup takes it for a newer file.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"

#include "model/StoredPassword.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace arcavel::test {
namespace {

enum TDate { kAhead, kBefore1980, kPresent };
const char *const kDateNames[] = {"ahead", "before1980", "present"};
enum TChange { kUnchanged, kContent, kTime, kTimeBack };
const char *const kChangeNames[] = {"unchanged", "content", "time", "timeback"};
constexpr TChange kChanges[] = {kUnchanged, kContent, kTime, kTimeBack};

struct TWay {
  const char *Name;
  QStringList Lines;  // [Global] lines of the task
  bool Ftp = false;
  bool Gzip = false;
  bool AnyTime = false;  // copies on any difference of times (else newer sources only)
};

const QDateTime kNow = QDateTime::currentDateTimeUtc();

QDateTime FirstTime(TDate d) {
  switch (d) {
    case kAhead: return kNow.addDays(3);
    case kBefore1980: return QDateTime(QDate(1975, 6, 1), QTime(12, 0, 0), Qt::UTC);
    case kPresent: return kNow.addSecs(-3600);
  }
  return {};
}

void SetTime(const QString &path, const QDateTime &utc) {
  const struct timespec t[2] = {{0, UTIME_OMIT}, {time_t(utc.toSecsSinceEpoch()), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}

QString Stem(TDate d, TChange c) { return QString("%1-%2").arg(kDateNames[d], kChangeNames[c]); }
// Two versions of the same size: only the bytes tell them apart.
QByteArray Version(TDate d, TChange c, int v) { return "version " + QByteArray::number(v) + " of " + Stem(d, c).toUtf8(); }

// The number of files a run's log says it copied.
int CopiedCount(const QByteArray &log) {
  int total = 0;
  const QRegularExpression re(R"(Status: (No files|1 file|(\d+) files) copied)");
  for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
    const auto m = it.next();
    total += m.captured(1) == "No files" ? 0 : m.captured(1) == "1 file" ? 1 : m.captured(2).toInt();
  }
  return total;
}

class FutureTimes : public ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    QDir().mkpath(src_);
  }

  QString BackupTask(const TWay &way, uint16_t port) {
    QStringList g{"LogFile=3", "CopyTimeout=0"};
    g += way.Lines;
    if (way.Ftp) g << "FtpBackup=1";
    // Each way has a server folder of its own.
    const QString folder = QString("/backup-") + way.Name;
    const QString task = Task(way.Name, src_, way.Ftp ? folder : root_ + "/dest-" + way.Name, 1, g);
    if (way.Ftp) {
      QByteArray text = ReadFile(task);
      text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
              "\r\nUsername=anna\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword("s3cret").toUtf8() +
              "\r\nSubDir=" + folder.toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
      WriteFile(task, text);
    }
    return task;
  }

  // The bytes a copy holds (unpacked for a gzip copy).
  static QByteArray Content(const QString &path, bool gzip) {
    if (!gzip) return ReadFile(path);
    std::string out;
    EXPECT_EQ(RunShell("gzip -dc '" + QFile::encodeName(path).toStdString() + "'", &out), 0) << path.toStdString();
    return QByteArray::fromStdString(out);
  }

  // Waits until the clock's second has moved past the present one: a server keeps whole
  // seconds, and a file changed in the second its copy is dated with counts as changed.
  static void NextSecond() {
    const qint64 s = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == s) QThread::msleep(5);
  }

  QString src_;
};

TEST_F(FutureTimes, CopiedOnlyWhenSomethingChangedAndEveryVersionKept) {
  ASSERT_TRUE(HaveTool("gzip"));
  QDir().mkpath(root_ + "/server");
  TPyFtpd server(root_ + "/server");
  ASSERT_NE(server.Port, 0);
  const TWay ways[] = {
      {"beside", {"BakFiles=1", "BakSecMode=0", "BakSuffix=old"}},
      {"bakdir", {"BakFiles=1", "BakSecMode=1", "BakPrefix=~bak", "BakSuffix=bak-#3"}},
      {"numbered", {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3"}},
      {"gzip", {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3", "Compress=1"}, false, true},
      {"ftp", {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3"}, true},
      {"sync", {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3", "SyncMode=1", "CompareMode=1"}, false, false, true},
      {"ftpsync", {"BakFiles=1", "BakSecMode=0", "BakSuffix=bak-#3", "SyncMode=1", "CompareMode=1"}, true, false, true},
  };
  for (const TWay &way : ways) {
    SCOPED_TRACE(way.Name);
    QDir(src_).removeRecursively();
    QDir().mkpath(src_);
    for (const TDate d : {kAhead, kBefore1980, kPresent})
      for (const TChange c : kChanges) {
        const QString f = src_ + "/" + Stem(d, c) + ".txt";
        WriteFile(f, Version(d, c, 0));
        SetTime(f, FirstTime(d));
      }
    NextSecond();
    const QString task = BackupTask(way, server.Port);
    const QString dest = way.Ftp ? root_ + "/server" + CopyPath(QString("/backup-") + way.Name, src_)
                                 : CopyPath(root_ + "/dest-" + way.Name, src_);
    // A time put back is a change only to a task that copies on any difference, or for a file
    // dated ahead (its change time tells).
    const int expected[] = {12, way.AnyTime ? 9 : 7, 0, 0};
    for (int run = 0; run < 4; ++run) {
      if (run == 1)
        for (const TDate d : {kAhead, kBefore1980, kPresent}) {
          const QString c = src_ + "/" + Stem(d, kContent) + ".txt";
          WriteFile(c, Version(d, kContent, 1));
          // A clock that is off writes its own time with the new content; a present one the
          // system's.
          if (d != kPresent) SetTime(c, FirstTime(d).addSecs(7200));
          SetTime(src_ + "/" + Stem(d, kTime) + ".txt", FirstTime(d).addSecs(d == kPresent ? 1800 : 3600));
          SetTime(src_ + "/" + Stem(d, kTimeBack) + ".txt", FirstTime(d).addSecs(-3600));
        }
      if (run == 1) NextSecond();
      QByteArray out;
      ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
      EXPECT_EQ(CopiedCount(out), expected[run]) << "run " << run + 1 << "\n" << out.constData();
    }
    for (const TDate d : {kAhead, kBefore1980, kPresent})
      for (const TChange c : kChanges) {
        SCOPED_TRACE(Stem(d, c).toStdString());
        const QString copyName = Stem(d, c) + ".txt" + (way.Gzip ? ".gz" : "");
        QByteArray current;
        std::vector<QByteArray> versions;
        QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
          const QString path = it.next();
          if (!it.fileName().startsWith(Stem(d, c) + ".")) continue;
          if (QDir(dest).relativeFilePath(path) == copyName)
            current = Content(path, way.Gzip);
          else
            versions.push_back(Content(path, way.Gzip));
        }
        EXPECT_EQ(current, Version(d, c, c == kContent ? 1 : 0));
        // A change of content gives one old version holding the first content; a change of
        // time alone gives none (it would repeat the copy and push a real version out).
        if (c != kContent) {
          EXPECT_TRUE(versions.empty()) << versions.size();
        } else {
          ASSERT_EQ(versions.size(), 1u);
          EXPECT_EQ(versions[0], Version(d, c, 0));
        }
        // The copy carries the source's new time (a date ahead gets the time the copy was made).
        if (!way.Ftp && d != kAhead && (c == kTime || (c == kTimeBack && way.AnyTime))) {
          QFileInfo copy(dest + "/" + copyName), source(src_ + "/" + Stem(d, c) + ".txt");
          EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), source.lastModified().toSecsSinceEpoch());
        }
      }
  }
}

// A gzip or encrypted copy of a file dated ahead holds the file's own date; a restore to the
// file's place takes the copy's time for it, so a second restore of "existing files when older"
// finds the file up to date, and the next backup of the restored file copies nothing (no old
// version that repeats the copy).
TEST_F(FutureTimes, RestoredOnceWithTheTimeOfItsCopy) {
  const QByteArray photo = "picture taken by a camera whose clock runs ahead";
  for (const bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt ? "enc" : "gz");
    const QString kind = encrypt ? "enc" : "gz";
    QDir(src_).removeRecursively();
    WriteFile(src_ + "/scan.txt", photo);
    SetTime(src_ + "/scan.txt", kNow.addDays(2));
    QStringList g{"LogFile=3", "BakFiles=1", "BakSuffix=bak-#3"};
    if (encrypt)
      g << "Encrypt=1" << "FixPassword=1" << "Password=" + EncryptStoredPassword("pw");
    else
      g << "Compress=1";
    const QString dest = root_ + "/dest-" + kind;
    const QString task = Task("b-" + kind, src_, dest, 1, g);
    QByteArray out;
    ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
    const QString copies = CopyPath(dest, src_);
    ASSERT_TRUE(QFileInfo::exists(copies + "/scan.txt." + kind)) << out.constData();
    const QDateTime copyTime = QFileInfo(copies + "/scan.txt." + kind).lastModified();
    // The file is lost and restored to its place.
    QFile::remove(src_ + "/scan.txt");
    const QString rsj = root_ + "/r-" + kind + ".rsj";
    WriteFile(rsj, "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() + "\r\nSource=" + copies.toUtf8() +
                       "\r\nDestDir=" + src_.toUtf8() + "\r\nOverwrite=1\r\n" +
                       (encrypt ? "Password=" + EncryptStoredPassword("pw").toUtf8() + "\r\n" : QByteArray()));
    ASSERT_EQ(RunLogged({rsj, "-restore", "-quiet"}, out), 0) << out.constData();
    ASSERT_EQ(ReadFile(src_ + "/scan.txt"), photo) << out.constData();
    // The copy's time in the whole seconds a stored time has (rounded), never the date ahead.
    EXPECT_LE(std::abs(QFileInfo(src_ + "/scan.txt").lastModified().msecsTo(copyTime)), 1000) << out.constData();
    const QDateTime first = QFileInfo(src_ + "/scan.txt").lastModified();
    const int code = RunLogged({rsj, "-restore", "-quiet"}, out);
    EXPECT_NE(code, 4) << out.constData();
    EXPECT_FALSE(out.contains("1 file restored") || out.contains("Restored: ")) << out.constData();
    EXPECT_EQ(QFileInfo(src_ + "/scan.txt").lastModified(), first) << out.constData();
    ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
    EXPECT_EQ(CopiedCount(out), 0) << out.constData();
    EXPECT_FALSE(QFileInfo::exists(copies + "/scan.bak-01.txt." + kind)) << out.constData();
  }
}

}  // namespace
}  // namespace arcavel::test
