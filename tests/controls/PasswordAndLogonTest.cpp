// The password and logon prompts: results, Skip, paste, prompts of several lines, passwords
// returned as typed, logon focus, Esc with and without Skip, the name history.
#include "base/HistoryIni.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::RunModal;
using test::TypeKey;

// The prompts here run their own event loop, so each test queues its action first and then starts
// the dialog. The third argument of Setup decides whether Skip is offered. Skip ends the password
// dialog with mrYes, distinct from OK (mrOk) and Esc (mrCancel), so a caller can tell them apart.
TEST(PasswordDialog, OkReturnsTheTextAsTypedAndSkipLeavesItAlone) {
  // Characters outside every single-byte code page come back unchanged.
  const QString typed = QStringLiteral("ключ-日本-€");
  TPasswordDialog ok;
  ok.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), true);
  EXPECT_EQ(RunModal(ok, [&] {
              for (QChar c : typed) {
                // The characters are sent as key events that carry only text, with key code 0,
                // because they have no Qt::Key to click. The edit inserts the text of the event.
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(ok.PasswordEdit(), &key);
              }
              ok.OkButton()->click();
            }),
            mrOk);
  EXPECT_EQ(ok.Password(), typed);

  TPasswordDialog skip;
  skip.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), true);
  // isHidden() is asked because the dialog is not shown yet; isVisible() would be false for either
  // setting.
  EXPECT_FALSE(skip.SkipButton()->isHidden());
  EXPECT_EQ(RunModal(skip, [&] { skip.SkipButton()->click(); }), mrYes);
  TPasswordDialog esc;
  esc.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), false);
  EXPECT_TRUE(esc.SkipButton()->isHidden());
  EXPECT_EQ(RunModal(esc, [&] { TypeKey(esc, Qt::Key_Escape); }), mrCancel);
}

// The note runs an event loop of its own inside the key press, so TypeKey does not return while it
// is open. The timer that reads and closes the note must be queued before the key is typed. If no
// note opens, shown stays empty and the last check fails.
TEST(PasswordDialog, F11ShowsTheHintOfTheFocusedFieldAsANote) {
  TPasswordDialog dlg;
  dlg.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), false);
  QString shown;
  RunModal(dlg, [&] {
    QTimer::singleShot(0, &dlg, [&] {
      if (auto *note = qobject_cast<TMessageBox *>(QApplication::activeModalWidget())) {
        shown = note->MessageLabel()->text();
        EXPECT_TRUE(note->Buttons().empty());
        // Ends the inner loop. TypeKey then returns, and the dialog itself can be rejected.
        note->done(mrCancel);
      }
    });
    TypeKey(dlg, Qt::Key_F11);  // returns when the note has closed
    dlg.reject();
  });
  EXPECT_EQ(shown, QStringLiteral("Password"));
}

TEST(PasswordDialog, PasteReplacesTheFieldWithTheClipboard) {
  QApplication::clipboard()->setText(QStringLiteral("from-clipboard"));
  TPasswordDialog dlg;
  dlg.Setup(QStringLiteral("Title"), QStringLiteral("Prompt"), false);
  // Gives the field a content, so that pasting must replace it; inserting would leave "old" in the
  // result.
  dlg.PasswordEdit()->setText(QStringLiteral("old"));
  dlg.PasteButton()->click();
  EXPECT_EQ(dlg.Password(), QStringLiteral("from-clipboard"));
}

TEST(PasswordDialog, ThreeLinePromptIsShownWhole) {
  TPasswordDialog dlg;
  const QString prompt = QStringLiteral("Task: Documents\nDestination: /media/backup\nEnter the password of a rather "
                                        "long archive name that is wider than the window would be otherwise:");
  dlg.Setup(QStringLiteral("Title"), prompt, false);
  // The label has its final size only after the dialog has been laid out for showing.
  dlg.show();
  QLabel *label = dlg.PromptLabel();
  // The rectangle is far larger than the text and the flags ask for no word wrap, so lines break
  // only at the line feeds. The width is that of the longest line, which the label must hold
  // without wrapping.
  const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, prompt);
  EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing());
  EXPECT_GE(label->contentsRect().width(), needed.width());
  dlg.close();
}

TEST(LogonDialog, FocusGoesToThePasswordWhenANameIsGiven) {
  TLogonDialog named;
  named.Setup(QStringLiteral("Connect to"), QStringLiteral("Server"), false, QStringLiteral("alice"));
  RunModal(named, [&] {
    // Checked while the dialog runs, since the focus is settled only when it opens.
    EXPECT_EQ(named.focusWidget(), named.PasswordEdit());
    named.reject();
  });
  TLogonDialog empty;
  empty.Setup(QStringLiteral("Connect to"), QStringLiteral("Server"), false, QString());
  RunModal(empty, [&] {
    // An editable combo box may hand the focus to the line edit inside it, so both the box and a
    // child of it count.
    EXPECT_TRUE(empty.focusWidget() == empty.NameBox() || empty.focusWidget()->parentWidget() == empty.NameBox());
    empty.reject();
  });
}

// With Skip offered, Esc ends the logon with mrIgnore. Without it, Esc does nothing and only
// closing the window gives mrCancel.
TEST(LogonDialog, EscSkipsOnlyWhenSkipIsOffered) {
  TLogonDialog withSkip;
  withSkip.Setup(QString(), QStringLiteral("Server"), true, QStringLiteral("alice"));
  EXPECT_EQ(RunModal(withSkip, [&] { TypeKey(withSkip, Qt::Key_Escape); }), mrIgnore);
  TLogonDialog without;
  without.Setup(QString(), QStringLiteral("Server"), false, QStringLiteral("alice"));
  EXPECT_EQ(RunModal(without, [&] {
              TypeKey(without, Qt::Key_Escape);
              // The result alone could not show this: a dialog ended by Esc might return mrCancel
              // too.
              EXPECT_TRUE(without.isVisible());
              without.close();
            }),
            mrCancel);
}

TEST(LogonDialog, NameStandsOnTopOfTheHistoryAfterOk) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("names.ini"));
  // Two older names are stored first, so the order after OK shows that the new one goes on top:
  // carol, then alice and bob.
  SaveHistoryToFile(ini, QStringLiteral("Logon"), QStringLiteral("History"), true,
                    {QStringLiteral("alice"), QStringLiteral("bob")}, false);
  TLogonDialog dlg;
  dlg.LoadFromIni(ini, QStringLiteral("Logon"));
  // Both are passed to Execute by reference. The user goes in as the suggested name, so only the
  // password has to be typed, and OK writes both back.
  QString user = QStringLiteral("carol"), password;
  QTimer::singleShot(0, &dlg, [&] {
    QTest::keyClicks(dlg.PasswordEdit(), QStringLiteral("secret"));
    dlg.OkButton()->click();
  });
  EXPECT_EQ(dlg.Execute(QString(), QStringLiteral("Server"), true, user, password), mrOk);
  EXPECT_EQ(user, QStringLiteral("carol"));
  EXPECT_EQ(password, QStringLiteral("secret"));
  EXPECT_EQ(dlg.NameBox()->itemText(0), QStringLiteral("carol"));
  QStringList saved;
  // Read back from the file, because the box showing the name on top does not prove that it was
  // saved.
  LoadHistoryFromFile(ini, QStringLiteral("Logon"), QStringLiteral("History"), saved, false);
  EXPECT_EQ(saved, (QStringList{"carol", "alice", "bob"}));
  // Cancel leaves the user and the password as they were.
  TLogonDialog cancelled;
  QString keptUser = QStringLiteral("dave"), keptPassword = QStringLiteral("old");
  QTimer::singleShot(0, &cancelled, [&] { cancelled.reject(); });
  EXPECT_EQ(cancelled.Execute(QString(), QString(), false, keptUser, keptPassword), mrCancel);
  EXPECT_EQ(keptPassword, QStringLiteral("old"));
}

}  // namespace
}  // namespace arcavel
