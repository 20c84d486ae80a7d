// The text input dialogs: width, caption, history, comma lists and the character table.
#include "controls/TextInputDialogs.h"
#include "tests/controls/ModalDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::RunModal;

TEST(TextInput, EnterStringWidensForLongTextsAndKeepsTheDefaultCaption) {
  TInputStringDialog narrow;
  narrow.Setup(kCentreOnScreen, QString(), QStringLiteral("Name:"), QStringLiteral("short"));
  EXPECT_EQ(narrow.windowTitle(), QStringLiteral("Edit text"));
  EXPECT_EQ(narrow.width(), TInputStringDialog::kDefWidth);
  // 120 wide letters need more than the default width in the font in use, so the dialog has to
  // grow.
  const QString longText(120, u'W');
  TInputStringDialog wide;
  wide.Setup(kCentreOnScreen, QStringLiteral("Mask"), QStringLiteral("Mask:"), longText);
  EXPECT_GE(wide.width(), wide.Field()->fontMetrics().horizontalAdvance(longText) + 20);
  RunModal(wide, [&] {
    wide.Field()->setText(QStringLiteral("*.txt"));
    // Return in the field must act as OK, which the result below confirms.
    test::TypeKey(wide, Qt::Key_Return);
  });
  EXPECT_EQ(wide.result(), mrOk);
  EXPECT_EQ(wide.Text(), QStringLiteral("*.txt"));
}

TEST(TextInput, HistoryGetsTheNewTextFirstOnlyOnOk) {
  QStringList history{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
  QString text = QStringLiteral("delta");
  // The dialog may not be active yet on the first turn: answer it once it is.
  QTimer poll;
  // The cast makes sure that only the expected dialog is answered. The timer has to be set up
  // first because InputTextWithHistory blocks.
  QObject::connect(&poll, &QTimer::timeout, [] {
    if (auto *dlg = qobject_cast<TInputTextDialog *>(QApplication::activeModalWidget())) dlg->OkButton()->click();
  });
  poll.start(5);
  ASSERT_TRUE(InputTextWithHistory(kCentreOnScreen, QString(), QStringLiteral("Subject"), false, QString(), &history,
                                   false, text));
  EXPECT_EQ(history, (QStringList{"delta", "alpha", "beta", "gamma"}));
  // The first handler must go before the second is connected. Otherwise both would run on each
  // tick, and OK would be clicked before reject is reached.
  QObject::disconnect(&poll, nullptr, nullptr, nullptr);
  QObject::connect(&poll, &QTimer::timeout, [] {
    if (auto *dlg = qobject_cast<TInputTextDialog *>(QApplication::activeModalWidget())) dlg->reject();
  });
  QString other = QStringLiteral("epsilon");
  // After Cancel neither the history nor the caller's text may change, so the history keeps its 4
  // entries.
  EXPECT_FALSE(InputTextWithHistory(kCentreOnScreen, QString(), QString(), false, QString(), &history, false, other));
  EXPECT_EQ(history.size(), 4);
  EXPECT_EQ(other, QStringLiteral("epsilon"));
}

TEST(TextInput, CharacterTableAppendsTheChosenCharacter) {
  TInputTextDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QStringLiteral("Separator"), true, QString(), QStringLiteral("a"));
  EXPECT_FALSE(dlg.TableButton()->isHidden());
  // 0x41 is "A" and is added behind the "a" already in the field.
  dlg.AppendCharacter(0x41);
  dlg.AppendCharacter(0);  // code 0 appends nothing
  EXPECT_EQ(dlg.Field()->currentText(), QStringLiteral("aA"));
}

TEST(TextInput, CommaTextShowsLinesWithoutQuotesAndComesBackTheSame) {
  // The quotes hold the item with the blank together. They are removed for display and must be put
  // back when the text is read.
  const QString comma = QStringLiteral("first,\"second item\"");
  TMemoDialog dlg;
  dlg.Setup(kCentreOnScreen, QStringLiteral("Description"), QStringLiteral("Lines:"), comma, true);
  EXPECT_EQ(dlg.Memo()->toPlainText(), QStringLiteral("first\nsecond item"));
  RunModal(dlg, [&] { dlg.OkButton()->click(); });
  EXPECT_EQ(dlg.Text(), comma);
  TMemoDialog plain;
  // With the last argument false the text is not a list: the comma stays and no lines are split.
  plain.Setup(kCentreOnScreen, QString(), QString(), QStringLiteral("a,b"), false);
  EXPECT_EQ(plain.Text(), QStringLiteral("a,b"));
}

TEST(TextInput, CharTableHexValueMovesTheCell) {
  // The cell is a point, so column before row, while CharTableCode takes the row first. 65 = 4 *
  // 16 + 1, and row and column both come out one higher: row 5, column 2.
  EXPECT_EQ(CharTableCell(65), QPoint(2, 5));
  EXPECT_EQ(CharTableCode(5, 2), 65);
  TCharTableDialog dlg;
  dlg.Setup(kCentreOnScreen, QString());
  QTest::keyClicks(dlg.HexValue(), QStringLiteral("41"));
  EXPECT_EQ(dlg.Grid()->currentRow(), 5);
  EXPECT_EQ(dlg.Grid()->currentColumn(), 2);
  EXPECT_EQ(dlg.CurrentCode(), 65);
  dlg.HexValue()->clear();
  // Letters that are no hex digits leave the current cell, and so the code, where it was.
  QTest::keyClicks(dlg.HexValue(), QStringLiteral("zz"));  // ignored
  EXPECT_EQ(dlg.CurrentCode(), 65);
  int cancelled = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [] {
    if (auto *d = qobject_cast<TCharTableDialog *>(QApplication::activeModalWidget())) d->reject();
  });
  poll.start(5);
  // Cancelling returns 0. The variable starts at -1, so the 0 can only come from this call.
  cancelled = SelectCharacter(kCentreOnScreen, QString());
  EXPECT_EQ(cancelled, 0);
}

}  // namespace
}  // namespace arcavel
