// The choice dialog's button grid and results, the time-slot dialog, and the window prompts
// that answer choices and time slots with them.
#include "controls/NumberEdits.h"
#include "controls/QtPrompts.h"
#include "controls/SelectDialog.h"
#include "controls/TimeSlotDialog.h"
#include "tests/controls/ModalDriver.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::RunModal;
using test::WaitFor;

TEST(ChoiceGrid, RowsOfThreeWithTheCancelButtonRightAligned) {
  // Cells are column and row, answers first and cancel last. With four answers the first three
  // fill row 0, and the fourth and cancel take columns 1 and 2 of row 1, so a short last row is
  // pushed to the right.
  struct Grid { int answers; QList<QPoint> cells; } grids[] = {
      // Four answers: a full row, then the fourth answer and cancel at the right.
      {4, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {3, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
      {2, {{0, 0}, {1, 0}, {2, 0}}},
      {0, {{2, 0}}},  // no answers: the one cancel button at the right
  };
  for (const Grid &g : grids) EXPECT_EQ(ChoiceButtonCells(g.answers), g.cells) << g.answers;

  // A preselection is a button index plus 256 for a ticked option: 257 is button 1 with a tick. An
  // index with no answer behind it, such as -1, 9 or 2 of 2, falls to cancel, whose index equals
  // the number of answers. In two's complement -1 also has the 256 bit set, yet it must not tick,
  // so testing that bit alone is not enough.
  struct Case { int pre; int answers; int button; bool ticks; } cases[] = {
      {257, 4, 1, true}, {0, 4, 0, false}, {-1, 4, 4, false}, {9, 4, 4, false}, {2, 2, 2, false}, {256, 2, 0, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PreselectedButton(c.pre, c.answers), c.button) << c.pre;
    EXPECT_EQ(PreselectionTicks(c.pre), c.ticks) << c.pre;
  }
}

TEST(SelectDialog, AnswersCancelAndTheOption) {
  const QStringList two{QStringLiteral("Definitely"), QStringLiteral("To Trash")};
  // With two answers, button 2 is cancel. A ticked option adds 256 to an answer (1 becomes 257)
  // but leaves the -1 of a cancel as it is.
  struct Case { int click; bool tick; int expected; } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, -1}, {1, true, 257}, {2, true, -1}};
  for (const Case &c : cases) {
    TSelectDialog dlg;
    dlg.Setup(kCentreOnScreen, QString(), QStringLiteral("Delete the folder?"), mdtConfirm, false, two,
              QStringLiteral("Also the empty parents"), 0, 0, QString());
    RunModal(dlg, [&] {
      if (c.tick) dlg.OptionBox()->setChecked(true);
      dlg.Buttons()[c.click]->click();
    });
    EXPECT_EQ(dlg.Selection(), c.expected) << c.click << c.tick;
  }
  TSelectDialog esc;
  esc.Setup(kCentreOnScreen, QString(), QStringLiteral("?"), mdtWarning, false, two, QString(), 0, 0, QString());
  RunModal(esc, [&] { test::TypeKey(esc, Qt::Key_Escape); });
  EXPECT_EQ(esc.Selection(), -1);
  // No title was given, so the window takes one from the message type.
  EXPECT_EQ(esc.windowTitle(), QStringLiteral("Warning"));
}

TEST(SelectDialog, PreselectionAndNoAnswers) {
  TSelectDialog dlg;
  dlg.Setup(kCentreOnScreen, QStringLiteral("Title"), QStringLiteral("Which one?"), mdtConfirm, true,
            {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}, QStringLiteral("Remember"), 0, 257,
            QString());
  QWidget *focused = nullptr;
  bool ticked = false;
  RunModal(dlg, [&] {
    // Focus settles only once the dialog is up, so it is awaited and noted inside the callback,
    // before Return closes the dialog.
    WaitFor([&] { return dlg.focusWidget() != nullptr; });
    focused = dlg.focusWidget();
    ticked = dlg.OptionBox()->isChecked();
    test::TypeKey(dlg, Qt::Key_Return);  // the focused answer
  });
  EXPECT_EQ(focused, dlg.Buttons()[1]);
  EXPECT_TRUE(ticked);
  EXPECT_EQ(dlg.Selection(), 257);
  // Four answers: the fourth shares the second row with cancel, both at the right.
  EXPECT_EQ(dlg.Buttons()[3]->geometry().center().y(), dlg.Buttons()[4]->geometry().center().y());
  EXPECT_GT(dlg.Buttons()[3]->y(), dlg.Buttons()[0]->y());
  // Button 4 is cancel. It stands under the third column and the fourth answer under the second,
  // as the cells for four answers say.
  EXPECT_EQ(dlg.Buttons()[4]->x(), dlg.Buttons()[2]->x());
  EXPECT_EQ(dlg.Buttons()[3]->x(), dlg.Buttons()[1]->x());

  TSelectDialog none;
  none.Setup(kCentreOnScreen, QString(), QStringLiteral("Nothing to choose"), mdtInformation, false, {}, QString(), 0,
             0, QStringLiteral("Close"));
  ASSERT_EQ(none.Buttons().size(), 1);
  EXPECT_EQ(none.Buttons()[0]->text(), QStringLiteral("Close"));
  RunModal(none, [&] { none.Buttons()[0]->click(); });
  // With no answers the close button has index 0 and reports 0, not the -1 of a cancel, so a
  // caller cannot take 0 to mean that an answer was picked.
  EXPECT_EQ(none.Selection(), 0);
}

TEST(TimeSlot, DatesAndTimesConvert) {
  // Dates are days since 1899-12-30, with the time of day as the fraction. 0.3125 of 24 hours is
  // 7.5 hours, or 7:30, which is 450 of the day's 1440 minutes.
  EXPECT_EQ(DateOfDays(0), QDate(1899, 12, 30));
  EXPECT_EQ(DateOfDays(46000.75), QDate(2025, 12, 9));
  EXPECT_EQ(TimeOfDays(46000.3125), QTime(7, 30));
  EXPECT_DOUBLE_EQ(DayFractionOfTime(QTime(7, 30, 59)), 450.0 / 1440);  // seconds are dropped
  EXPECT_DOUBLE_EQ(DaysOfDate(QDate(2025, 12, 9)), 46000);
}

// Both dates carry a fraction on purpose, so a test can tell whether the time part was cut off.
TTimePeriod Sample() {
  TTimePeriod t;
  t.Mode = tmLastDays;
  t.TmRef = trCreate;
  t.Days = 12;
  t.DayTime = 0.25;
  t.Dat1 = 46000.6;
  t.Dat2 = 46010.2;
  return t;
}

TEST(TimeSlot, PromptOpensAllAndCancelChangesOnlyTheMode) {
  TTimePeriod t = Sample();
  t.Mode = tmPrompt;
  {
    TTimeSlotDialog dlg;
    bool allChecked = false;
    dlg.Load(t);
    RunModal(dlg, [&] {
      // tmPrompt asks for the dialog and is no choice within it, so the dialog opens on tmAll.
      allChecked = dlg.Option(tmAll)->isChecked();
      dlg.OkButton()->click();
    });
    EXPECT_TRUE(allChecked);
    EXPECT_EQ(dlg.Result(t).Mode, tmAll);
    // Dates lose their time part.
    EXPECT_DOUBLE_EQ(dlg.Result(t).Dat1, 46000);
    EXPECT_DOUBLE_EQ(dlg.Result(t).Dat2, 46010);
  }
  TTimePeriod c = Sample();
  {
    TTimeSlotDialog dlg;
    // Execute does not return until the dialog closes, so the click has to be queued before the
    // call. The timer fires once the dialog's event loop runs.
    QTimer::singleShot(0, &dlg, [&] { dlg.CancelButton()->click(); });
    EXPECT_FALSE(dlg.Execute(c));
  }
  TTimePeriod expected = Sample();
  // Cancelling switches the period off but touches nothing else: the expected dates keep their
  // fractions, unlike those of an accepted dialog.
  expected.Mode = tmOff;
  EXPECT_EQ(c, expected);
}

TEST(TimeSlot, TodayFromTakesTheTimeAndTheRangeStaysOrdered) {
  TTimePeriod t = Sample();
  t.Mode = tmToday;
  TTimeSlotDialog dlg;
  dlg.Load(t);
  // The dialog is never shown in this test, so isVisible() would be false for all its fields.
  // isVisibleTo tells whether a field would appear along with the dialog.
  EXPECT_TRUE(dlg.FromDate()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.ToDate()->isVisibleTo(&dlg));
  dlg.FromDate()->setTime(QTime(7, 30));
  EXPECT_DOUBLE_EQ(dlg.Result(t).DayTime, 450.0 / 1440);
  EXPECT_EQ(dlg.Result(t).Mode, tmToday);
  EXPECT_EQ(dlg.Result(t).TmRef, trCreate);

  dlg.Option(tmSpan)->click();
  EXPECT_TRUE(dlg.ToDate()->isVisibleTo(&dlg));
  ASSERT_TRUE(dlg.Option(tmSpan)->isChecked());
  // The same field takes a time for tmToday and a date for tmSpan, so the format shows that the
  // switch has happened before a date is set.
  ASSERT_EQ(dlg.FromDate()->displayFormat(), QStringLiteral("yyyy-MM-dd"));
  // The loaded end is day 46010, so a start of 46020 lies past it and pulls the end along. The end
  // set to 45990 then pulls the start back.
  dlg.FromDate()->setDate(DateOfDays(46020));  // after the end: the end follows
  ASSERT_EQ(dlg.FromDate()->date(), DateOfDays(46020));
  EXPECT_EQ(dlg.ToDate()->date(), DateOfDays(46020));
  dlg.ToDate()->setDate(DateOfDays(45990));    // before the start: the start follows
  EXPECT_EQ(dlg.FromDate()->date(), DateOfDays(45990));

  dlg.Option(tmPrevDays)->click();
  EXPECT_TRUE(dlg.DaysEdit()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.FromDate()->isVisibleTo(&dlg));
  dlg.DaysEdit()->setText(QStringLiteral("20000"));
  // Typed text may exceed the limit; the result is cut to 9999.
  EXPECT_EQ(dlg.Result(t).Days, 9999);
  EXPECT_EQ(dlg.Result(t).Mode, tmPrevDays);
}

TEST(WindowPrompts, ChoicesAndTimeSlotsUseTheirDialogs) {
  TQtPrompts prompts;
  QTimer clicker;
  // Each prompt blocks until its dialog is answered, so a repeating timer does the clicking from
  // inside the dialog's event loop. It acts by the type of the active modal window, and one timer
  // serves both prompts.
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (auto *sel = qobject_cast<TSelectDialog *>(QApplication::activeModalWidget()); sel && sel->isVisible())
      sel->Buttons()[1]->click();
    if (auto *ts = qobject_cast<TTimeSlotDialog *>(QApplication::activeModalWidget()); ts && ts->isVisible()) {
      ts->Option(tmNewer)->setChecked(true);
      ts->OkButton()->click();
    }
  });
  clicker.start(5);
  const TPromptAnswer a = prompts.SelectButton(QStringLiteral("Delete"), QStringLiteral("How?"), mdtConfirm,
                                               {QStringLiteral("Definitely"), QStringLiteral("To Trash")});
  EXPECT_EQ(a.Result, 1);
  TTimePeriod t = Sample();
  t.Mode = tmPrompt;
  const std::optional<TTimePeriod> slot = prompts.SelectTimeSlot(t);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->Mode, tmNewer);
  // The dialog changed only the option, so the 12 days of the sample come back with it.
  EXPECT_EQ(slot->Days, 12);
}

}  // namespace
}  // namespace arcavel
