// The options list's conversions: topics, the copy buffer per destination kind, the priority
// choices, the junction boxes, the task password and the error list with its summary.

#include "base/UserPrompts.h"
#include "editor/OptionsList.h"
#include "editor/TypeGauge.h"
#include "model/LogSettings.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(OptionsList, TopicsBufferAndPriority) {
  EXPECT_STREQ(OptionsTopicText(otPower), "Status display");
  EXPECT_STREQ(OptionsTopicCaption(otPower), "Power options");
  // 99 belongs to no known topic here, so the text falls back to the task description instead of
  // coming back empty.
  EXPECT_STREQ(OptionsTopicText(99), "Task description");
  // 32 MiB: shown as the FTP bound of 16384 KiB, as it is for a folder.
  EXPECT_EQ(BufferShownKiB(32 * 1024 * 1024, true), 16384);
  // The same 33554432 bytes divided by 1024 give 32768 KiB; with the flag set, that value is cut
  // to the bound of 16384.
  EXPECT_EQ(BufferShownKiB(32 * 1024 * 1024, false), 32768);
  EXPECT_EQ(BufferUpperKiB(false), 524288);
  struct Case {
    int32_t priority;
    // The list is not in numeric order: priority 3 comes first, then 1, 2, 4 and 5. The values 0
    // and 6 lie outside the range and land on index 0.
    int index;
  } cases[] = {{3, 0}, {1, 1}, {2, 2}, {4, 3}, {5, 4}, {0, 0}, {6, 0}};
  for (const Case &c : cases) EXPECT_EQ(PriorityIndexOf(c.priority), c.index) << c.priority;
  EXPECT_EQ(PriorityOfIndex(3), 4);  // "High"
  // An index of -1 gives priority 3, the same as index 0.
  EXPECT_EQ(PriorityOfIndex(-1), 3);
}

TEST(OptionsList, JunctionBoxes) {
  TBackupTask t;
  struct Case {
    int method;
    bool ftp, ignore, include;
    // The second state drops out for method 5, for FTP or when include is off; ignore clears both
    // states.
    TJunctionStates states;
  } cases[] = {
      {0, false, false, true, {true, true}},  {6, false, false, true, {true, true}},
      {5, false, false, true, {true, false}}, {0, true, false, true, {true, false}},
      {0, false, true, true, {false, false}}, {0, false, false, false, {true, false}},
  };
  for (const Case &c : cases) {
    t.DestMode = TBackupMethod(c.method);
    t.BuFtp = c.ftp;
    EXPECT_EQ(JunctionStates(c.ignore, c.include, t), c.states) << c.method;
  }
}

TEST(OptionsList, TaskPassword) {
  TScriptedPrompts prompts;
  TBackupTask t;
  EXPECT_EQ(ApplyTaskPassword(t, QStringLiteral("a"), QStringLiteral("b"), prompts), QStringLiteral("Passwords do not match!"));
  EXPECT_TRUE(ApplyTaskPassword(t, QStringLiteral("pw"), QStringLiteral("pw"), prompts).isEmpty());
  EXPECT_TRUE(prompts.Asked().empty());  // none existed
  EXPECT_EQ(t.TaskPwd, QStringLiteral("pw"));
  prompts.PushPassword(QStringLiteral("nope"));
  // Two empty strings match, so this is a request to remove the password. As "pw" is set by now,
  // it has to be entered first, and the wrong answer leaves it in place.
  EXPECT_EQ(ApplyTaskPassword(t, QString(), QString(), prompts),
            QStringLiteral("Unauthorized attempt to change the password!"));
  EXPECT_EQ(t.TaskPwd, QStringLiteral("pw"));
  prompts.PushPassword(QStringLiteral("pw"));
  EXPECT_TRUE(ApplyTaskPassword(t, QString(), QString(), prompts).isEmpty());
  EXPECT_TRUE(t.TaskPwd.isEmpty());
}

TEST(OptionsList, ErrorListSwitchesSummaryOn) {
  TBackupTask t;
  // The 2 is a bit unrelated to the error list and has to survive both calls.
  t.TaskProtMode = 2;
  ApplyErrorList(t, true);
  EXPECT_EQ(t.TaskProtMode, 2 | kLogSummary | kLogErrorList);
  ApplyErrorList(t, false);
  EXPECT_EQ(t.TaskProtMode, 2 | kLogSummary);  // the summary stays
  EXPECT_EQ(ReplacementChar(QString()), QChar(u'-'));
  EXPECT_EQ(ReplacementChar(QStringLiteral("_x")), QChar(u'_'));
}

TEST(TypeGauge, Levels) {
  struct Case {
    // The expected levels fit steps of 20 KiB, or of 2 MiB in red, after rounding the size up to a
    // whole unit: 10 MiB and one byte counts as 11 MiB, and 5.5 becomes 6. Levels stop at 10.
    int64_t bytes;
    bool red;
    int level;
  } cases[] = {
      {0, false, 0},           {1024, false, 0},         {1025, false, 0},   {30720, false, 2},  // 1.5 to even
      {102400, false, 5},      {1048576, false, 10},     {1048577, true, 1},  // one byte more: red
      {3 * 1048576, true, 2},  {10 * 1048576, true, 5},  {10 * 1048576 + 1, true, 6},
      {int64_t(1) << 40, true, 10},
  };
  for (const Case &c : cases) EXPECT_EQ(TypeGaugeOf(c.bytes), (TTypeGauge{c.red, c.level})) << c.bytes;
}

}  // namespace
}  // namespace arcavel
