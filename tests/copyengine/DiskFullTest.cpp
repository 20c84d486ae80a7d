// A real full disk: a small tmpfs. Skipped where mounts are refused.

#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "tests/copyengine/CopyTestUtil.h"

#include <QDir>
#include <QFileInfo>

#include <sys/mount.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// SetUp mounts a 1 MiB tmpfs inside the temporary directory. The sources lie in dir_ outside that
// mount, so the limit is met by the copies alone.
class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint_ = dir_.file("tiny-disk");
    QDir().mkpath(mountPoint_);
    if (::mount("tmpfs", mountPoint_.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted_ = true;
  }
  void TearDown() override {
    // gtest calls TearDown after a skip in SetUp too, hence the check. MNT_DETACH takes the mount
    // out of the tree even while a file there is still open, and this happens before dir_ is
    // destroyed.
    if (mounted_) ::umount2(mountPoint_.toUtf8().constData(), MNT_DETACH);
  }
  TempDir dir_;
  QString mountPoint_;
  bool mounted_ = false;
};

}  // namespace

TEST_F(DiskFullTest, EveryKindOfCopyReportsCode112) {
  // This data does not compress, so its 3,000,000 bytes overrun the 1,048,576-byte disk in the
  // gzip cases as well.
  WriteFile(dir_.file("big"), TestData(3'000'000, 1, false));
  TEncryption enc("pw", 2, 1 << 16);
  const struct {
    const char *what;
    TCopyOptions options;
    TEncryption *enc;
    int32_t action;
  } cases[] = {
      {"plain", 0, nullptr, eaCopy},
      {"plain, verified", CopyOption(coVerify), nullptr, eaCopy},
      {"gzip", CopyOption(coCompress), nullptr, eaGzip},
      {"encrypted gzip", CopyOption(coCompress), &enc, eaGzip},
      {"encrypted", 0, &enc, eaEncrypt},
  };
  for (const auto &c : cases) {
    // The cases share one disk and one target name, so a partial file left by one would disturb
    // the next.
    TFileCopyThread t(dir_.file("big"), mountPoint_ + "/copy", c.enc, c.options, 1 << 16);
    EXPECT_EQ(RunWorker(t), c.action | ceDiskFull) << c.what << ": " << t.SysErrorMsg().toStdString();
    EXPECT_FALSE(QFileInfo::exists(mountPoint_ + "/copy")) << c.what;
    EXPECT_TRUE(Leftovers(mountPoint_, {}).isEmpty()) << c.what;
  }
  // A file that fits is copied (the failures left no space taken).
  WriteFile(dir_.file("small"), TestData(500'000));
  TFileCopyThread t(dir_.file("small"), mountPoint_ + "/copy", nullptr, CopyOption(coCompress), 1 << 16);
  EXPECT_EQ(RunWorker(t), 0);
}
