// The list editor, the history editor and the check list.
#include "controls/ListDialogs.h"
#include "tests/controls/ModalDriver.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::RunModal;

// Answers the dialogs' questions: confirmations yes, new texts from a queue, errors recorded.
struct TScriptedAsk {
  QStringList texts;
  QStringList errors;
  int confirms = 0;
  // Member initialisers run before the constructor's body, so this holds the callbacks as they
  // were before the body replaces them.
  TListDialogAsk saved = ListDialogAsk();
  TScriptedAsk() {
    // The callbacks capture this object's address, so it must outlive every dialog that may ask
    // and must not be copied.
    ListDialogAsk().Confirm = [this](QPoint, const QString &) { ++confirms; return true; };
    ListDialogAsk().EnterText = [this](QPoint, const QString &, const QString &, QString &text) {
      // An empty queue answers like a user who cancels the input.
      if (texts.isEmpty()) return false;
      text = texts.takeFirst();
      return true;
    };
    ListDialogAsk().Error = [this](QPoint, const QString &text) { errors << text; };
  }
  // Puts the earlier callbacks back, also when a fatal assertion ends the test early.
  ~TScriptedAsk() { ListDialogAsk() = saved; }
};

TEST(ListEditor, EditsConvertsAndSelects) {
  TScriptedAsk ask;
  QStringList list{QStringLiteral("*.TXT"), QStringLiteral("*.Doc"), QStringLiteral("*.tmp")};
  QString text = QStringLiteral("*.Doc");
  int result = 0;
  // SelectFromListEx does not return until the dialog closes, so the steps inside it have to come
  // from a timer started beforehand.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *dlg = qobject_cast<TSelectFromListDialog *>(QApplication::activeModalWidget());
    // The dialog may not be up yet. The timer then simply tries again after 5 ms.
    if (!dlg) return;
    // Stopped before acting, so that a later tick cannot run the steps a second time.
    poll.stop();
    ask.texts << QStringLiteral("*.BAK");
    dlg->Add();                    // appended and selected
    dlg->List()->setCurrentRow(2);
    dlg->Remove();                 // "*.tmp"; the new entry moves up into its place
    dlg->OkButton()->click();
  });
  poll.start(5);
  result = SelectFromListEx(kCentreOnScreen, QStringLiteral("Masks"), QStringLiteral("File masks:"), QString(),
                            soEdit | soOrder, 1, tcLower, QString(), list, text, true, {});
  EXPECT_EQ(result, mrOk);
  // tcLower applies to the whole list and not only to the new entry: "*.TXT" and "*.Doc" come back
  // in lower case as well.
  EXPECT_EQ(list, (QStringList{"*.txt", "*.doc", "*.bak"}));
  EXPECT_EQ(text, QStringLiteral("*.bak"));
  // The one question came from Remove. Adding an entry asks for a text, not for a confirmation.
  EXPECT_EQ(ask.confirms, 1);
}

TEST(ListEditor, RemovingTheLastSelectsTheNewLastAndRejectedEditsKeepTheEntry) {
  TScriptedAsk ask;
  TSelectFromListDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QStringLiteral("Ext"), QString(), soEdit | soNoConfirm, 1, QStringLiteral("a,b"),
            {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}, QStringLiteral("z"), true,
            [](const QString &t) { return !t.contains(u' '); });
  // The text "z" selects row 2 at the start. Once it is gone, the last row left is 1, which holds
  // "y".
  dlg.Remove();
  EXPECT_EQ(dlg.List()->currentRow(), 1);
  EXPECT_EQ(ask.confirms, 0);  // soNoConfirm
  // The check function given to Setup refuses any text with a blank, so "y" stays and the refused
  // text appears in the error.
  ask.texts << QStringLiteral("with blank");
  dlg.Change();
  EXPECT_EQ(dlg.Entries(tcNone), (QStringList{"x", "y"}));
  ASSERT_EQ(ask.errors.size(), 1);
  EXPECT_EQ(ask.errors[0], QStringLiteral("Invalid entry: \"with blank\""));
  // The default list is the single string "a,b", split at the comma.
  dlg.ResetToDefault();
  EXPECT_EQ(dlg.Entries(tcNone), (QStringList{"a", "b"}));
  dlg.List()->setCurrentRow(1);
  dlg.MoveUp();
  EXPECT_EQ(dlg.Entries(tcNone), (QStringList{"b", "a"}));
  EXPECT_EQ(dlg.List()->currentRow(), 0);
  dlg.MoveUp();  // at the top: nothing
  EXPECT_EQ(dlg.Entries(tcNone), (QStringList{"b", "a"}));
}

TEST(ListEditor, MultiSelectionJoinsWithBars) {
  TSelectFromListDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QString(), QString(), soMulti, 1, QString(),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, QString(), true, {});
  // Rows 0, 2 and 3 are picked and row 1 is left out, so "b" must be missing from the joined text.
  for (int r : {0, 2, 3}) dlg.List()->item(r)->setSelected(true);
  EXPECT_EQ(dlg.SelectedText(), QStringLiteral("a|c|d"));
}

TEST(HistoryEditor, ObjectsGoOnlyOnOkAndDuplicatesAreRefused) {
  TScriptedAsk ask;
  auto obj = std::make_shared<int>(7);
  // A weak pointer does not keep the object alive, so it shows when the last owner lets go.
  std::weak_ptr<int> watch = obj;
  QList<THistEntry> history{{QStringLiteral("one"), obj}, {QStringLiteral("Two"), std::make_shared<int>(2)},
                            {QStringLiteral("three"), nullptr}};
  // The test gives up its own reference. From here on the history entry alone keeps the object.
  obj.reset();
  int index = 1;
  // The cancelled pass comes first and must leave the history untouched, since the second pass
  // removes the same entry from it again.
  for (bool ok : {false, true}) {
    QTimer poll;
    // Set up before EditHistListEx, which blocks until this action closes the dialog.
    test::ActOnModal<TEditHistListDialog>(poll, [ok](TEditHistListDialog *dlg) {
      dlg->List()->clearSelection();
      dlg->List()->item(0)->setSelected(true);
      dlg->Remove();
      if (ok) dlg->OkButton()->click();
      else dlg->reject();
    });
    EditHistListEx(kCentreOnScreen, QString(), QString(), history, true, false, index);
    if (!ok) {
      EXPECT_EQ(history.size(), 3);
      EXPECT_FALSE(watch.expired());  // cancelled: the object lives on
    }
  }
  EXPECT_EQ(history.size(), 2);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(index, 0);  // "Two" moved up by one

  TEditHistListDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QString(), history, true, true, 1);
  // The history is now "Two", "three", and row 1 is selected. "two" differs from row 0 only in
  // case and so counts as a duplicate.
  ask.texts << QStringLiteral("two");
  dlg.Edit();  // "three" renamed to another entry in other case
  ASSERT_EQ(ask.errors.size(), 1);
  EXPECT_EQ(dlg.Entries()[1].Text, QStringLiteral("three"));
}

TEST(HistoryEditor, BlocksAtTheEdgesStay) {
  QList<THistEntry> h;
  for (const char *s : {"a", "b", "c", "d", "e"}) h << THistEntry{QString::fromLatin1(s), nullptr};
  TEditHistListDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QString(), h, true, false, -1);
  for (int r : {0, 1, 3}) dlg.List()->item(r)->setSelected(true);
  // Row 0 has no room above it, and row 1 may not pass the selected row 0. Row 3 changes places
  // with the unselected "c" in row 2.
  dlg.MoveUp();  // a, b stay at the top; d moves up
  QStringList order;
  for (const THistEntry &e : dlg.Entries()) order << e.Text;
  EXPECT_EQ(order, (QStringList{"a", "b", "d", "c", "e"}));
  // "d" had index 3 when the dialog was set up and now stands in row 2.
  EXPECT_EQ(dlg.RowOfOriginal(3), 2);
}

TEST(CheckList, UntickingClearsOnlyBitZero) {
  // Bit 0 is the tick, and the other bits belong to the caller. "/home" starts with 1 | 4 = 5 and
  // must keep the 4 when its tick goes.
  QList<TFlaggedItem> items{{QStringLiteral("/home"), 1 | 4}, {QStringLiteral("/etc"), 0}, {QStringLiteral("/data"), 1}};
  TSelectListItemsDialog dlg;
  dlg.Setup(kCentreOnScreen, QString(), QString(), QStringLiteral("Source folder"), items);
  EXPECT_EQ(dlg.List()->item(0)->text(), QStringLiteral("/data"));  // sorted
  // The row is found by its text because sorting gives "/data", "/etc", "/home", which is not the
  // order of the items.
  for (int i = 0; i < dlg.List()->count(); ++i)
    if (dlg.List()->item(i)->text() == u"/home") dlg.List()->item(i)->setCheckState(Qt::Unchecked);
  dlg.ApplyTo(items);
  EXPECT_EQ(items[0].Flags, 4u);
  // "/data" is row 0 in the list but index 2 here, so the ticks must find their way back from the
  // sorted rows to the right items.
  EXPECT_EQ(items[2].Flags, 1u);
  dlg.SelectAll(true);
  dlg.ApplyTo(items);
  // Ticking only adds bit 0: 4 becomes 5 here, and the 0 of "/etc" becomes 1.
  EXPECT_EQ(items[0].Flags, 5u);
  EXPECT_EQ(items[1].Flags, 1u);
}

}  // namespace
}  // namespace arcavel
