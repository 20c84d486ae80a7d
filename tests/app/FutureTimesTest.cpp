// Files dated more than a day ahead, before 1980 and in the present, run by the real program
// four times with old versions kept (one beside the file, numbered in a "~bak" folder, numbered
// beside the file, as gzip copies, synchronised, and on an FTP server: pyftpdlib on 127.0.0.1):
// a file is copied on the first run, once more only when its content or its time changed (a
// time put back only where the task copies on any difference of times), and never again after;
// only a change of content keeps an old version, and the backup holds the current content with
// the source's time. The same files on a device, copied by the device program (plain, gzip and
// zip copies, "existing files when older"): copied when they changed, never "Skipped" after an
// edit on a device whose clock runs ahead, never again when nothing changed. Also the restore of
// gzip and encrypted copies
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
// kPutRight: new content written after the clock was put right (the present's time).
enum TChange { kUnchanged, kContent, kTime, kTimeBack, kPutRight };
const char *const kChangeNames[] = {"unchanged", "content", "time", "timeback", "putright"};
constexpr TChange kChanges[] = {kUnchanged, kContent, kTime, kTimeBack, kPutRight};
bool NewContent(TChange c) { return c == kContent || c == kPutRight; }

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

  // The twelve files of the table, each in its first version and with its first time.
  static void WriteFirstVersions(const QString &dir) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const TDate d : {kAhead, kBefore1980, kPresent})
      for (const TChange c : kChanges) {
        const QString f = dir + "/" + Stem(d, c) + ".txt";
        WriteFile(f, Version(d, c, 0));
        SetTime(f, FirstTime(d));
      }
  }

  // The change before the second run: new content, a time moved on, a time put back.
  static void ChangeSources(const QString &dir) {
    for (const TDate d : {kAhead, kBefore1980, kPresent}) {
      const QString c = dir + "/" + Stem(d, kContent) + ".txt";
      WriteFile(c, Version(d, kContent, 1));
      // A clock that is off writes its own time with the new content; a present one the
      // system's.
      if (d != kPresent) SetTime(c, FirstTime(d).addSecs(7200));
      SetTime(dir + "/" + Stem(d, kTime) + ".txt", FirstTime(d).addSecs(d == kPresent ? 1800 : 3600));
      SetTime(dir + "/" + Stem(d, kTimeBack) + ".txt", FirstTime(d).addSecs(-3600));
      // An edit some time after the last run, by a clock that now shows the present (the times
      // compared allow two seconds of tolerance).
      WriteFile(dir + "/" + Stem(d, kPutRight) + ".txt", Version(d, kPutRight, 1));
      SetTime(dir + "/" + Stem(d, kPutRight) + ".txt", QDateTime::currentDateTimeUtc().addSecs(10));
    }
    NextSecond();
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
    WriteFirstVersions(src_);
    NextSecond();
    const QString task = BackupTask(way, server.Port);
    const QString dest = way.Ftp ? root_ + "/server" + CopyPath(QString("/backup-") + way.Name, src_)
                                 : CopyPath(root_ + "/dest-" + way.Name, src_);
    // A time put back is a change only to a task that copies on any difference, or for a file
    // dated ahead (its change time tells).
    const int expected[] = {15, way.AnyTime ? 12 : 10, 0, 0};
    for (int run = 0; run < 4; ++run) {
      if (run == 1) ChangeSources(src_);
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
        EXPECT_EQ(current, Version(d, c, NewContent(c) ? 1 : 0));
        // A change of content gives one old version holding the first content; a change of
        // time alone gives none (it would repeat the copy and push a real version out).
        if (!NewContent(c)) {
          EXPECT_TRUE(versions.empty()) << versions.size();
        } else {
          ASSERT_EQ(versions.size(), 1u);
          EXPECT_EQ(versions[0], Version(d, c, 0));
        }
        // The copy carries the source's new time (a date ahead gets the time the copy was made).
        if (!way.Ftp && ((d != kAhead && (c == kTime || (c == kTimeBack && way.AnyTime))) || c == kPutRight)) {
          QFileInfo copy(dest + "/" + copyName), source(src_ + "/" + Stem(d, c) + ".txt");
          EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), source.lastModified().toSecsSinceEpoch());
        }
      }
  }
}

#ifdef PORTAVEL_BIN
// The same files on a device (a phone mounted as the desktop mounts one), copied by the device
// program with "existing files when older" as plain, gzip and zip copies. It keeps no old
// versions: the copy holds the current content and there is nothing beside it.
TEST_F(FutureTimes, DeviceCopiesOnlyWhatChanged) {
  ASSERT_TRUE(HaveTool("gzip") && HaveTool("unzip"));
  program_ = QStringLiteral(PORTAVEL_BIN);
  const QString camera = root_ + "/run/gvfs/mtp:host=Test_Phone/Internal storage/DCIM";
  QDir().mkpath(camera);
  ::chmod(QFile::encodeName(root_ + "/run").constData(), 0700);
  struct TDeviceWay {
    const char *Name;
    QStringList Config;
    const char *Ext;
  };
  const TDeviceWay ways[] = {
      {"plain", {}, ""},
      {"gzip", {"Compress=1", "NoCompTypes=#"}, ".gz"},
      {"zip", {"Compress=1", "CompressAsZip=1", "NoCompTypes=#"}, ".zip"},
  };
  for (const TDeviceWay &way : ways) {
    SCOPED_TRACE(way.Name);
    WriteFirstVersions(camera);
    NextSecond();
    const QString dest = root_ + "/device-" + way.Name;
    QStringList lines{"[Unicode]", "Encoding=UTF-16LE", "[Config]", "DeviceName=Test Phone", "Destination=" + dest,
                      "Overwrite=0", "DirCount=1"};
    lines << way.Config << "[Directories]" << "Dir00=Internal storage/DCIM";
    const QString text = lines.join("\r\n") + "\r\n";
    const QString task = root_ + "/phone-" + way.Name + ".dbj";
    WriteFile(task, QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    // A time put back is a change only for a file dated ahead: its copy's record of the
    // device's time tells.
    const int expected[] = {15, 10, 0, 0};
    for (int run = 0; run < 4; ++run) {
      if (run == 1) ChangeSources(camera);
      QByteArray out;
      ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
      const int copied = int(out.count("    + Copied: ") + out.count("    + Updated: "));
      EXPECT_EQ(copied, expected[run]) << "run " << run + 1 << "\n" << out.constData();
      EXPECT_EQ(int(out.count("    - Skipped: ")), 15 - expected[run]) << "run " << run + 1 << "\n" << out.constData();
      EXPECT_TRUE(out.contains(expected[run] ? QByteArray::number(expected[run]) + " files copied" : "No files copied"))
          << out.constData();
    }
    const QString copies = dest + "/Internal storage/DCIM";
    QStringList names;
    for (const TDate d : {kAhead, kBefore1980, kPresent})
      for (const TChange c : kChanges) {
        SCOPED_TRACE(Stem(d, c).toStdString());
        const QString name = Stem(d, c) + ".txt";
        names << name + way.Ext;
        const QString copy = copies + "/" + name + way.Ext;
        std::string content;
        if (*way.Ext == 0)
          content = ReadFile(copy).toStdString();
        else
          EXPECT_EQ(RunShell((QString(*way.Ext == 'z' ? "unzip -p '" : "gzip -dc '") + copy + "'").toStdString(), &content), 0);
        EXPECT_EQ(QByteArray::fromStdString(content), Version(d, c, NewContent(c) ? 1 : 0));
        // A device time ahead never becomes the copy's: an edit made after the clock is put
        // right must look newer. Any other copy carries the device's time (a time put back
        // leaves the newer copy as it was).
        const QFileInfo source(camera + "/" + name), target(copy);
        if (d == kAhead && c != kPutRight)
          EXPECT_LT(target.lastModified(), QDateTime::currentDateTimeUtc().addSecs(60));
        else if (c != kTimeBack)
          EXPECT_EQ(target.lastModified().toSecsSinceEpoch(), source.lastModified().toSecsSinceEpoch());
      }
    names.sort();
    EXPECT_EQ(QDir(copies).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), names);
  }
}
#endif

// A gzip, single-file zip or encrypted copy holds the file's own date. A restore to the file's
// place gives a file dated ahead the copy's time, and one dated before 1980 (which a zip entry
// cannot hold) its own time, so a second restore of "existing files when older" finds the file
// up to date, and the next backup of the restored file copies nothing (no old version that
// repeats the copy).
TEST_F(FutureTimes, RestoredOnceWithTheTimeOfItsCopy) {
  const QByteArray photo = "picture taken by a camera whose clock runs ahead";
  for (const TDate date : {kAhead, kBefore1980})
    for (const QString kind : {"gz", "zip", "enc"}) {
      SCOPED_TRACE(kind.toStdString() + "/" + kDateNames[date]);
      const bool encrypt = kind == "enc";
      QDir(src_).removeRecursively();
      WriteFile(src_ + "/scan.txt", photo);
      const QDateTime sourceTime = date == kAhead ? kNow.addDays(2) : FirstTime(kBefore1980);
      SetTime(src_ + "/scan.txt", sourceTime);
      QStringList g{"LogFile=3", "BakFiles=1", "BakSuffix=bak-#3"};
      if (encrypt)
        g << "Encrypt=1" << "FixPassword=1" << "Password=" + EncryptStoredPassword("pw");
      else
        g << "Compress=1" << (kind == "zip" ? "CompressAsZip=1" : "CompressAsZip=0");
      const QString name = kind + "-" + kDateNames[date];
      const QString dest = root_ + "/dest-" + name;
      const QString task = Task("b-" + name, src_, dest, 1, g);
      QByteArray out;
      ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
      const QString copies = CopyPath(dest, src_);
      ASSERT_TRUE(QFileInfo::exists(copies + "/scan.txt." + kind)) << out.constData();
      const QDateTime copyTime = QFileInfo(copies + "/scan.txt." + kind).lastModified();
      // The file is lost and restored to its place.
      QFile::remove(src_ + "/scan.txt");
      const QString rsj = root_ + "/r-" + name + ".rsj";
      WriteFile(rsj, "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() + "\r\nSource=" +
                         copies.toUtf8() + "\r\nDestDir=" + src_.toUtf8() + "\r\nOverwrite=1\r\nUnCompress=3\r\n" +
                         (encrypt ? "Password=" + EncryptStoredPassword("pw").toUtf8() + "\r\n" : QByteArray()));
      ASSERT_EQ(RunLogged({rsj, "-restore", "-quiet"}, out), 0) << out.constData();
      ASSERT_EQ(ReadFile(src_ + "/scan.txt"), photo) << out.constData();
      // The copy's time in the whole seconds a stored time has (rounded), never the date ahead;
      // an old date is the file's own.
      const QDateTime restored = QFileInfo(src_ + "/scan.txt").lastModified();
      if (date == kAhead)
        EXPECT_LE(std::abs(restored.msecsTo(copyTime)), 1000) << out.constData();
      else
        EXPECT_EQ(restored.toSecsSinceEpoch(), sourceTime.toSecsSinceEpoch()) << out.constData();
      const int code = RunLogged({rsj, "-restore", "-quiet"}, out);
      EXPECT_NE(code, 4) << out.constData();
      EXPECT_FALSE(out.contains("1 file restored") || out.contains("Restored: ")) << out.constData();
      EXPECT_EQ(QFileInfo(src_ + "/scan.txt").lastModified(), restored) << out.constData();
      ASSERT_EQ(RunLogged({task, "-force", "-prompt:quiet"}, out), 0) << out.constData();
      EXPECT_EQ(CopiedCount(out), 0) << out.constData();
      EXPECT_FALSE(QFileInfo::exists(copies + "/scan.bak-01.txt." + kind)) << out.constData();
    }
}

}  // namespace
}  // namespace arcavel::test
