/*
 * Checks the prompt classes that work without a window. The headless one answers every question
 * with a refusal or a cancel, while the scripted one hands out queued answers first and cancels
 * once they run out. Both keep the questions in order, so a test can look at what was asked.
 */
#include "base/UserPrompts.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(UserPrompts, HeadlessNeverAgreesAndRecordsEveryQuestion) {
  std::vector<QString> logged;
  THeadlessPrompts p(iaQuiet, [&](const TPromptRequest &q) { logged.push_back(q.Text); });
  EXPECT_FALSE(p.Confirm(QStringLiteral("Delete all files?")));
  // Even a yes/no question gets mrCancel, not a "no".
  EXPECT_EQ(p.ShowMessage(mdtConfirmYesNo, QStringLiteral("Overwrite?")), mrCancel);
  EXPECT_FALSE(p.ConfirmRetry(QStringLiteral("Insert disk")));
  const TPromptAnswer pwd = p.InputPassword(QStringLiteral("Backup"), QStringLiteral("Password:"), true);
  EXPECT_EQ(pwd.Result, mrCancel);
  EXPECT_FALSE(pwd.Password.has_value());
  const TPromptAnswer logon = p.InputLogon(QStringLiteral("Connect"), QStringLiteral("to share"), QStringLiteral("dave"));
  EXPECT_EQ(logon.Result, mrCancel);
  EXPECT_FALSE(logon.Password.has_value());
  EXPECT_FALSE(p.SelectTimeSlot(TTimePeriod{tmAll}).has_value());
  // Results count buttons from 0, so -1 is needed to say that none was chosen.
  EXPECT_EQ(p.SelectButton({}, QStringLiteral("Which?"), mdtConfirm, {QStringLiteral("A")}).Result, -1);

  const auto asked = p.Asked();
  // Each of the seven calls above leaves one entry, and the indexes below follow that order: 3 is
  // the password, 4 the logon, 6 the button choice. A call added in between shifts them.
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[3].Kind, TPromptKind::Password);
  EXPECT_EQ(asked[3].Caption, QStringLiteral("Backup"));
  EXPECT_EQ(asked[4].User, QStringLiteral("dave"));
  EXPECT_EQ(asked[6].Buttons, QStringList{QStringLiteral("A")});
  EXPECT_EQ(logged.size(), 7u);
}

TEST(UserPrompts, CaptionAndTextTravelApartSoABarStaysInTheText) {
  THeadlessPrompts p;
  p.Error(QStringLiteral("File \"a|b.txt\" not found!"), 0, QStringLiteral("Arcavel"));
  const auto asked = p.Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Type, mdtError);
  EXPECT_EQ(asked[0].Caption, QStringLiteral("Arcavel"));
  EXPECT_EQ(asked[0].Text, QStringLiteral("File \"a|b.txt\" not found!"));
}

TEST(UserPrompts, ScriptedAnswersInOrderThenCancels) {
  TScriptedPrompts p;
  p.PushResult(mrYes);
  p.PushPassword(QStringLiteral("secret"));
  TPromptAnswer choice;
  choice.Result = 1;
  choice.OptionTicked = true;
  p.Push(choice);
  EXPECT_TRUE(p.Confirm(QStringLiteral("Go on?")));
  // The message is recorded but leaves the queue alone; if it took an answer, the password prompt
  // below would get the wrong one.
  p.StatusMessage(QStringLiteral("a note takes no answer"));
  EXPECT_EQ(p.InputPassword({}, {}).Password, std::optional<QString>(QStringLiteral("secret")));
  const TPromptAnswer picked = p.SelectButton({}, {}, mdtWarning, {QStringLiteral("Skip"), QStringLiteral("Retry")});
  EXPECT_EQ(picked.Result, 1);
  EXPECT_TRUE(picked.OptionTicked);
  EXPECT_EQ(p.Pending(), 0u);
  EXPECT_FALSE(p.Confirm(QStringLiteral("Again?")));  // queue empty: the passive answer
  // The four questions and the status message make five entries.
  EXPECT_EQ(p.Asked().size(), 5u);
}

TEST(NewPassword, HeadlessCancelsAndScriptedAnswersInTurn) {
  // Cancelling does not depend on the mode: iaPrompt refuses just as iaQuiet does above.
  THeadlessPrompts headless(iaPrompt);
  const TPromptAnswer none = headless.InputNewPassword(QStringLiteral("File encryption"), QStringLiteral("x"), 6);
  EXPECT_EQ(none.Result, mrCancel);
  EXPECT_FALSE(none.Password.has_value());

  TScriptedPrompts scripted;
  scripted.PushPassword(QStringLiteral("first-one"));
  scripted.PushResult(mrCancel);
  // "first-one" has nine characters and so meets the minimum of eight.
  EXPECT_EQ(scripted.InputNewPassword(QString(), QString(), 8).Password, QStringLiteral("first-one"));
  EXPECT_FALSE(scripted.InputNewPassword(QString(), QString(), 8).Password.has_value());
  ASSERT_EQ(scripted.Asked().size(), 2u);
  EXPECT_EQ(scripted.Asked()[0].Kind, TPromptKind::NewPassword);
  EXPECT_EQ(scripted.Asked()[0].MinLength, 8);
}
