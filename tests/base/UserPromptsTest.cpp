#include "base/UserPrompts.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(UserPrompts, HeadlessNeverAgreesAndRecordsEveryQuestion) {
  std::vector<QString> logged;
  THeadlessPrompts p(iaQuiet, [&](const TAskedQuestion &q) { logged.push_back(q.Text); });
  EXPECT_FALSE(p.Confirm(QStringLiteral("Delete|Delete all files?")));
  EXPECT_EQ(p.ShowMessage(mdtConfirmYesNo, QStringLiteral("Overwrite?")), mrCancel);
  EXPECT_FALSE(p.ConfirmRetry(QStringLiteral("Insert disk")));
  QString pwd = QStringLiteral("unchanged");
  EXPECT_EQ(p.InputPassword(QStringLiteral("Backup"), QStringLiteral("Password:"), true, pwd), mrCancel);
  EXPECT_EQ(pwd, QStringLiteral("unchanged"));
  QString user, pw;
  EXPECT_EQ(p.InputLogon(QStringLiteral("Connect"), QStringLiteral("to share"), true, user, pw), mrCancel);
  TTimePeriod tp;
  EXPECT_FALSE(p.SelectTimeSlot(tp));
  EXPECT_EQ(p.SelectButton({}, QStringLiteral("Which?"), mtConfirmation, {QStringLiteral("A")}), -1);

  const auto asked = p.Asked();
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[0].Title, QStringLiteral("Delete"));
  EXPECT_EQ(asked[0].Text, QStringLiteral("Delete all files?"));
  EXPECT_EQ(asked[3].Kind, QStringLiteral("password"));
  EXPECT_EQ(logged.size(), 7u);
}

TEST(UserPrompts, ScriptedAnswersInOrderThenCancels) {
  TScriptedPrompts p;
  p.PushResult(mrYes);
  p.PushPassword(QStringLiteral("secret"));
  EXPECT_TRUE(p.Confirm(QStringLiteral("Go on?")));
  QString pwd;
  EXPECT_EQ(p.InputPassword({}, {}, false, pwd), mrOk);
  EXPECT_EQ(pwd, QStringLiteral("secret"));
  EXPECT_EQ(p.Pending(), 0u);
  EXPECT_FALSE(p.Confirm(QStringLiteral("Again?")));  // queue empty: the passive answer
  EXPECT_EQ(p.Asked().size(), 3u);
}
