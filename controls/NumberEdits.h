#pragma once
// Edit fields for numbers: TNumberEdit (an integer in decimal, hexadecimal, octal or binary
// notation, optionally as bytes), TRangeEdit (limited to a range), TFloatEdit (a float in a
// chosen format) and TNumUpDown (spin buttons stepping an edit). A refused key beeps. Errors
// found while typing or leaving a field never leave the event handler: the field keeps the
// focus and the message is shown after the handler returned.

#include "controls/NumberText.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace arcavel {

class TCustomNumEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TCustomNumEdit(QWidget *parent = nullptr);

  // Shows a message about Edit (a range or conversion error). The default shows an error box
  // once the event that found the error has been handled; tests replace it.
  using TErrorHandler = std::function<void(QWidget *edit, const QString &message)>;
  static void SetErrorHandler(TErrorHandler handler);
  static void ReportError(QWidget *edit, const QString &message);

  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  // Steps the value by Delta (the spin buttons).
  virtual void IncrementValue(int delta) { (void)delta; }

 protected:
  virtual bool IsValidChar(QChar key) { (void)key; return true; }
  // Takes the value of the text after a key (numbers store it; floats check it).
  virtual void KeyReleased() {}
  // Leaving the field; false keeps the focus in it.
  virtual bool LeaveField() { return true; }
  // Puts the focus back into the field after the event that took it has been handled.
  void KeepFocus();

  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  bool autoSelect_ = true;
  bool leaving_ = false;
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT
 public:
  explicit TNumberEdit(QWidget *parent = nullptr);

  // Reads the text (a text that is not a number reads as 0 and beeps; see CheckError).
  int64_t Value();
  void SetValue(int64_t value) { ShowValue(value); }
  // The last reading found a text that is not a number.
  bool CheckError() const { return convertError_; }

  const TNumberFormat &Format() const { return format_; }
  void SetBits(int bits);
  void SetDigits(int digits);
  void SetPrefix(bool prefix);
  void SetBytes(bool bytes);
  void SetGroupDigits(int groupDigits);
  void SetNumMode(TNumMode mode);
  TNumMode NumMode() const { return format_.NumMode; }

  void IncrementValue(int delta) override { ShowValue(value_ + delta); }

 protected:
  virtual void ShowValue(int64_t value);
  bool IsValidChar(QChar key) override;
  void KeyReleased() override { value_ = Value(); }
  bool LeaveField() override;
  void ShowStoredValue() { ShowValue(value_); }
  int64_t StoredValue() const { return value_; }

 private:
  void SetFormat(const TNumberFormat &format);

  int64_t value_ = 0;
  bool convertError_ = false;
  TNumMode typingMode_ = nmDecimal;
  TNumberFormat format_;
};

class TRangeEdit : public TNumberEdit {
  Q_OBJECT
 public:
  explicit TRangeEdit(QWidget *parent = nullptr);

  int64_t MinValue() const { return min_; }
  int64_t MaxValue() const { return max_; }
  void SetMinValue(int64_t value);
  void SetMaxValue(int64_t value);
  void SetRange(int64_t minValue, int64_t maxValue);
  bool RangeCheck() const { return rangeCheck_; }
  void SetRangeCheck(bool on) { rangeCheck_ = on; }
  // The last check on leaving found a value out of range.
  bool RangeError() const { return rangeError_; }

 protected:
  void ShowValue(int64_t value) override;
  bool LeaveField() override;

 private:
  int64_t min_ = 0;
  int64_t max_ = 100;
  bool rangeError_ = false;
  bool rangeCheck_ = true;
};

class TFloatEdit : public TCustomNumEdit {
  Q_OBJECT
 public:
  explicit TFloatEdit(QWidget *parent = nullptr);

  // The value of the text; throws EConvertError for a text that is no number (callers that
  // must not fail use ValueOr).
  double Value() const { return ReadFloatText(text(), format_, value_); }
  double ValueOr(double fallback) const;
  void SetValue(double value);
  // The last reading after a key or on leaving found no number.
  bool CheckError() const { return convertError_; }

  void SetDigits(int digits);
  void SetDecimal(int decimals);
  void SetFloatFormat(TNumFloatFormat format);
  void SetThSeparator(QChar separator);
  void SetStepMultiplier(double mult) { mult_ = mult; }
  int Digits() const { return digits_; }
  int Decimal() const { return decimals_; }

  void IncrementValue(int delta) override { SetValue(value_ + mult_ * delta); }

 protected:
  bool IsValidChar(QChar key) override;
  void KeyReleased() override;
  bool LeaveField() override;

 private:
  int digits_ = 10;
  int decimals_ = 2;
  double mult_ = 1.0;
  double value_ = 0;
  TNumFloatFormat format_ = ffFixed;
  QChar thSep_;
  bool convertError_ = false;
};

// A spin control that is associated twice.
class EAssociateError : public std::logic_error {
 public:
  explicit EAssociateError(const QString &message) : std::logic_error(message.toStdString()), message_(message) {}
  const QString &Message() const { return message_; }

 private:
  QString message_;
};

enum TUDAlignButton { udLeft, udRight };

class TNumUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TNumUpDown(QWidget *parent = nullptr);
  ~TNumUpDown() override;

  // Associates an edit of the same parent and places the control beside it (16 pixels wide,
  // as high as the edit). Anything else clears the association. Throws EAssociateError when
  // another spin control of the parent already steps the edit.
  void SetAssociate(QWidget *edit);
  TCustomNumEdit *Associate() const { return associate_; }
  void SetIncrement(int increment) { increment_ = increment; }
  int Increment() const { return increment_; }
  void SetAlignButton(TUDAlignButton align);

  void Up();
  void Down();

 signals:
  void UpClicked();
  void DownClicked();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QRect UpRect() const;
  QRect DownRect() const;
  void Place();

  QPointer<TCustomNumEdit> associate_;
  int increment_ = 1;
  TUDAlignButton align_ = udRight;
  bool upDown_ = false;
  bool downDown_ = false;
};

}  // namespace arcavel
