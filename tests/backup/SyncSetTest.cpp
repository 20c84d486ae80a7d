#include "backup/BackupCopyThread.h"
#include "platform/ErrorCodes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

// The batch sync never reports success for a folder it could not hold open: the copies of the
// batch then fail instead of being renamed into place unsynced.
TEST(SyncSet, SyncsNotedFileSystemsAndReportsAFolderItCannotOpen) {
  TempDir root;
  WriteFile(root.file("a/x"), "x");
  WriteFile(root.file("b/y"), "y");
  TSyncSet set;
  EXPECT_TRUE(set.Empty());
  EXPECT_EQ(set.SyncAll(), 0u);
  set.Add(root.file("a"));
  set.Add(root.file("b"));  // same file system: held once
  EXPECT_FALSE(set.Empty());
  EXPECT_EQ(set.SyncAll(), 0u);
  EXPECT_TRUE(set.Empty());

  set.Add(root.file("a"));
  set.Add(root.file("gone"));
  EXPECT_EQ(set.SyncAll(), uint32_t(ERROR_FILE_NOT_FOUND));
  // The error belonged to that batch only.
  set.Add(root.file("a"));
  EXPECT_EQ(set.SyncAll(), 0u);
}
