// The placeholder picker: what every page gives, page switches, the cycle field.
#include "controls/WindowPlacement.h"
#include "model/ui/PlaceholderDialog.h"
#include "tests/controls/ModalDriver.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// A choice has one of three outcomes: a placeholder with next page -1, an empty text with the page
// to switch to, or an empty text with -1 when the page has no such choice. The cycle length
// matters only to the alternating choices and is held to their range: 400 days become 366, 60
// weeks become 53, and a length of 1 becomes 2. The other rows simply pass 2.
TEST(PlaceholderPicker, PageResults) {
  struct Case {
    TPlaceholderPage page;
    int choice, cycle;
    const char *result;
    int next;
  } cases[] = {
      {phDate, 0, 2, "%date%", -1},
      {phDate, 11, 2, "%year%", -1},
      {phDate, 12, 2, "", phTime},
      {phTime, 0, 2, "%time%", -1},
      {phTime, 3, 7, "%d#7%", -1},
      {phTime, 3, 400, "%d#366%", -1},  // held to the field's range
      {phTime, 4, 60, "%w#53%", -1},
      {phTime, 5, 1, "%m#2%", -1},
      {phTime, 7, 250, "%v#250%", -1},
      {phTime, 11, 2, "%mode%", -1},
      {phTime, 12, 2, "", phDate},
      {phPath, 0, 2, "%perspath%", -1},
      {phPath, 8, 2, "%computername%", -1},
      {phPath, 9, 2, "", phSystem},
      {phSystem, 0, 2, "%appdata%", -1},
      {phSystem, 6, 2, "%programdata%", -1},  // no separate 32-bit program folders are offered
      {phSystem, 7, 2, "", -1},
      {phMail, 0, 2, "%taskname%", -1},
      {phMail, 6, 2, "%status%", -1},
      {phExtBefore, 0, 2, "", phDate},
      {phExtBefore, 1, 2, "%taskname%", -1},
      {phExtBefore, 8, 2, "%password%", -1},
      {phExtBefore, 9, 2, "", -1},  // "Log file" is a choice of the page after the backup only
      {phExtAfter, 9, 2, "%logfile%", -1},
      {phExtAfter, 10, 2, "%status%", -1},
      {phLog, 3, 2, "%yam%", -1},
      {phLog, 9, 2, "%volume%", -1},
      {phOtherLogs, 6, 2, "%computername%", -1},
      {phOtherLogs, 7, 2, "", -1},
      {phDevice, 0, 2, "%device%", -1},
      {phDevice, 12, 2, "%year%", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << "/" << c.choice);
    const TPlaceholderChoice r = PlaceholderChoiceResult(c.page, c.choice, c.cycle);
    EXPECT_EQ(r.Result, QString::fromLatin1(c.result));
    EXPECT_EQ(r.NextPage, c.next);
  }
  // Page numbers outside the known ones fall back to the date page, while 7 is still a real page.
  EXPECT_EQ(PageOfArgument(42), phDate);
  EXPECT_EQ(PageOfArgument(-1), phDate);
  EXPECT_EQ(PageOfArgument(7), phDevice);
  // Choices count from 0, so with seven of them number 7 is the first that does not exist, as in
  // the table above.
  EXPECT_EQ(PageChoices(phOtherLogs).size(), 7u);
  EXPECT_EQ(PageChoices(phDevice).size(), 13u);
}

// Choice(n) means the n-th choice of the page shown at that moment, so the same number names
// something else after a switch. The result comes from the page and choice at the end, not from
// the page given to Setup.
TEST(PlaceholderPicker, SwitchedPageDecidesAndCycleField) {
  TPlaceHolderDialog dlg;
  dlg.Setup(kCentreOnScreen, phExtAfter, QString());
  const int result = test::RunModal(dlg, [&] {
    dlg.Choice(0)->click();  // "Date and time"
    EXPECT_EQ(dlg.Page(), phDate);
    dlg.Choice(12)->click();  // "Other"
    EXPECT_EQ(dlg.Page(), phTime);
    EXPECT_FALSE(dlg.CycleField()->isVisible());
    dlg.Choice(4)->click();  // "Alternating weeks:"
    EXPECT_TRUE(dlg.CycleField()->isVisible());
    EXPECT_EQ(dlg.CycleField()->maximum(), 53);
    EXPECT_EQ(dlg.CycleField()->value(), 2);
    dlg.CycleField()->setValue(4);
    // A choice without a cycle hides the field but does not reset it. Back on the weeks choice the
    // field still holds 4, which gives "%w#4%".
    dlg.Choice(1)->click();
    EXPECT_FALSE(dlg.CycleField()->isVisible());
    dlg.Choice(4)->click();
    dlg.EndWith(mrOk);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(dlg.Result(), QStringLiteral("%w#4%"));
}

// A choice that switches pages switches exactly once, whether it is clicked or ticked by a
// screen reader (its toggle action, no click); a second switch would show the page it came from.
TEST(PlaceholderPicker, ClickAndScreenReaderSwitchOnce) {
  const auto toggle = [](QRadioButton *b) {
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->actionInterface(), nullptr);
    // Ticks the button through the accessibility interface, so no click takes place. A switch tied
    // to clicks alone would be missed here.
    i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  };
  // Rows whose shown page equals their own are choices that must not switch, such as the first one
  // on the mail page.
  struct Case {
    TPlaceholderPage page;
    int choice;
    bool click;
    TPlaceholderPage shown;
  } cases[] = {
      {phDate, 12, true, phTime},   {phDate, 12, false, phTime},  {phTime, 12, true, phDate},
      {phTime, 12, false, phDate},  {phPath, 9, true, phSystem},  {phPath, 9, false, phSystem},
      {phExtAfter, 0, true, phDate},  // the preselected "Date and time": a click on it still switches
      {phExtBefore, 0, true, phDate}, {phMail, 0, true, phMail},  {phDate, 3, false, phDate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << "/" << c.choice << (c.click ? " click" : " toggle"));
    TPlaceHolderDialog dlg;
    dlg.Setup(kCentreOnScreen, phDate, QString());
    dlg.ShowPage(c.page);  // the time and system pages are reached from other pages only
    dlg.show();
    QRadioButton *b = dlg.Choice(c.choice);
    ASSERT_NE(b, nullptr);
    if (c.click)
      b->click();
    else
      toggle(b);
    EXPECT_EQ(dlg.Page(), c.shown);
    // Looked up again, because after a switch the first choice is that of the new page.
    ASSERT_NE(dlg.Choice(0), nullptr);
    // After a switch the new page must have its first choice ticked. When the page stayed the
    // same, the second half holds and nothing is asked of the tick.
    EXPECT_TRUE(dlg.Choice(0)->isChecked() || dlg.Page() == c.page);
  }
}

TEST(PlaceholderPicker, SelectPlaceholderOkCancelAndMailTitle) {
  auto pick = [](int page, const QString &action, const std::function<void(TPlaceHolderDialog *)> &act) {
    // SelectPlaceholder creates the dialog and blocks until it ends, so the action is queued
    // beforehand and finds the dialog as the active modal window.
    QTimer::singleShot(0, [act] {
      auto *dlg = qobject_cast<TPlaceHolderDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      act(dlg);
    });
    return SelectPlaceholder(QPoint(30, 40), page, action);
  };
  EXPECT_EQ(pick(phPath, QString(), [](TPlaceHolderDialog *d) {
              d->Choice(9)->click();
              // Counts on the system page by now, since choice 9 of the path page has just
              // switched to it. Its fourth choice gives "%public%".
              d->Choice(3)->click();
              d->EndWith(mrOk);
            }),
            QStringLiteral("%public%"));
  // Cancel gives an empty text, so a caller can tell that nothing was picked.
  EXPECT_EQ(pick(phDate, QString(), [](TPlaceHolderDialog *d) { d->reject(); }), QString());
  EXPECT_EQ(pick(phMail, QStringLiteral("subject"), [](TPlaceHolderDialog *d) {
              EXPECT_EQ(d->Group()->title(), QStringLiteral("Placeholder for subject"));
              d->EndWith(mrOk);  // the first choice is preselected
            }),
            QStringLiteral("%taskname%"));
}

}  // namespace
}  // namespace arcavel
