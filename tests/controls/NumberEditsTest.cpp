// Number texts read and shown, and the edits that use them: keys refused, errors on leaving a
// field shown without leaving the handler, spin buttons.
#include "base/SafeFormat.h"
#include "controls/NumberEdits.h"
#include "tests/controls/ModalDriver.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::WaitFor;

// Pieces joined by an underscore are bytes, high one first: "12_34" is 12 * 256 + 34 = 3106 and
// "$00_$FF" is 255. A prefix sets the base: "%17" is 8 + 7 = 15 and "!101" is 4 + 1 = 5. Blanks
// between digits are skipped, and a text that holds only blanks, a sign or a prefix reads as 0
// without an error, since it may still be in the middle of being typed.
TEST(NumberText, ReadsNotationsAndBytes) {
  struct Case { const char *text; bool prefix; TNumMode typing; int64_t value; bool error; } cases[] = {
      {"$1F", true, nmDecimal, 31, false},
      {"12_34", true, nmDecimal, 12 * 256 + 34, false},
      {"2147483647", true, nmDecimal, 2147483647, false},
      {"2147483648", true, nmDecimal, 0, true},          // decimal pieces are 32-bit
      {"$FFFFFFFFFF", true, nmDecimal, 1099511627775LL, false},
      {"$00_$FF", true, nmDecimal, 255, false},
      {"%17", true, nmDecimal, 15, false},
      {"!101", true, nmDecimal, 5, false},
      {"1F", false, nmHex, 31, false},                   // without prefix: the typing notation
      {"+", true, nmDecimal, 0, false},
      {"-", true, nmDecimal, 0, false},
      {"  ", true, nmDecimal, 0, false},
      {"$", true, nmDecimal, 0, false},                  // a prefix just typed
      {"$_$1", true, nmDecimal, 1, true},
      {"1 234", true, nmDecimal, 1234, false},
      {"-12", true, nmDecimal, -12, false},
      {"12x", true, nmDecimal, 0, true},
      {"$G1", true, nmDecimal, 0, true},
  };
  for (const Case &c : cases) {
    // Reset for each row, so that an error from an earlier text cannot carry over.
    bool error = false;
    EXPECT_EQ(ReadNumberText(QString::fromLatin1(c.text), c.prefix, c.typing, error), c.value) << c.text;
    // Value and flag are checked separately because neither implies the other: "$_$1" yields 1
    // with an error, and "+" yields 0 without one. A caller has to look at the flag.
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Except in nmDecimal, the width follows the number of bits: 255 in 16 bits becomes "$00FF", or
// "$00_$FF" when split into bytes. Plain decimal keeps the sign and adds no zeros. Groups are
// counted from the right, so 1234567 in threes becomes "1 234 567".
TEST(NumberText, ShowsValuesInTheirNotation) {
  struct Case { int64_t value; TNumberFormat f; const char *text; } cases[] = {
      {-1, {nmHex, 32}, "$FFFFFFFF"},
      {-1, {nmDecimal, 32}, "-1"},
      {1099511627775LL, {nmHex, 32}, "$FFFFFFFF"},   // low 32 bits
      {255, {nmHex, 16}, "$00FF"},
      {255, {nmHex, 16, 0, 0, true, true}, "$00_$FF"},
      {8, {nmOctal, 32}, "%00000000010"},
      {5, {nmBin, 8}, "!00000101"},
      {42, {nmZeroDec, 32}, "0000000042"},
      {0xABCD, {nmHex, 16, 0, 0, false}, "ABCD"},
      {0x12345678, {nmHex, 32, 0, 4}, "$1234 5678"},
      {1234567, {nmDecimal, 32, 0, 3}, "1 234 567"},
  };
  for (const Case &c : cases) EXPECT_EQ(NumberDisplayText(c.value, c.f), QString::fromLatin1(c.text)) << c.text;
  EXPECT_EQ(AutoNumberDigits(32, nmHex), 8);
  // An octal digit holds 3 bits, so 32 bits need 32 / 3 rounded up, 11 digits. The 10 digits for
  // nmZeroDec are the length of 4294967295, the largest 32-bit number.
  EXPECT_EQ(AutoNumberDigits(32, nmOctal), 11);
  EXPECT_EQ(AutoNumberDigits(32, nmBin), 32);
  EXPECT_EQ(AutoNumberDigits(32, nmZeroDec), 10);
}

// Whether a key passes depends on the text already there: 'A' is refused in an empty decimal field
// but accepted after "$1", and '8' is refused after "%1" because octal ends at 7. Backspace
// passes, or a text could not be corrected. The flag after the text says that the key will replace
// all of it.
TEST(NumberText, KeysFollowTheNotationOfTheText) {
  struct Case { char key; const char *text; bool whole; bool ok; } cases[] = {
      {'5', "", false, true},   {'A', "", false, false}, {'A', "$1", false, true},
      {'8', "%1", false, false}, {'2', "!1", false, false}, {'$', "", false, true},
      {'F', "12", false, false}, {'-', "", false, true},   {'\b', "$", false, true},
      {'A', "12", true, false},  // the key replaces the text: its own notation counts
  };
  for (const Case &c : cases) {
    TNumMode mode = nmDecimal;
    EXPECT_EQ(IsValidNumberKey(QChar(c.key), QString::fromLatin1(c.text), c.whole, true, mode), c.ok)
        << c.key << " in " << c.text;
  }
  TNumMode mode = nmDecimal;
  // The low byte of 0x4E00 is 0, so a check on a narrowed character would see a control code in
  // place of a letter. The whole QChar has to be judged.
  EXPECT_FALSE(IsValidNumberKey(QChar(0x4E00), QString(), false, true, mode));
}

TEST(NumberText, RangeAndFloatTexts) {
  EXPECT_EQ(RangeErrorText(1, 999, nmDecimal), QStringLiteral("Range check error (1 .. 999)"));
  EXPECT_EQ(RangeErrorText(0, 255, nmHex), QStringLiteral("Range check error ($0 .. $FF)"));
  // The separator belongs to settings shared by the whole program. It is put back before the next
  // checks, which expect a point again, as in "1,234,567.5".
  const QChar saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(FormatFloatValue(2.5, ffFixed, 10, 2), QStringLiteral("2,50"));
  EXPECT_DOUBLE_EQ(ReadFloatText(QStringLiteral("1,25"), ffFixed, 0), 1.25);
  EXPECT_THROW(ReadFloatText(QStringLiteral("1.25"), ffFixed, 0), EConvertError);
  FormatSettings().DecimalSeparator = saved;
  EXPECT_EQ(FormatFloatValue(1234567.5, ffNumber, 10, 1), QStringLiteral("1,234,567.5"));
  // A lone minus is not an error: the third argument, here 7.5, comes back as the value.
  EXPECT_DOUBLE_EQ(ReadFloatText(QStringLiteral("-"), ffFixed, 7.5), 7.5);
  EXPECT_DOUBLE_EQ(ReadFloatText(QStringLiteral("4.7 k"), ffPrefix, 0), 4700);
  // Caught by hand rather than with EXPECT_THROW because the message is compared as well; FAIL()
  // reports the case where nothing is thrown.
  try {
    ReadFloatText(QStringLiteral("1x"), ffFixed, 0);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'1x' is not a valid floating point value"));
  }
  EXPECT_FALSE(IsValidFloatKey(u'x'));
  // 'e' has to pass so that an exponent such as 12E1 can be typed.
  EXPECT_TRUE(IsValidFloatKey(u'e'));
}

// A window with a field and a button to move the focus to.
struct TFieldWindow {
  // Once laid out, the field and the button are children of this window and are deleted with it,
  // so the tests create their edits with new and never delete them.
  QWidget window;
  QPushButton *other;
  std::vector<QString> messages;
  explicit TFieldWindow(QWidget *field) {
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    other = new QPushButton(QStringLiteral("Other"));
    layout->addWidget(other);
    // The handler is static, shared by all edits, and captures this object. Only one TFieldWindow
    // can therefore collect messages at a time.
    TCustomNumEdit::SetErrorHandler([this](QWidget *, const QString &m) { messages.push_back(m); });
    window.show();
    // A widget reports hasFocus() only in the active window, so the focus checks in the tests
    // depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
  }
  // Runs before the members are destroyed. The handler must be gone by then, because messages is
  // destroyed before window, and an edit losing its focus during the teardown could otherwise
  // write to a dead vector.
  ~TFieldWindow() { TCustomNumEdit::SetErrorHandler({}); }
  void Leave() { other->setFocus(Qt::TabFocusReason); }
};

// The same wrong text is left twice. With the check on, the message goes to the handler and the
// focus returns to the edit; with the check off, 0 is raised to the lower bound 1, the focus moves
// on and no second message arrives.
TEST(NumberEdits, RangeEditLeftOutOfRangeKeepsFocusAndShowsTheMessage) {
  auto *edit = new TRangeEdit;
  edit->SetRange(1, 999);
  TFieldWindow w(edit);
  ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
  edit->setText(QStringLiteral("0"));
  w.Leave();  // no exception leaves the focus handler
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0], QStringLiteral("Range check error (1 .. 999)"));
  EXPECT_TRUE(edit->RangeError());
  // Waits rather than checks at once, since the focus may come back only after further events have
  // run.
  EXPECT_TRUE(WaitFor([&] { return edit->hasFocus(); }));

  edit->SetRangeCheck(false);
  edit->setText(QStringLiteral("0"));
  w.Leave();
  EXPECT_TRUE(WaitFor([&] { return w.other->hasFocus(); }));
  EXPECT_EQ(edit->text(), QStringLiteral("1"));  // clipped silently
  EXPECT_EQ(w.messages.size(), 1u);
}

// Bounds of 5 and 5 mean no range at all, not a range with one value, so 77 stays as it is.
TEST(NumberEdits, EqualBoundsDisableClippingAndCheck) {
  auto *edit = new TRangeEdit;
  edit->SetRange(5, 5);
  TFieldWindow w(edit);
  edit->setText(QStringLiteral("77"));
  w.Leave();
  EXPECT_TRUE(WaitFor([&] { return w.other->hasFocus(); }));
  EXPECT_EQ(edit->text(), QStringLiteral("77"));
  EXPECT_TRUE(w.messages.empty());
}

TEST(NumberEdits, TypingFiltersKeysAndLeavingNormalises) {
  auto *edit = new TNumberEdit;
  edit->SetNumMode(nmHex);
  edit->SetBits(16);
  EXPECT_EQ(edit->text(), QStringLiteral("$0000"));
  TFieldWindow w(edit);
  // Emptied first, so the keys are judged from an empty text and not typed into "$0000".
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("$fxg1"));  // x and g are refused
  EXPECT_EQ(edit->text(), QStringLiteral("$f1"));
  w.Leave();
  // Leaving rewrites the text from its value: "$f1" is 241, shown in upper case with the four
  // digits of 16 bits.
  EXPECT_EQ(edit->text(), QStringLiteral("$00F1"));
  EXPECT_EQ(edit->Value(), 0xF1);
}

TEST(NumberEdits, LeavingShowsTheLow32BitsOfAWideHexValue) {
  auto *edit = new TNumberEdit;
  edit->SetNumMode(nmHex);
  TFieldWindow w(edit);
  edit->setText(QStringLiteral("$FFFFFFFFFF"));
  // While the text stands as entered, all 40 bits are read. Only leaving the field cuts the text
  // to the 32 bits of its format.
  EXPECT_EQ(edit->Value(), 1099511627775LL);
  w.Leave();
  EXPECT_EQ(edit->text(), QStringLiteral("$FFFFFFFF"));
  edit->setText(QStringLiteral("2147483648"));  // decimal pieces are 32-bit: 0 and an error
  // The edit is in nmHex, yet digits without "$" are read as decimal here. Read as hexadecimal,
  // this text would be a valid number and not an error.
  EXPECT_EQ(edit->Value(), 0);
  EXPECT_TRUE(edit->CheckError());
}

TEST(NumberEdits, FloatEditRefusesLettersAndKeepsFocusOnBadText) {
  auto *edit = new TFloatEdit;
  edit->SetValue(2.5);
  EXPECT_EQ(edit->text(), FormatFloatValue(2.5, ffFixed, 10, 2));
  TFieldWindow w(edit);
  edit->clear();
  // 'a' is dropped and 'E' kept, leaving "12E". Each key is valid by itself, but the exponent has
  // no digits, so the error shows only when the text is read as a whole.
  QTest::keyClicks(edit, QStringLiteral("1a2E"));
  EXPECT_EQ(edit->text(), QStringLiteral("12E"));
  EXPECT_TRUE(edit->CheckError());
  w.Leave();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
  // The key must land after the "E" to make "12E1". Getting the focus back must therefore neither
  // select the text nor move the cursor.
  QTest::keyClicks(edit, QStringLiteral("1"));
  w.Leave();
  EXPECT_TRUE(WaitFor([&] { return w.other->hasFocus(); }));
  EXPECT_DOUBLE_EQ(edit->Value(), 120.0);  // 12E1
}

TEST(NumberEdits, SpinButtonsStepTheirEditAndRefuseASecondAssociation) {
  QWidget parent;
  auto *edit = new TRangeEdit(&parent);
  // The names matter: the error for a second association, checked below, is built from both of
  // them.
  edit->setObjectName(QStringLiteral("reDays"));
  edit->SetRange(1, 10);
  edit->setGeometry(10, 10, 60, 24);
  auto *spin = new TNumUpDown(&parent);
  spin->setObjectName(QStringLiteral("udDays"));
  spin->SetAssociate(edit);
  spin->SetIncrement(3);
  // Associating places the buttons against the right edge of the edit: x is 10 + 60 = 70, with the
  // top and the height taken from the edit.
  EXPECT_EQ(spin->geometry(), QRect(70, 10, 16, 24));
  int ups = 0;
  QObject::connect(spin, &TNumUpDown::UpClicked, [&] { ++ups; });
  // The buttons are 24 high, so y = 3 hits the upper one and y = 20, further down, the lower one.
  // The edit starts at its lower bound, and 1 + 3 = 4.
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, 3));
  EXPECT_EQ(edit->Value(), 4);
  EXPECT_EQ(ups, 1);
  // Two steps by code: 4 + 3 = 7, then 7 + 3 = 10, the upper bound. The click on the lower button
  // then takes it back to 7.
  spin->Up();
  spin->Up();
  EXPECT_EQ(edit->Value(), 10);  // clipped to the range
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, 20));
  EXPECT_EQ(edit->Value(), 7);
  auto *second = new TNumUpDown(&parent);
  try {
    second->SetAssociate(edit);
    FAIL();
  } catch (const EAssociateError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("reDays is already associated with udDays"));
  }
  QWidget elsewhere;
  auto *foreign = new TNumberEdit(&elsewhere);
  // Besides not taking the new edit, this call also drops the old association, so Associate() ends
  // up null.
  spin->SetAssociate(foreign);  // another parent: no association
  EXPECT_EQ(spin->Associate(), nullptr);
}

}  // namespace
}  // namespace arcavel
