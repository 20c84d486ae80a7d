// An update of a large file, killed (SIGKILL) at several moments, leaves a complete file under
// the final name, old or new; the next run removes the temporary files a killed run left and
// never a user's file that merely looks like one. The same for a killed archive run.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "platform/OwnTemporaries.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace arcavel;

namespace {

constexpr qint64 kBig = 200LL << 20;

class UpdateKill : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    QDir().mkpath(root_ + "/pool");
    QDir().mkpath(root_ + "/src");
    for (char seed : {'a', 'b'}) {
      const QString path = root_ + "/pool/" + QChar(seed);
      WriteBig(path, seed);
      hash_[seed] = Hash(path);
    }
    source_ = root_ + "/src/big.bin";
  }

  // kBig bytes; every 4 KiB block holds its number and the seed, so that no two blocks and no
  // two seeds agree.
  static void WriteBig(const QString &path, char seed) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, seed);
    for (qint64 at = 0; at < kBig; at += block.size()) {
      for (int i = 0; i < block.size(); i += 4096) {
        const QByteArray n = QByteArray::number(at + i);
        block.replace(i, n.size(), n);
      }
      ASSERT_EQ(f.write(block), block.size());
    }
  }
  static QByteArray Hash(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("missing");
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
  }
  // The source becomes pool file seed, newer than every copy made before.
  void UseSource(char seed) {
    ::unlink(QFile::encodeName(source_).constData());
    ASSERT_EQ(::link(QFile::encodeName(root_ + "/pool/" + QChar(seed)).constData(), QFile::encodeName(source_).constData()), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + 100 * ++round_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source_).constData(), times, 0), 0);
  }
  static QStringList Temporaries(const QString &dir) {
    QStringList out;
    for (const QString &n : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
      if (IsOwnTempName(QFile::encodeName(n).constData())) out << n;
    return out;
  }
  static qint64 SizeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
  }
  static ino_t InodeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
  }
  // Runs the task and kills the child as soon as moment() is true; false when it ended first.
  bool RunAndKillWhen(const QString &task, const std::function<bool()> &moment) {
    auto p = Start({task, "-force"});
    if (!p->waitForStarted(10000)) return false;
    const pid_t pid = pid_t(p->processId());
    bool killed = false;
    while (p->state() == QProcess::Running && !p->waitForFinished(0)) {
      if (moment()) {
        ::kill(pid, SIGKILL);
        killed = true;
        break;
      }
      std::this_thread::yield();
    }
    Finish(*p);
    return killed;
  }

  QString source_;
  int round_ = 0;
  std::map<char, QByteArray> hash_;
};

}  // namespace

TEST_F(UpdateKill, AFileStandsUnderTheFinalNameAfterEveryKill) {
  for (const bool keepVersions : {false, true}) {
    SCOPED_TRACE(keepVersions ? "with security copies" : "without security copies");
    const QString dest = root_ + (keepVersions ? "/dest-kept" : "/dest");
    const QString task = Task(keepVersions ? "kept" : "plain", root_ + "/src", dest, 1,
                              {QStringLiteral("BakFiles=%1").arg(keepVersions ? 1 : 0)});
    const QString copy = CopyPath(dest, source_);
    const QString folder = QFileInfo(copy).path();
    UseSource('a');
    QByteArray out;
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    ASSERT_EQ(Hash(copy), hash_['a']);
    char current = 'a';
    // Moments of the update: the temporary file begun, half written, complete (the batch
    // sync), and the instant the final name changes (the old version goes, the new one comes).
    const std::vector<std::pair<const char *, std::function<bool()>>> moments = {
        {"begun", [&] { const QStringList t = Temporaries(folder); return !t.isEmpty() && SizeOf(folder + "/" + t[0]) >= (1 << 20); }},
        {"half", [&] { const QStringList t = Temporaries(folder); return !t.isEmpty() && SizeOf(folder + "/" + t[0]) >= kBig / 2; }},
        {"complete", [&] { const QStringList t = Temporaries(folder); return !t.isEmpty() && SizeOf(folder + "/" + t[0]) >= kBig; }},
        {"renamed", [&, inode = ino_t(0)]() mutable {
           if (inode == 0) inode = InodeOf(copy);
           return InodeOf(copy) != inode;
         }},
    };
    for (const auto &[name, moment] : moments) {
      SCOPED_TRACE(name);
      const char next = current == 'a' ? 'b' : 'a';
      UseSource(next);
      const bool killed = RunAndKillWhen(task, moment);
      const QByteArray now = Hash(copy);
      EXPECT_TRUE(now == hash_[current] || now == hash_[next]) << (killed ? "killed" : "not killed");
      if (now == hash_[next]) current = next;
    }
    // The next run completes the update and removes what the killed runs left; a user's file
    // named like a temporary file, without the mark, stays.
    const QString userFile = folder + "/.arcavel-0123456789abcdef.tmp";
    test::WriteFile(userFile, "mine");
    EXPECT_FALSE(Temporaries(folder).filter(QStringLiteral("arcavel")).isEmpty());
    const char last = current == 'a' ? 'b' : 'a';
    UseSource(last);
    ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    EXPECT_EQ(Hash(copy), hash_[last]);
    EXPECT_EQ(Temporaries(folder), QStringList{QFileInfo(userFile).fileName()});
    EXPECT_EQ(test::ReadFile(userFile), QByteArray("mine"));
  }
}

TEST_F(UpdateKill, AKilledArchiveRunLeavesNothingTheNextRunKeeps) {
  UseSource('a');
  const QString dest = root_ + "/zip";
  // All files into one archive (structure 4) instead of the fixture's folder structure.
  const QString task = Task("zip", root_ + "/src", dest, 1, {"ZipName=backup"});
  test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=4"));
  // The archive is being written once its temporary file exists and carries the program's mark
  // (a kill between creating and marking it leaves a file no later run can tell from a user's).
  const bool killed = RunAndKillWhen(task, [&] {
    const QStringList t = Temporaries(dest);
    return !t.isEmpty() && ::getxattr(QFile::encodeName(dest + "/" + t[0]).constData(), kOwnTempAttribute, nullptr, 0) > 0;
  });
  ASSERT_TRUE(killed);
  ASSERT_FALSE(Temporaries(dest).isEmpty());
  test::WriteFile(dest + "/.arcavel-fedcba9876543210.tmp", "mine");
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(Temporaries(dest), QStringList{".arcavel-fedcba9876543210.tmp"});
  EXPECT_TRUE(QFileInfo::exists(dest + "/backup.zip"));
}

TEST_F(UpdateKill, AnArchiveKilledWhileItIsReplacedStaysWhole) {
  REQUIRE_TOOL("python3");
  // Data that does not compress, so that the archive is as large as its file.
  ASSERT_EQ(test::RunShell("head -c 104857600 /dev/urandom > '" + source_.toStdString() + "'"), 0);
  const QString dest = root_ + "/zip";
  const QString task = Task("zip", root_ + "/src", dest, 1, {"ZipName=backup"});
  test::WriteFile(task, test::ReadFile(task).replace("DestMode=1", "DestMode=4"));
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  const QString archive = dest + "/backup.zip";
  const ino_t inode = InodeOf(archive);
  ASSERT_NE(inode, ino_t(0));
  const timespec times[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source_).constData(), times, 0), 0);
  // The moment the archive's name changes: the old archive goes, the new one comes.
  RunAndKillWhen(task, [&] { return InodeOf(archive) != inode; });
  ASSERT_TRUE(QFileInfo::exists(archive));
  EXPECT_EQ(test::RunShell("/usr/bin/python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" +
                           archive.toStdString() + "'"),
            0);
}
