#pragma once
// A drop-down list of checkable items (TCheckComboBox: the closed field shows the short names
// of the checked items, the hint their long names, the list stays open while items are
// toggled) and a group box with a check box in its caption that enables its contents
// (TCheckGroupBox).

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;

namespace arcavel {

// An item text "long|short": the long name before the first "|", the short one after it; an
// item without "|" is both.
QString CheckItemLongName(const QString &item);
QString CheckItemShortName(const QString &item);
// The short names of the checked items joined by ","; the hint: Prefix + long names by ",".
QString CheckedShortNames(const QStringList &items, const std::vector<bool> &checked);
QString CheckedHint(const QStringList &items, const std::vector<bool> &checked, const QString &prefix);
// Bit i for each checked item among the first 32.
uint32_t CheckMask(const std::vector<bool> &checked);
// Sets the first 32 items from Mask; the others keep their state.
void ApplyCheckMask(std::vector<bool> &checked, uint32_t mask);

using TSelected = std::bitset<256>;

class TCheckComboBox : public QComboBox {
  Q_OBJECT
 public:
  static constexpr QRgb kColorFocus = 0xA6CAF0;  // sky blue

  explicit TCheckComboBox(QWidget *parent = nullptr);

  // Appends an item ("long|short") with its state; returns its index.
  int AddChecked(const QString &value, bool checked);
  // Replaces the text ("long|short") of an item, keeping its state; ignored for an index
  // outside the items.
  void SetItem(int index, const QString &value);
  // Ignored for an index outside the items.
  void SetChecked(int index, bool checked);
  bool IsChecked(int index) const;
  void CheckAll(bool checked);
  uint32_t Selected();
  void SetSelected(uint32_t mask);
  TSelected SelectedIndexes() const;
  void SetSelectedIndexes(const TSelected &selected);
  // Recomputes the texts (checking the default item when none is) and counts the checked.
  int CheckedCount();
  QString GetLongString(int index) const;
  // The text the closed field shows: Caption when set, else the short names.
  QString FieldText();

  void SetCaption(const QString &caption);
  QString Caption() const { return fixedText_; }
  void SetHintPrefix(const QString &prefix);
  void SetDefaultIndex(int index);
  int DefaultIndex() const { return defaultIndex_; }
  void SetColorFocus(const QColor &c) { colorFocus_ = c; update(); }
  void SetColorNotFocus(const QColor &c) { colorNotFocus_ = c; update(); }

  void showPopup() override;
  void hidePopup() override;

 signals:
  void CheckClicked();

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  std::vector<bool> States() const;
  void Toggle(int index);
  void CalcText();

  int defaultIndex_ = -1;
  int checkedCount_ = 0;
  QString fixedText_;
  QString hintPrefix_;
  QString shortText_;
  QColor colorFocus_{kColorFocus};
  QColor colorNotFocus_;
  bool calcText_ = true;
};

// The user's choice of a radio button by a click, the keyboard or a screen reader's toggle
// (which ticks it without a click): act runs once when the button becomes ticked, and for a
// click on it while it is ticked already (that changes no state, yet the click acted before).
// The program's own ticking reaches act too: a caller guards its loading, or blocks the signals.
void OnRadioChosen(QAbstractButton *button, QObject *context, std::function<void()> act);

class TCheckGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TCheckGroupBox(const QString &caption = QString(), QWidget *parent = nullptr);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }

 signals:
  void CheckClicked();
};

}  // namespace arcavel
