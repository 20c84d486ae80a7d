// Tool buttons that stay pressed within their group.
#include "controls/ImageButtons.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(SpeedButtons, GroupIsExclusiveAndAllowAllUpDecidesRaising) {
  QWidget panel;
  TSpeedButton a(&panel), b(&panel), other(&panel);
  a.SetGroupIndex(1);
  b.SetGroupIndex(1);
  other.SetGroupIndex(2);
  other.SetDown(true);
  QTest::mouseClick(&a, Qt::LeftButton);
  EXPECT_TRUE(a.Down());
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.Down());
  EXPECT_FALSE(a.Down());        // pressing one raises the other
  EXPECT_TRUE(other.Down());     // another group is left alone
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.Down());         // without AllowAllUp a click does not raise it
  b.SetDown(false);
  EXPECT_TRUE(b.Down());
  a.SetAllowAllUp(true);         // passed on to the whole group
  EXPECT_TRUE(b.AllowAllUp());
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_FALSE(b.Down());
}

TEST(SpeedButtons, ButtonWithoutGroupNeverStaysDown) {
  TSpeedButton lone;
  QSignalSpy clicks(&lone, &QAbstractButton::clicked);
  lone.SetDown(true);
  EXPECT_FALSE(lone.Down());
  QTest::mouseClick(&lone, Qt::LeftButton);
  EXPECT_FALSE(lone.Down());
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace arcavel
