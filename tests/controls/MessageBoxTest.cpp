// The message box: buttons and results per type, default button, Esc, close box, F11, boxes
// that close by themselves (also at any key), captions.
#include "controls/MessageBox.h"
#include "tests/controls/ModalDriver.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::RunModal;
using test::TypeKey;

// Each test here builds a box with Setup, then runs it through RunModal, whose action is queued
// first and fires once exec() spins its event loop; the dialog's result comes back as the return
// value. Here the results of a row stand in button order, so clicking Buttons()[i] must end the
// box with results[i]. A finished box is not used again: each button gets a new one.
TEST(MessageBox, EachButtonGivesItsResult) {
  struct Case { TMsgDialogType type; std::vector<int> results; } cases[] = {
      {mdtInformation, {mrCancel}}, {mdtWarning, {mrCancel}}, {mdtError, {mrCancel}},
      {mdtConfirm, {mrYes, mrNo}}, {mdtConfirmError, {mrOk, mrCancel}}, {mdtConfirmRetry, {mrRetry, mrCancel}},
      {mdtConfirmCancel, {mrYes, mrCancel}}, {mdtConfirmYesNo, {mrYes, mrNo, mrCancel}},
  };
  for (const Case &c : cases)
    for (size_t i = 0; i < c.results.size(); ++i) {
      TMessageBox box;
      box.Setup(QString(), QStringLiteral("Text"), 0, c.type, mbYes);
      // Fatal on purpose: the lines below index Buttons() with i, which is only valid if the box
      // has as many buttons as the row has results.
      ASSERT_EQ(box.Buttons().size(), c.results.size());
      EXPECT_FALSE(box.Buttons()[i]->text().isEmpty());
      EXPECT_EQ(RunModal(box, [&] { box.Buttons()[i]->click(); }), c.results[i]) << int(c.type) << " button " << i;
    }
}

// Esc gives the result of the last button, so a plain mdtConfirm (Yes, No) ends with mrNo, while
// mdtConfirmYesNo (Yes, No, Cancel) ends with mrCancel. Closing the window and F11 give mrCancel
// for each type in the table, even for mdtConfirm, which has no Cancel button.
TEST(MessageBox, EscPressesTheRightHandButtonAndTheCloseBoxCancels) {
  struct Case { TMsgDialogType type; int esc; } cases[] = {
      {mdtInformation, mrCancel}, {mdtConfirm, mrNo}, {mdtConfirmError, mrCancel},
      {mdtConfirmRetry, mrCancel}, {mdtConfirmYesNo, mrCancel},
  };
  for (const Case &c : cases) {
    TMessageBox esc;
    esc.Setup(QString(), QStringLiteral("Text"), 0, c.type, mbYes);
    EXPECT_EQ(RunModal(esc, [&] { TypeKey(esc, Qt::Key_Escape); }), c.esc) << int(c.type);
    TMessageBox closed;
    closed.Setup(QString(), QStringLiteral("Text"), 0, c.type, mbYes);
    EXPECT_EQ(RunModal(closed, [&] { closed.close(); }), mrCancel) << int(c.type);
    TMessageBox f11;
    f11.Setup(QString(), QStringLiteral("Text"), 0, c.type, mbYes);
    EXPECT_EQ(RunModal(f11, [&] { TypeKey(f11, Qt::Key_F11); }), mrCancel) << int(c.type);
  }
}

TEST(MessageBox, EnterPressesTheDefaultButtonOnly) {
  TMessageBox no;
  no.Setup(QString(), QStringLiteral("Delete?"), 0, mdtConfirm, mbNo);
  EXPECT_EQ(RunModal(no, [&] { TypeKey(no, Qt::Key_Return); }), mrNo);
  // A retry question without a default: Enter leaves the box open.
  TMessageBox retry;
  // mbYes matches neither button of this type (Retry, Cancel), which is what leaves the box
  // without a default.
  retry.Setup(QString(), QStringLiteral("Drive not ready"), 0, mdtConfirmRetry, mbYes);
  EXPECT_EQ(RunModal(retry, [&] {
              TypeKey(retry, Qt::Key_Return);
              // Esc is queued for a later turn of the event loop, so the box has to outlive Enter
              // to receive it. Had Enter pressed Retry, the result would be mrRetry.
              QTimer::singleShot(0, &retry, [&] { TypeKey(retry, Qt::Key_Escape); });
            }),
            mrCancel);
}

// The third argument of Setup is a time in seconds. A timed box ends with mrCancel, the same
// result as its only button.
TEST(MessageBox, TimedBoxClosesByItselfOrAtAnyKey) {
  TMessageBox timed;
  timed.Setup(QString(), QStringLiteral("Closing soon"), 1, mdtError, mbYes);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(RunModal(timed, [] {}), mrCancel);
  // 100 ms below the nominal second, as slack for a timer that fires a little early.
  EXPECT_GE(t.elapsed(), 900);
  TMessageBox keyed;
  keyed.Setup(QString(), QStringLiteral("Closing soon"), 5, mdtInformation, mbYes);
  t.restart();
  EXPECT_EQ(RunModal(keyed, [&] { TypeKey(keyed, Qt::Key_A); }), mrCancel);
  // The box would close by itself after 5 s, so staying under 4 s shows that the key ended it.
  EXPECT_LT(t.elapsed(), 4000);
}

TEST(MessageBox, NoteHasNoIconNoButtonsAndClosesAfterItsLength) {
  TMessageBox note;
  note.Setup(QString(), QString(25, u'x'), 0, mdtCustom, mbYes);
  EXPECT_TRUE(note.Buttons().empty());
  EXPECT_TRUE(note.windowTitle().isEmpty());
  // With 0 seconds a note takes its time from its text, and 25 characters give 5000 ms. A given
  // time counts in seconds (5 gives 5000), and an mdtError box with 0 gets 0, meaning no automatic
  // close.
  EXPECT_EQ(AutoCloseMs(mdtCustom, 0, QString(25, u'x')), 5000);
  EXPECT_EQ(AutoCloseMs(mdtError, 5, QString()), 5000);
  EXPECT_EQ(AutoCloseMs(mdtError, 0, QStringLiteral("x")), 0);
  EXPECT_EQ(RunModal(note, [&] { TypeKey(note, Qt::Key_Space); }), mrCancel);
}

TEST(MessageBox, CaptionsAndMessages) {
  struct Case { const char *text, *caption, *message; } cases[] = {
      {"Title|Message", "Title", "Message"}, {"Title|a|b", "Title", "a|b"},
      {"Message", "", "Message"}, {"|Message", "", "Message"},
  };
  for (const Case &c : cases) {
    // Only the first bar separates: "Title|a|b" keeps "a|b" as the message. Without a bar the
    // whole text is the message, and a leading bar gives an empty caption.
    const TCaptionedText t = SplitCaption(QString::fromLatin1(c.text));
    EXPECT_EQ(t.Caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(t.Message, QString::fromLatin1(c.message));
  }
  TMessageBox box;
  box.Setup(QString(), QStringLiteral("x"), 0, mdtWarning, mbYes);
  // An empty caption is replaced by one for the type, unlike the mdtCustom note, whose title stays
  // empty.
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Warning"));
  // With an empty message the call must return at once. No action is queued here to answer a box,
  // so one that opened would block the test.
  EXPECT_EQ(ExecuteMsgDialog(kCentreOnMainWindow, QString(), 0, mdtConfirm, mbYes), mrCancel);  // nothing shown
}

TEST(MessageBox, EveryLineOfAnLfTextIsShown) {
  TMessageBox box;
  box.Setup(QString(), QStringLiteral("one\ntwo\nthree\nfour"), 0, mdtInformation, mbYes);
  // The label gets its real height from the layout when the box is shown, so it is measured only
  // after this.
  box.show();
  const int line = box.MessageLabel()->fontMetrics().lineSpacing();
  // If the line feeds were run together, the label would be lower than four lines of its own font.
  EXPECT_GE(box.MessageLabel()->height(), 4 * line);
  box.close();
}

}  // namespace
}  // namespace arcavel
