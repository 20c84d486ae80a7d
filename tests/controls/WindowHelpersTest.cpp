// The pure helpers of the windows: placement, text measuring, pair lists, button layout, the
// progress bar's geometry and colour distance.
#include "controls/ButtonLayout.h"
#include "controls/Looks.h"
#include "controls/ProgressBar.h"
#include "controls/TextMeasure.h"
#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(WindowPlacement, FitIntoWorkAreaPullsWindowsInside) {
  const QRect area(0, 0, 1920, 1040);
  struct Case { QPoint at; QSize size; QPoint expected; } cases[] = {
      {{1500, 900}, {800, 600}, {1100, 410}},   // past right and bottom: 20 and 30 inside
      {{-50, -10}, {400, 300}, {20, 20}},       // left of and above the area
      {{100, 100}, {400, 300}, {100, 100}},     // inside: unchanged
      {{10, 10}, {2500, 1200}, {20, 20}},       // larger than the area: left and top margins
  };
  for (const Case &c : cases) EXPECT_EQ(FitIntoWorkArea(area, c.at, c.size), c.expected) << c.at.x() << "," << c.at.y();
  // A work area that does not start at 0 (a panel on the left, a second screen).
  EXPECT_EQ(FitIntoWorkArea(QRect(1920, 40, 1280, 984), QPoint(1900, 0), QSize(200, 100)), QPoint(1940, 60));
}

TEST(WindowPlacement, PositionForKeepsOwnCoordinatesAndOpensAbove) {
  const QRect area(0, 0, 1920, 1040);
  const QRect form(300, 200, 400, 300);
  EXPECT_EQ(PositionFor({500, 600}, false, form, area), QPoint(500, 600));
  EXPECT_EQ(PositionFor({500, 600}, true, form, area), QPoint(500, 300));
  EXPECT_EQ(PositionFor({-5, 600}, false, form, area), QPoint(300, 600));
  EXPECT_EQ(PositionFor({500, -1}, false, form, area), QPoint(500, 200));
  EXPECT_EQ(PositionFor({1800, 100}, true, form, area), QPoint(1500, 20));
}

// A question belongs to the active window, or to the dialog that waits over it when the focus
// was left on the window below (as a window manager does when a question over the dialog closes).
TEST(WindowPlacement, QuestionParentIsTheDialogThatWaits) {
  QWidget main;
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  EXPECT_EQ(QuestionParent(), &main);
  QDialog dialog(&main);
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(QuestionParent(), &dialog);
  QApplication::setActiveWindow(&main);
  ASSERT_EQ(QApplication::activeWindow(), &main);
  EXPECT_EQ(QuestionParent(), &dialog);
  dialog.close();
  EXPECT_EQ(QuestionParent(), &main);
}

TEST(TextMeasure, CountLinesCountsEveryKindOfLineBreak) {
  struct Case { const char *text; int lines; } cases[] = {
      {"", 1}, {"one", 1}, {"a\r\nb", 2}, {"a\nb\nc", 3}, {"a\rb", 2}, {"a\r\n", 2},
      {"a\n\nb", 3}, {"a\r\n\r\nb", 3}, {"a\n\r\nb\rc", 4},
  };
  for (const Case &c : cases) EXPECT_EQ(CountLines(QString::fromLatin1(c.text)), c.lines) << c.text;
  EXPECT_EQ(SplitLines(QStringLiteral("x\ny\r\nz")), (QStringList{"x", "y", "z"}));
}

TEST(TextMeasure, FitTextToWidthShortensWithDots) {
  auto tenPerChar = [](const QString &s) { return int(s.size()) * 10; };
  struct Case { const char *text; int width; const char *expected; } cases[] = {
      {"abc", 5, "abc"},               // up to three characters stay whole
      {"abcd", 20, "abc..."},          // three characters + "..." already too wide
      {"abcdefgh", 100, "abcdefgh"},   // fits
      {"abcdefghij", 80, "abcde..."},  // shortened until text + "..." fits
      {"abcdefghij", 60, "abc..."},    // exactly three + "..." = width
  };
  for (const Case &c : cases)
    EXPECT_EQ(FitTextToWidth(QString::fromLatin1(c.text), tenPerChar, c.width), QString::fromLatin1(c.expected)) << c.text;
}

TEST(TextMeasure, FindPairIndexFindsTheSecondItem) {
  const QString list = QStringLiteral("Editor|/usr/bin/vi|Viewer|/usr/bin/LESS|Shell|/bin/sh");
  struct Case { const char *text; int index; } cases[] = {
      {"vi", 1}, {"less", 2}, {"/bin/sh", 3}, {"nothing", 3}, {"Viewer", 3}, {"", 3},
  };
  for (const Case &c : cases) EXPECT_EQ(FindPairIndex(list, QString::fromLatin1(c.text)), c.index) << c.text;
  EXPECT_EQ(FindPairIndex(QString(), QStringLiteral("x")), 0);
  EXPECT_EQ(FindPairIndex(QStringLiteral("a|b|c"), QStringLiteral("zz")), 2);
}

TEST(ButtonLayout, GlyphAndCaptionPlacement) {
  const QSize client(100, 40), glyph(24, 24), caption(40, 14);
  struct Case { TButtonLayout layout; int margin, spacing; QPoint glyphAt; QPoint captionAt; } cases[] = {
      {blGlyphLeft, -1, -1, {12, 8}, {48, 13}},    // free 36 split in three gaps of 12
      {blGlyphLeft, -1, 4, {16, 8}, {44, 13}},     // block of 68 centred
      {blGlyphLeft, 5, -1, {5, 8}, {44, 13}},      // caption centred in the rest
      {blGlyphRight, 5, 4, {71, 8}, {27, 13}},
      {blGlyphTop, 2, 3, {38, 2}, {30, 29}},
  };
  for (const Case &c : cases) {
    const TButtonGeometry g = LayoutGlyphAndCaption(client, glyph, caption, c.layout, c.margin, c.spacing);
    EXPECT_EQ(g.Glyph, c.glyphAt) << int(c.layout) << " " << c.margin << " " << c.spacing;
    EXPECT_EQ(g.Caption.topLeft(), c.captionAt) << int(c.layout) << " " << c.margin << " " << c.spacing;
  }
  // Without caption the glyph is centred; right-to-left swaps the sides.
  EXPECT_EQ(LayoutGlyphAndCaption(client, glyph, QSize(0, 0), blGlyphLeft, -1, 4).Glyph, QPoint(38, 8));
  EXPECT_EQ(LayoutGlyphAndCaption(client, glyph, caption, blGlyphLeft, 5, 4, true).Glyph, QPoint(71, 8));
}

TEST(ButtonLayout, MessageTypesShowTheirButtons) {
  struct Case { TMsgDialogType type; TMsgDlgBtn def; std::vector<int> results; int defaultIndex; } cases[] = {
      {mdtInformation, mbYes, {mrCancel}, 0},
      {mdtError, mbCancel, {mrCancel}, 0},
      {mdtConfirm, mbYes, {mrYes, mrNo}, 0},
      {mdtConfirm, mbNo, {mrYes, mrNo}, 1},
      {mdtConfirmError, mbYes, {mrOk, mrCancel}, 0},
      {mdtConfirmRetry, mbYes, {mrRetry, mrCancel}, -1},  // no default: Enter does not retry
      {mdtConfirmRetry, mbRetry, {mrRetry, mrCancel}, 0},
      {mdtConfirmCancel, mbYes, {mrYes, mrCancel}, 0},
      {mdtConfirmYesNo, mbNo, {mrYes, mrNo, mrCancel}, 1},
      {mdtCustom, mbYes, {}, -1},
  };
  for (const Case &c : cases) {
    const auto buttons = MessageButtons(c.type, c.def);
    std::vector<int> results;
    int def = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
      results.push_back(buttons[i].Result);
      if (buttons[i].Default) def = int(i);
    }
    EXPECT_EQ(results, c.results) << int(c.type);
    EXPECT_EQ(def, c.defaultIndex) << int(c.type);
  }
}

TEST(ProgressBarGeometry, ProportionalBar) {
  // 102 pixels, border 0: a 1-pixel inset, Position 50 of 0..100 fills 50 pixels.
  const auto half = NormalBarRect({102, 11}, 0, 50, 0, 100);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, QRect(1, 1, 50, 9));
  EXPECT_EQ(NormalBarRect({102, 11}, 0, 100, 0, 100)->width(), 100);
  EXPECT_FALSE(NormalBarRect({102, 11}, 0, 50, 7, 7));     // Max = Min: no bar, no division
  EXPECT_FALSE(NormalBarRect({102, 11}, 0, -5, 0, 100));   // below Min: no bar
  EXPECT_FALSE(NormalBarRect({102, 11}, 0, 0, 0, 100));
  EXPECT_EQ(NormalBarRect({102, 11}, 0, 150, 0, 100)->width(), 150);  // above Max: cut by the control
  EXPECT_EQ(BarInset({100, 11}, 9), 4);  // a border beyond half the height: half - 1
}

TEST(ProgressBarGeometry, ReverseBlockTurnsAtTheEnd) {
  int offset = 0;
  bool forward = true;
  EXPECT_EQ(ReverseBlockRect({150, 11}, 1, 50, offset, forward).left(), 2);
  offset = 98;  // width - BarWidth - 2: wraps and turns
  const QRect back = ReverseBlockRect({150, 11}, 1, 50, offset, forward);
  EXPECT_FALSE(forward);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(back.left(), 150 - 50 - 2);
}

TEST(ProgressBar, NudgeStepsOnceEveryElevenCalls) {
  TNewProgressBar bar;
  bar.SetInterval(10);
  for (int i = 0; i < 30; ++i) bar.Nudge();
  EXPECT_EQ(bar.Offset(), 0);  // not in nudge status: nothing
  bar.SetStatus(psNudge);
  for (int i = 0; i < 10; ++i) bar.Nudge();
  EXPECT_EQ(bar.Offset(), 0);
  bar.Nudge();
  EXPECT_EQ(bar.Offset(), 2);
  for (int i = 0; i < 22; ++i) bar.Nudge();
  EXPECT_EQ(bar.Offset(), 6);
}

TEST(Looks, ColorDistance) {
  struct Case { uint32_t a, b; int distance; } cases[] = {
      {0x000000, 0xFFFFFF, 255}, {0x123456, 0x123456, 0}, {0xFF00000F, 0x00000F, 255},
      {0xFF00000F, 0xFF000010, 1}, {0x0000FF, 0x000000, 147}, {0x102030, 0x132336, 4},
  };
  for (const Case &c : cases) EXPECT_EQ(ColorDistance(c.a, c.b), c.distance) << std::hex << c.a << " " << c.b;
  EXPECT_EQ(ColorFromBgr(0xA07000), QColor(0x00, 0x70, 0xA0));
}

TEST(Looks, PalettesKeepTextReadable) {
  for (const QPalette &p : {LightPalette(), DarkPalette()}) {
    EXPECT_GE(ContrastRatio(p.color(QPalette::WindowText), p.color(QPalette::Window)), 4.5);
    EXPECT_GE(ContrastRatio(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 4.5);
    EXPECT_GE(ContrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5);
    EXPECT_GE(ContrastRatio(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5);
  }
}

}  // namespace
}  // namespace arcavel
