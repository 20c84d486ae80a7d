/*
 * Shows a folder's file types in two lists, included and excluded, and lets the user move types
 * between them or hand the choice to a filter. The lists are copies for display: an action reads
 * the selected rows, changes the entry, and calls Fill to rebuild both views from it. sel_ carries
 * the row to pick in each list across that rebuild. Changed or FilterChanged is emitted last, when
 * entry and views agree again. While Fill sets the radio buttons, busy_ keeps them from writing to
 * the entry.
 */
#include "editor/ui/TypesPage.h"

#include "controls/WindowPlacement.h"
#include "editor/TypeGauge.h"
#include "model/TaskSummaries.h"
#include "model/ui/FilterDialog.h"
#include "platform/Translate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// A type with its count and byte sum: "Type" sorts by name without case, "Count" and "Size" by
// their numbers (a text comparison would put 10 before 9).
class TTypeItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Columns 1 and 2 compare the raw numbers FillList stores under Qt::UserRole, not the formatted
  // text. An item outside a view is compared by name.
  bool operator<(const QTreeWidgetItem &other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == 0) return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    return data(column, Qt::UserRole).toLongLong() < other.data(column, Qt::UserRole).toLongLong();
  }
};

// The "Size" column: the gauge of the type's byte sum (editor/TypeGauge) before its text. Green
// up to 1 MiB with the yellow level growing from the bottom; red above it, the yellow part
// shrinking from the top so that the red part grows with the size.
class TSizeGaugeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws in layers: first the style's cell without text, then the gauge, then the text by hand to
  // the right of it.
  void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text removed, the style still paints the background, selection and focus, but
    // nothing that the gauge would cover.
    opt.text.clear();
    const QWidget *w = opt.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    const TTypeGauge g = TypeGaugeOf(index.data(Qt::UserRole).toLongLong());
    const QRect frame = TTypesPage::SizeGaugeRect(opt.rect);
    // The area inside the one-pixel border, two pixels smaller each way; a frame 14 high leaves
    // 12.
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    // A level above 0 shows, however low the row.
    const int level = g.Level == 0 ? 0 : std::max(1, (inner.height() * g.Level + 5) / 10);
    p->save();
    p->setPen(Qt::black);
    p->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the given rectangle at the right and bottom,
    // hence the shrinking.
    p->drawRect(frame.adjusted(0, 0, -1, -1));
    p->fillRect(inner, g.Red ? QColor(Qt::red) : QColor(Qt::green));
    // Level counts tenths of the inner height, rounded. With 12 pixels and level 3, (36 + 5) / 10
    // gives 4: a green gauge has 4 yellow pixels at the bottom, a red one has 8 at the top and 4
    // red ones below.
    const QRect yellow = g.Red ? QRect(inner.left(), inner.top(), inner.width(), inner.height() - level)
                               : QRect(inner.left(), inner.bottom() - level + 1, inner.width(), level);
    if (yellow.height() > 0) p->fillRect(yellow, QColor(Qt::yellow));
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    // The text is drawn here and not by the style, so the colour for selected rows has to be
    // chosen by hand.
    p->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The left edge works out as frame.right() + 3, which is 12 pixels into the cell with the
    // frame from SizeGaugeRect.
    const QRect textRect = opt.rect.adjusted(frame.right() - opt.rect.left() + 3, 0, -2, 0);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    p->restore();
  }
};

QTreeWidget *TypeList(QWidget *parent) {
  auto *l = new QTreeWidget(parent);
  l->setColumnCount(3);
  l->setHeaderLabels({_("Type"), _("Count"), _("Size")});
  // The first click on a number column puts the largest first.
  for (int c : {1, 2}) l->headerItem()->setData(c, Qt::InitialSortOrderRole, int(Qt::DescendingOrder));
  l->setRootIsDecorated(false);
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows stay sorted while they are added, so a row number says nothing about a type's place in
  // the entry's list.
  l->setSortingEnabled(true);
  l->sortByColumn(0, Qt::AscendingOrder);
  l->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  l->setItemDelegateForColumn(2, new TSizeGaugeDelegate(l));
  return l;
}

// Rebuilds the view from the list, which deletes the old items; no item pointer may be kept across
// this call.
void FillList(QTreeWidget *view, const TTypeList &list, int select) {
  view->clear();
  for (const TTypeList::Entry &e : list) {
    auto *item = new TTypeItem(view, {e.Key == kNoExtensionKey ? _("<none>") : e.Key, QString::number(e.Data.FileCount),
                                      FormatSize(e.Data.SizeCount, true)});
    // The type's Index travels with the row, so Move can name the type however the view is sorted.
    item->setData(0, Qt::UserRole, e.Data.Index);
    item->setData(1, Qt::UserRole, qlonglong(e.Data.FileCount));
    item->setData(2, Qt::UserRole, qlonglong(e.Data.SizeCount));
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
  }
  if (view->topLevelItemCount() == 0) return;
  // A type's Index, or the complement of a row position (the last row beyond the end).
  QTreeWidgetItem *pick = nullptr;
  if (select >= 0) {
    // Searched after the loop above because rows can still shift while items are being added.
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->data(0, Qt::UserRole).toInt() == select) pick = view->topLevelItem(i);
  } else {
    // -1 means row 0 and -3 means row 2. With three rows, -5 asks for row 4 and gets the last one,
    // row 2.
    pick = view->topLevelItem(std::min(-select - 1, view->topLevelItemCount() - 1));
  }
  if (pick) {
    view->setCurrentItem(pick);
    view->scrollToItem(pick);
  }
}

}  // namespace

TTypesPage::TTypesPage(QWidget *parent) : QWidget(parent) {
  auto *grid = new QGridLayout(this);
  only_ = new QRadioButton(_("Only these"), this);
  except_ = new QRadioButton(_("All except"), this);
  grid->addWidget(new QLabel(_("Back up only these file types"), this), 0, 0);
  grid->addWidget(new QLabel(_("Never back up these file types"), this), 0, 2);
  grid->addWidget(only_, 1, 0);
  grid->addWidget(except_, 1, 2);
  include_ = TypeList(this);
  exclude_ = TypeList(this);
  grid->addWidget(include_, 2, 0);
  grid->addWidget(exclude_, 2, 2);
  auto *buttons = new QVBoxLayout;
  in_ = new QPushButton(QStringLiteral("<"), this);
  out_ = new QPushButton(QStringLiteral(">"), this);
  allIn_ = new QPushButton(QStringLiteral("<<"), this);
  allOut_ = new QPushButton(QStringLiteral(">>"), this);
  in_->setToolTip(_("Include selected file types"));
  out_->setToolTip(_("Exclude selected file types"));
  allIn_->setToolTip(_("Include all file types"));
  allOut_->setToolTip(_("Exclude all file types"));
  buttons->addStretch(1);
  for (QPushButton *b : {in_, out_, allIn_, allOut_}) buttons->addWidget(b);
  buttons->addStretch(1);
  grid->addLayout(buttons, 2, 1);
  auto *foot = new QHBoxLayout;
  filter_ = new QPushButton(_("Filter ..."), this);
  filter_->setToolTip(_("Apply a filter for file type selection"));
  update_ = new QPushButton(_("Update view"), this);
  update_->setToolTip(_("Rescan selected directory ..."));
  foot->addWidget(filter_);
  foot->addStretch(1);
  foot->addWidget(update_);
  grid->addLayout(foot, 3, 0, 1, 3);
  // Opens the filter dialog by default; EditFilter treats a false result as cancelled.
  EditTypeFilter = [this](TTextFilter &f) {
    return EditFileFilter(TopRightPos(filter_), _("Filter for file extensions"), _("Backup files"), true, true, f);
  };
  connect(filter_, &QPushButton::clicked, this, &TTypesPage::EditFilter);
  connect(update_, &QPushButton::clicked, this, &TTypesPage::UpdateRequested);
  connect(in_, &QPushButton::clicked, this, [this] { Move(true); });
  connect(out_, &QPushButton::clicked, this, [this] { Move(false); });
  connect(allIn_, &QPushButton::clicked, this, [this] { MoveAll(true); });
  connect(allOut_, &QPushButton::clicked, this, [this] { MoveAll(false); });
  // A double click moves a type to the other list, so each view is wired to the opposite
  // direction.
  connect(exclude_, &QTreeWidget::itemDoubleClicked, this, [this] { Move(true); });
  connect(include_, &QTreeWidget::itemDoubleClicked, this, [this] { Move(false); });
  // The two radio buttons share a parent and exclude each other, so listening to one of them
  // covers both choices.
  connect(only_, &QRadioButton::toggled, this, [this](bool on) {
    if (busy_ || !entry_) return;
    entry_->InclMode = on ? buInclude : buExclude;
    emit Changed();
  });
  ShowEntry(nullptr);
}

QRect TTypesPage::SizeGaugeRect(const QRect &cell) {
  // The text starts 12 pixels into the column; the gauge fills the room before it.
  const int h = std::max(6, cell.height() - 6);
  return QRect(cell.left() + 2, cell.top() + (cell.height() - h) / 2, 8, h);
}

void TTypesPage::ShowEntry(TExtensionList *entry) {
  // The remembered picks belong to the previous entry's lists. Showing the same entry again keeps
  // them, so a refresh does not lose the user's place.
  if (entry != entry_) sel_ = TTypeSelection{};
  entry_ = entry;
  Fill();
}

// Needed after every change to the entry, since the views do not follow it by themselves.
void TTypesPage::Fill() {
  busy_ = true;
  // While a filter is on, it decides the types: the mode and move buttons are disabled, and the
  // radio buttons show the filter's mode instead of the entry's InclMode.
  const bool byFilter = entry_ && entry_->EFilter.Mode() != fmOff;
  for (QWidget *w : std::initializer_list<QWidget *>{only_, except_, in_, out_, allIn_, allOut_})
    w->setEnabled(entry_ && !byFilter);
  filter_->setEnabled(entry_ && entry_->SubDirMode == sdmNormal);
  update_->setEnabled(entry_ != nullptr);
  if (entry_) {
    const bool include = byFilter ? entry_->EFilter.Mode() == fmInclude : entry_->InclMode == buInclude;
    (include ? only_ : except_)->setChecked(true);
    FillList(include_, entry_->Include, sel_.IncludeItem);
    FillList(exclude_, entry_->Exclude, sel_.ExcludeItem);
  } else {
    include_->clear();
    exclude_->clear();
  }
  busy_ = false;
}

void TTypesPage::Move(bool toInclude) {
  // The button's state stands for "no filter is on". The check is needed because a double click in
  // a list arrives here even when the buttons are disabled.
  if (!entry_ || !in_->isEnabled()) return;
  QTreeWidget *from = toInclude ? exclude_ : include_;
  std::vector<int> indexes;
  // First and last selected row in view order: with rows 2, 3 and 5 selected they become 2 and 5.
  int first = -1, last = -1;
  for (int row = 0; row < from->topLevelItemCount(); ++row) {
    QTreeWidgetItem *item = from->topLevelItem(row);
    if (!item->isSelected()) continue;
    indexes.push_back(item->data(0, Qt::UserRole).toInt());
    if (first < 0) first = row;
    last = row;
  }
  if (indexes.empty()) return;
  // The types go by their Index, the range by its rows. sel_ is handed over here and read by Fill
  // right after.
  MoveTypes(*entry_, indexes, toInclude, first, last, sel_);
  Fill();
  emit Changed();
}

void TTypesPage::EditFilter() {
  if (!entry_ || entry_->SubDirMode != sdmNormal || !EditTypeFilter) return;
  // The dialog works on a copy, so cancelling leaves the entry's filter as it was.
  TTextFilter f = entry_->EFilter;
  if (!EditTypeFilter(f)) return;
  entry_->EFilter = f;
  // A new filter can change what both lists hold, so the old picks are dropped before refilling.
  sel_ = TTypeSelection{};
  Fill();
  // A signal of its own, apart from Changed, lets the receiver tell a new filter from moved types.
  emit FilterChanged();
}

// Follows the same path as Move, but takes no account of the selected rows.
void TTypesPage::MoveAll(bool toInclude) {
  if (!entry_ || !in_->isEnabled()) return;
  MoveAllTypes(*entry_, toInclude, sel_);
  Fill();
  emit Changed();
}

}  // namespace arcavel
