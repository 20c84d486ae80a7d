/*
 * Shows a frameless pop-up holding one list, reports the number stored with the chosen entry, and
 * describes the pop-up and its button to assistive technology. Entries enter through InsertSorted,
 * which stores the number in the item's data; ShowList sizes and places the window. Clicks, Enter
 * and the accessible press end in Choose, which closes the window before calling the handler. One
 * factory creates the accessible classes, recognising a button by its TPopupLink child and a list
 * by its TListSelectDialog parent.
 */
#include "controls/ListPopup.h"

#include "controls/WindowPlacement.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QListWidget>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace arcavel {
namespace {

// InsertSorted stores the entry's number under this role and Choose reads it back.
constexpr int kNumberRole = Qt::UserRole;

// Fixed-height entries: the selected one on sky blue, text in black inset by 18 % of the
// entry's height, a focus frame on the current entry.
class TEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The height must stay the one ShowList multiplies by the entry count, or the window would no
  // longer fit its entries.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), TListSelectDialog::kItemHeight};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The view paints its entries with one painter, so the pen set here must not leak into the
    // next entry.
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // A QColor built from a QRgb ignores the alpha byte, so 0xA6CAF0 comes out opaque although its
    // top byte is zero. Unselected entries use the list's Base colour, which SetBakColor changes.
    const QColor back = selected ? QColor(TListSelectDialog::kSelectedColor)
                                 : option.widget->palette().color(QPalette::Base);
    painter->fillRect(r, back);
    painter->setPen(Qt::black);
    // Integer arithmetic: at a height of 17 pixels, 17 * 18 / 100 gives 3.
    const int inset = r.height() * 18 / 100;
    painter->drawText(r.adjusted(inset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
      // A one-pixel outline extends one pixel past the rectangle's width and height, so the
      // rectangle shrinks by one to stay inside the entry.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }
};

// The pop-up a button opens, kept on the button for its accessible interface.
class TPopupLink : public QObject {
 public:
  // The button is the parent and deletes the link with itself.
  TPopupLink(QAbstractButton *button, std::function<QWidget *()> popup) : QObject(button), Popup(std::move(popup)) {}
  // Asked anew at each query, so the pop-up may be created after the link is made.
  std::function<QWidget *()> Popup;
};

// The button's link, if it has one. The link class has no meta-object of its own, so it is
// told from the button's other children by its dynamic type, never by a meta-object cast.
TPopupLink *LinkOf(const QObject *button) {
  // Only direct children are searched and the first link wins; LinkPopupToButton deletes the
  // previous link before adding one.
  for (QObject *child : button->children())
    if (auto *link = dynamic_cast<TPopupLink *>(child)) return link;
  return nullptr;
}

// The explicit accessible name comes first, then the caption without ampersands ("&Files" gives
// "Files"), then the tool tip, so a button with only an icon can still have a name.
QString AccessibleButtonName(const QAbstractButton *b) {
  if (!b->accessibleName().isEmpty()) return b->accessibleName();
  QString text = b->text();
  text.remove(u'&');
  return text.isEmpty() ? b->toolTip() : text;
}

// A button that opens a pop-up: the pop-up is its only child; pressing it or showing its menu
// clicks it, so the pop-up opens where and as it opens for the mouse.
class TPopupButtonAccessible : public QAccessibleWidget {
 public:
  explicit TPopupButtonAccessible(QAbstractButton *b) : QAccessibleWidget(b, QAccessible::ButtonMenu) {}

  QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }
  // Null if the link is gone, its function is empty or the function yields no pop-up; the callers
  // treat all three as having no child.
  QWidget *Popup() const {
    auto *link = LinkOf(Button());
    return link && link->Popup ? link->Popup() : nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return AccessibleButtonName(Button());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    s.pressed = Button()->isDown();
    const QWidget *p = Popup();
    s.expandable = true;
    // A pop-up that does not exist yet counts as collapsed.
    s.expanded = p && p->isVisible();
    s.collapsed = !s.expanded;
    return s;
  }
  int childCount() const override { return Popup() ? 1 : 0; }
  QAccessibleInterface *child(int index) const override {
    QWidget *p = index == 0 ? Popup() : nullptr;
    return p ? QAccessible::queryAccessibleInterface(p) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    // Objects are compared, not interface pointers. A child without an object is ruled out first,
    // because its null would otherwise equal a missing pop-up and give index 0.
    return child && child->object() && child->object() == Popup() ? 0 : -1;
  }
  QStringList actionNames() const override {
    if (!Button()->isEnabled()) return {};
    return {showMenuAction(), pressAction()};
  }
  void doAction(const QString &name) override {
    if (!Button()->isEnabled() || (name != showMenuAction() && name != pressAction())) return;
    // Showing a menu that is already open does nothing, while a press still goes on to the click.
    if (name == showMenuAction() && Popup() && Popup()->isVisible()) return;
    Button()->click();
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// One entry of a list pop-up: its text, its place and a press that chooses it as a click does.
// The list view reports focus and selection with the entry's row as the child index, which is
// the index here as well.
class TListEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds a row, not an item, so after the list is refilled the same interface describes whatever
  // entry now stands in that row.
  TListEntryAccessible(QListWidget *list, int row) : list_(list), row_(row) {}

  // False once the list is destroyed or has shrunk to this row or below.
  bool isValid() const override { return list_ && row_ < list_->count(); }
  // List items are not QObjects, so there is nothing to return, and TListPopupAccessible::child
  // must register the interface by hand.
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr; }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    const QListWidgetItem *item = Item();
    return t == QAccessible::Name && item ? item->text() : QString();
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override {
    const QListWidgetItem *item = Item();
    if (!item) return {};
    const QRect r = list_->visualItemRect(item);
    // The item's rectangle is in viewport coordinates and accessibility needs screen coordinates;
    // only the corner has to be mapped.
    return {list_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const QListWidgetItem *item = Item();
    if (!item) return s;
    s.selectable = s.focusable = true;
    s.selected = item->isSelected();
    s.focused = list_->currentItem() == item && list_->hasFocus();
    // An entry scrolled out of view counts as invisible even while the list itself is shown.
    s.invisible = !list_->isVisible() || !list_->viewport()->rect().intersects(list_->visualItemRect(item));
    return s;
  }
  void *interface_cast(QAccessible::InterfaceType t) override {
    // The action interface is a second base class, so the cast moves the pointer to that part
    // before it becomes void; a plain this would hand out the wrong address.
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString &name) override {
    if (name != pressAction() || !isValid()) return;
    // The list must stay a direct child of the pop-up: with a widget in between, this press would
    // do nothing and the factory would no longer recognise the list.
    if (auto *popup = qobject_cast<TListSelectDialog *>(list_->parentWidget())) popup->ChooseRow(row_);
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

 private:
  QListWidgetItem *Item() const { return list_ ? list_->item(row_) : nullptr; }
  QPointer<QListWidget> list_;
  int row_;
};

// The list of a list pop-up: its entries as children (made once per row and kept by the
// accessibility cache until the list goes).
class TListPopupAccessible : public QAccessibleWidget {
 public:
  explicit TListPopupAccessible(QListWidget *list) : QAccessibleWidget(list, QAccessible::List) {}
  ~TListPopupAccessible() override {
    // The entries have no QObject whose destruction would drop them from the cache, so they are
    // deleted by id. A zero marks a row that was never asked for.
    for (QAccessible::Id id : ids_)
      if (id) QAccessible::deleteAccessibleInterface(id);
  }
  QListWidget *List() const { return static_cast<QListWidget *>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && List()->accessibleName().isEmpty()) return List()->parentWidget()->accessibleName();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return List()->count(); }
  QAccessibleInterface *child(int index) const override {
    if (index < 0 || index >= List()->count()) return nullptr;
    // The table grows on demand: asking first for row 4 makes five slots, and the first four stay
    // 0 until their rows are wanted.
    if (size_t(index) >= ids_.size()) ids_.resize(size_t(index) + 1, 0);
    // Taken after the resize, which may move the storage and would invalidate an earlier
    // reference.
    QAccessible::Id &id = ids_[size_t(index)];
    if (!id) id = QAccessible::registerAccessibleInterface(new TListEntryAccessible(List(), index));
    return QAccessible::accessibleInterface(id);
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    if (!child) return -1;
    // Matching by cache id finds only entries that child() has already handed out; anything else
    // gives -1.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == id) return int(i);
    return -1;
  }
  QAccessibleInterface *focusChild() const override {
    return List()->hasFocus() && List()->currentRow() >= 0 ? child(List()->currentRow()) : nullptr;
  }
  QAccessibleInterface *childAt(int x, int y) const override {
    const QListWidgetItem *item = List()->itemAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
    return item ? child(List()->row(item)) : nullptr;
  }

 private:
  // Indexed by row. Mutable because child() is const and fills it.
  mutable std::vector<QAccessible::Id> ids_;
};

// The link is looked for when the interface is created, so a button should be linked before its
// interface is first requested. Null leaves the object to Qt's other factories.
QAccessibleInterface *PopupAccessibleFactory(const QString &, QObject *object) {
  if (auto *b = qobject_cast<QAbstractButton *>(object)) {
    if (LinkOf(b)) return new TPopupButtonAccessible(b);
  } else if (auto *list = qobject_cast<QListWidget *>(object)) {
    if (qobject_cast<TListSelectDialog *>(list->parentWidget())) return new TListPopupAccessible(list);
  }
  return nullptr;
}

void InstallPopupAccessibleFactory() {
  // The static initialiser runs once, so repeated calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(PopupAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

void LinkPopupToButton(QAbstractButton *button, std::function<QWidget *()> popup) {
  InstallPopupAccessibleFactory();
  // Keeps one link per button; deleting null does nothing when there was none.
  delete LinkOf(button);
  new TPopupLink(button, std::move(popup));
}

// The comma expression installs the factory before the list is created, so the list's interface
// comes from it from the start.
TListSelectDialog::TListSelectDialog(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), list_((InstallPopupAccessibleFactory(), new QListWidget(this))) {
  // Closing only hides the pop-up, so its entries remain and it can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new TEntryDelegate(list_));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A released click chooses; a key (Enter) chooses the current entry as well.
  connect(list_, &QListWidget::itemClicked, this, [this] { Choose(); });
  connect(list_, &QListWidget::itemActivated, this, [this] { Choose(); });
  // Default colour: the list's own base.
  SetBakColor(list_->palette().color(QPalette::Base));
}

void TListSelectDialog::Clear() { list_->clear(); }

// The scan passes smaller and equal texts: with "Alpha" and "beta" present, "ALPHA" goes to row 1
// and, without a number of its own, gets 1. The number is stored once and does not follow the
// entry when later insertions move it.
int TListSelectDialog::InsertSorted(const QString &text, std::optional<int> number) {
  int pos = list_->count();
  if (sorted_) {
    // The position a sorted list box gives the text (case-insensitive, stable after equals).
    pos = 0;
    while (pos < list_->count() && QString::compare(list_->item(pos)->text(), text, Qt::CaseInsensitive) <= 0) ++pos;
  }
  auto *item = new QListWidgetItem(text);
  item->setData(kNumberRole, number.value_or(pos));
  list_->insertItem(pos, item);
  return pos;
}

// With sorting on, the index means the row after insertion, not the place in items: for ("b", 5)
// and ("a", 7), index 0 selects "a" with number 7. An index out of range selects nothing.
void TListSelectDialog::Assign(const std::vector<TItem> &items, int index) {
  list_->clear();
  for (const TItem &item : items) InsertSorted(item.first, item.second);
  if (index >= 0 && index < list_->count()) list_->setCurrentRow(index);
}

void TListSelectDialog::AddList(const QStringList &items, const QString &prefix) {
  for (const QString &s : items) InsertSorted(prefix + s, std::nullopt);
}

void TListSelectDialog::Add(const QString &item) { InsertSorted(item, std::nullopt); }

void TListSelectDialog::AddItem(const QString &item, int index) { InsertSorted(item, index); }

QString TListSelectDialog::GetItem(int index) const {
  const QListWidgetItem *item = list_->item(index);
  return item ? item->text() : QString();
}

int TListSelectDialog::Count() const { return list_->count(); }

void TListSelectDialog::ShowList(QPoint pos, int height) {
  if (list_->count() == 0) return;
  const QFontMetrics metrics(list_->font());
  int w = 0;
  for (int i = 0; i < list_->count(); ++i) w = std::max(w, metrics.horizontalAdvance(list_->item(i)->text()));
  // Texts 100 wide with a minimum of 120 give 120, since 111 is below it; texts 110 wide give 132.
  const int clientWidth = w + 11 < minWidth_ ? minWidth_ : w + 22;
  const int all = kItemHeight * list_->count();
  // Ten entries need 170 pixels. A limit of 100 gives 100 and a scroll bar; a limit of 170 or 0
  // gives 176 and none.
  const int clientHeight = height != 0 && height < all ? height : all + 6;
  list_->setVerticalScrollBarPolicy(clientHeight < all ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The scroll bar's width is added so that it does not cover the texts.
  setFixedSize(clientWidth + (clientHeight < all ? list_->verticalScrollBar()->sizeHint().width() : 0), clientHeight);
  PositionForm(this, pos, false);
  show();
  FitFormIntoWorkArea(this);
  list_->setFocus();
  if (list_->currentRow() >= 0) list_->scrollToItem(list_->currentItem());
}

QColor TListSelectDialog::BakColor() const { return list_->palette().color(QPalette::Base); }

void TListSelectDialog::SetBakColor(const QColor &color) {
  QPalette p = list_->palette();
  p.setColor(QPalette::Base, color);
  p.setColor(QPalette::Window, color);
  list_->setPalette(p);
}

// Existing entries keep their numbers when they are reordered. Turning sorting off leaves the
// order alone and makes later insertions append.
void TListSelectDialog::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted) list_->sortItems();
}

void TListSelectDialog::ChooseRow(int row) {
  if (row < 0 || row >= list_->count()) return;
  // With single selection this also selects the row, which Choose requires.
  list_->setCurrentRow(row);
  Choose();
}

void TListSelectDialog::Choose() {
  QListWidgetItem *item = list_->currentItem();
  // Without a handler or a selected current entry the pop-up just closes.
  if (onSelect_ && item && item->isSelected()) {
    // Read before the handler runs, since a handler that refills the list would delete the item.
    const int number = item->data(kNumberRole).toInt();
    // Closing first lets the handler show this pop-up again without it being closed afterwards.
    close();
    onSelect_(number);
    return;
  }
  close();
}

}  // namespace arcavel
