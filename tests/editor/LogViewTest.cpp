// The log the editor shows or deletes: the task's current one, the "not found" choice, logging
// switched on from "Off", and deletion that falls back to the default log.

#include "base/UserPrompts.h"
#include "editor/LogView.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(LogView, ShowChoosesTheLog) {
  test::TempDir tmp;
  const QString task = tmp.file(QStringLiteral("task.log")), def = tmp.file(QStringLiteral("Arcavel.log"));
  test::WriteFile(def, "x");
  TScriptedPrompts prompts;
  const auto select = [&] { return tmp.file(QStringLiteral("other.log")); };
  // Missing: "Default" gives the default log; "Select" a chosen one; closing nothing.
  prompts.Push({1, {}, {}, false, {}});
  EXPECT_EQ(LogToShow(task, def, prompts, select), def);
  EXPECT_EQ(prompts.Asked().back().Buttons, (QStringList{"Select", "Default"}));
  test::WriteFile(select(), "y");
  prompts.Push({0, {}, {}, false, {}});
  EXPECT_EQ(LogToShow(task, def, prompts, select), select());
  EXPECT_TRUE(LogToShow(task, def, prompts, select).isEmpty());  // closed
  test::WriteFile(task, "z");
  EXPECT_EQ(LogToShow(task, def, prompts, select), task);
  // Logging off: Yes switches to "Short" alone.
  int mode = 0x184;
  prompts.PushResult(mrYes);
  EXPECT_TRUE(AskEnableLogging(mode, prompts));
  EXPECT_EQ(mode, 1);
  EXPECT_FALSE(AskEnableLogging(mode, prompts));  // already on: nothing asked
}

TEST(LogView, DeleteFallsBackToDefault) {
  test::TempDir tmp;
  const QString task = tmp.file(QStringLiteral("task.log")), def = tmp.file(QStringLiteral("Arcavel.log"));
  TScriptedPrompts prompts;
  QString last = task;
  EXPECT_FALSE(DeleteTaskLog(last, def, prompts));
  EXPECT_EQ(prompts.Asked().back().Text, QStringLiteral("No log available!"));
  test::WriteFile(task, "a");
  test::WriteFile(def, "b");
  prompts.PushResult(mrNo);
  EXPECT_FALSE(DeleteTaskLog(last, def, prompts));
  EXPECT_TRUE(QFileInfo::exists(task));
  EXPECT_EQ(prompts.Asked().back().Text, QStringLiteral("Delete log file \"task.log\"?"));
  prompts.PushResult(mrYes);
  EXPECT_TRUE(DeleteTaskLog(last, def, prompts));
  EXPECT_FALSE(QFileInfo::exists(task));
  EXPECT_EQ(last, def);
}

}  // namespace
}  // namespace arcavel
