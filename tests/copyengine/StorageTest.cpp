// The storages under the engines: the local folder and the tree in memory behave alike verb by
// verb (so that engine tests on memory tell the truth about folders), a local folder never goes
// through a link, a ZIP archive written by an independent tool lists and reads back, and the
// fault-injecting wrapper fails exactly the call it is told to.

#include "copyengine/LocalStorage.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipStorage.h"
#include "platform/ErrorCodes.h"
#include "tests/support/MemoryStorage.h"
#include "tests/support/Requires.h"
#include "tests/support/StorageVerbs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace arcavel;

namespace {

using test::ExpectVerbs;
using test::Listed;
using test::ReadAll;
using test::Write;

}  // namespace

TEST(Storage, LocalFolderAndMemoryAnswerEveryVerbAlike) {
  {
    SCOPED_TRACE("local");
    test::TempDir dir;
    test::WriteFile(dir.file("a.txt"), "old");
    test::WriteFile(dir.file("sub/b.txt"), "bee");
    QDir(dir.path()).mkdir("empty");
    TLocalStorage st(dir.path());
    ExpectVerbs(st);
    EXPECT_EQ(st.LocalPath("a.txt"), dir.file("a.txt"));
  }
  {
    SCOPED_TRACE("memory");
    test::TMemoryStorage st;
    st.AddFile("a.txt", "old");
    st.AddFile("sub/b.txt", "bee");
    st.AddFolder("empty");
    ExpectVerbs(st);
  }
}

// Links below the root are listed as links and never gone through, whatever the verb.
TEST(Storage, LocalFolderNeverGoesThroughALink) {
  test::TempDir dir;
  const QString root = dir.file("root"), outside = dir.file("outside");
  test::WriteFile(outside + "/secret.txt", "secret");
  test::WriteFile(root + "/real/x.txt", "x");
  ASSERT_EQ(symlink(outside.toUtf8().constData(), (root + "/dirlink").toUtf8().constData()), 0);
  ASSERT_EQ(
      symlink((outside + "/secret.txt").toUtf8().constData(), (root + "/filelink").toUtf8().constData()), 0);
  TLocalStorage st(root);
  auto top = Listed(st, QString());
  EXPECT_TRUE(top["dirlink"].Link);
  EXPECT_EQ(top["dirlink"].Kind, TStorageKind::Folder);
  EXPECT_TRUE(top["filelink"].Link);
  EXPECT_FALSE(top["real"].Link);

  uint32_t code = 0;
  EXPECT_TRUE(ReadAll(st, "filelink", &code).isEmpty());
  EXPECT_NE(code, 0u);
  EXPECT_TRUE(ReadAll(st, "dirlink/secret.txt", &code).isEmpty());
  EXPECT_NE(code, 0u);
  std::vector<TStorageEntry> v;
  EXPECT_NE(st.List("dirlink", v), 0u);
  QString temp;
  EXPECT_NE(Write(st, "dirlink", "planted", temp), 0u);
  EXPECT_NE(st.Remove("dirlink/secret.txt"), 0u);
  EXPECT_NE(st.SetTime("dirlink/secret.txt", 0), 0u);
  // Removing a link removes the link alone.
  EXPECT_EQ(st.Remove("dirlink"), 0u);
  EXPECT_EQ(st.Remove("filelink"), 0u);
  EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"secret.txt"});
  EXPECT_EQ(test::ReadFile(outside + "/secret.txt"), "secret");
}

TEST(Storage, ZipArchiveListsImpliedFoldersAndReadsEntries) {
  REQUIRE_TOOL("zip");
  test::TempDir dir;
  test::WriteFile(dir.file("t/top.txt"), "top");
  test::WriteFile(dir.file("t/deep/er/leaf.txt"), QByteArray("leaf").repeated(5000));
  QProcess zip;
  zip.setWorkingDirectory(dir.file("t"));
  // -D: no folder entries, so the folders are known only from the names.
  zip.start("zip", {"-qrD", dir.file("a.zip"), "."});
  ASSERT_TRUE(zip.waitForFinished(60000));
  ASSERT_EQ(zip.exitCode(), 0);
  TZipRead reader(dir.file("a.zip"));
  reader.ReadDirectory();
  TZipStorage st(reader, "a.zip");
  auto top = Listed(st, QString());
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top["deep"].Kind, TStorageKind::Folder);
  EXPECT_EQ(top["top.txt"].Size, 3);
  EXPECT_EQ(Listed(st, "deep")["er"].Kind, TStorageKind::Folder);
  EXPECT_EQ(ReadAll(st, "deep/er/leaf.txt"), QByteArray("leaf").repeated(5000));
  EXPECT_EQ(ReadAll(st, "top.txt"), "top");
  QString temp;
  EXPECT_EQ(Write(st, QString(), "x", temp), uint32_t(ERROR_WRITE_PROTECT));
  EXPECT_EQ(st.Remove("top.txt"), uint32_t(ERROR_WRITE_PROTECT));
}

// Each fault at the call chosen, and only there; a lost connection stays lost.
TEST(Storage, FaultsHitTheChosenCall) {
  struct Case {
    test::TFault fault;
    uint32_t code;  // of the third call, a read
    bool laterFail;
  } cases[] = {
      {test::TFault::Refused, ERROR_ACCESS_DENIED, false},
      {test::TFault::LostConnection, ERROR_CONNECTION_ABORTED, true},
      {test::TFault::FullVolume, ERROR_DISK_FULL, false},
      {test::TFault::ShortRead, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.fault));
    test::TMemoryStorage mem;
    mem.AddFile("a.txt", "0123456789");
    test::TFaultyStorage st(mem, c.fault, 3);
    std::vector<TStorageEntry> v;
    EXPECT_EQ(st.List(QString(), v), 0u);
    EXPECT_EQ(ReadAll(st, "a.txt"), "0123456789");
    uint32_t code = 1;
    const QByteArray third = ReadAll(st, "a.txt", &code);
    EXPECT_EQ(code, c.code);
    if (c.fault == test::TFault::ShortRead) EXPECT_EQ(third, "01234");
    EXPECT_TRUE(st.Hit());
    EXPECT_EQ(st.List(QString(), v) != 0, c.laterFail);
  }
}
