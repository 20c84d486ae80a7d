/*
 * Implements line edits that accept only number keys, and spin buttons that step them. A key press
 * is filtered by IsValidChar, its release lets KeyReleased read the text into the stored value,
 * and losing the focus runs LeaveField, which rewrites the text in its format or refuses and gets
 * the focus back. Format changes and spin steps start from the stored value, not from the text, so
 * that value has to be kept current while typing. Errors go through one shared handler, or by
 * default to a message box opened after the event.
 */
#include "controls/NumberEdits.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "controls/DialogBase.h"
#include "controls/MessageBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTimer>

namespace arcavel {
namespace {

// Built at first use, so a handler can be installed even while other static objects are being
// initialised.
TCustomNumEdit::TErrorHandler &ErrorHandler() {
  static TCustomNumEdit::TErrorHandler handler;
  return handler;
}

}  // namespace

// ---- TCustomNumEdit -----------------------------------------------------------------------

TCustomNumEdit::TCustomNumEdit(QWidget *parent) : QLineEdit(parent) {}

// An empty handler brings back the default message box.
void TCustomNumEdit::SetErrorHandler(TErrorHandler handler) { ErrorHandler() = std::move(handler); }

void TCustomNumEdit::ReportError(QWidget *edit, const QString &message) {
  if (ErrorHandler()) {
    ErrorHandler()(edit, message);
    return;
  }
  // A modal box inside a focus or key handler would run a loop in the middle of Qt's focus
  // change: show it once the handler returned, unless the field has gone with its dialog (OK
  // clicked takes the clipped value).
  QPointer<QWidget> field(edit);
  // Bound to the application, not the edit, so the call itself outlives the field; the QPointer
  // then tells whether the field still exists. A hidden field shows no message.
  QTimer::singleShot(0, qApp, [field, message] {
    if (field && field->isVisible()) ErrorDialog(message);
  });
}

// Setting the focus directly would interfere with the change Qt is still making. By the time the
// timer fires the dialog may have closed, hence the checks.
void TCustomNumEdit::KeepFocus() {
  QPointer<TCustomNumEdit> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->isVisible() && self->isEnabled()) self->setFocus(Qt::OtherFocusReason);
  });
}

void TCustomNumEdit::keyPressEvent(QKeyEvent *event) {
  const QString typed = event->text();
  // Editing keys and shortcuts (paste, cut) carry no printable text or a control character.
  if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Backspace and Enter also arrive with a control character as text, so IsValidChar has to let
    // those through. One refused character drops the whole event.
    for (QChar c : typed) {
      if (!IsValidChar(c)) {
        QApplication::beep();
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

// The value is read on release because the text already contains the new character then.
void TCustomNumEdit::keyReleaseEvent(QKeyEvent *event) {
  QLineEdit::keyReleaseEvent(event);
  if (!isReadOnly()) KeyReleased();
}

void TCustomNumEdit::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  // With the left button down the user is placing the caret or dragging a selection, which
  // selecting everything would undo.
  if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton)) {
    QPointer<TCustomNumEdit> self(this);
    // After Qt placed the caret for the click or key that brought the focus.
    QTimer::singleShot(0, this, [self] { if (self && self->hasFocus()) self->selectAll(); });
  }
}

void TCustomNumEdit::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Another window taking the activation (a message box, a menu) is not leaving the field.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  if (leaving_) return;
  // LeaveField may run an installed error handler that moves the focus again; the flag stops a
  // second check from starting inside the first.
  leaving_ = true;
  bool ok = true;
  try {
    ok = LeaveField();
  } catch (...) {
    ok = false;  // nothing may leave an event handler
  }
  leaving_ = false;
  if (!ok) KeepFocus();
}

// ---- TNumberEdit --------------------------------------------------------------------------

TNumberEdit::TNumberEdit(QWidget *parent) : TCustomNumEdit(parent) { setText(QStringLiteral("0")); }

// Reading has side effects: it renews the state behind CheckError and beeps on a bad text. The
// text is read in typingMode_, which SetNumMode keeps equal to the displayed notation.
int64_t TNumberEdit::Value() {
  const int64_t v = ReadNumberText(text(), format_.Prefix, typingMode_, convertError_);
  if (convertError_) QApplication::beep();
  return v;
}

// The place where the stored value and the text are brought into line. setText clears QLineEdit's
// modified flag, so it is set again afterwards, and only when the value differs from the stored
// one.
void TNumberEdit::ShowValue(int64_t value) {
  const bool changed = value != value_;
  value_ = value;
  setText(NumberDisplayText(value, format_));
  setCursorPosition(int(text().size()));
  if (changed) setModified(true);
}

bool TNumberEdit::IsValidChar(QChar key) {
  // When everything is selected the key replaces the whole text, which the key check has to know.
  // hasSelectedText() rules out an empty field, where both sizes are 0.
  const bool whole = selectedText().size() == text().size() && hasSelectedText();
  return IsValidNumberKey(key, text(), whole, format_.Prefix, typingMode_);
}

// A bad text does not hold the focus here: it reads as 0, and that 0 is shown and stored.
bool TNumberEdit::LeaveField() {
  ShowValue(Value());
  return true;
}

// The setters below change one member of a copy and come through here. The stored value is shown
// again through the virtual ShowValue, so a TRangeEdit applies its limits too.
void TNumberEdit::SetFormat(const TNumberFormat &format) {
  format_ = format;
  ShowStoredValue();
}

void TNumberEdit::SetBits(int bits) {
  // Replaced before the comparison, so 0 on a field that already has 32 bits changes nothing.
  if (bits <= 0) bits = 32;
  if (bits == format_.Bits) return;
  TNumberFormat f = format_;
  f.Bits = bits;
  SetFormat(f);
}

void TNumberEdit::SetDigits(int digits) {
  if (digits == format_.Digits) return;
  TNumberFormat f = format_;
  f.Digits = digits;
  SetFormat(f);
}

void TNumberEdit::SetPrefix(bool prefix) {
  if (prefix == format_.Prefix) return;
  TNumberFormat f = format_;
  f.Prefix = prefix;
  SetFormat(f);
}

void TNumberEdit::SetBytes(bool bytes) {
  if (bytes == format_.Bytes) return;
  TNumberFormat f = format_;
  f.Bytes = bytes;
  SetFormat(f);
}

void TNumberEdit::SetGroupDigits(int groupDigits) {
  if (groupDigits == format_.GroupDigits) return;
  TNumberFormat f = format_;
  f.GroupDigits = groupDigits;
  SetFormat(f);
}

void TNumberEdit::SetNumMode(TNumMode mode) {
  if (mode == format_.NumMode) return;
  TNumberFormat f = format_;
  f.NumMode = mode;
  // Must change together with the display notation, otherwise the text shown by SetFormat would be
  // read back in the old one.
  typingMode_ = mode;
  SetFormat(f);
}

// ---- TRangeEdit ---------------------------------------------------------------------------

TRangeEdit::TRangeEdit(QWidget *parent) : TNumberEdit(parent) {}

// Equal bounds mean no limit. The bounds are sorted because setting them one by one can cross
// them, and std::clamp requires low <= high: SetMinValue(200) on 0..100 limits to 100..200 until
// the maximum follows.
void TRangeEdit::ShowValue(int64_t value) {
  if (min_ != max_) value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  TNumberEdit::ShowValue(value);
}

void TRangeEdit::SetMinValue(int64_t value) {
  min_ = value;
  ShowStoredValue();
}

void TRangeEdit::SetMaxValue(int64_t value) {
  max_ = value;
  ShowStoredValue();
}

// Both bounds are stored before the value is shown, so it is never limited to a mix of old and new
// bounds.
void TRangeEdit::SetRange(int64_t minValue, int64_t maxValue) {
  min_ = minValue;
  max_ = maxValue;
  ShowStoredValue();
}

// Checks the raw reading, because ShowValue would silently limit it. With 0..100 a typed 150 is
// reported and stays in the field for correction; with the range check off it becomes 100.
bool TRangeEdit::LeaveField() {
  const int64_t v = Value();
  rangeError_ = rangeCheck_ && min_ != max_ && (v < min_ || v > max_);
  if (rangeError_) {
    QApplication::beep();
    ReportError(this, RangeErrorText(min_, max_, NumMode()));
    return false;
  }
  ShowValue(v);
  return true;
}

// ---- TFloatEdit ---------------------------------------------------------------------------

TFloatEdit::TFloatEdit(QWidget *parent) : TCustomNumEdit(parent) { SetValue(0); }

// Catches only the conversion error and leaves text, stored value and error state untouched.
double TFloatEdit::ValueOr(double fallback) const {
  try {
    return Value();
  } catch (const EConvertError &) {
    return fallback;
  }
}

void TFloatEdit::SetValue(double value) {
  const bool changed = value != value_;
  value_ = value;
  QString s = FormatFloatValue(value, format_, digits_, decimals_);
  // A null separator means no grouping; the normalized and prefix formats are never grouped.
  if (!thSep_.isNull() && format_ != ffNormalized && format_ != ffPrefix) s = GroupDigits(s, thSep_);
  setText(s);
  setCursorPosition(int(text().size()));
  convertError_ = false;
  if (changed) setModified(true);
}

// Looks at the key alone, not at its place in the text, so a wrong sequence of allowed characters
// is found only when the text is read.
bool TFloatEdit::IsValidChar(QChar key) { return IsValidFloatKey(key); }

void TFloatEdit::KeyReleased() {
  // A half-typed number ("1E") is no error yet: it beeps and keeps the last value until the
  // field is left.
  try {
    value_ = Value();
    convertError_ = false;
  } catch (const EConvertError &) {
    // Beeps once when the text turns bad, not again for each further key until it reads as a
    // number.
    if (!convertError_) QApplication::beep();
    convertError_ = true;
  }
}

// On failure the text stays as typed, and false makes focusOutEvent bring the focus back for
// correction.
bool TFloatEdit::LeaveField() {
  try {
    SetValue(Value());
    return true;
  } catch (const EConvertError &e) {
    convertError_ = true;
    QApplication::beep();
    ReportError(this, e.Message());
    return false;
  }
}

// Like the setters below, formats the stored value anew, so an unfinished text is replaced by the
// last number read.
void TFloatEdit::SetDigits(int digits) {
  if (digits == digits_) return;
  digits_ = digits;
  SetValue(value_);
}

void TFloatEdit::SetDecimal(int decimals) {
  if (decimals == decimals_) return;
  decimals_ = decimals;
  SetValue(value_);
}

void TFloatEdit::SetFloatFormat(TNumFloatFormat format) {
  if (format == format_) return;
  format_ = format;
  SetValue(value_);
}

void TFloatEdit::SetThSeparator(QChar separator) {
  if (separator == thSep_) return;
  thSep_ = separator;
  SetValue(value_);
}

// ---- TNumUpDown ---------------------------------------------------------------------------

TNumUpDown::TNumUpDown(QWidget *parent) : QWidget(parent) {
  resize(16, 21);
  // Reached by Tab but not by a click, so clicking a spin button does not take the focus from the
  // edit and trigger its LeaveField.
  setFocusPolicy(Qt::TabFocus);
}

TNumUpDown::~TNumUpDown() {
  if (associate_) associate_->removeEventFilter(this);
}

void TNumUpDown::SetAssociate(QWidget *edit) {
  auto *numEdit = qobject_cast<TCustomNumEdit *>(edit);
  if (numEdit && numEdit->parentWidget() == parentWidget() && parentWidget()) {
    for (TNumUpDown *other : parentWidget()->findChildren<TNumUpDown *>(Qt::FindDirectChildrenOnly)) {
      // Checked before anything changes, so the old association survives the exception. Direct
      // children suffice, because an edit is accepted only from the same parent.
      if (other != this && other->associate_ == numEdit)
        throw EAssociateError(SafeFormat(DialogText("%s is already associated with %s"),
                                         {numEdit->objectName(), other->objectName()}));
    }
  } else {
    numEdit = nullptr;
  }
  if (associate_) associate_->removeEventFilter(this);
  associate_ = numEdit;
  if (associate_) {
    associate_->installEventFilter(this);
    Place();
  }
}

void TNumUpDown::SetAlignButton(TUDAlignButton align) {
  align_ = align;
  Place();
}

void TNumUpDown::Place() {
  if (!associate_) return;
  const QRect g = associate_->geometry();
  // QRect::right() is the last pixel inside the edit, hence + 1: an edit at x 100, 50 wide, ends
  // at 149 and the control starts at 150, or at 84 on the left.
  setGeometry(align_ == udRight ? g.right() + 1 : g.left() - 16, g.top(), 16, g.height());
}

bool TNumUpDown::eventFilter(QObject *watched, QEvent *event) {
  // The type first: while the edit is being destroyed its other events still come here, and
  // comparing with the pointer would take the half-destroyed edit for a number edit.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == associate_) Place();
  return QWidget::eventFilter(watched, event);
}

// The signal is sent without an associated edit too, so the control can be used alone. An edit is
// stepped before listeners hear of it.
void TNumUpDown::Up() {
  if (associate_) associate_->IncrementValue(increment_);
  emit UpClicked();
}

void TNumUpDown::Down() {
  if (associate_) associate_->IncrementValue(-increment_);
  emit DownClicked();
}

// The halves share one row so that their borders form a single line: at height 21 the upper covers
// rows 0 to 10 and the lower 10 to 20.
QRect TNumUpDown::UpRect() const { return QRect(0, 0, width(), height() / 2 + 1); }
QRect TNumUpDown::DownRect() const { return QRect(0, height() / 2, width(), height() - height() / 2); }

void TNumUpDown::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect halves[2] = {UpRect(), DownRect()};
  const bool down[2] = {upDown_, downDown_};
  const QStyle::PrimitiveElement arrows[2] = {QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown};
  for (int i = 0; i < 2; ++i) {
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = halves[i];
    if (down[i]) opt.state |= QStyle::State_Sunken;
    p.fillRect(halves[i], palette().color(down[i] ? QPalette::Mid : QPalette::Button));
    style()->drawPrimitive(arrows[i], &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Dark : QPalette::Midlight));
    // drawRect with a one pixel pen reaches one pixel beyond the given size, so the rectangle is
    // shrunk to keep the border inside.
    p.drawRect(halves[i].adjusted(0, 0, -1, -1));
  }
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

void TNumUpDown::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  const QPoint pt = event->position().toPoint();
  // The shared row belongs to the upper half. Pressing only marks the half; the step follows on
  // release.
  upDown_ = pt.y() < height() / 2 + 1 && UpRect().contains(pt);
  downDown_ = !upDown_ && DownRect().contains(pt);
  update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pt = event->position().toPoint();
  const bool wasUp = upDown_, wasDown = downDown_;
  // Cleared before stepping, so code run by Up or Down already finds the buttons released.
  upDown_ = downDown_ = false;
  if (UpRect().contains(pt) && pt.y() < height() / 2 + 1) {
    if (wasUp) Up();
  } else if (wasDown) {
    Down();
  }
  update();
}

void TNumUpDown::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Plus) Up();
  else if (event->key() == Qt::Key_Minus) Down();
  QWidget::keyPressEvent(event);
}

void TNumUpDown::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void TNumUpDown::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}

void TNumUpDown::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // The border colour depends on the enabled state.
  if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace arcavel
