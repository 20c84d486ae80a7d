// Recently used entries: the list with its menu, its INI keys, the history combo and the
// combo-box helpers of the plain history lists.
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Numbered(3) gives /data/0, /data/1, /data/2. Added one by one to a history they end up reversed,
// the highest number on top.
QStringList Numbered(int n) {
  QStringList l;
  for (int i = 0; i < n; ++i) l << QStringLiteral("/data/%1").arg(i);
  return l;
}

// The number is the index plus one in hexadecimal: index 9 gives A, 15 gives 10, 25 gives 1A.
// Without hot keys an "&" in the entry is doubled so that the menu shows it; with them it is left
// alone.
TEST(HistoryList, CaptionsNumberInHexadecimal) {
  struct Case { int index; const char *entry; bool hot; const char *caption; } cases[] = {
      {0, "a", true, "1 a"}, {8, "a", true, "9 a"}, {9, "a", true, "A a"}, {14, "a", true, "F a"},
      {15, "a", true, "10 a"}, {25, "a", true, "1A a"}, {0, "R&D", false, "1 R&&D"}, {0, "R&D", true, "1 R&D"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HistoryMenuCaption(c.index, QString::fromLatin1(c.entry), c.hot), QString::fromLatin1(c.caption));
}

TEST(HistoryList, AddsNewestFirstIgnoringCaseAndDropsTheOldest) {
  THistoryList list;
  // Fills the list to its limit of 15: /data/14 is on top, /data/0 at the end.
  for (const QString &s : Numbered(15)) list.AddString(s);
  ASSERT_EQ(list.Count(), 15);
  list.AddString(QStringLiteral("/DATA/3"));  // the same entry in other case: moves up, new spelling
  EXPECT_EQ(list.Count(), 15);
  EXPECT_EQ(list.Items().first(), QStringLiteral("/DATA/3"));
  EXPECT_EQ(list.IndexOf(QStringLiteral("/data/3")), 0);
  list.AddString(QStringLiteral("/new"));  // the 16th drops the oldest
  EXPECT_EQ(list.Count(), 15);
  EXPECT_EQ(list.IndexOf(QStringLiteral("/data/0")), -1);
  // An empty text is not taken in.
  list.AddString(QString());
  EXPECT_EQ(list.Count(), 15);

  // Run one after the other on the same list. The limits 0 and 101 leave all 15 entries, 5 cuts
  // them down, and raising it to 100 brings nothing back.
  struct Case { int set; int expected; } cases[] = {{0, 15}, {101, 15}, {5, 5}, {100, 5}};
  for (const Case &c : cases) {
    list.SetMaxLen(c.set);
    EXPECT_EQ(list.Count(), c.expected) << c.set;
  }
}

TEST(HistoryList, MenuItemsFollowTheFixedItemsAndReportTheEntry) {
  QMenu menu;
  for (int i = 0; i < 4; ++i) menu.addAction(QStringLiteral("Fixed %1").arg(i));
  THistoryList list;
  list.SetShowHotKeys(false);
  list.AddString(QStringLiteral("Tom & Jerry"));
  list.AddString(QStringLiteral("/b"));
  list.SetMenu(&menu);
  const QList<QAction *> actions = menu.actions();
  // Four fixed items, the separator and two entries; the entries therefore start at position 5.
  ASSERT_EQ(actions.size(), 7);
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions[5]->text(), QStringLiteral("1 /b"));
  EXPECT_EQ(actions[6]->text(), QStringLiteral("2 Tom && Jerry"));
  QString chosen;
  // The usual answer: use the entry and put it on top, which rebuilds the items.
  list.OnAutoItemClick = [&](QMenu *, const QString &entry) {
    chosen = entry;
    list.AddString(entry);
  };
  actions[6]->trigger();
  EXPECT_EQ(chosen, QStringLiteral("Tom & Jerry"));
  EXPECT_EQ(menu.actions().at(5)->text(), QStringLiteral("1 Tom && Jerry"));
  list.OnAutoItemClick = [&](QMenu *, const QString &entry) { chosen = entry; };

  // Many entries: numbered on past F.
  list.SetMaxLen(30);
  for (const QString &s : Numbered(26)) list.AddString(s);
  // Position 5 is the first entry, so 5 + 15 is the 16th: 16 is 10 in hexadecimal, and the 26th is
  // 1A.
  EXPECT_EQ(menu.actions().at(5 + 15)->text().left(3), QStringLiteral("10 "));
  EXPECT_EQ(menu.actions().at(5 + 25)->text().left(3), QStringLiteral("1A "));

  QMenu empty;
  THistoryList second;
  second.AddString(QStringLiteral("x"));
  second.SetMenu(&empty);
  // With no fixed items before the entries there is nothing to separate.
  ASSERT_EQ(empty.actions().size(), 1);
  EXPECT_FALSE(empty.actions()[0]->isSeparator());
  int index = -1;
  // This variant reports the position in the list, counted from 0, although the caption starts at
  // 1.
  second.OnAutoItemClickIndex = [&](QMenu *, int i) { index = i; };
  empty.actions()[0]->trigger();
  EXPECT_EQ(index, 0);
  list.ClearAll();
  EXPECT_EQ(menu.actions().size(), 4);  // separator gone too
}

TEST(HistoryList, OutlivesItsMenu) {
  THistoryList list;
  {
    QMenu menu;
    menu.addAction(QStringLiteral("Fixed"));
    list.SetMenu(&menu);
    list.AddString(QStringLiteral("a"));
    // The fixed item, the separator and the entry: a list already tied to a menu updates it on
    // each new entry.
    EXPECT_EQ(menu.actions().size(), 3);
  }
  list.AddString(QStringLiteral("b"));  // the menu is gone: no items, no crash
  EXPECT_EQ(list.Count(), 2);
}

// The check mark belongs to the entry, not to its position: "a" is second when it is checked and
// third once "c" has come in on top.
TEST(HistoryList, RadioMenuKeepsTheCheckedEntryAcrossRebuilds) {
  QMenu menu;
  THistoryList list;
  list.SetRadioMenu(true);
  list.SetMenu(&menu);
  list.AddString(QStringLiteral("a"));
  list.AddString(QStringLiteral("b"));
  // Finds "a" although asked for "A".
  ASSERT_TRUE(list.SelectMenuItem(QStringLiteral("A")));
  EXPECT_FALSE(list.SelectMenuItem(QStringLiteral("zzz")));
  list.AddString(QStringLiteral("c"));
  QStringList checked;
  // Collects all checked items, so a second mark left behind by the rebuild would show up too.
  for (QAction *a : menu.actions())
    if (a->isChecked()) checked << a->text();
  EXPECT_EQ(checked, QStringList{QStringLiteral("3 a")});
}

TEST(HistoryList, IniKeysBlanksAndLeftoverKeys) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("h.ini"));
  {
    TMemIniFile ini(file);
    // Six old keys, more than the list saved below has entries, so leftovers can be told apart.
    for (int i = 0; i < 6; ++i) ini.WriteString(QStringLiteral("S"), QStringLiteral("History%1").arg(i), QStringLiteral("old%1").arg(i));
    ini.UpdateFile();
  }
  THistoryList list;
  list.AssignList({QStringLiteral("one"), QStringLiteral(" "), QStringLiteral("three")});
  // False does not erase the section: History0 to History2 are overwritten, History3 to History5
  // stay.
  list.SaveToIni(file, QStringLiteral("S"), false);
  {
    TMemIniFile ini(file);
    // The entry made of one blank is stored as "?" and turned back into a blank on loading, so it
    // keeps its place.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("History1"), QString()), QStringLiteral("?"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("History5"), QString()), QStringLiteral("old5"));
  }
  THistoryList back;
  back.LoadFromIni(file, QStringLiteral("S"));
  // Three saved entries followed by the three old keys that were left.
  EXPECT_EQ(back.Items(), (QStringList{"one", " ", "three", "old3", "old4", "old5"}));
  list.SaveToIni(file, QStringLiteral("S"), true);
  back.LoadFromIni(file, QStringLiteral("S"));
  // Loading replaces what the list held before, otherwise there would be more than 3.
  EXPECT_EQ(back.Count(), 3);
}

TEST(HistoryCombo, ShowsDropDownOnlyWithEntriesAndErasesItsSectionOnSave) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("combo.ini"));
  {
    TMemIniFile ini(file);
    ini.WriteString(QStringLiteral("Servers"), QStringLiteral("History0"), QStringLiteral("ftp.a"));
    ini.WriteString(QStringLiteral("Servers"), QStringLiteral("History1"), QStringLiteral("ftp.b"));
    ini.UpdateFile();
  }
  {
    THistoryCombo empty;
    // With no entries there is nothing to drop down, and the box shows as a plain edit.
    EXPECT_TRUE(IsComboSimpleStyle(&empty));
    empty.AddItem(QStringLiteral("x"));
    EXPECT_FALSE(IsComboSimpleStyle(&empty));
  }
  {
    // In a block of its own, since the file is written by the destructor; it goes to the file and
    // section the box was loaded from.
    THistoryCombo combo;
    combo.LoadFromIni(file, QStringLiteral("Servers"));
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.FindItem(QStringLiteral("FTP.B")), 1);
    EXPECT_EQ(combo.FindItem(QStringLiteral("sftp")), -1);
    combo.DeleteItem(QStringLiteral("ftp.b"));
  }  // saved when destroyed
  // Opened only now, to read what the destructor wrote.
  TMemIniFile ini(file);
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("Servers"), QStringLiteral("History1")));  // stays removed
  EXPECT_EQ(ini.ReadString(QStringLiteral("Servers"), QStringLiteral("History0"), QString()), QStringLiteral("ftp.a"));
}

// The text is taken into the history when the focus leaves the box, so the window needs a second
// widget to move it to.
TEST(HistoryCombo, LeavingAddsTheTextAndTellsWhetherItChanged) {
  QWidget window;
  // The window owns the layout and, through it, both widgets; nothing here has to be deleted.
  auto *layout = new QVBoxLayout(&window);
  auto *combo = new THistoryCombo;
  auto *other = new QPushButton(QStringLiteral("Other"));
  layout->addWidget(combo);
  layout->addWidget(other);
  window.show();
  // Focus events come only in an active window; without this wait the box might never get the
  // focus it is to lose.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  combo->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::WaitFor([&] { return combo->hasFocus(); }));
  // Setting the text alone adds no entry.
  combo->setEditText(QStringLiteral("backup.example.org"));
  other->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(combo->HistoryList().Items(), QStringList{QStringLiteral("backup.example.org")});
  EXPECT_FALSE(IsComboSimpleStyle(combo));
  // Read-only hides the drop-down even though the box has an entry.
  combo->SetReadOnly(true);
  EXPECT_TRUE(IsComboSimpleStyle(combo));
}

// A right click on the text opens the box's own menu; "Edit list ..." edits its entries (OK
// keeps the edit, Cancel leaves them) and the box's text stays what was typed.
TEST(HistoryCombo, EditListFromItsMenuChangesTheEntriesOnlyOnOk) {
  THistoryCombo combo;
  combo.AssignList({QStringLiteral("ftp.a"), QStringLiteral("ftp.b"), QStringLiteral("ftp.c")});
  combo.setEditText(QStringLiteral("typed"));
  combo.SetAutoUpdate(false);  // the editor taking the focus would add the text otherwise
  combo.show();
  // Sent to the inner line edit, because that is the widget under the mouse when the text is
  // clicked.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), combo.lineEdit()->mapToGlobal(QPoint(2, 2)));
  QCoreApplication::sendEvent(combo.lineEdit(), &click);
  ASSERT_TRUE(test::WaitFor([&] { return combo.HistoryMenu()->isVisible(); }));
  const QList<QAction *> items = combo.HistoryMenu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Edit list ..."));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), QStringLiteral("Cancel"));
  combo.HistoryMenu()->close();
  // Cancel comes first, since it must leave the three entries for the turn with OK; the second
  // item is "ftp.b" both times.
  for (const bool ok : {false, true}) {
    QTimer poll;
    // Set up before the menu entry is triggered, which blocks while the editor is open.
    test::ActOnModal<TEditHistListDialog>(poll, [ok](TEditHistListDialog *dlg) {
      dlg->List()->item(1)->setSelected(true);
      dlg->Remove();
      if (ok) dlg->OkButton()->click();
      else dlg->reject();
    });
    items[0]->trigger();
    EXPECT_EQ(combo.HistoryList().Items(),
              ok ? QStringList({QStringLiteral("ftp.a"), QStringLiteral("ftp.c")})
                 : QStringList({QStringLiteral("ftp.a"), QStringLiteral("ftp.b"), QStringLiteral("ftp.c")}));
    // The drop-down has to follow the history list after the edit.
    EXPECT_EQ(combo.count(), ok ? 2 : 3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("typed"));
  }
}

TEST(ComboHistory, LoadSaveAndInsertFollowTheItemCount) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("c.ini"));
  {
    TMemIniFile ini(file);
    ini.WriteString(QStringLiteral("H"), QStringLiteral("History0"), QStringLiteral("a"));
    // An empty value in the middle: it is skipped, and reading still goes on to History2.
    ini.WriteString(QStringLiteral("H"), QStringLiteral("History1"), QString());
    ini.WriteString(QStringLiteral("H"), QStringLiteral("History2"), QStringLiteral("c"));
    ini.UpdateFile();
  }
  QComboBox combo;
  combo.setEditable(true);
  combo.addItem(QStringLiteral("keep"));
  LoadComboHistory(file, QStringLiteral("Missing"), &combo, -1, false);
  EXPECT_EQ(combo.count(), 1);  // a missing section changes nothing
  LoadComboHistory(file, QStringLiteral("H"), &combo, -1, false);
  // "a" and "c"; the old item "keep" was replaced.
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.currentText(), QStringLiteral("a"));
  EXPECT_FALSE(IsComboSimpleStyle(&combo));

  QComboBox one;
  one.setEditable(true);
  InsertComboHistory(&one, QStringLiteral("first"));
  // Unlike the history combo, these plain boxes need two entries for a drop-down, as one is
  // already in the edit field.
  EXPECT_TRUE(IsComboSimpleStyle(&one));
  InsertComboHistory(&one, QStringLiteral("second"));
  EXPECT_FALSE(IsComboSimpleStyle(&one));
  // The same entry in other case moves to the top with its new spelling, so the count stays 2.
  InsertComboHistory(&one, QStringLiteral("FIRST"));
  EXPECT_EQ(one.itemText(0), QStringLiteral("FIRST"));
  EXPECT_EQ(one.count(), 2);

  for (int i = 0; i < 8; ++i) combo.addItem(QStringLiteral("more%1").arg(i));
  // The box now holds 2 + 8 = 10 entries; only the first 5 are written.
  SaveComboHistory(file, QStringLiteral("H"), true, &combo, 5, false);
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadSection(QStringLiteral("H")).size(), 5);

  QListWidget lw;
  lw.addItems({QStringLiteral("x"), QStringLiteral("y")});
  // No current row yet, which gives an empty text.
  EXPECT_EQ(GetSelectedText(&lw), QString());
  lw.setCurrentRow(1);
  EXPECT_EQ(GetSelectedText(&lw), QStringLiteral("y"));
}

}  // namespace
}  // namespace arcavel
