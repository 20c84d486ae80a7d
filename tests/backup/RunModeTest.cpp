/*
 * Checks how a task's own flags and a command-line mode combine into the mode of a run. Each row
 * fills a fresh task, passes it to RunModeOf and compares the index and three flags.
 */
#include "backup/RunSetup.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(RunMode, TaskSettingsAndCommandLineModes) {
  const struct {
    bool Clear, UseArch, ArchBit;
    int DestMode, CmdBackupMode;
    int Index;
    bool ExpClear, ExpUseArch, ExpReset;
  } cases[] = {
      // The task's own mode.
      {false, false, false, 0, 0, 0, false, false, false},
      {false, true, true, 0, 0, 0, false, true, true},
      {true, false, true, 0, 0, 1, true, false, true},
      {true, true, false, 0, 0, 2, true, true, false},
      {true, true, true, 0, 0, 3, true, true, true},
      // The command line's: full, differential, incremental.
      {false, true, false, 0, 1, 1, false, false, true},
      {false, false, false, 0, 2, 2, true, true, false},
      {false, false, false, 0, 3, 3, true, true, true},
      // An archive replaces itself whole: nothing is emptied for it.
      {false, false, false, 4, 3, 3, false, true, true},
      // An unknown command-line mode leaves the task's.
      {true, false, false, 0, 7, 1, true, false, false},
  };
  for (const auto &c : cases) {
    TBackupTask t;
    t.ClearDest = c.Clear;
    t.UseArch = c.UseArch;
    t.ArchBit = c.ArchBit;
    t.DestMode = TBackupMethod(c.DestMode);
    // With mode 0 the index follows from the task: 0 without ClearDest, else 1, or with UseArch 2,
    // or 3 if ArchBit is set too. Modes 1 to 3 become the index themselves and override the
    // archive flags: mode 1 turns UseArch off and the reset on.
    const TRunMode m = RunModeOf(t, c.CmdBackupMode);
    SCOPED_TRACE(testing::Message() << "spec " << c.CmdBackupMode << " index " << c.Index);
    EXPECT_EQ(m.Index, c.Index);
    EXPECT_EQ(m.Clear, c.ExpClear);
    EXPECT_EQ(m.UseArch, c.ExpUseArch);
    EXPECT_EQ(m.ResetArch, c.ExpReset);
  }
}
