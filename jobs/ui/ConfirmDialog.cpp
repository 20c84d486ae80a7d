/*
 * Shows the files or folders that a cleanup or restore is about to handle, and lets the user tick
 * which ones go ahead. The ticks go straight into the transfer list, while the folder tree and the
 * file rows are views built from that list and from model_. A tick on either side changes the list
 * first, then the states of the folders above it, then the totals. The code's own updates run with
 * updating_ set, because Qt reports them through the same signals as the user's clicks. Yes passes
 * through done, which refuses an empty choice; callers on another thread come in through the
 * function at the end.
 */
#include "jobs/ui/ConfirmDialog.h"

#include "controls/CheckBoxes.h"
#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "controls/QtPrompts.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>

namespace arcavel {

namespace {

// The two views store this role differently. A tree node holds the list index plus one, so that 0
// can mean "no entry", and is read through EntryOf; a row of the file list holds the plain index.
// Entry 5 is therefore 6 in the tree and 5 in a row.
constexpr int kEntryRole = Qt::UserRole;       // list index + 1 (0: a node without an entry)
constexpr int kNameRole = Qt::UserRole + 1;    // the node's folder name without counts
// Kept beside the visible tick because Qt has already changed the tick when itemChanged arrives;
// this role still tells what the node was before the click.
constexpr int kStateRole = Qt::UserRole + 2;   // 0 none, 1 all, 2 some selected
// With more folders than this the tree shows no counts, and TreeItemChanged accepts ticks on nodes
// without children only. Exactly 5000 folders still get the full behaviour.
constexpr int kMaxCountedDirs = 5000;

Qt::CheckState CheckOf(int state) {
  return state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Text without a wildcard is searched for anywhere: "report" becomes "*report*". With a wildcard
// the mask must fit the whole text, so "*.txt" finds "a.txt" but not "a.txt.bak". The conversion
// is asked for without anchors, and ^ and $ are put around it here. Case is ignored.
QRegularExpression MaskExpression(QString mask) {
  if (!mask.contains(QLatin1Char('*')) && !mask.contains(QLatin1Char('?'))) mask = QLatin1Char('*') + mask + QLatin1Char('*');
  return QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion)
                                .prepend(QLatin1Char('^')).append(QLatin1Char('$')),
                            QRegularExpression::CaseInsensitiveOption);
}

// The file list: the tick is the choice, and the view keeps no selection of its own. A screen
// reader's "Toggle" on a row selects or unselects it (the toolkit's list cells act so): that
// selection is turned into the row's tick and taken away again.
class TTickList : public QTreeWidget {
 public:
  TTickList() {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
      if (clearing_ || selected.isEmpty()) return;
      // A selected row reports one index for each of its columns, so the rows are gathered once
      // each; toggling per index would flip a row with two columns back to where it started.
      std::vector<QTreeWidgetItem *> rows;
      for (const QModelIndex &i : selected.indexes())
        if (QTreeWidgetItem *item = itemFromIndex(i.siblingAtColumn(0)); item && std::find(rows.begin(), rows.end(), item) == rows.end())
          rows.push_back(item);
      // Clearing the selection raises selectionChanged again, and the flag keeps that nested call
      // out. The rows were collected beforehand, as the selection is gone when their ticks are
      // flipped. Rows without a tick box, such as error rows, are passed over.
      clearing_ = true;
      clearSelection();
      clearing_ = false;
      for (QTreeWidgetItem *item : rows)
        if (item->flags() & Qt::ItemIsUserCheckable)
          item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
  }

 protected:
  // Clicks and keys move the current row only; the tick box takes the click.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &, const QEvent *) const override {
    // Qt asks this for setCurrentItem too, so when Find moves to a row no selection arises and the
    // row's tick is not flipped by the handler above.
    return QItemSelectionModel::NoUpdate;
  }

 private:
  bool clearing_ = false;
};

// Lists a node before its children, in the order the tree shows them. Find walks this order
// forwards; BuildTree walks it backwards so that children are finished before their parent.
void CollectNodes(QTreeWidgetItem *node, std::vector<QTreeWidgetItem *> &out) {
  out.push_back(node);
  for (int i = 0; i < node->childCount(); ++i) CollectNodes(node->child(i), out);
}

}  // namespace

// Builds the window, connects the signals and only then fills the views, so the fill functions
// must hold updating_ while they work. Both cleanup modes ask about deleting; the other modes ask
// about restoring. In folder mode the file list shows the folders themselves and the tree stays
// hidden and empty.
TConfirmDialog::TConfirmDialog(TFileTransferList &list, const TConfirmParams &params, QWidget *parent)
    : TDialogBase(parent),
      list_(list),
      params_(params),
      model_(list, params.Mode, params.ShowEmpty),
      dirMode_(params.Mode == cmCleanUpDirs),
      cleanMode_(params.Mode == cmCleanupFiles || params.Mode == cmCleanUpDirs) {
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  setProperty("helpTopic", QStringLiteral("verify#confirming-files-before-a-restore-or-cleanup"));

  const QString what = dirMode_ ? _("directories") : _("files");
  QString caption, question, destText;
  if (cleanMode_) {
    caption = _("Delete %s").replace(QStringLiteral("%s"), what);
    question = _("Should all selected %s be deleted?").replace(QStringLiteral("%s"), what);
    destText = dirMode_ ? _("Select directories:") : (params.Dest.isEmpty() ? _("Select files:") : params.Dest);
  } else {
    caption = _("Restore files");
    question = _("Should all selected files be restored?");
    destText = params.Dest;
  }
  if (!params.TaskName.isEmpty()) caption += QStringLiteral(" [") + params.TaskName + u']';
  setWindowTitle(caption);

  auto *top = new QVBoxLayout(this);
  auto *head = new QHBoxLayout;
  QString dirLabel = cleanMode_ ? _("Root directory:") : params.Mode == cmRestoreZip ? _("From zip archive:") : _("From directory:");
  head->addWidget(new QLabel(dirLabel));
  // Trailing slashes are cut for display, but a lone "/" is kept: "/data/old//" shows as
  // "/data/old", and "/" stays "/".
  QString base = params.Source;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  auto *lblBase = new QLabel(base);
  lblBase->setTextInteractionFlags(Qt::TextSelectableByMouse);
  head->addWidget(lblBase, 1);
  top->addLayout(head);
  if (!destText.isEmpty()) {
    auto *lblDest = new QLabel(destText);
    lblDest->setWordWrap(true);
    top->addWidget(lblDest);
  }

  auto *split = new QSplitter;
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(220);
  files_ = new TTickList;
  files_->setRootIsDecorated(false);
  files_->setHeaderLabels(dirMode_ ? QStringList{_("Name"), _("Date")} : QStringList{_("Name"), _("Date"), _("Size")});
  files_->header()->setSectionsClickable(true);
  files_->header()->setSortIndicatorShown(true);
  files_->header()->setSortIndicator(0, Qt::AscendingOrder);
  files_->setMinimumWidth(300);
  split->addWidget(tree_);
  split->addWidget(files_);
  tree_->setVisible(!dirMode_);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setSizes({320, 520});
  connect(split, &QSplitter::splitterMoved, this, [this] { AdjustColumns(); });
  top->addWidget(split, 1);

  QStringList hints;
  if (!params.Age.isEmpty()) hints << params.Age;
  if (!params.Types.isEmpty()) hints << params.Types;
  if (!params.Filter.isEmpty()) hints << params.Filter;
  if (!hints.isEmpty()) {
    auto *hint = new QLabel(hints.join(QLatin1Char('\n')));
    hint->setWordWrap(true);
    top->addWidget(hint);
  }

  auto *bottom = new QHBoxLayout;
  auto *searchBox = new QGroupBox(_("Search"));
  auto *searchLayout = new QHBoxLayout(searchBox);
  edSearch_ = new QLineEdit;
  edSearch_->setMinimumWidth(140);
  rbDir_ = new QRadioButton(_("Directory"));
  rbFile_ = new QRadioButton(_("File"));
  rbFile_->setChecked(true);
  rbDir_->setEnabled(!dirMode_);
  auto *btSearch = new QPushButton(_("Find"));
  btSearch->setToolTip(_("Search for matching file or directory"));
  auto *btNext = new QPushButton(_("Find next"));
  btNext->setToolTip(_("Search for next matching file or directory"));
  searchLayout->addWidget(edSearch_, 1);
  searchLayout->addWidget(rbDir_);
  searchLayout->addWidget(rbFile_);
  searchLayout->addWidget(btSearch);
  searchLayout->addWidget(btNext);
  bottom->addWidget(searchBox, 1);
  auto *selBox = new QVBoxLayout;
  auto *btAll = new QPushButton(_("All"));
  btAll->setToolTip(_("Select all"));
  auto *btNone = new QPushButton(_("None"));
  btNone->setToolTip(_("Deselect all"));
  auto *btExpand = new QPushButton(_("Expand"));
  btExpand->setToolTip(_("Show all directories"));
  auto *btCollapse = new QPushButton(_("Collapse"));
  btCollapse->setToolTip(_("Show only root directories"));
  auto *btSettings = new QPushButton(_("Programs"));
  btSettings->setToolTip(_("Settings for file preview and comparison"));
  auto *selRow = new QHBoxLayout;
  for (QPushButton *b : {btAll, btNone, btExpand, btCollapse, btSettings}) selRow->addWidget(b);
  btExpand->setVisible(!dirMode_);
  btCollapse->setVisible(!dirMode_);
  btSettings->setVisible(params.Context != cmNone);
  selBox->addLayout(selRow);
  bottom->addLayout(selBox);
  top->addLayout(bottom);

  auto *confirmRow = new QHBoxLayout;
  auto *lblConfirm = new QLabel(question);
  lbCount_ = new QLabel;
  lbSize_ = new QLabel;
  auto *yes = new QPushButton(_("Yes"));
  yes->setDefault(true);
  auto *no = new QPushButton(_("No"));
  confirmRow->addWidget(lblConfirm, 1);
  confirmRow->addWidget(lbCount_);
  confirmRow->addWidget(lbSize_);
  confirmRow->addWidget(yes);
  confirmRow->addWidget(no);
  top->addLayout(confirmRow);

  // This goes through the overridden done, so the window stays open when nothing is selected.
  connect(yes, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(no, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(btAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(btNone, &QPushButton::clicked, this, [this] { SelectAll(false); });
  connect(btExpand, &QPushButton::clicked, tree_, &QTreeWidget::expandAll);
  connect(btCollapse, &QPushButton::clicked, this, [this] {
    tree_->collapseAll();
    if (tree_->topLevelItemCount()) tree_->topLevelItem(0)->setExpanded(true);
  });
  // Programs is read at the time of the click, which matters because ConfirmTransferList fills it
  // after the constructor has run.
  connect(btSettings, &QPushButton::clicked, this, [this] { EditViewerPrograms(Programs); });
  connect(btSearch, &QPushButton::clicked, this, [this] { Find(edSearch_->text(), rbDir_->isChecked(), true); });
  connect(btNext, &QPushButton::clicked, this, [this] { Find(edSearch_->text(), rbDir_->isChecked(), false); });
  connect(edSearch_, &QLineEdit::returnPressed, btSearch, &QPushButton::click);
  // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
  for (QRadioButton *rb : {rbDir_, rbFile_})
    OnRadioChosen(rb, this, [this] {
      // findIndex_ counts tree nodes in a folder search and list entries in a file search. A
      // position from one kind means nothing in the other, so changing the kind starts from the
      // beginning.
      findIndex_ = 0;
      edSearch_->setFocus();
    });
  connect(files_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
  connect(files_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { FileItemChanged(item); });
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { TreeItemChanged(item); });
  // While the tree is being rebuilt the current node changes as well; the guard keeps ListFiles
  // from reading a half-built tree.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
    if (!updating_) ListFiles();
  });
  if (params.Context != cmNone) {
    files_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(files_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
      QTreeWidgetItem *item = files_->itemAt(pos);
      if (!item) return;
      // File rows hold the plain list index, so it goes to ViewEntry and CompareEntry without
      // subtracting one.
      const int index = item->data(0, kEntryRole).toInt();
      QMenu menu(this);
      QAction *view = menu.addAction(_("Show file"));
      view->setEnabled(Programs.Viewer.isEmpty() || EntryExists(Programs.Viewer));
      QAction *compare = menu.addAction(_("Compare file"));
      // Comparing needs both the cmAll context and an existing compare program. The check is made
      // each time the menu opens, so a change made through the Programs button counts at once.
      compare->setEnabled(params_.Context == cmAll && EntryExists(Programs.CompareProg));
      QAction *chosen = menu.exec(files_->viewport()->mapToGlobal(pos));
      if (chosen == view) ViewEntry(index);
      else if (chosen == compare) CompareEntry(index);
    });
  }

  if (dirMode_) BuildDirList();
  else BuildTree();
  UpdateCounts();
  // The focus starts on No, so a space bar pressed right after opening declines instead of
  // starting a deletion or restore.
  no->setFocus();
  resize(dirMode_ ? 480 : 860, 560);
}

TConfirmDialog::~TConfirmDialog() { CleanStaged(); }

// The widths come from sample texts in the list's font plus 16 pixels. The last section must not
// stretch, or it would compete with the name column for the free room. Folder mode has no size
// column, hence the check before column 2.
void TConfirmDialog::AdjustColumns() {
  // Date and size keep their room; the name takes the rest.
  const QFontMetrics fm(files_->font());
  files_->header()->setStretchLastSection(false);
  files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  files_->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
  if (!dirMode_) files_->setColumnWidth(2, fm.horizontalAdvance(QStringLiteral("000.00 MiB")) + 16);
}

void TConfirmDialog::resizeEvent(QResizeEvent *event) {
  TDialogBase::resizeEvent(event);
  AdjustColumns();
}

// Removes the files recorded in staged_, which PrepareEntry hands to PrepareViewFile. The
// destructor calls this, so a copy opened in an external program stays in place while the dialog
// exists.
void TConfirmDialog::CleanStaged() {
  for (const QString &f : staged_) QFile::remove(f);
  staged_.clear();
}

// Gives -1 both for a null node and for a node without an entry (stored 0). Callers test for >= 0
// before using the result as a list index.
int TConfirmDialog::EntryOf(const QTreeWidgetItem *node) const { return node ? node->data(0, kEntryRole).toInt() - 1 : -1; }

int TConfirmDialog::NodeCheckState(const QTreeWidgetItem *node) const { return node->data(0, kStateRole).toInt(); }

// Uses the same numbers as kStateRole: 0 none, 1 all, 2 some. For a node without an entry the
// answer 1 leaves the "all selected" verdict to its children.
int TConfirmDialog::OwnFileState(int dirIndex) const {
  // A node without an entry of its own owns the files before the first directory entry only
  // at the top; elsewhere it has none.
  if (dirIndex < 0) return 1;
  return int(model_.DirState(dirIndex));
}

// Searches the whole tree, so the cost grows with the number of folders. Pass a real index: -1
// would match the first node that has no entry. The result is null when no node carries the index.
QTreeWidgetItem *TConfirmDialog::NodeOf(int dirIndex) const {
  std::vector<QTreeWidgetItem *> nodes;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) CollectNodes(tree_->topLevelItem(i), nodes);
  for (QTreeWidgetItem *n : nodes)
    if (EntryOf(n) == dirIndex) return n;
  return nullptr;
}

// Makes the tree in two passes over different data: first the list entries become nodes, then the
// nodes get their states and counts from the bottom up. An ftRoot entry sets the node under which
// the following folder entries are placed, so the order of the list matters.
void TConfirmDialog::BuildTree() {
  updating_ = true;
  tree_->clear();
  QString rootDir;
  QTreeWidgetItem *rootNode = nullptr;
  showCounts_ = int(model_.Dirs().size()) <= kMaxCountedDirs;
  // Finds the child of that name, ignoring case, or creates it with no entry. Parent folders that
  // have no list entry of their own thus still get a node, and one that is listed later finds its
  // node already there.
  const auto child = [this](QTreeWidgetItem *parent, const QString &name) {
    const int n = parent ? parent->childCount() : tree_->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
      QTreeWidgetItem *c = parent ? parent->child(i) : tree_->topLevelItem(i);
      if (c->data(0, kNameRole).toString().compare(name, Qt::CaseInsensitive) == 0) return c;
    }
    auto *c = new QTreeWidgetItem;
    c->setText(0, name);
    c->setData(0, kNameRole, name);
    c->setData(0, kEntryRole, 0);
    c->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    if (parent) parent->addChild(c);
    else tree_->addTopLevelItem(c);
    return c;
  };
  for (int i = 0; i < list_.Count(); ++i) {
    const TFileType t = list_.GetFileType(i);
    const TFileTransferInfo &info = list_.GetFileTransferInfo(i);
    if (t == ftRoot) {
      rootDir = info.FSource;
      rootNode = child(nullptr, list_.Name(i));
      rootNode->setData(0, kEntryRole, 0);
      continue;
    }
    if (!IsDirType(t, params_.ShowEmpty)) continue;
    // The path below the root decides the place in the tree. With the root "/data/" a source of
    // "/data/docs/a/" leaves "docs/a/" and gives the nodes "docs" and "a". A source outside the
    // root falls back to the entry's name in the list.
    QString path = info.FSource.isEmpty() ? list_.Name(i) : info.FSource;
    if (!rootDir.isEmpty() && path.startsWith(rootDir)) path = path.mid(rootDir.size());
    else if (!info.FSource.isEmpty()) path = list_.Name(i);
    QTreeWidgetItem *node = rootNode;
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Under a root, "./" names the root's own folder (a server's listing gives its folders no
    // local source): its files show at the root when the list opens, not under a node ".".
    if (rootNode) parts.removeAll(QStringLiteral("."));
    for (const QString &part : parts) node = child(node, part);
    // Reached with no node only when there is no root and the path has no parts; the entry then
    // gets a top-level node under its full name. With a root, an empty path leaves node at the
    // root, which takes the entry itself.
    if (!node) node = child(rootNode, list_.Name(i));
    node->setData(0, kEntryRole, i + 1);
  }
  std::vector<QTreeWidgetItem *> nodes;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) CollectNodes(tree_->topLevelItem(i), nodes);
  // Children before parents: each node's state follows from its children's.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    QTreeWidgetItem *n = *it;
    // A node without children keeps both flags true, so its own files alone decide. Any mixture
    // ends as 2. With ShowEmpty a folder with nothing selected below it also gets 2 rather than 0,
    // because the folder itself can be part of the choice.
    bool allOn = true, allOff = true;
    for (int c = 0; c < n->childCount(); ++c) {
      const int s = NodeCheckState(n->child(c));
      allOn = allOn && s == 1;
      allOff = allOff && s == 0;
    }
    const int own = OwnFileState(EntryOf(n));
    int state = 2;
    if (allOn && own == 1) state = 1;
    else if (allOff && own == 0) state = params_.ShowEmpty ? 2 : 0;
    n->setData(0, kStateRole, state);
    n->setCheckState(0, CheckOf(state));
    if (showCounts_) {
      int files = 0;
      if (EntryOf(n) >= 0)
        for (int f : model_.FilesOf(EntryOf(n)))
          if (IsFileType(list_.GetFileType(f))) ++files;
      int below = 0;
      // The children's totals are ready because of the backward walk. A folder with 3 files of its
      // own and two subfolders totalling 2 and 5 shows "(3+7)" and passes 10 on to its parent.
      for (int c = 0; c < n->childCount(); ++c) below += n->child(c)->data(0, Qt::UserRole + 3).toInt();
      n->setData(0, Qt::UserRole + 3, files + below);
      const QString name = n->data(0, kNameRole).toString();
      n->setText(0, n->childCount() ? QStringLiteral("%1 (%2+%3)").arg(name).arg(files).arg(below)
                                    : QStringLiteral("%1 (%2)").arg(name).arg(files));
    }
  }
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) tree_->topLevelItem(i)->setExpanded(true);
  updating_ = false;
  // This comes after updating_ is released. The call to ListFiles that follows also covers an
  // empty tree, where no current node changes and old rows must still go.
  if (tree_->topLevelItemCount()) tree_->setCurrentItem(tree_->topLevelItem(0));
  ListFiles();
}

void TConfirmDialog::BuildDirList() {
  shown_ = model_.Dirs();
  updating_ = true;
  files_->clear();
  for (int index : shown_) {
    auto *item = new QTreeWidgetItem;
    FillFileItem(item, index);
    files_->addTopLevelItem(item);
  }
  updating_ = false;
}

void TConfirmDialog::FillFileItem(QTreeWidgetItem *item, int index) {
  const TFileTransferInfo &info = list_.GetFileTransferInfo(index);
  item->setData(0, kEntryRole, index);
  item->setText(0, list_.Name(index));
  if (list_.GetFileType(index) == ftError) {
    item->setFlags(Qt::ItemIsEnabled);
    item->setFirstColumnSpanned(true);
    item->setForeground(0, palette().color(QPalette::PlaceholderText));
    return;
  }
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  if (!cleanMode_ && list_.GetFileType(index) == ftFile) item->setToolTip(0, _("Restore to: ") + info.FDest);
  item->setCheckState(0, list_.GetSelected(index) ? Qt::Checked : Qt::Unchecked);
  item->setText(1, info.FTimeStamp.isValid() ? info.FTimeStamp.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                             : QStringLiteral("???"));
  if (!dirMode_) {
    item->setText(2, FormatSize(cleanMode_ ? info.FSize : info.USize, false));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
}

// Fills the rows from the tree's current node, which FileItemChanged relies on to know whose state
// to update. A node without an entry gives an empty list. If an error entry directly follows the
// folder in the list, it is shown in place of files.
void TConfirmDialog::ListFiles() {
  if (dirMode_) return;
  updating_ = true;
  files_->clear();
  shown_.clear();
  QTreeWidgetItem *node = tree_->currentItem();
  const int dir = EntryOf(node);
  if (dir >= 0) {
    if (list_.GetFileType(dir + 1) == ftError) shown_ = {dir + 1};
    else {
      for (int i : model_.FilesOf(dir))
        if (IsFileType(list_.GetFileType(i))) shown_.push_back(i);
      const auto key = [this](int a, int b) {
        const TFileTransferInfo &x = list_.GetFileTransferInfo(a), &y = list_.GetFileTransferInfo(b);
        switch (column_) {
          case 1: return x.FTimeStamp < y.FTimeStamp;
          case 2: return x.USize < y.USize;
          default: return list_.Name(a).compare(list_.Name(b), Qt::CaseInsensitive) < 0;
        }
      };
      // Descending order swaps the arguments instead of negating the result: equal items must
      // compare as false both ways for the sort to be valid. Being stable, it leaves equal items
      // in list order in both directions.
      std::stable_sort(shown_.begin(), shown_.end(), [&](int a, int b) { return reverse_ ? key(b, a) : key(a, b); });
    }
  }
  for (int index : shown_) {
    auto *item = new QTreeWidgetItem;
    FillFileItem(item, index);
    files_->addTopLevelItem(item);
  }
  updating_ = false;
}

// A click on the present sort column reverses it; another column starts ascending. Folder mode
// sorts a fresh copy of the model's folders, since ListFiles does nothing there.
void TConfirmDialog::SortBy(int column) {
  if (column == column_) reverse_ = !reverse_;
  else {
    column_ = column;
    reverse_ = false;
  }
  files_->header()->setSortIndicator(column_, reverse_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (dirMode_) {
    const auto key = [this](int a, int b) {
      return column_ == 1 ? list_.GetFileTransferInfo(a).FTimeStamp < list_.GetFileTransferInfo(b).FTimeStamp
                          : list_.Name(a).compare(list_.Name(b), Qt::CaseInsensitive) < 0;
    };
    std::vector<int> order = model_.Dirs();
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return reverse_ ? key(b, a) : key(a, b); });
    updating_ = true;
    files_->clear();
    shown_ = order;
    for (int index : shown_) {
      auto *item = new QTreeWidgetItem;
      FillFileItem(item, index);
      files_->addTopLevelItem(item);
    }
    updating_ = false;
    return;
  }
  ListFiles();
}

// Recomputes the given node and all its ancestors from their children, by the same rule as
// BuildTree. It starts at the parent of what changed, whose own state must already be stored. It
// releases updating_ at the end, so a caller that still needs the guard has to set it again.
void TConfirmDialog::UpdateNodeState(QTreeWidgetItem *node) {
  updating_ = true;
  for (QTreeWidgetItem *n = node; n; n = n->parent()) {
    bool allOn = true, allOff = true;
    for (int c = 0; c < n->childCount(); ++c) {
      const int s = NodeCheckState(n->child(c));
      allOn = allOn && s == 1;
      allOff = allOff && s == 0;
    }
    const int own = OwnFileState(EntryOf(n));
    int state = 2;
    if (allOn && own == 1) state = 1;
    else if (allOff && own == 0) state = params_.ShowEmpty ? 2 : 0;
    n->setData(0, kStateRole, state);
    n->setCheckState(0, CheckOf(state));
    // A partly selected folder counts as selected in the list; only state 0 takes the folder entry
    // out.
    if (EntryOf(n) >= 0) list_.SetSelected(EntryOf(n), state != 0);
  }
  updating_ = false;
}

// Sets a folder and everything below it to a plain yes or no. Unlike the computed states, "off"
// here is 0 even with ShowEmpty, so this is how an empty folder is left out. The caller must hold
// updating_, as each setCheckState raises itemChanged.
void TConfirmDialog::SetNodeSubtree(QTreeWidgetItem *node, bool on) {
  const int dir = EntryOf(node);
  if (dir >= 0) {
    model_.SetDirSelected(dir, on);
    list_.SetSelected(dir, on);
  }
  node->setData(0, kStateRole, on ? 1 : 0);
  node->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  for (int c = 0; c < node->childCount(); ++c) SetNodeSubtree(node->child(c), on);
}

void TConfirmDialog::TreeItemChanged(QTreeWidgetItem *item) {
  if (updating_) return;
  // The stored state decides, not the new tick: none or some becomes all, and all becomes none. A
  // partly selected folder is therefore completed by the first click and emptied by the second.
  const int old = NodeCheckState(item);
  const bool on = old != 1;
  updating_ = true;
  if (!showCounts_ && item->childCount()) {
    // Puts back the tick Qt has already changed; the list has not been touched yet.
    item->setCheckState(0, CheckOf(old));
    updating_ = false;
    if (Prompts) Prompts->Info(_("Since there are too many subdirectories\nonly selection of the lowest branch is possible!"));
    return;
  }
  SetNodeSubtree(item, on);
  updating_ = false;
  if (item->parent()) UpdateNodeState(item->parent());
  // Changing the current node refreshes the rows through its signal. If the node is already
  // current no signal comes, so the rows are refreshed directly to show the new ticks.
  if (tree_->currentItem() != item) tree_->setCurrentItem(item);
  else ListFiles();
  UpdateCounts();
}

// Writes the row's tick to the model, then brings the current folder and its ancestors into line.
// For a folder without subfolders and with 3 files, unticking one gives state 2; unticking the
// rest gives 0 and deselects the folder entry, or keeps 2 and the folder with ShowEmpty.
void TConfirmDialog::FileItemChanged(QTreeWidgetItem *item) {
  if (updating_) return;
  const int index = item->data(0, kEntryRole).toInt();
  model_.SetSelected(index, item->checkState(0) == Qt::Checked);
  if (!dirMode_) {
    QTreeWidgetItem *node = tree_->currentItem();
    if (node) {
      updating_ = true;
      int own = OwnFileState(EntryOf(node));
      int state = own;
      if (own == 0) state = params_.ShowEmpty || node->childCount() ? 2 : 0;
      // All of the folder's own files being selected is not enough for a full tick; one subfolder
      // that is not fully selected turns it into 2.
      if (node->childCount() && state == 1) {
        for (int c = 0; c < node->childCount(); ++c)
          if (NodeCheckState(node->child(c)) != 1) state = 2;
      }
      node->setData(0, kStateRole, state);
      node->setCheckState(0, CheckOf(state));
      if (EntryOf(node) >= 0) list_.SetSelected(EntryOf(node), state != 0);
      updating_ = false;
      if (node->parent()) UpdateNodeState(node->parent());
    }
  }
  UpdateCounts();
}

void TConfirmDialog::SelectAll(bool on) {
  if (dirMode_) {
    for (int d : model_.Dirs()) list_.SetSelected(d, on);
    BuildDirList();
  } else {
    for (int i = 0; i < list_.Count(); ++i) {
      const TFileType t = list_.GetFileType(i);
      // Roots, errors and archive names are list entries too, but not things to choose, so their
      // flags stay as they are.
      if (IsFileType(t) || IsDirType(t, params_.ShowEmpty)) list_.SetSelected(i, on);
    }
    updating_ = true;
    std::vector<QTreeWidgetItem *> nodes;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) CollectNodes(tree_->topLevelItem(i), nodes);
    for (QTreeWidgetItem *n : nodes) {
      // The states are set outright, without the upward computation. With ShowEmpty that
      // computation would turn "none" into 2 and select the folders again.
      n->setData(0, kStateRole, on ? 1 : 0);
      n->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
    ListFiles();
  }
  UpdateCounts();
}

void TConfirmDialog::UpdateCounts() {
  const int n = model_.SelectedCount();
  if (n == 0) lbCount_->clear();
  else if (dirMode_) lbCount_->setText(n == 1 ? _("1 directory selected") : QStringLiteral("%1 ").arg(n) + _("directories selected"));
  else lbCount_->setText(n == 1 ? _("1 file selected") : QStringLiteral("%1 ").arg(n) + _("files selected"));
  lbSize_->setText(dirMode_ ? QString() : _("Total: ") + FormatSize(model_.SelectedSize(), false));
}

// findIndex_ is the position after the last hit: a hit at 4 stores 5, and "Find next" goes on from
// there. A position at or beyond the end starts again at 0. Empty text returns false without a
// message.
bool TConfirmDialog::Find(const QString &text, bool directories, bool fromStart) {
  if (fromStart) findIndex_ = 0;
  if (text.isEmpty()) return false;
  const QRegularExpression mask = MaskExpression(text);
  if (directories && !dirMode_) {
    std::vector<QTreeWidgetItem *> nodes;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) CollectNodes(tree_->topLevelItem(i), nodes);
    if (findIndex_ >= int(nodes.size())) findIndex_ = 0;
    for (int i = findIndex_; i < int(nodes.size()); ++i) {
      if (mask.match(nodes[size_t(i)]->text(0)).hasMatch()) {
        findIndex_ = i + 1;
        tree_->setCurrentItem(nodes[size_t(i)]);
        tree_->scrollToItem(nodes[size_t(i)]);
        return true;
      }
    }
    if (Prompts) Prompts->Error(_("No matching directories found!"));
    return false;
  }
  if (findIndex_ >= list_.Count()) findIndex_ = 0;
  for (int i = findIndex_; i < list_.Count(); ++i) {
    const TFileType t = list_.GetFileType(i);
    const bool candidate = dirMode_ ? IsDirType(t, params_.ShowEmpty) : IsFileType(t);
    if (!candidate || !mask.match(list_.Name(i)).hasMatch()) continue;
    findIndex_ = i + 1;
    if (!dirMode_) {
      // Files follow their folder's entry in the list, so the nearest folder entry before the hit
      // is the one whose node must be opened before the file has a row to go to.
      int dir = i - 1;
      while (dir >= 0 && !IsDirType(list_.GetFileType(dir), params_.ShowEmpty)) --dir;
      QTreeWidgetItem *node = dir >= 0 ? NodeOf(dir) : nullptr;
      if (!node) break;
      tree_->setCurrentItem(node);
      tree_->scrollToItem(node);
      // Needed when the hit lies in the folder that is already current, as the tree then sends no
      // signal.
      ListFiles();
    }
    for (int r = 0; r < files_->topLevelItemCount(); ++r) {
      QTreeWidgetItem *item = files_->topLevelItem(r);
      if (item->data(0, kEntryRole).toInt() == i) {
        files_->setCurrentItem(item);
        files_->scrollToItem(item);
      }
    }
    return true;
  }
  if (Prompts) Prompts->Error(_("No matching files for Cleanup found!"));
  return false;
}

void TConfirmDialog::SelectNode(QTreeWidgetItem *node) {
  tree_->setCurrentItem(node);
  ListFiles();
}

// Asks at most once while the password works: it is kept as UTF-8 in the dialog's own copy of the
// parameters. A source of more than 50 characters is shown as "..." plus its last 47. Cancelling
// gives false.
bool TConfirmDialog::HavePassword(const TFileTransferInfo &info) {
  if (!info.Encrypted || !params_.Password.isEmpty()) return true;
  QString shown = info.FSource;
  if (shown.size() > 50) shown = QStringLiteral("...") + shown.right(47);
  if (!Prompts) return false;
  const TPromptAnswer pwd = Prompts->InputPassword(
      windowTitle(), _("To view encrypted file:\n%s\nrequires a password!").replace(QStringLiteral("%s"), shown));
  if (pwd.Result != mrOk || !pwd.Password) return false;
  params_.Password = pwd.Password->toUtf8();
  return true;
}

// Returns the path of a file that can be shown, or an empty string. An empty error along with it
// means there is nothing to report, for instance after a cancelled password, and the callers then
// stay silent. For an entry from a zip the archive is the nearest ftZipName entry before it.
QString TConfirmDialog::PrepareEntry(int index, QString &error) {
  const TFileTransferInfo &info = list_.GetFileTransferInfo(index);
  QString archive;
  if (info.FromZip) {
    for (int i = index - 1; i >= 0; --i)
      if (list_.GetFileType(i) == ftZipName) {
        archive = list_.GetFileTransferInfo(i).FSource;
        break;
      }
    if (archive.isEmpty()) return {};
  }
  if (!HavePassword(info)) return {};
  const QString file = PrepareViewFile(info, archive, params_.Password, StagingDir, staged_, &error);
  if (file.isEmpty() && info.Encrypted) params_.Password.clear();  // perhaps a wrong password: ask again next time
  return file;
}

void TConfirmDialog::ViewEntry(int index) {
  QString error;
  const QString file = PrepareEntry(index, error);
  if (file.isEmpty()) {
    if (Prompts && !error.isEmpty()) Prompts->Error(error);
    return;
  }
  ShowFileExternally(Programs, file);
}

void TConfirmDialog::CompareEntry(int index) {
  const TFileTransferInfo &info = list_.GetFileTransferInfo(index);
  // Checked before PrepareEntry, so that nobody is asked for a password when there is no original
  // to compare with.
  if (!EntryExists(info.FDest)) {
    if (Prompts) Prompts->Error(_("Original file not found: \"%s\"").replace(QStringLiteral("%s"), info.FDest));
    return;
  }
  QString error;
  const QString file = PrepareEntry(index, error);
  if (file.isEmpty() || !CompareFileExternally(Programs, info.FDest, file, &error)) {
    if (Prompts && !error.isEmpty()) Prompts->Error(error);
  }
}

// An OK without a valid choice shows a message and returns without calling the base, which leaves
// the window open. Other results close it unchecked.
void TConfirmDialog::done(int result) {
  if (result == mrOk && !model_.CanConfirm()) {
    if (Prompts)
      Prompts->Error(_("No %s selected!").replace(QStringLiteral("%s"), dirMode_ ? _("directories") : _("files")));
    return;
  }
  TDialogBase::done(result);
}

// Returns true only after Yes; with a count of 0 it just informs the user. The ticks are set in
// the list while the dialog is open, so after No the list may differ from what was passed in, and
// the return value has to be respected.
bool ConfirmTransferList(TFileTransferList &list, const TConfirmParams &params, int count, TViewerPrograms *programs) {
  if (count == 0) {
    InfoDialog(params.Mode == cmCleanUpDirs ? _("No matching directories found!") : _("No matching files found!"));
    return false;
  }
  TConfirmDialog dlg(list, params);
  // The password of an encrypted copy to show, and why a copy cannot be shown.
  dlg.Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  if (programs) dlg.Programs = *programs;
  dlg.StagingDir = GetTempDir();
  const bool yes = dlg.Execute() == mrOk;
  // Copied back after No as well, so changed viewer settings are kept whatever the answer.
  if (programs) *programs = dlg.Programs;
  return yes;
}

// Wraps the question for code that runs outside the GUI thread. The parameters are copied and the
// programs shared, so both outlive the caller's scope.
TConfirmListCall MakeGuiConfirmCall(const TConfirmParams &params, std::shared_ptr<TViewerPrograms> programs) {
  return [params, programs](TFileTransferList &list, int count) {
    bool yes = false;
    // The inner function writes to a local variable by reference, so this relies on the call
    // having finished when it returns. If it could not be run, the answer is no.
    if (!InvokeOnGuiThread([&] { yes = ConfirmTransferList(list, params, count, programs.get()); })) return false;
    return yes;
  };
}

}  // namespace arcavel
