#include "controls/ListPopup.h"

#include "controls/WindowPlacement.h"

#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace arcavel {
namespace {

constexpr int kNumberRole = Qt::UserRole;

// Fixed-height entries: the selected one on sky blue, text in black inset by 18 % of the
// entry's height, a focus frame on the current entry.
class TEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), TListSelectDialog::kItemHeight};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor back = selected ? QColor(TListSelectDialog::kSelectedColor)
                                 : option.widget->palette().color(QPalette::Base);
    painter->fillRect(r, back);
    painter->setPen(Qt::black);
    const int inset = r.height() * 18 / 100;
    painter->drawText(r.adjusted(inset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }
};

}  // namespace

TListSelectDialog::TListSelectDialog(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), list_(new QListWidget(this)) {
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
  const int clientWidth = w + 11 < minWidth_ ? minWidth_ : w + 22;
  const int all = kItemHeight * list_->count();
  const int clientHeight = height != 0 && height < all ? height : all + 6;
  list_->setVerticalScrollBarPolicy(clientHeight < all ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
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

void TListSelectDialog::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted) list_->sortItems();
}

void TListSelectDialog::Choose() {
  QListWidgetItem *item = list_->currentItem();
  if (onSelect_ && item && item->isSelected()) {
    const int number = item->data(kNumberRole).toInt();
    close();
    onSelect_(number);
    return;
  }
  close();
}

}  // namespace arcavel
