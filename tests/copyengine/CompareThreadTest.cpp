#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "tests/copyengine/CopyTestUtil.h"

#include <QFile>

using namespace arcavel;
using namespace arcavel::test;

TEST(CompareThreadTest, PlainGzipAndEncryptedCopies) {
  TempDir dir;
  const QByteArray data = TestData(400'000, 11);
  WriteFile(dir.file("ref"), data);
  QByteArray changed = data;
  changed[123'456] = 'X';
  WriteFile(dir.file("changed"), changed);
  WriteFile(dir.file("shorter"), data.left(1000));
  TEncryption enc("pw", 3, 1 << 16);
  {
    TWinCopyThread gz(dir.file("ref"), dir.file("ref.gz"), nullptr, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gz), 0);
    TWinCopyThread gze(dir.file("ref"), dir.file("ref.gze"), &enc, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gze), 0);
    TWinCopyThread encf(dir.file("ref"), dir.file("ref.enc"), &enc, 0, 1 << 16);
    ASSERT_EQ(RunWorker(encf), 0);
    TWinCopyThread gzc(dir.file("changed"), dir.file("changed.gz"), nullptr, CopyOption(coCompress), 1 << 16);
    ASSERT_EQ(RunWorker(gzc), 0);
  }
  TEncryption wrong("wrong", 3, 1 << 16);
  const struct {
    const char *copy, *ref;
    TEncryption *enc;
    bool gzip;
    int32_t expected;
  } cases[] = {
      {"ref", "ref", nullptr, false, 0},
      {"changed", "ref", nullptr, false, ceDifferent},
      {"shorter", "ref", nullptr, false, ceSizeMismatch},
      {"ref", "missing", nullptr, false, ceNotFound},
      {"missing", "ref", nullptr, false, ce2NotFound},
      {"ref.gz", "ref", nullptr, true, 0},
      {"changed.gz", "ref", nullptr, true, eaGunzip | ceDifferent},
      {"missing.gz", "ref", nullptr, true, eaGunzip | ce2NotFound},  // 0x330E
      {"ref.gze", "ref", &enc, true, 0},
      {"ref.gze", "ref", &wrong, true, eaGunzip | ceDecrypt},
      {"ref.enc", "ref", &enc, false, 0},
      {"ref.enc", "changed", &enc, false, eaDecrypt | ceDifferent},
      {"ref.enc", "ref", &wrong, false, eaDecrypt | ceDecrypt},
  };
  for (const auto &c : cases) {
    TCompareThread t(dir.file(c.copy), dir.file(c.ref), c.enc, c.gzip, false, 1 << 16);
    EXPECT_EQ(RunWorker(t), c.expected) << c.copy << " vs " << c.ref << ": " << t.SysErrorMsg().toStdString();
  }
}
