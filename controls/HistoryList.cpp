/*
 * Keeps recently used texts newest first and mirrors them into a menu, an outside string list and
 * an editable combo box. AddString and RemString take the menu items out, change the entries,
 * build the items again and then refresh the outside list; the calls that assign or load entries
 * only replace them. A click finds its entry by the index stored in the item and hands it to a
 * handler. The combo box owns such a list and refills itself from it after adding, deleting,
 * assigning or loading, so the list is the source and the box a copy.
 */
#include "controls/HistoryList.h"

#include "base/HistoryIni.h"
#include "controls/ListDialogs.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QAction>
#include <QActionGroup>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>

namespace arcavel {
namespace {

const QString kKeyPrefix = QStringLiteral("History");
constexpr int kMenuGroup = 99;

}  // namespace

// With hot keys on, a "&" in the entry stays the menu's accelerator mark, so "R&D" underlines the
// D. Doubled to "R&&D" it is displayed as "R&D".
QString HistoryMenuCaption(int index, const QString &entry, bool showHotKeys) {
  QString caption = QString::number(index + 1, 16).toUpper() + u' ' + entry;
  if (!showHotKeys) caption.replace(u'&', QStringLiteral("&&"));
  return caption;
}

// ---- THistoryList -------------------------------------------------------------------------

THistoryList::THistoryList(QObject *parent) : QObject(parent), group_(new QActionGroup(this)) {
  group_->setExclusive(true);
}

// The items must leave a menu that outlives the list; a menu destroyed earlier has already reset
// the QPointer.
THistoryList::~THistoryList() { RemoveMenuItems(); }

int THistoryList::IndexOf(const QString &s) const {
  for (int i = 0; i < items_.size(); ++i)
    if (QString::compare(items_[i], s, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void THistoryList::AddString(const QString &s) {
  if (s.isEmpty()) return;
  const int i = IndexOf(s);
  // Must run before items_ changes: it finds the text of the checked entry by position, and after
  // a shift that position would hold another entry. With maxLen_ 3, adding "d" to a, b, c gives d,
  // a, b.
  RemoveMenuItems();
  if (i >= 0) items_.removeAt(i);
  items_.prepend(s);
  while (items_.size() > maxLen_) items_.removeLast();
  BuildMenuItems();
  RefreshStrList();
}

void THistoryList::RemString(const QString &s) {
  const int i = IndexOf(s);
  RemoveMenuItems();
  if (i >= 0) items_.removeAt(i);
  BuildMenuItems();
  RefreshStrList();
}

void THistoryList::ClearAll() {
  // No BuildMenuItems follows, so the separator goes along with the entries.
  RemoveMenuItems();
  items_.clear();
  RefreshStrList(true);
}

bool THistoryList::SelectMenuItem(const QString &s) {
  const int i = IndexOf(s);
  if (i < 0 || !menu_) return false;
  // The separator, when there is one, is ownActions_[0], so entry 2 then sits at position 3. The
  // bounds test covers entries assigned or loaded since the last build, which may have no item
  // yet; the result is true for them too.
  const int pos = separatorCount_ + i;
  if (pos < ownActions_.size()) ownActions_[pos]->setChecked(true);
  return true;
}

void THistoryList::AssignList(const QStringList &list) {
  items_ = list.mid(0, maxLen_);
}

void THistoryList::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  items_.clear();
  for (int i = 0; i < maxLen_; ++i) {
    // A missing or empty key is skipped and does not end the loop: with only History0 and History2
    // stored, both load and become entries 0 and 1.
    QString v = ini.ReadString(section, kKeyPrefix + QString::number(i), QString());
    if (v == u"?") v = QStringLiteral(" ");
    if (!v.isEmpty()) items_.append(v);
  }
}

void THistoryList::LoadFromIni(const QString &fileName, const QString &section) {
  LoadFromIni(TMemIniFile(fileName), section);
}

void THistoryList::SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const {
  if (erase) ini.EraseSection(section);
  for (int i = 0; i < items_.size(); ++i)
    ini.WriteString(section, kKeyPrefix + QString::number(i), items_[i] == u" " ? QStringLiteral("?") : items_[i]);
}

void THistoryList::SaveToIni(const QString &fileName, const QString &section, bool erase) const {
  TMemIniFile ini(fileName);
  SaveToIni(ini, section, erase);
  ini.UpdateFile();
}

void THistoryList::SetMaxLen(int maxLen) {
  if (maxLen < 1 || maxLen > 100) return;
  maxLen_ = maxLen;
  while (items_.size() > maxLen_) items_.removeLast();
}

void THistoryList::SetMenu(QMenu *menu) {
  // The items leave the old menu while menu_ still points to it. Counting afterwards also keeps
  // them out of menuSizeBefore_ when the same menu is set again.
  RemoveMenuItems();
  menu_ = menu;
  separatorCount_ = 0;
  menuSizeBefore_ = menu ? int(menu->actions().size()) : 0;
  BuildMenuItems();
}

void THistoryList::SetStrList(QStringList *list) {
  // Only the pointer is kept, so the list must stay alive while it is set here and entries change.
  // Its present size is the mark RefreshStrList cuts back to: with 2 items of its own, everything
  // from index 2 on is replaced at each refresh, including what others appended there.
  strList_ = list;
  if (list) {
    listSizeBefore_ = int(list->size());
    list->append(items_);
  }
}

void THistoryList::SetShowHotKeys(bool on) {
  if (on == showHotKeys_) return;
  RemoveMenuItems();
  showHotKeys_ = on;
  BuildMenuItems();
}

void THistoryList::SetRadioMenu(bool on) {
  if (on == radioMenu_) return;
  RemoveMenuItems();
  radioMenu_ = on;
  BuildMenuItems();
}

QList<QAction *> THistoryList::MenuItems() const { return ownActions_; }

// Remembers the checked entry by its text, because its index may be different when BuildMenuItems
// checks it again.
void THistoryList::RemoveMenuItems() {
  checkedItem_.clear();
  for (int i = int(ownActions_.size()) - 1; i >= 0; --i) {
    QAction *a = ownActions_[i];
    if (a->isChecked()) {
      const int entry = i - separatorCount_;
      if (entry >= 0 && entry < items_.size()) checkedItem_ = items_[entry];
    }
    if (menu_) menu_->removeAction(a);
    // A click handler that adds the chosen entry rebuilds the items while one still signals.
    a->deleteLater();
  }
  ownActions_.clear();
}

// Expects ownActions_ to be empty, so RemoveMenuItems comes first; otherwise the entries would
// appear twice.
void THistoryList::BuildMenuItems() {
  if (!menu_) return;
  separatorCount_ = 0;
  // The list owns its items, so that a menu destroyed first leaves nothing dangling.
  if (menuSizeBefore_ > 0) {
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    menu_->addAction(separator);
    ownActions_.append(separator);
    separatorCount_ = 1;
  }
  for (int i = 0; i < items_.size(); ++i) {
    auto *a = new QAction(HistoryMenuCaption(i, items_[i], showHotKeys_), this);
    a->setData(i);
    a->setCheckable(radioMenu_);
    if (radioMenu_) {
      a->setActionGroup(group_);
      a->setChecked(items_[i] == checkedItem_);
    }
    connect(a, &QAction::triggered, this, [this, a] { ItemClick(a); });
    menu_->addAction(a);
    ownActions_.append(a);
  }
}

void THistoryList::RefreshStrList(bool clearOnly) {
  if (!strList_) return;
  while (strList_->size() > listSizeBefore_) strList_->removeLast();
  if (!clearOnly) strList_->append(items_);
}

void THistoryList::ItemClick(QAction *action) {
  if (action->isCheckable()) action->setChecked(true);
  // The index travels with the item: no caption parsing, whatever accelerators the menu adds.
  const int index = action->data().toInt();
  // Assigning or loading does not rebuild the menu, so an item can carry an index past the end of
  // a list that has become shorter.
  if (index < 0 || index >= items_.size()) return;
  if (OnAutoItemClick) OnAutoItemClick(menu_, items_[index]);
  else if (OnAutoItemClickIndex) OnAutoItemClickIndex(menu_, index);
}

// ---- THistoryCombo ------------------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget *parent) : QComboBox(parent), menu_(new QMenu(this)) {
  // Comes first because lineEdit(), used below, is null until the box is editable.
  setEditable(true);
  // Enter must not put text into the box alone: the next UpdateList would drop whatever is not in
  // list_.
  setInsertPolicy(QComboBox::NoInsert);
  editListItem_ = menu_->addAction(QString());
  menu_->addSeparator();
  cancelItem_ = menu_->addAction(QString());
  connect(editListItem_, &QAction::triggered, this, [this] {
    if (OnEditList) OnEditList();
    else EditList();
  });
  // The right click reaches the text field of an editable box: the history menu replaces the
  // text field's own there.
  for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(lineEdit())}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint &at) { ShowHistoryMenu(w->mapToGlobal(at)); });
  }
  UpdateList();
}

// The captions are set at each opening, so they follow a change of language.
void THistoryCombo::ShowHistoryMenu(const QPoint &at) {
  editListItem_->setText(_("Edit list ..."));
  cancelItem_->setText(_("Cancel"));
  menu_->popup(at);
}

bool THistoryCombo::EditList() {
  // The editor works on a copy; cancelling leaves the entries as they were.
  QStringList edited = list_.Items();
  if (!EditHistList(BottomLeftPos(this), window()->windowTitle(), toolTip(), edited)) return false;
  AssignList(edited);
  return true;
}

THistoryCombo::~THistoryCombo() {
  // Both names come from the LoadFromIni overload that takes a file name. A box filled from an
  // open TMemIniFile has none and leaves the saving to its owner.
  if (iniFileName_.isEmpty() || iniSection_.isEmpty()) return;
  try {
    // Erasing first: an entry the user removed must not come back from an older key.
    list_.SaveToIni(iniFileName_, iniSection_, true);
  } catch (...) {
    // A destructor cannot report; the history is only a convenience.
  }
}

void THistoryCombo::AddItem(const QString &s) {
  list_.AddString(s);
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString &s) {
  list_.RemString(s);
  UpdateList();
}

int THistoryCombo::FindItem(const QString &text) const {
  const QStringList &items = list_.Items();
  // An empty text is a prefix of everything and yields 0 unless the list is empty.
  for (int i = 0; i < items.size(); ++i)
    if (items[i].startsWith(text, Qt::CaseInsensitive)) return i;
  return -1;
}

void THistoryCombo::AssignList(const QStringList &list) {
  list_.AssignList(list);
  UpdateList();
}

void THistoryCombo::UpdateList() {
  // clear() also empties the text field, so the typed text is kept and put back. The box's signals
  // are blocked meanwhile, or handlers would react to the texts in between.
  const QString text = currentText();
  blockSignals(true);
  clear();
  addItems(list_.Items());
  setEditText(text);
  blockSignals(false);
  SetComboSimpleStyle(this, count() == 0 || readOnly_);
}

void THistoryCombo::LoadFromIni(const QString &fileName, const QString &section) {
  // The names are stored even if the file does not exist yet, so that the destructor can save the
  // first history there.
  iniFileName_ = fileName;
  iniSection_ = section;
  if (EntryExists(fileName) && !section.isEmpty()) {
    list_.LoadFromIni(fileName, section);
    UpdateList();
  }
}

void THistoryCombo::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  list_.LoadFromIni(ini, section);
  UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile &ini, const QString &section, bool erase) const {
  list_.SaveToIni(ini, section, erase);
}

void THistoryCombo::SetReadOnly(bool on) {
  readOnly_ = on;
  if (lineEdit()) lineEdit()->setReadOnly(on);
  UpdateList();
}

void THistoryCombo::showPopup() {
  if (IsComboSimpleStyle(this)) return;
  QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent *event) {
  QComboBox::focusInEvent(event);
  // After a changed text the old baseline stays: entered with "a" and left with "b", the box is
  // modified; entered again and left with "A", it is not, as case is ignored.
  if (!modified_) saveText_ = currentText();
}

void THistoryCombo::focusOutEvent(QFocusEvent *event) {
  QComboBox::focusOutEvent(event);
  // Going on would add unfinished text and refill the list just as it drops down.
  if (event->reason() == Qt::PopupFocusReason) return;  // its own list opened
  modified_ = QString::compare(currentText(), saveText_, Qt::CaseInsensitive) != 0;
  if (autoUpdate_ && !currentText().isEmpty()) {
    list_.AddString(currentText());
    UpdateList();
  }
}

}  // namespace arcavel
