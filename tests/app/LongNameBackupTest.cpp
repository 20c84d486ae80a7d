// A file whose name is as long as a name can be (255 bytes, with the copy's ".gz" counted) is
// backed up equal: the temporary name of a copy does not grow with the final name.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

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
