/*
 * Keeps a set of ticked items inside a combo box and turns it into field text, tool tip and bit
 * masks. The item model holds the check states; CalcText derives the cached text, count and tool
 * tip from them, at once or, while calcText_ is set, when FieldText next needs them. CalcText may
 * itself tick the default item, so a reader that runs it can change the state. Events of the open
 * list pass through eventFilter to Toggle, while the combo's own current index is put back to -1.
 * A checkable group box and signal wiring for radio buttons complete the set.
 */
#include "controls/CheckBoxes.h"

#include "controls/Looks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <memory>

namespace arcavel {
namespace {

constexpr int kItemRole = Qt::UserRole + 1;  // the full "long|short" text

}  // namespace

QString CheckItemLongName(const QString &item) {
  const qsizetype bar = item.indexOf(u'|');
  return bar < 0 ? item : item.left(bar);
}

// Only the first bar splits: "A|B|C" has the short name "B|C".
QString CheckItemShortName(const QString &item) {
  const qsizetype bar = item.indexOf(u'|');
  return bar < 0 ? item : item.mid(bar + 1);
}

// Stops at the shorter of the two lists, so items without a state count as unchecked.
QString CheckedShortNames(const QStringList &items, const std::vector<bool> &checked) {
  QStringList names;
  for (int i = 0; i < items.size() && i < int(checked.size()); ++i)
    if (checked[i]) names << CheckItemShortName(items[i]);
  return names.join(u',');
}

QString CheckedHint(const QStringList &items, const std::vector<bool> &checked, const QString &prefix) {
  QStringList names;
  for (int i = 0; i < items.size() && i < int(checked.size()); ++i)
    if (checked[i]) names << CheckItemLongName(items[i]);
  return prefix + names.join(u',');
}

// The limit of 32 also keeps the shift defined for a 32-bit value. States {true, false, true} give
// 1 + 4 = 5.
uint32_t CheckMask(const std::vector<bool> &checked) {
  uint32_t mask = 0;
  for (size_t i = 0; i < checked.size() && i < 32; ++i)
    if (checked[i]) mask |= 1u << i;
  return mask;
}

void ApplyCheckMask(std::vector<bool> &checked, uint32_t mask) {
  for (size_t i = 0; i < checked.size() && i < 32; ++i) checked[i] = (mask >> i) & 1u;
}

// ---- TCheckComboBox -----------------------------------------------------------------------

TCheckComboBox::TCheckComboBox(QWidget *parent) : QComboBox(parent) {
  // AddChecked casts model() to this type without a check, so the model must not be replaced by
  // another kind.
  setModel(new QStandardItemModel(this));
  // The plain delegate draws the check boxes of checkable items (the menu-like one does not).
  setItemDelegate(new QStyledItemDelegate(this));
  setMaxVisibleItems(8);
  colorNotFocus_ = palette().color(QPalette::ToolTipBase);
  // Mouse events arrive at the viewport and key events at the view itself, so both need the
  // filter. A view set later would have neither.
  view()->viewport()->installEventFilter(this);
  view()->installEventFilter(this);
  setCurrentIndex(-1);
}

int TCheckComboBox::AddChecked(const QString &value, bool checked) {
  auto *item = new QStandardItem(CheckItemLongName(value));
  item->setData(value, kItemRole);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  static_cast<QStandardItemModel *>(model())->appendRow(item);
  // QComboBox can make the first row added to an empty list current; this undoes it.
  setCurrentIndex(-1);
  // Only marks the texts as stale, so filling a long list recomputes them once at the next paint
  // instead of for each item.
  calcText_ = true;
  update();
  return count() - 1;
}

void TCheckComboBox::SetItem(int index, const QString &value) {
  if (index < 0 || index >= count()) return;
  setItemText(index, CheckItemLongName(value));
  setItemData(index, value, kItemRole);
  CalcText();
  update();
}

// Emits CheckClicked even for a call from the program, unlike CheckAll and SetSelected. Unticking
// the last item lets CalcText tick the default one again.
void TCheckComboBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= count()) return;
  setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  CalcText();
  update();
  emit CheckClicked();
}

bool TCheckComboBox::IsChecked(int index) const {
  if (index < 0 || index >= count()) return false;
  return itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool checked) {
  for (int i = 0; i < count(); ++i) setItemData(i, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  CalcText();
  update();
}

std::vector<bool> TCheckComboBox::States() const {
  std::vector<bool> s(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) s[size_t(i)] = IsChecked(i);
  return s;
}

// Not const, because CalcText may first tick the default item: with nothing checked and default
// index 2 the result is 4.
uint32_t TCheckComboBox::Selected() {
  CalcText();
  return CheckMask(States());
}

void TCheckComboBox::SetSelected(uint32_t mask) {
  std::vector<bool> s = States();
  ApplyCheckMask(s, mask);
  for (int i = 0; i < count() && i < 32; ++i) setItemData(i, s[size_t(i)] ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  CalcText();
  update();
}

// Reads the states as they are, without applying the default item, so it can be empty where
// Selected is not. Items from 256 on are left out.
TSelected TCheckComboBox::SelectedIndexes() const {
  TSelected s;
  for (int i = 0; i < count() && i < 256; ++i) s[size_t(i)] = IsChecked(i);
  return s;
}

void TCheckComboBox::SetSelectedIndexes(const TSelected &selected) {
  if (selected == SelectedIndexes()) return;
  for (int i = 0; i < count() && i < 256; ++i)
    setItemData(i, selected[size_t(i)] ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  // The default item is not applied here but at the next recompute, so SelectedIndexes still
  // returns the set just given.
  calcText_ = true;
  update();
}

int TCheckComboBox::CheckedCount() {
  CalcText();
  return checkedCount_;
}

QString TCheckComboBox::GetLongString(int index) const {
  return CheckItemLongName(itemData(index, kItemRole).toString());
}

QString TCheckComboBox::FieldText() {
  if (calcText_) CalcText();
  return fixedText_.isEmpty() ? shortText_ : fixedText_;
}

void TCheckComboBox::SetCaption(const QString &caption) {
  if (caption == fixedText_) return;
  fixedText_ = caption;
  CalcText();
  update();
}

void TCheckComboBox::SetHintPrefix(const QString &prefix) {
  if (prefix == hintPrefix_) return;
  hintPrefix_ = prefix;
  CalcText();
  update();
}

// The old default is unticked even if the user ticked it. With only item 0 checked, moving the
// default from 0 to 2 leaves only item 2 checked; -1 turns the default off.
void TCheckComboBox::SetDefaultIndex(int index) {
  if (index == defaultIndex_) return;
  if (defaultIndex_ >= 0 && defaultIndex_ < count()) setItemData(defaultIndex_, Qt::Unchecked, Qt::CheckStateRole);
  defaultIndex_ = index;
  CalcText();
  update();
}

// The flag is cleared first and the states are read once, so the default ticked below must also be
// entered in s by hand; otherwise the count and texts would miss it.
void TCheckComboBox::CalcText() {
  calcText_ = false;
  std::vector<bool> s = States();
  if (std::find(s.begin(), s.end(), true) == s.end() && defaultIndex_ >= 0 && defaultIndex_ < count()) {
    setItemData(defaultIndex_, Qt::Checked, Qt::CheckStateRole);
    s[size_t(defaultIndex_)] = true;
  }
  checkedCount_ = int(std::count(s.begin(), s.end(), true));
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemData(i, kItemRole).toString();
  shortText_ = CheckedShortNames(items, s);
  setToolTip(CheckedHint(items, s, hintPrefix_));
}

// Accepts -1, the row of an invalid index, and does nothing. The stale flag is set before the
// signal, so a handler that calls FieldText gets fresh text.
void TCheckComboBox::Toggle(int index) {
  if (index < 0 || index >= count()) return;
  setItemData(index, IsChecked(index) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  calcText_ = true;
  view()->viewport()->update();
  emit CheckClicked();
}

void TCheckComboBox::showPopup() {
  QComboBox::showPopup();
  // Gives the space key a row to toggle. This is the view's current row, not the combo's current
  // index, which stays -1.
  if (count() > 0) view()->setCurrentIndex(model()->index(0, 0));
}

void TCheckComboBox::hidePopup() {
  QComboBox::hidePopup();
  // Closing never selects an item: the field shows the checked ones.
  setCurrentIndex(-1);
  // If the user unticked everything, this ticks the default item again as the list closes.
  CalcText();
  update();
}

bool TCheckComboBox::eventFilter(QObject *watched, QEvent *event) {
  if (watched == view()->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() == Qt::LeftButton) {
        const QModelIndex index = view()->indexAt(me->position().toPoint());
        if (index.isValid()) {
          view()->setCurrentIndex(index);
          Toggle(index.row());
        }
        // Consumed even between items, so the base class never sees a left press in the list.
        return true;
      }
    }
    // The release would choose the item and close the list: it stays open while toggling.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) return true;
  }
  if (watched == view() && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() == Qt::Key_Space) {
      Toggle(view()->currentIndex().row());
      return true;
    }
    // Handled here so that the base class does not choose the current row; hidePopup then
    // refreshes the field.
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      hidePopup();
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void TCheckComboBox::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The style would draw the current item's text, which is empty at index -1, so the option
  // carries the field text instead. Fetching it runs any pending CalcText.
  opt.currentText = u' ' + FieldText();
  opt.currentIcon = QIcon();
  if (!IsDarkLook()) {
    // The field's own colours in the light look; the dark look keeps the palette's.
    const QColor back = hasFocus() ? colorFocus_ : colorNotFocus_;
    // Styles differ in which role they fill the field with, so both get the colour. Only this
    // paint option changes, not the widget's palette.
    opt.palette.setColor(QPalette::Button, back);
    opt.palette.setColor(QPalette::Base, back);
    opt.palette.setColor(QPalette::ButtonText, isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Dark));
    opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::ButtonText));
  }
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// ---- TCheckGroupBox -----------------------------------------------------------------------

TCheckGroupBox::TCheckGroupBox(const QString &caption, QWidget *parent) : QGroupBox(caption, parent) {
  // A checkable group box enables its contents exactly while it is checked.
  setCheckable(true);
  setChecked(true);
  // QGroupBox emits clicked for the user's action but not for setChecked, so SetChecked from the
  // program stays silent.
  connect(this, &QGroupBox::clicked, this, [this] { emit CheckClicked(); });
}

// ---- Radio buttons ---------------------------------------------------------------------------

void OnRadioChosen(QAbstractButton *button, QObject *context, std::function<void()> act) {
  // Whether the button was ticked when the press began: the press comes before a click ticks it.
  auto tickedAtPress = std::make_shared<bool>(false);
  // Both lambdas share the flag, which lives as long as their connections; these end with the
  // button or the context.
  QObject::connect(button, &QAbstractButton::pressed, context, [button, tickedAtPress] { *tickedAtPress = button->isChecked(); });
  QObject::connect(button, &QAbstractButton::toggled, context, [act](bool on) {
    if (on) act();
  });
  // A click on an unticked button has already run act through toggled, and the false flag stops a
  // second run. On a ticked button toggled stays silent, so act runs here. The flag is then reset
  // for the next press.
  QObject::connect(button, &QAbstractButton::clicked, context, [act, tickedAtPress] {
    if (*tickedAtPress) act();
    *tickedAtPress = false;
  });
}

}  // namespace arcavel
