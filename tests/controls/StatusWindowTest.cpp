// The status window of short operations: updates of a visible window, the bar's range, the
// Cancel button and the shortened lines.
#include "controls/ProgressBar.h"
#include "controls/StatusWindow.h"
#include "controls/WindowPlacement.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace arcavel;

TEST(StatusWindow, SecondShowWithoutTitleKeepsCaptionAndBar) {
  TStatusWindow w;
  // The 50 gives a continuous bar. The second call passes 0, so a bar set up again from that
  // argument would show up in the checks below.
  w.ShowStatus(kCentreOnScreen, QStringLiteral("Reading"), QStringLiteral("first"), true, 50);
  w.SetInfo(QStringLiteral("some info"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.Bar()->Style(), TNewProgressBarStyle::Continuous);
  // An empty title marks an update of the visible window: the caption and bar stay, while the
  // status text is replaced and the info line emptied.
  w.ShowStatus(kCentreOnScreen, QString(), QStringLiteral("second"), true, 0);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Reading"));
  EXPECT_TRUE(w.Bar()->isVisible());  // the bar stays as the first call set it
  EXPECT_EQ(w.Bar()->Style(), TNewProgressBarStyle::Continuous);
  EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("second"));
  EXPECT_TRUE(w.InfoLabel()->text().isEmpty());
}

TEST(StatusWindow, ProgressIsClamped) {
  TStatusWindow w;
  w.ShowStatus(kCentreOnScreen, QStringLiteral("T"), QStringLiteral("s"), false, -1);
  // Positions are held to 0..100: 150 becomes 100 and -5 becomes 0.
  w.SetProgress(150);
  EXPECT_EQ(w.Bar()->Position(), 100);
  w.SetProgress(-5);
  EXPECT_EQ(w.Bar()->Position(), 0);
}

TEST(StatusWindow, CancelSetsStoppedAndAShowWithoutBreakHidesItAndClearsStopped) {
  TStatusWindow w;
  w.ShowStatus(kCentreOnScreen, QStringLiteral("T"), QStringLiteral("s"), true, 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Measured while the Cancel button is shown; without it the window must become lower.
  const int tall = w.height();
  // Escape has the same effect as Cancel: it sets Stopped, which stays set until the next
  // ShowStatus clears it.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.Stopped());
  w.ShowStatus(kCentreOnScreen, QString(), QStringLiteral("s"), false, 0);
  EXPECT_FALSE(w.Stopped());
  EXPECT_FALSE(w.CancelButton()->isVisible());
  EXPECT_LT(w.height(), tall);
}

TEST(StatusWindow, LongPathIsShortenedInTheMiddleOnlyThroughStatus) {
  TStatusWindow w;
  QString path = QStringLiteral("/home/user");
  for (int i = 0; i < 40; ++i) path += QStringLiteral("/folder%1").arg(i);
  path += QStringLiteral("/file.txt");
  w.ShowStatus(kCentreOnScreen, QStringLiteral("T"), path, false, 0);
  EXPECT_EQ(w.StatusLabel()->text(), path);
  // The same path given to ShowStatus is shown in full; SetStatus is the call that cuts it, to the
  // width of the bar.
  w.SetStatus(path);
  const QString shown = w.StatusLabel()->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("file.txt")));
  EXPECT_LE(w.StatusLabel()->fontMetrics().horizontalAdvance(shown), w.Bar()->width());
}

TEST(StatusWindow, ShortenInMiddleByCharacterCount) {
  // Measures a text by its number of characters, so the results do not depend on a font.
  const auto count = [](const QString &s) { return int(s.size()); };
  EXPECT_EQ(ShortenInMiddle(QStringLiteral("abcdefghij"), count, 10), QStringLiteral("abcdefghij"));
  // Ten characters do not fit into 9. The three dots leave room for 6, shared as 3 in front and 3
  // behind.
  EXPECT_EQ(ShortenInMiddle(QStringLiteral("abcdefghij"), count, 9), QStringLiteral("abc...hij"));
  // One character stays at each end even when the result, 5 characters here, is longer than the
  // limit of 1.
  EXPECT_EQ(ShortenInMiddle(QStringLiteral("abcdefghij"), count, 1), QStringLiteral("a...j"));
}
