// A damaged archive-state store is moved aside when it is opened and a new one started, so that
// a broken page does not fail every later run.

#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

TFileStat StatOf(const QString &path) {
  TFileStat st;
  EXPECT_EQ(StatPath(FileNameToBytes(path), false, st), 0u);
  return st;
}

}  // namespace

TEST(ArchiveStateRepair, DamagedPagesOrHeaderMoveTheStoreAside) {
  // Garbage over the header (no database at all) and over a page of the table (the header is
  // fine, the integrity check is not).
  for (const qint64 at : {qint64(0), qint64(4096)}) {
    test::TempDir dir;
    const QString db = dir.file(QStringLiteral("state/archive-state.db"));
    const QString file = dir.file(QStringLiteral("file.txt"));
    test::WriteFile(file, "data");
    {
      TArchiveStateStore store(db);
      for (int i = 0; i < 200; ++i)
        ASSERT_EQ(store.Clear(FileNameToBytes(file + QString::number(i)), StatOf(file)), 0u);
      ASSERT_EQ(store.Clear(FileNameToBytes(file), StatOf(file)), 0u);
    }
    {
      QFile f(db);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_GT(f.size(), at + 4096);
      f.seek(at);
      f.write(QByteArray(4096, '\x5a'));
    }
    TArchiveStateStore store(db);
    const QString aside = store.TakeRenewal();
    ASSERT_TRUE(aside.startsWith(db + QStringLiteral(".corrupt-"))) << aside.toStdString() << " at " << at;
    EXPECT_TRUE(QFile::exists(aside));
    EXPECT_TRUE(store.TakeRenewal().isEmpty());  // reported once
    // The new store has no records: the file counts as changed, and it records again.
    EXPECT_TRUE(store.IsArchiveSet(FileNameToBytes(file), StatOf(file)));
    EXPECT_EQ(store.Clear(FileNameToBytes(file), StatOf(file)), 0u);
    EXPECT_EQ(store.Flush(), 0u);
    EXPECT_FALSE(store.IsArchiveSet(FileNameToBytes(file), StatOf(file)));
  }
}

TEST(ArchiveStateRepair, HealthyStoreIsKept) {
  test::TempDir dir;
  const QString db = dir.file(QStringLiteral("archive-state.db"));
  const QString file = dir.file(QStringLiteral("file.txt"));
  test::WriteFile(file, "data");
  { TArchiveStateStore(db).Clear(FileNameToBytes(file), StatOf(file)); }
  TArchiveStateStore store(db);
  EXPECT_TRUE(store.TakeRenewal().isEmpty());
  EXPECT_FALSE(store.IsArchiveSet(FileNameToBytes(file), StatOf(file)));
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).size(), 0);
}

}  // namespace arcavel
