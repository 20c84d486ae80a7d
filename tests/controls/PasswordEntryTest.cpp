// The new-password dialog, also a run's encryption password through the window prompts: the
// refusals, the quality bar, the prompt, OK and Cancel.
#include "controls/PasswordDialog.h"
#include "controls/QtPrompts.h"
#include "base/StoredPasswordText.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// An empty refusal means that the password is accepted. For a confirmed entry the minimum length
// is tested before the match, so "abc" with "abd" is told about its length. No password at all
// passes in spite of the minimum. Without confirmation the repeated text and the minimum are
// ignored, but the limit on stored bytes still holds.
TEST(PasswordEntry, Refusals) {
  // One byte over the limit: 'x' takes a single byte, so characters and bytes count the same here.
  const QString tooLong(kMaxStoredPasswordBytes + 1, QLatin1Char('x'));
  struct Case {
    QString pwd, repeated;
    bool confirm;
    int minLen;
    QString refusal;
  } cases[] = {
      {"", "", true, 8, ""},  // no password at all
      {"abc", "abc", true, 8, "Minimum length of password is 8 characters"},
      {"abc", "", true, 8, "Minimum length of password is 8 characters"},
      {"abcdefgh", "abcdefgX", true, 8, "Passwords do not match!"},
      {"abcdefgh", "abcdefgh", true, 8, ""},
      {"abc", "abd", true, 6, "Minimum length of password is 6 characters"},  // the length is told first
      {"secret7", "", true, 6, "Passwords do not match!"},
      {"a", "a", true, 0, ""},
      {"a", "", false, 8, ""},  // without confirmation any length goes
      {tooLong, tooLong, true, 8, StoredPasswordTooLongText()},
      {tooLong, "", false, 8, StoredPasswordTooLongText()},
  };
  for (const Case &c : cases) {
    // Cut to 20 characters, so the overlong rows do not flood the output of a failure.
    SCOPED_TRACE(c.pwd.left(20).toStdString());
    EXPECT_EQ(NewPasswordRefusal(c.pwd, c.repeated, c.confirm, c.minLen), c.refusal);
  }
  EXPECT_EQ(QualityBarValue(QStringLiteral("qzxmwkvj"), 8), 9);
  EXPECT_EQ(QualityBarValue(QStringLiteral("qzxmwkv"), 8), 0);  // below the minimum: 0 %
}

// One run of the dialog passes through two refusals and then succeeds. A refused OK leaves the
// dialog open with the focus in the field to correct: the first for a short password, the second
// for a mismatch. The texts of the message boxes are gathered in boxes and compared in order at
// the end.
TEST(PasswordEntry, ConfirmedEntryRefusesThenTakes) {
  test::TBoxAnswerer boxes;
  TNewPwdDialog dlg;
  QString pwd = QStringLiteral("old");
  // Queued before Execute, which does not return until the dialog has ended.
  QTimer::singleShot(0, &dlg, [&] {
    QTest::keyClicks(dlg.PasswordEdit(), QStringLiteral("short"));
    QTest::keyClicks(dlg.RepeatEdit(), QStringLiteral("short"));
    EXPECT_EQ(dlg.Bar()->Value(), 0);
    dlg.OkButton()->click();  // refused: too short
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.PasswordEdit());
    dlg.PasswordEdit()->setText(QStringLiteral("Long enough 1!"));
    // The bar follows the first field alone; the second still holds "short" at this point.
    EXPECT_GT(dlg.Bar()->Value(), 0);
    dlg.OkButton()->click();  // refused: the two differ
    EXPECT_EQ(dlg.focusWidget(), dlg.RepeatEdit());
    dlg.RepeatEdit()->setText(QStringLiteral("Long enough 1!"));
    dlg.OkButton()->click();
  });
  ASSERT_TRUE(dlg.Execute(kCentreOnScreen, QStringLiteral("Encryption"), pwd, true, false, 8));
  EXPECT_EQ(pwd, QStringLiteral("Long enough 1!"));  // blanks stay part of it
  EXPECT_EQ(boxes.Texts, (QStringList{QStringLiteral("Minimum length of password is 8 characters"),
                                      QStringLiteral("Passwords do not match!")}));
}

TEST(PasswordEntry, ShownPasswordCancelAndTooLong) {
  // Shared by both blocks. The comparison at the end finds a single text, so the first block must
  // not have shown a box at all.
  test::TBoxAnswerer boxes;
  QString pwd = QStringLiteral("visible");
  {
    TNewPwdDialog dlg;
    QTimer::singleShot(0, &dlg, [&] {
      EXPECT_EQ(dlg.PasswordEdit()->text(), QStringLiteral("visible"));
      EXPECT_TRUE(dlg.ShowButton()->isVisible());
      EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
      dlg.ShowButton()->click();
      EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Normal);
      EXPECT_FALSE(dlg.RepeatEdit()->isVisible());  // no confirmation asked
      dlg.PasswordEdit()->setText(QStringLiteral("changed"));
      test::TypeKey(dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.Execute(kCentreOnScreen, QStringLiteral("Proxy"), pwd, false, true, 8));
    // The field was changed to "changed" before Esc, but the caller's string is written only after
    // OK.
    EXPECT_EQ(pwd, QStringLiteral("visible"));
  }
  {
    // A password longer than a stored one can hold is refused, not stored cut.
    TNewPwdDialog dlg;
    QTimer::singleShot(0, &dlg, [&] {
      dlg.PasswordEdit()->setText(QString(kMaxStoredPasswordBytes + 5, QLatin1Char('y')));
      dlg.OkButton()->click();
      EXPECT_TRUE(dlg.isVisible());
      // The refused OK leaves the dialog running, and Execute would not return without this.
      dlg.reject();
    });
    EXPECT_FALSE(dlg.Execute(kCentreOnScreen, QStringLiteral("Account"), pwd, false, false, 8));
    EXPECT_EQ(pwd, QStringLiteral("visible"));
    EXPECT_EQ(boxes.Texts, QStringList{StoredPasswordTooLongText()});
  }
}

TEST(PasswordEntry, RunsEncryptionPasswordIsTheConfirmedDialogWithItsPrompt) {
  // A run asks through its prompts; on the GUI thread the dialog shows directly.
  test::TBoxAnswerer boxes;
  TQtPrompts prompts;
  bool checked = false;
  // The timer has no dialog to refer to, because the dialog is created inside InputNewPassword. It
  // is looked up as the active modal window once its loop runs.
  QTimer::singleShot(0, [&] {
    auto *dlg = qobject_cast<TNewPwdDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    // A failed ASSERT in the lambda leaves only the lambda, so this flag tells the test body that
    // the dialog was found.
    checked = true;
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("File encryption"));
    // The prompt is passed in with CR LF and reaches the label with a plain line feed.
    EXPECT_EQ(dlg->PromptLabel()->text(), QStringLiteral("Documents\nuses file encryption!"));
    EXPECT_TRUE(dlg->RepeatEdit()->isVisible());
    EXPECT_TRUE(dlg->Bar()->isVisible());
    dlg->PasswordEdit()->setText(QString(kMaxStoredPasswordBytes + 1, QLatin1Char('z')));
    dlg->RepeatEdit()->setText(dlg->PasswordEdit()->text());
    dlg->OkButton()->click();  // refused: too long to store
    EXPECT_TRUE(dlg->isVisible());
    dlg->PasswordEdit()->setText(QStringLiteral("abcdefgh"));
    dlg->RepeatEdit()->setText(QStringLiteral("abcdefgh"));
    // The minimum of 4 given to InputNewPassword must also reach the bar, which depends on it: a
    // password below the minimum rates 0.
    EXPECT_EQ(dlg->Bar()->Value(), QualityBarValue(QStringLiteral("abcdefgh"), 4));
    dlg->OkButton()->click();
  });
  const TPromptAnswer a = prompts.InputNewPassword(QStringLiteral("File encryption"),
                                                   QStringLiteral("Documents\r\nuses file encryption!"), 4);
  ASSERT_TRUE(checked);
  EXPECT_EQ(a.Result, mrOk);
  // The password is optional in the answer, and OK fills it in.
  EXPECT_EQ(a.Password, std::optional<QString>(QStringLiteral("abcdefgh")));
  EXPECT_EQ(boxes.Texts, QStringList{StoredPasswordTooLongText()});
}

}  // namespace
}  // namespace arcavel
