// Stored window positions, tool tips switched off by the preference, and the colour that suits
// the look in use.
#include "controls/Looks.h"
#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(StoredPlacement, RestoredRectShrinksAndPullsIntoTheWorkArea) {
  const QRect area(0, 0, 1000, 700);
  const QRect shifted(200, 30, 1000, 700);  // a second monitor, or panels left and on top
  const struct {
    const char *what;
    QRect workArea;
    QPoint point;
    int w, h;
    QRect rect;
  } cases[] = {
      {"fits", area, {100, 80}, 400, 300, {100, 80, 400, 300}},
      {"wider than the area", area, {300, 80}, 1200, 300, {50, 80, 950, 300}},
      {"taller than the area", area, {100, 300}, 400, 900, {100, 50, 400, 600}},
      {"below the top edge stays", area, {100, 10}, 400, 300, {100, 10, 400, 300}},
      {"past the right and bottom edges", area, {800, 600}, 400, 300, {550, 350, 400, 300}},
      {"on the left and top edges", area, {0, 0}, 400, 300, {50, 50, 400, 300}},
      {"left of a shifted area", shifted, {10, 100}, 400, 300, {250, 100, 400, 300}},
      {"wider than a shifted area", shifted, {10, 100}, 980, 300, {250, 100, 950, 300}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TFormPos pos;
    pos.w = c.w;
    pos.h = c.h;
    EXPECT_EQ(RestoredFormRect(pos, c.point, c.workArea), c.rect);
    EXPECT_EQ(QSize(pos.w, pos.h), c.rect.size());  // the shrunken size is kept
  }
}

TEST(StoredPlacement, OnePositionForOneMonitorAndOneForSeveral) {
  TFormPos pos;
  pos.xprim = 10;
  pos.yprim = 20;
  pos.xmult = 1930;
  pos.ymult = 40;
  EXPECT_EQ(StoredFormPoint(pos, 1), QPoint(10, 20));
  EXPECT_EQ(StoredFormPoint(pos, 2), QPoint(1930, 40));
}

TEST(StoredPlacement, SavedWindowComesBackWhereItWas) {
  QWidget w;
  TFormPos pos;
  SaveFormPos(pos, &w);  // not shown: nothing is kept
  EXPECT_EQ(pos, TFormPos{});
  w.resize(320, 200);
  w.move(140, 120);
  w.show();
  SaveFormPos(pos, &w);
  ASSERT_EQ(QGuiApplication::screens().size(), 1);  // the offscreen platform has one screen
  EXPECT_EQ(QPoint(pos.xprim, pos.yprim), w.pos());
  EXPECT_EQ(QSize(pos.w, pos.h), QSize(320, 200));
  pos.dpi = int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
  w.move(400, 300);
  w.resize(100, 100);
  RestoreFormPos(pos, &w);
  EXPECT_EQ(w.pos(), QPoint(pos.xprim, pos.yprim));
  EXPECT_EQ(w.size(), QSize(320, 200));
  EXPECT_EQ(pos.wdiff, 0);
}

TEST(ToolTips, SwitchedOffAndOnForAWindowAndEverythingInIt) {
  QWidget w;
  auto *layout = new QVBoxLayout(&w);
  auto *inner = new QWidget(&w);
  auto *label = new QLabel(QStringLiteral("Source"), inner);
  layout->addWidget(inner);
  w.show();
  // Every look at the tip asks for a new text: a tip still showing from before cannot pass.
  int asked = 0;
  auto tipShown = [&] {
    label->setToolTip(QStringLiteral("The folder to back up (%1)").arg(++asked));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &help);
    return QToolTip::isVisible() && QToolTip::text() == label->toolTip();
  };
  EXPECT_TRUE(tipShown());
  SetShowHints(&w, false);
  EXPECT_FALSE(tipShown());
  SetShowHints(&w, false);  // twice off, then once on: on again
  SetShowHints(&w, true);
  EXPECT_TRUE(tipShown());
  QToolTip::hideText();
}

TEST(Looks, SelectByStyleTakesTheSecondColourOnTheDarkLook) {
  EXPECT_EQ(SelectByStyle(0x000080, 0x8080FF, false), 0x000080u);
  EXPECT_EQ(SelectByStyle(0x000080, 0x8080FF, true), 0x8080FFu);
  EXPECT_EQ(SelectByStyle(1, 2), IsDarkLook() ? 2u : 1u);
}

}  // namespace
}  // namespace arcavel
