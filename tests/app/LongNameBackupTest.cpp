// A file whose name is as long as a name can be (255 bytes, with the copy's ".gz" counted) is
// backed up equal: the temporary name of a copy does not grow with the final name.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace arcavel;

namespace {

class LongNameBackup : public test::ArcavelChild {};

}  // namespace

TEST_F(LongNameBackup, NameOf255BytesCopiedPlainAndCompressed) {
  REQUIRE_TOOL("gzip");
  struct TCase {
    const char *Name;
    bool Compress;
    int NameBytes;  // of the source file; the copy adds ".gz" when compressed
  };
  for (const TCase &c : {TCase{"plain", false, 255}, TCase{"gzip", true, 252}}) {
    SCOPED_TRACE(c.Name);
    // Multi-byte characters count as bytes, as the file system counts them.
    const QString name = QString(c.NameBytes / 2 - 2, QChar(0xE9)) + QString(c.NameBytes - 2 * (c.NameBytes / 2 - 2) - 4, u'n') + ".txt";
    ASSERT_EQ(name.toUtf8().size(), c.NameBytes);
    const QString src = root_ + "/src-" + c.Name;
    const QByteArray data = QByteArray("long name ").repeated(1000);
    test::WriteFile(src + "/" + name, data);
    const QString dest = root_ + "/dest-" + c.Name;
    const QString task = Task(c.Name, src, dest, 1, {QStringLiteral("Compress=%1").arg(c.Compress ? 1 : 0)});
    QByteArray out;
    // Twice: a first copy and an update over it.
    for (int run = 0; run < 2; ++run) {
      if (run == 1) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src + "/" + name).constData(), times, 0), 0);
      }
      ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
      const QString copy = CopyPath(dest, src + "/" + name) + (c.Compress ? ".gz" : "");
      ASSERT_TRUE(QFileInfo::exists(copy)) << out.constData();
      if (!c.Compress) {
        EXPECT_EQ(test::ReadFile(copy), data);
        continue;
      }
      QProcess gzip;
      gzip.start("gzip", {"-dc", copy});
      ASSERT_TRUE(gzip.waitForFinished(30000));
      EXPECT_EQ(gzip.exitCode(), 0);
      EXPECT_EQ(gzip.readAllStandardOutput(), data);
    }
  }
}

// A name of 253-255 bytes leaves no room for ".gz", ".gze" or ".enc": a compressed copy becomes a
// plain copy under the file's own name with a warning line; an encrypted one is refused with an
// error line (a plain copy would give the file away). Either way no temporary file is left, and
// a second run (with synchronisation) keeps the plain copy.
TEST_F(LongNameBackup, NamesWithoutRoomForTheCopyExtension) {
  struct TCase {
    const char *Name;
    QStringList Global;
    int NameBytes;
    int Exit;
    bool PlainCopy;
  };
  InstallStoredPasswordCipher();
  const QString pwd = QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("s3cret"));
  const TCase cases[] = {
      {"gz253", {"Compress=1", "SyncMode=1"}, 253, 0, true},
      {"gz255", {"Compress=1", "CompressAsZip=1"}, 255, 0, true},
      {"enc253", {"Encrypt=1", "FixPassword=1", pwd}, 253, 4, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = QString(c.NameBytes - 4, u'n') + ".txt";
    const QString src = root_ + "/src-" + c.Name;
    const QByteArray data = QByteArray("long name ").repeated(1000);
    test::WriteFile(src + "/" + name, data);
    test::WriteFile(src + "/short.txt", "short");
    const QString dest = root_ + "/dest-" + c.Name;
    const QString task = Task(c.Name, src, dest, 1, c.Global);
    for (int run = 0; run < 2; ++run) {
      QByteArray out;
      EXPECT_EQ(Run({task, "-force"}, &out), c.Exit) << out.constData();
      const QByteArray log = test::ReadFile(LogFileOf(out));
      const QString copy = CopyPath(dest, src + "/" + name);
      EXPECT_EQ(QFileInfo::exists(copy), c.PlainCopy) << log.constData();
      if (c.PlainCopy) {
        EXPECT_EQ(test::ReadFile(copy), data);
        if (run == 0) {
          EXPECT_TRUE(log.contains("Copied without compression under its own name")) << log.constData();
        }
      } else {
        EXPECT_TRUE(log.contains("the name of the encrypted copy would be longer than 255 bytes")) << log.constData();
      }
      QStringList left;
      QDirIterator it(dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(".tmp")) left << f;
      }
      EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    }
  }
}
