// A backup run reads the task file with its directory filters applied: the folders the
// patterns match are marked as the editor showed them, folders made since included.

#include "backup/BackupEngine.h"
#include "model/TaskFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(TaskFileLoader, AppliesTheDirectoryFilters) {
  test::TempDir dir;
  const QString src = dir.file(QStringLiteral("src"));
  for (const char *f : {"a.txt", "old/b.txt", "sub/old/c.txt", "sub/d.txt"})
    test::WriteFile(src + u'/' + QString::fromLatin1(f), "x");
  TBackupTask task;
  task.Destination = dir.file(QStringLiteral("dest"));
  task.MaskExprs = {QStringLiteral("old")};
  TExtensionList e;
  e.VPath = e.SPath = src;
  e.DirMask = {QStringLiteral("old")};
  e.SubDirList.Add(src + QStringLiteral("/sub/"));  // by hand
  task.Dirs = {e};
  const QString file = dir.file(QStringLiteral("t.buj"));
  ASSERT_TRUE(SaveTaskFile(file, task));

  TBackupRequest request;
  request.TaskPath = file;
  TBackupTask loaded;
  QString error;
  ASSERT_TRUE(TaskFileLoader(nullptr)(request, loaded, error)) << error.toStdString();
  ASSERT_EQ(loaded.Dirs.size(), 1u);
  EXPECT_EQ(loaded.Dirs[0].SubDirList.Paths(),
            (QStringList{src + QStringLiteral("/old/"), src + QStringLiteral("/sub/"), src + QStringLiteral("/sub/old/")}));
  EXPECT_FALSE(loaded.Dirs[0].SubDirList.FromMask(src + QStringLiteral("/sub/")));
}

}  // namespace
}  // namespace arcavel
