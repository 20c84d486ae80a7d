// A temporary file of another run is removed only once that run has ended: its mark names the
// process, the moment it started and the boot, so neither a living run nor a process id that was
// handed on keeps a leftover or loses a file being written.

#include "platform/OwnTemporaries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

QByteArray StartTime(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray stat = f.readAll();
  return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
}

QByteArray BootId() {
  QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

TEST(OwnTemporaries, LeftoversGoOnlyOnceTheirRunHasEnded) {
  TempDir tmp;
  // Another run: a child that waits until its input closes.
  QProcess other;
  other.start(QStringLiteral("cat"), {});
  ASSERT_TRUE(other.waitForStarted(10000));
  const qint64 pid = other.processId();
  const QByteArray started = StartTime(pid);
  ASSERT_FALSE(started.isEmpty());
  const QByteArray pidText = QByteArray::number(pid);
  const struct {
    const char *Name;
    QByteArray Mark;
    bool Kept;
  } cases[] = {
      {".arcavel-1111111100000001.tmp", "11111111 " + pidText + ' ' + started + ' ' + BootId(), true},
      // The same process id handed on to a later process, and another boot.
      {".arcavel-2222222200000001.tmp", "22222222 " + pidText + " 1 " + BootId(), false},
      {".arcavel-3333333300000001.tmp", "33333333 " + pidText + ' ' + started + " 00000000-0000", false},
      // The form of older versions.
      {".arcavel-4444444400000001.tmp", "44444444", false},
  };
  for (const auto &c : cases) {
    WriteFile(tmp.file(QString::fromLatin1(c.Name)), "part");
    if (::setxattr(QFile::encodeName(tmp.file(QString::fromLatin1(c.Name))).constData(), kOwnTempAttribute,
                   c.Mark.constData(), size_t(c.Mark.size()), 0) != 0) {
      other.kill();
      other.waitForFinished();
      GTEST_SKIP() << "no user extended attributes here";
    }
  }
  const int dir = ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(RemoveOwnLeftovers(dir), 3);
  for (const auto &c : cases) EXPECT_EQ(QFileInfo::exists(tmp.file(QString::fromLatin1(c.Name))), c.Kept) << c.Name;

  // The run ends: its file is a leftover now.
  other.closeWriteChannel();
  ASSERT_TRUE(other.waitForFinished(30000));
  EXPECT_EQ(RemoveOwnLeftovers(dir), 1);
  EXPECT_FALSE(QFileInfo::exists(tmp.file(QString::fromLatin1(cases[0].Name))));
  ::close(dir);
}

}  // namespace
}  // namespace arcavel
