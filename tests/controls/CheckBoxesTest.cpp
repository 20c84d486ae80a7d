// Check combo masks and texts, the open list that stays open while items are toggled, the
// check group box, and the indicators' colours.
#include "controls/CheckBoxes.h"
#include "controls/Indicators.h"
#include "tests/controls/ModalDriver.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Each item is "long|short": the long part goes to the hint, the short one to the field. The
// position gives the mask bit, from Monday at bit 0 to Sunday at bit 6.
const char *const kDays[] = {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr", "Saturday|Sa", "Sunday|Su"};

void AddDays(TCheckComboBox &combo) {
  for (const char *d : kDays) combo.AddChecked(QString::fromLatin1(d), false);
}

TEST(CheckCombo, NamesAndMasks) {
  const QStringList items{QStringLiteral("Monday|Mo"), QStringLiteral("Tuesday|Tu"), QStringLiteral("plain")};
  // Item i stands for bit i, so the first and third checked give 1 + 4 = 5. "plain" has no bar and
  // serves as both its long and its short name.
  struct Case { std::vector<bool> checked; const char *shortText; const char *hint; uint32_t mask; } cases[] = {
      {{true, false, true}, "Mo,plain", "Days: Monday,plain", 5},
      {{false, false, false}, "", "Days: ", 0},
      {{false, true, false}, "Tu", "Days: Tuesday", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CheckedShortNames(items, c.checked), QString::fromLatin1(c.shortText));
    EXPECT_EQ(CheckedHint(items, c.checked, QStringLiteral("Days: ")), QString::fromLatin1(c.hint));
    EXPECT_EQ(CheckMask(c.checked), c.mask);
  }
  // A mask has 32 bits, so only entries 0 to 31 are written and entries 32 to 39 keep their true.
  // Reading the mask back also stops at 32 entries and gives 5 again.
  std::vector<bool> forty(40, true);
  ApplyCheckMask(forty, 5);
  EXPECT_TRUE(forty[0] && !forty[1] && forty[2] && !forty[31] && forty[32] && forty[39]);
  EXPECT_EQ(CheckMask(forty), 5u);
}

TEST(CheckCombo, DefaultSelectedAndOutOfRangeIndexes) {
  TCheckComboBox combo;
  AddDays(combo);
  combo.SetDefaultIndex(0);
  EXPECT_EQ(combo.FieldText(), QStringLiteral("Mo"));  // nothing checked: the default item
  // 5 is binary 101: Monday and Wednesday.
  combo.SetSelected(5);
  EXPECT_TRUE(combo.IsChecked(0));
  EXPECT_FALSE(combo.IsChecked(1));
  EXPECT_TRUE(combo.IsChecked(2));
  EXPECT_EQ(combo.Selected(), 5u);
  EXPECT_EQ(combo.CheckedCount(), 2);
  // With seven items the valid indexes are 0 to 6. Setting one outside them changes nothing, and
  // asking for one answers false.
  combo.SetChecked(-1, true);
  combo.SetChecked(7, true);
  EXPECT_EQ(combo.Selected(), 5u);
  EXPECT_FALSE(combo.IsChecked(99));
  combo.SetHintPrefix(QStringLiteral("Selected days: "));
  combo.SetSelected((1u << 0) | (1u << 4));
  EXPECT_EQ(combo.FieldText(), QStringLiteral("Mo,Fr"));
  EXPECT_EQ(combo.toolTip(), QStringLiteral("Selected days: Monday,Friday"));
  // A caption takes precedence over the names of the checked items, which stay checked behind it.
  combo.SetCaption(QStringLiteral("Weekdays"));
  EXPECT_EQ(combo.FieldText(), QStringLiteral("Weekdays"));
  EXPECT_EQ(combo.GetLongString(2), QStringLiteral("Wednesday"));

  TSelected s;
  s[1] = s[6] = true;
  combo.SetSelectedIndexes(s);
  EXPECT_EQ(combo.SelectedIndexes(), s);

  TCheckComboBox many;
  // Items 33 to 40 start checked because no mask can reach them. The full mask adds the first 32
  // to make 40, and the zero mask takes just those away, leaving 8.
  for (int i = 0; i < 40; ++i) many.AddChecked(QStringLiteral("Day %1").arg(i + 1), i >= 32);
  many.SetSelected(0xFFFFFFFFu);
  EXPECT_EQ(many.CheckedCount(), 40);
  many.SetSelected(0);
  EXPECT_EQ(many.CheckedCount(), 8);  // items 33 to 40 untouched
}

TEST(CheckCombo, ListStaysOpenWhileClickingAndSpaceToggles) {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *combo = new TCheckComboBox;
  AddDays(*combo);
  // The layout gives the combo its parent, so the window on the stack deletes it.
  layout->addWidget(combo);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int clicks = 0;
  QObject::connect(combo, &TCheckComboBox::CheckClicked, [&] { ++clicks; });
  combo->showPopup();
  QAbstractItemView *view = combo->view();
  ASSERT_TRUE(test::WaitFor([&] { return view->isVisible(); }));
  const QRect r = view->visualRect(combo->model()->index(2, 0));
  // visualRect is in viewport coordinates, so the click must go to the viewport and not to the
  // view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_TRUE(combo->IsChecked(2));
  EXPECT_TRUE(view->isVisible());  // still open
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(combo->model()->index(4, 0)).center());
  EXPECT_TRUE(combo->IsChecked(4));
  QTest::keyClick(view, Qt::Key_Space);  // the current item: Friday again
  EXPECT_FALSE(combo->IsChecked(4));
  // Two mouse clicks and one press of the space bar: the keyboard reports through the same signal.
  EXPECT_EQ(clicks, 3);
  combo->hidePopup();
  // Closing the list must not leave a row selected as in an ordinary combo box; the field shows
  // the checked items, and only Wednesday is still checked.
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->FieldText(), QStringLiteral("We"));
}

TEST(CheckGroupBox, UncheckingDisablesItsContents) {
  TCheckGroupBox box(QStringLiteral("Run a program"));
  auto *layout = new QVBoxLayout(&box);
  auto *edit = new QLineEdit;
  layout->addWidget(edit);
  box.show();
  int clicks = 0;
  QObject::connect(&box, &TCheckGroupBox::CheckClicked, [&] { ++clicks; });
  EXPECT_TRUE(edit->isEnabled());
  box.SetChecked(false);
  EXPECT_FALSE(edit->isEnabled());
  box.SetChecked(true);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(clicks, 0);  // only a click reports
}

TEST(Indicators, SpotShowsTheButtonFaceWhileDisabledAndStaysInTheLeftSquare) {
  TSpotIndicator spot;
  spot.resize(40, 16);
  spot.SetIndicate(true);
  EXPECT_EQ(spot.DotColor(), QColor(255, 0, 0));
  spot.setEnabled(false);
  // The colour is compared with the widget's own palette, so the check holds under any style.
  EXPECT_EQ(spot.DotColor(), spot.palette().color(QPalette::Button));
  spot.setEnabled(true);
  EXPECT_EQ(spot.DotColor(), QColor(255, 0, 0));
  QImage image(spot.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // The empty flags matter: by default render() also paints the window background, and the pixel
  // outside the square would no longer be transparent.
  spot.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  // At 40 by 16 the square is the left 16 pixels, with its centre at (8, 8); x = 30 lies well
  // outside it.
  EXPECT_EQ(image.pixelColor(8, 8), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(30, 8).alpha(), 0);  // nothing right of the square
  TLamp lamp;
  EXPECT_TRUE(lamp.LightOn());
  EXPECT_EQ(lamp.size(), QSize(16, 16));
  QImage li(lamp.size(), QImage::Format_ARGB32);
  li.fill(Qt::transparent);
  lamp.render(&li, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(li.pixelColor(8, 8), QColor(0xE4, 0xBC, 0x1B));  // amber
}

}  // namespace
}  // namespace arcavel
