// The account dialog: the confirmation with its minimum length, the hidden repeat field, and
// name and password unchanged on Cancel.

#include "model/ui/AccountDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// A refusal needs confirmation to be on: then a six-character password fails a minimum of 8 even
// though both entries agree, and a long enough one fails if the entries differ. No row breaks both
// rules at once, so the order of the two checks is left open. A minimum of 0 sets no limit.
TEST(AccountDialog, ConfirmationAndMinimumLength) {
  struct Case {
    bool confirm;
    int minLen;
    const char *pwd, *repeated;
    const char *message;  // empty: accepted
  } cases[] = {
      {false, 0, "abc", "", ""},
      {false, 8, "abc", "", ""},  // without confirmation any length is taken
      {true, 8, "abcdef", "abcdef", "Minimum length of password is 8 characters"},
      {true, 8, "abcdefgh", "abcdefgX", "Passwords do not match!"},
      {true, 8, "abcdefgh", "abcdefgh", ""},
      {true, 0, "a", "a", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pwd) + "/" + c.repeated);
    // Made anew for each row, so that the first recorded text belongs to this row, and before the
    // dialog, so that it is in place when OK raises a message.
    test::TBoxAnswerer boxes;
    TAccountDialog dlg;
    dlg.Setup(QStringLiteral("Account"), QString(), QStringLiteral("old"), QStringLiteral("oldpwd"), c.confirm, false,
              c.minLen);
    bool accepted = false;
    const int r = test::RunModal(dlg, [&] {
      // Visibility can only be checked while the dialog is shown, hence inside the callback.
      EXPECT_EQ(dlg.RepeatPanel()->isVisible(), c.confirm);
      dlg.NameEdit()->setText(QStringLiteral("anna"));
      dlg.PasswordEdit()->setText(QString::fromUtf8(c.pwd));
      dlg.RepeatEdit()->setText(QString::fromUtf8(c.repeated));
      dlg.OkButton()->click();
      // Read before done() overwrites the result. A refused OK leaves the dialog open, so it has
      // to be closed by hand for the modal run to end.
      accepted = dlg.result() == mrOk;
      if (!accepted) dlg.done(mrCancel);
    });
    EXPECT_EQ(r, accepted ? mrOk : mrCancel);
    const QString message = QString::fromUtf8(c.message);
    EXPECT_EQ(accepted, message.isEmpty());
    if (!message.isEmpty()) {
      ASSERT_EQ(boxes.Texts.size(), 1);
      EXPECT_EQ(boxes.Texts[0], message);
    }
  }
}

TEST(AccountDialog, OkSetsCancelKeeps) {
  QString user = QStringLiteral("old"), pwd = QStringLiteral("oldpwd");
  {
    TAccountDialog dlg;
    // Queued before Execute, which blocks in its own event loop; the timer fires once that loop
    // runs.
    QTimer::singleShot(0, &dlg, [&] {
      dlg.NameEdit()->setText(QStringLiteral("anna"));
      dlg.PasswordEdit()->setText(QStringLiteral("x"));
      dlg.done(mrCancel);
    });
    EXPECT_FALSE(dlg.Execute(QStringLiteral("Account"), QString(), user, pwd, false, false, 0));
    EXPECT_EQ(user, "old");
    EXPECT_EQ(pwd, "oldpwd");
  }
  TAccountDialog dlg;
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_FALSE(dlg.ShowButton()->isVisible());
    // The second run starts from the values that the cancelled one left alone.
    EXPECT_EQ(dlg.PasswordEdit()->text(), "oldpwd");
    dlg.NameEdit()->setText(QStringLiteral("anna"));
    dlg.PasswordEdit()->setText(QStringLiteral("x"));
    dlg.OkButton()->click();
  });
  EXPECT_TRUE(dlg.Execute(QStringLiteral("Account"), QString(), user, pwd, false, false, 0));
  EXPECT_EQ(user, "anna");
  EXPECT_EQ(pwd, "x");
}

}  // namespace
}  // namespace arcavel
