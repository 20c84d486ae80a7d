// The final status of a run: the wait value of each interaction mode, what the window shows and
// for how long, the result codes, and where the windows of parallel instances go.
#include "backup/ProgressModel.h"
#include "base/UserPrompts.h"
#include "model/BuConsts.h"

#include <gtest/gtest.h>

using namespace arcavel;

// The error prompt keeps the 10 and adds 4096 as a flag, giving 0x100A, the value the next test
// passes in. The prompting modes ignore the configured 10 and return 0, which means wait for the
// user; negative values suppress the window.
TEST(FinalStatus, WaitValueOfEachInteractionMode) {
  const struct {
    TInteraction mode;
    int wait;
  } cases[] = {{iaDelay, 10}, {iaQuiet, -1}, {iaErrorPrompt, 10 + 4096}, {iaQuietError, -2}, {iaPrompt, 0}, {iaNone, 0}};
  for (const auto &c : cases) EXPECT_EQ(FinalWaitValue(c.mode, 10), c.wait) << int(c.mode);
}

// The first expected value says whether the window shows, the second how long it counts down, the
// last whether a repeat is offered. In 0x100A the flag 0x1000 matters only for a failure: an error
// waits without a countdown, while a warning drops the flag and counts down the remaining 10.
TEST(FinalStatus, DecisionsOfModeAndWait) {
  const struct {
    const char *name;
    TResultStatus mode;
    int wait;
    bool actionVisible;
    int selected, preselected;
    TFinalStatusDecision expected;
  } cases[] = {
      {"OK counts down 10", psOK, 10, false, 0, 0, {true, 10, false, false}},
      {"error with 0x100A waits with Log and Repeat", psError, 0x100A, false, 0, 0, {true, 0, true, true}},
      {"warning with 0x100A counts down", psWarning, 0x100A, false, 0, 0, {true, 10, false, false}},
      {"-2 shows nothing for a warning", psWarning, -2, false, 0, 0, {false, 0, false, false}},
      {"-2 shows a failure", psError, -2, false, 0, 0, {true, 0, true, true}},
      {"-1 shows nothing, not even a cancel", psCancel, -1, false, 0, 0, {false, 0, false, false}},
      {"0 waits for Done; OK offers no repeat", psOK, 0, false, 0, 0, {true, 0, true, false}},
      {"user-picked action takes AutoWaitTime", psOK, 0, true, 2, 0, {true, 30, false, false}},
      {"preselected action keeps the caller's wait", psOK, 5, true, 2, 2, {true, 5, false, false}},
      {"a cancel ignores the picked action", psCancel, 0, true, 2, 0, {true, 0, true, true}},
      {"a hidden action group is no choice", psOK, 0, false, 2, 0, {true, 0, true, false}},
  };
  // The final 30 is the AutoWaitTime. It replaces the caller's wait only when the action group is
  // visible, the status is no cancel and the selection differs from the preselected one: 2 against
  // 0 gives 30, 2 against 2 keeps 5.
  for (const auto &c : cases)
    EXPECT_EQ(DecideFinalStatus(c.mode, c.wait, c.actionVisible, c.selected, c.preselected, 30), c.expected) << c.name;
}

// Asking for a repeat drops the picked action 3, and a cancel drops action 1. Showing the log is
// added on top of the result, so the translation back must ignore that part: 13 + 256 still means
// repeat, and 256 alone is a plain OK.
TEST(FinalStatus, ResultCodesAndTheRunResultTheyMean) {
  EXPECT_EQ(FinalStatusResult(psOK, 0, false, false), srNoAction);
  EXPECT_EQ(FinalStatusResult(psError, 3, true, true), srRepeat + srShowLog);
  EXPECT_EQ(FinalStatusResult(psCancel, 1, false, false), srCancelled);
  EXPECT_EQ(FinalStatusResult(psOK, 4, false, true), srHibernate + srShowLog);
  const struct {
    int code, result;
  } cases[] = {{7, brError},       {9, brShutdown},       {10, brLogOff}, {11, brStandby}, {12, brHibernate},
               {13, brRepeat},     {13 + 256, brRepeat},  {1, brOK},      {256, brOK},     {0, brOK}};
  for (const auto &c : cases) EXPECT_EQ(StatusResultToBuResult(c.code), c.result) << c.code;
}

// Windows fill a column downwards with gaps of 10. A height of 230 makes a step of 240, and 1000
// holds four: instance 3 stands at 10 + 2 * 240 = 490, instance 5 moves to x = 10 + 410 = 420. A
// step of 1210 fits no row, so one is used and instance 3 lands at 10 + 2 * 410 = 830.
TEST(FinalStatus, WindowsOfParallelInstancesAreTiled) {
  const struct {
    const char *name;
    int instance, width, height, workHeight;
    TTilePoint expected;
  } cases[] = {
      {"instance 3 of 4 rows", 3, 400, 230, 1000, {10, 490}},
      {"instance 5 starts the second column", 5, 400, 230, 1000, {420, 10}},
      {"first instance", 1, 400, 230, 1000, {10, 10}},
      // Taller than the work area: one row, each instance in a column of its own.
      {"window taller than the work area", 3, 400, 1200, 1000, {830, 10}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TiledWindowPosition(c.instance, c.width, c.height, c.workHeight), c.expected) << c.name;
}
