/*
 * Checks which end action the command line selects and whether the run's exit code lets it go
 * ahead; SetEndAction leaves its outcome in the options it was given.
 */
#include "app/EndActions.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(EndActions, ErrActionsBitsBlockOnlyTheirCodes) {
  // Codes 1, 2, 3, 6 and 4 are blocked by bits 1, 2, 4, 8 and 16 in that order, so 15 still allows
  // code 4; codes 0 and 5 pass even with 31.
  const struct {
    int code;
    uint32_t bits;
    bool allowed;
  } cases[] = {
      {4, 16, false}, {4, 15, true},  {5, 31, true},  {1, 1, false}, {2, 2, false},
      {3, 4, false},  {6, 8, false},  {0, 31, true},  {2, 0, true},
  };
  for (const auto &c : cases) EXPECT_EQ(EndActionAllowed(c.code, c.bits), c.allowed) << c.code << "/" << c.bits;
}

TEST(EndActions, ShutdownAfterErrorsIsCancelledByErrActions) {
  TCmdLineOptions cmd = ReadCmdOptions({"-force", "-end:shutdown", "-erractions:16", "t"}, {});
  ASSERT_EQ(GetEndAction(cmd), brShutdown);
  SetEndAction(cmd, GetEndAction(cmd), 4, false);
  EXPECT_FALSE(cmd.DownTask);
  // Parsed afresh, so that nothing the blocked call left in the options carries over.
  cmd = ReadCmdOptions({"-force", "-end:shutdown", "-erractions:16", "t"}, {});
  SetEndAction(cmd, GetEndAction(cmd), 5, false);  // a cancel never blocks it
  EXPECT_TRUE(cmd.DownTask);
  EXPECT_EQ(cmd.LogOffMode, dmShutdown);
}

TEST(EndActions, CommandLineChoices) {
  EXPECT_EQ(GetEndAction(ReadCmdOptions({"-end:logoff"}, {})), brLogOff);
  EXPECT_EQ(GetEndAction(ReadCmdOptions({"-end:standby"}, {})), brStandby);
  EXPECT_EQ(GetEndAction(ReadCmdOptions({"-end:hib"}, {})), brHibernate);
  // -noaction wins over an -end choice given beside it.
  EXPECT_EQ(GetEndAction(ReadCmdOptions({"-end:shutdown", "-noaction"}, {})), brOK);
  TCmdLineOptions cmd = ReadCmdOptions({"-end:idleoff"}, {});
  SetEndAction(cmd, GetEndAction(cmd), 0, true);
  EXPECT_EQ(cmd.LogOffMode, dmIdleOff);
}
