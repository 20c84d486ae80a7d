// The start options of starter tasks: built in their fixed order and read back, abbreviations
// accepted, unknown groups and options left out.
#include "schedule/StarterOptions.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(StarterOptions, BuiltInOrderAndReadBack) {
  struct Row {
    TStarterOptions Options;
    QString Text;
  };
  // Action 5 gives "-end:shutdown", and as an end action it lets "-term" follow.
  TStarterOptions full;
  full.IniPath = "/home/other user/.config/Arcavel6";
  full.WriteLog = true;
  full.Action = 5;
  full.Terminate = true;
  TStarterOptions prompt;
  prompt.Action = 1;
  prompt.Terminate = true;  // not after "Prompt"
  prompt.LockScreen = true;
  prompt.ErrorActions = 6;
  TStarterOptions hibernate;
  hibernate.Action = 3;
  const Row rows[] = {
      {TStarterOptions(), "-force"},
      {full, "-force \"-ini:/home/other user/.config/Arcavel6\" -logmode:1 -end:shutdown -term"},
      {prompt, "-force -lockscreen -prompt -erractions:6"},
      {hibernate, "-force -suspend:hibernate"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Text.toStdString());
    EXPECT_EQ(BuildStarterOptions(row.Options), row.Text);
    // The last argument says that locking the screen is offered; with false, as in the next test,
    // "-lock" is read but has no effect.
    TStarterOptions back = ParseStarterOptions(row.Text, {}, true);
    TStarterOptions expected = row.Options;
    // "-term" is written for actions from 4 up. The prompt row has action 1 with Terminate set, so
    // its text lacks the option and reading gives false; the expected value must be lowered to
    // match.
    if (expected.Action < 4) expected.Terminate = false;
    EXPECT_EQ(back, expected);
  }
}

TEST(StarterOptions, ReadingGroupsAbbreviationsAndOddValues) {
  // Of the bare words, those in the list of known groups are kept, so "Unknown" drops out. A slash
  // introduces an option as well as a dash does.
  const TStarterOptions o =
      ParseStarterOptions("Daily \"Photo set\" Unknown /end:poweroff -lock -logmode:x -erractions:y -whatever",
                          {"Daily", "Photo set", "Weekly"}, false);
  EXPECT_EQ(o.Configs, QStringList({"Daily", "Photo set"}));
  EXPECT_EQ(o.Action, 5);
  EXPECT_FALSE(o.LockScreen);  // not offered
  EXPECT_TRUE(o.WriteLog);     // not a number: on
  EXPECT_EQ(o.ErrorActions, 0);
  TStarterOptions groups;
  groups.Configs = {"Daily", "Photo set"};
  // Group names come ahead of the options, and just the one with a space is quoted.
  EXPECT_EQ(StarterCommandLine(groups), "Daily \"Photo set\" -force");
}

}  // namespace
}  // namespace arcavel
