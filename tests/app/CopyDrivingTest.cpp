// How the real program drives its copies: the task's speed limit holds for every form of copy,
// each copied file gets its result line, and a copy that fails says why in the copy engine's
// words (with the system's reason in Linux words) and ends the run with exit code 4.
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "model/StoredPasswords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

QByteArray CopyDrivingNoise(qsizetype size) {
  QByteArray data(size, '\0');
  QRandomGenerator gen(83);
  for (char &c : data) c = char(gen.generate() & 0xFF);
  return data;
}

// The one file in folder (the copy, under whatever extension its form gives it).
QString CopyDrivingOnlyFile(const QString &folder) {
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  return files.size() == 1 ? folder + u'/' + files.first() : QString();
}

struct TCopyDrivingSpeedCase {
  const char *Name;
  QStringList Global;
  // How the copy is read back with an independent tool ("%1": the copy); empty: not checked.
  const char *Unpack;
  bool Archive = false;  // all files into one ZIP archive of the task ("backup.zip")
};

class CopyDrivingSpeed : public ArcavelChild, public ::testing::WithParamInterface<TCopyDrivingSpeedCase> {};

// 300,000 bytes at 100 kByte/s need three seconds; a busy machine only makes them slower, so
// only the lower bound is checked. The copy itself is whole.
TEST_P(CopyDrivingSpeed, ALimitedRunTakesAtLeastItsTime) {
  const TCopyDrivingSpeedCase &c = GetParam();
  const QByteArray data = CopyDrivingNoise(300000);
  WriteFile(root_ + "/src/a.bin", data);
  QStringList global = c.Global;
  global << "Speed=100";
  const QString task = Task(QStringLiteral("Speed"), root_ + "/src", root_ + "/dest", 1, global);
  if (c.Archive) WriteFile(task, ReadFile(task).replace("DestMode=1\r\n", "DestMode=4\r\n"));
  QByteArray out;
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
  const qint64 ms = timer.elapsed();
  EXPECT_GE(ms, 2500) << c.Name << ": " << out.constData();
  const QString copy =
      c.Archive ? root_ + "/dest/backup.zip" : CopyDrivingOnlyFile(CopyPath(root_ + "/dest", root_ + "/src"));
  ASSERT_TRUE(QFileInfo::exists(copy) || copy.isEmpty()) << c.Name << ": " << out.constData();
  ASSERT_FALSE(copy.isEmpty()) << c.Name;
  if (*c.Unpack) {
    const QString unpacked = root_ + "/unpacked";
    ASSERT_EQ(RunShell(QString::fromLatin1(c.Unpack).arg(copy).toStdString() + " > '" + unpacked.toStdString() + "'"), 0)
        << c.Name;
    EXPECT_TRUE(ReadFile(unpacked) == data) << c.Name;
  } else {
    EXPECT_GT(QFileInfo(copy).size(), 300000) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CopyDrivingSpeed,
    ::testing::Values(TCopyDrivingSpeedCase{"plain", {}, "cat '%1'"},
                      TCopyDrivingSpeedCase{"gzip", {"Compress=1", "NoCompTypes=#"}, "gzip -dc < '%1'"},
                      TCopyDrivingSpeedCase{"zip", {"Compress=1", "CompressAsZip=1", "NoCompTypes=#"}, "unzip -p '%1'"},
                      TCopyDrivingSpeedCase{"encrypted",
                                            {"Encrypt=1", "FixPassword=1",
                                             "Password=" + EncryptStoredPassword(QStringLiteral("s3cret"))},
                                            ""},
                      TCopyDrivingSpeedCase{"archive", {"ZipName=backup"}, "unzip -p '%1'", true}),
    [](const ::testing::TestParamInfo<TCopyDrivingSpeedCase> &i) { return std::string(i.param.Name); });

class CopyDriving : public ArcavelChild {
 protected:
  // The log of the run that out tells of.
  QByteArray LogOf(const QByteArray &out) { return ReadFile(LogFileOf(out)); }
  static QStringList Unprivileged() { return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}; }
};

// Each copied file has its line in the log (with or without verification) and comes whole.
TEST_F(CopyDriving, EachCopiedFileHasItsResultLine) {
  struct {
    const char *Name;
    QStringList Global;
  } cases[] = {{"plain", {}}, {"update", {}}};
  WriteFile(root_ + "/src/a.txt", "alpha");
  WriteFile(root_ + "/src/sub/b.txt", "beta");
  const QString task = Task(QStringLiteral("Lines"), root_ + "/src", root_ + "/dest");
  for (const auto &c : cases) {
    if (QString::fromLatin1(c.Name) == u"update") {
      WriteFile(root_ + "/src/a.txt", "alpha, changed");
      WriteFile(root_ + "/src/sub/b.txt", "beta, changed");
      // Later than the first copies by more than the comparison's tolerance.
      const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
      for (const char *name : {"/src/a.txt", "/src/sub/b.txt"})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root_ + name).constData(), times, 0), 0);
    }
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << c.Name << out.constData();
    const QByteArray log = LogOf(out);
    const char *detail = QString::fromLatin1(c.Name) == u"update" ? " (U)" : " ";
    EXPECT_TRUE(log.contains(QByteArray("      Copied: \"a.txt\"") + detail)) << c.Name << log.constData();
    EXPECT_TRUE(log.contains(QByteArray("      Copied: \"sub/b.txt\"") + detail)) << c.Name << log.constData();
    const QString copies = CopyPath(root_ + "/dest", root_ + "/src");
    EXPECT_EQ(ReadFile(copies + "/a.txt"), ReadFile(root_ + "/src/a.txt")) << c.Name;
    EXPECT_EQ(ReadFile(copies + "/sub/b.txt"), ReadFile(root_ + "/src/sub/b.txt")) << c.Name;
  }
}

// A copy that fails is written as the copy engine's error for the file, with the system's
// reason (in Linux words) as its detail; the other files are copied and the run ends with 4.
TEST_F(CopyDriving, CopyErrorsSayWhatFailedInTheEnginesWords) {
  REQUIRE_TOOL("setpriv");
  struct {
    const char *Name;
    std::function<void(const QString &src, const QString &copies)> Arrange;
    QByteArray Line, Detail;
  } cases[] = {
      {"unreadable source",
       [](const QString &src, const QString &) { ::chmod(QFile::encodeName(src + "/b.txt").constData(), 0); },
       "*** Error - Could not open file: \"b.txt\" (-> Copy)", "System error: Permission denied (0x00070005)"},
      {"read-only destination folder",
       [](const QString &, const QString &copies) {
         QDir().mkpath(copies);
         ::chmod(QFile::encodeName(copies).constData(), 0555);
       },
       "*** Error - Could not create file: \"", "System error: Permission denied (0x00070005)"},
  };
  for (const auto &c : cases) {
    const QString base = root_ + u'/' + QString::fromLatin1(c.Name).replace(u' ', u'-');
    const QString src = base + "/src", dest = base + "/dest";
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/b.txt", "beta");
    WriteFile(src + "/c.txt", "gamma");
    QDir().mkpath(dest);
    ::chmod(QFile::encodeName(dest).constData(), 0777);
    const QString copies = CopyPath(dest, src);
    // The unprivileged child makes the folders it writes in.
    for (QString d = copies; d.startsWith(dest + u'/'); d = d.section(u'/', 0, -2)) {
      QDir().mkpath(d);
      ::chmod(QFile::encodeName(d).constData(), 0777);
    }
    c.Arrange(src, copies);
    // The full log: each copy's own steps, its error among them.
    const QString task = Task(QString::fromLatin1(c.Name).replace(u' ', u'-'), src, dest);
    WriteFile(task, ReadFile(task).replace("LogFile=2", "LogFile=3"));
    QByteArray out;
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out, Unprivileged()), 4) << c.Name << out.constData();
    const QByteArray log = LogOf(out);
    const qsizetype at = log.indexOf(c.Line);
    ASSERT_GE(at, 0) << c.Name << log.constData();
    const QByteArray next = log.mid(at, log.indexOf('\n', log.indexOf('\n', at) + 1) - at);
    EXPECT_TRUE(next.contains(c.Detail)) << c.Name << next.constData();
    EXPECT_FALSE(log.contains("Access is denied")) << c.Name << log.constData();
    EXPECT_FALSE(log.contains("Cannot open file")) << c.Name << log.constData();
    if (QString::fromLatin1(c.Name) == u"unreadable source") {
      EXPECT_EQ(ReadFile(copies + "/a.txt"), "alpha");
      EXPECT_EQ(ReadFile(copies + "/c.txt"), "gamma");
      EXPECT_FALSE(QFile::exists(copies + "/b.txt"));
    } else {
      EXPECT_TRUE(QDir(copies).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.Name;
    }
  }
}

// A destination volume that fills up ends the run as cancelled, with its line, and no partial
// copy stands under a file's name.
TEST_F(CopyDriving, AFullDestinationEndsTheRun) {
  SKIP_UNLESS_ROOT("mounting a small tmpfs");
  const QString mnt = root_ + "/full";
  QDir().mkpath(mnt);
  if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  struct TUnmount {
    QByteArray path;
    ~TUnmount() { ::umount2(path.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(mnt)};
  WriteFile(root_ + "/src/a.bin", CopyDrivingNoise(400000));
  WriteFile(root_ + "/src/b.bin", CopyDrivingNoise(400000));
  WriteFile(root_ + "/src/c.bin", CopyDrivingNoise(400000));
  const QString task = Task(QStringLiteral("Full"), root_ + "/src", mnt + "/dest");
  QByteArray out;
  EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 5) << out.constData();
  const QByteArray log = LogOf(out);
  EXPECT_TRUE(log.contains("*** Canceled because of full destination volume")) << log.constData();
  const QString copies = CopyPath(mnt + "/dest", root_ + "/src");
  for (const QString &name : QDir(copies).entryList(QDir::Files | QDir::Hidden))
    EXPECT_EQ(ReadFile(copies + u'/' + name), ReadFile(root_ + "/src/" + name)) << name.toStdString();
}

}  // namespace
