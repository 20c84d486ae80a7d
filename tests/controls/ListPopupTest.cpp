// The list pop-up: sizes, sorted numbers, choosing and closing without a choice.
#include "controls/ListPopup.h"
#include "tests/controls/ModalDriver.h"

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::WaitFor;

TEST(ListPopup, EmptyListShowsNothing) {
  TListSelectDialog popup;
  // With no entries to choose from, the call returns without opening a window.
  popup.ShowList({100, 100});
  EXPECT_FALSE(popup.isVisible());
}

TEST(ListPopup, HeightFollowsEntriesOrTheLimit) {
  // A limit of 0 means no limit. Otherwise the smaller height counts: ten entries need 176 and are
  // cut to 100, while three need 3 x 17 + 6 = 57 and stay below it.
  struct Case { int entries; int limit; int height; } cases[] = {
      {10, 100, 100},  // limited: scrolls
      {10, 0, 176},    // room for all: 10 x 17 + 6
      {3, 100, 57},    // the limit is more than needed
  };
  for (const Case &c : cases) {
    TListSelectDialog popup;
    for (int i = 0; i < c.entries; ++i) popup.Add(QStringLiteral("Entry %1").arg(i));
    popup.ShowList({50, 50}, c.limit);
    // The height is read only once the window is up.
    ASSERT_TRUE(WaitFor([&] { return popup.isVisible(); }));
    EXPECT_EQ(popup.height(), c.height) << c.entries << " " << c.limit;
    popup.close();
  }
}

TEST(ListPopup, MinimumWidthWinsOverNarrowEntries) {
  TListSelectDialog popup;
  popup.Add(QStringLiteral("ab"));
  popup.SetMinWidth(300);
  popup.ShowList({10, 10});
  ASSERT_TRUE(WaitFor([&] { return popup.isVisible(); }));
  EXPECT_EQ(popup.width(), 300);
}

TEST(ListPopup, ChoosingReportsTheNumberWhateverTheSortedPosition) {
  TListSelectDialog popup;
  // The number given here goes with the entry and is what the callback receives, wherever sorting
  // puts the text.
  popup.AddItem(QStringLiteral("zeta"), 7);
  popup.Add(QStringLiteral("beta"));   // inserted at 0
  popup.AddItem(QStringLiteral("alpha"), 1252);
  ASSERT_EQ(popup.GetItem(0), QStringLiteral("alpha"));
  ASSERT_EQ(popup.GetItem(2), QStringLiteral("zeta"));
  int chosen = -1;
  popup.SetOnSelect([&](int n) { chosen = n; });
  popup.ShowList({10, 10});
  ASSERT_TRUE(WaitFor([&] { return popup.isVisible(); }));
  QListWidget *list = popup.List();
  // Row 2 is "zeta", so a reported 7 cannot be mistaken for the row. The rectangle is in viewport
  // coordinates, which is why the click goes to the viewport and not to the list.
  const QRect r = list->visualItemRect(list->item(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(chosen, 7);
  EXPECT_TRUE(WaitFor([&] { return !popup.isVisible(); }));
}

TEST(ListPopup, UnsortedKeepsOrderAndPrefixes) {
  TListSelectDialog popup;
  popup.SetSorted(false);
  // The prefix is put before each entry, and "b.txt" stays ahead of "a.txt" because sorting was
  // switched off first.
  popup.AddList({QStringLiteral("b.txt"), QStringLiteral("a.txt")}, QStringLiteral("/tmp/"));
  EXPECT_EQ(popup.GetItem(0), QStringLiteral("/tmp/b.txt"));
  EXPECT_EQ(popup.GetItem(1), QStringLiteral("/tmp/a.txt"));
  // Assign replaces what was there: the count is 2 and not 4. Its second argument is the row to
  // select.
  popup.Assign({{QStringLiteral("x"), 5}, {QStringLiteral("y"), 6}}, 1);
  EXPECT_EQ(popup.Count(), 2);
  EXPECT_EQ(popup.List()->currentRow(), 1);
}

TEST(ListPopup, ClickOutsideClosesWithoutAChoice) {
  TListSelectDialog popup;
  popup.Add(QStringLiteral("one"));
  popup.Add(QStringLiteral("two"));
  bool called = false;
  // Records only that a call came, since closing without a choice must not report any number.
  popup.SetOnSelect([&](int) { called = true; });
  popup.ShowList({10, 10});
  ASSERT_TRUE(WaitFor([&] { return popup.isVisible(); }));
  // A pop-up receives every click while open; one outside its rectangle closes it.
  QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(popup.width() + 50, popup.height() + 50));
  EXPECT_TRUE(WaitFor([&] { return !popup.isVisible(); }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace arcavel
