/*
 * Shows one source folder as a tree of check boxes and edits its marks, mode and patterns directly
 * in the entry the caller owns. Items carry a path; their box states are worked out anew from
 * SubDirList by RefreshStates after a click or a listing. Sub-folders are listed when a node is
 * opened, so the tree covers just the part opened so far. While busy_ is true the page itself is
 * setting items or buttons, and the change handlers must not take that for a click. Applying or
 * removing filters is left to the receiver of the signals.
 */
#include "editor/ui/SubDirPage.h"

#include "base/PathUtils.h"
#include "controls/ListDialogs.h"
#include "controls/StatusDialogs.h"
#include "controls/TextInputDialogs.h"
#include "model/DirFilters.h"
#include "editor/SubDirModel.h"
#include "platform/FileNameDisplay.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace arcavel {

namespace {
// The folder's path with its trailing delimiter. A placeholder child has none, and an empty path
// is how the code below recognises it.
constexpr int kPathRole = Qt::UserRole;
// Set once a folder's children have been listed; an item without it reads as false, so it is still
// to be listed.
constexpr int kListedRole = Qt::UserRole + 1;
}  // namespace

TSubDirPage::TSubDirPage(QWidget *parent) : QWidget(parent) {
  auto *v = new QVBoxLayout(this);
  auto *modes = new QHBoxLayout;
  except_ = new QRadioButton(_("All except tagged"), this);
  only_ = new QRadioButton(_("Tagged only"), this);
  except_->setChecked(true);
  modes->addWidget(except_);
  modes->addWidget(only_);
  modes->addStretch(1);
  v->addLayout(modes);
  auto *row = new QHBoxLayout;
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  row->addWidget(tree_, 2);
  auto *group = new QGroupBox(_("Directory filters"), this);
  auto *gv = new QVBoxLayout(group);
  filters_ = new QListWidget(group);
  filters_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  gv->addWidget(filters_, 1);
  auto *buttons = new QHBoxLayout;
  editFilter_ = new QPushButton(_("Edit"), group);
  editFilter_->setToolTip(_("Edit directory filter"));
  applyFilter_ = new QPushButton(_("Apply"), group);
  applyFilter_->setToolTip(_("Apply selected filters to subdirectories"));
  removeFilter_ = new QPushButton(_("Remove"), group);
  removeFilter_->setToolTip(_("Remove selected filters"));
  for (QPushButton *b : {editFilter_, applyFilter_, removeFilter_}) buttons->addWidget(b);
  gv->addLayout(buttons);
  update_ = new QPushButton(_("Update view"), group);
  update_->setToolTip(_("Rescan selected directory ..."));
  gv->addWidget(update_);
  row->addWidget(group, 1);
  v->addLayout(row, 1);
  EditPatternList = [this](QStringList &patterns, QString &selected) {
    return SelectFromList(TopRightPos(editFilter_), _("Patterns for directory selection"), _("Text pattern:"),
                          QString(), soEdit | soOrder | soDelAll | soNoConfirm, 1, tcNone, QString(), patterns,
                          selected);
  };
  EditPatternText = [this](QString &text) {
    return InputText(TopRightPos(filters_), _("Directory filters"), _("Directory filters"), false, text);
  };
  connect(editFilter_, &QPushButton::clicked, this, &TSubDirPage::EditFilters);
  connect(filters_, &QListWidget::itemDoubleClicked, this, &TSubDirPage::EditSelectedPattern);
  connect(applyFilter_, &QPushButton::clicked, this, [this] {
    // An empty list is passed on as it is when no pattern is selected; it stands for all patterns.
    if (entry_ && entry_->SubDirMode == sdmNormal) emit ApplyFiltersRequested(ChosenPatterns());
  });
  connect(removeFilter_, &QPushButton::clicked, this, [this] {
    if (entry_ && entry_->SubDirMode == sdmNormal) emit RemoveFiltersRequested(ChosenPatterns());
  });
  connect(update_, &QPushButton::clicked, this, &TSubDirPage::UpdateRequested);
  ShowFiles = [](const QString &folder) { ShowDirectoryFiles(QString(), folder); };
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    QAction *show = menu.addAction(_("Show files of subdirectory ..."), this, &TSubDirPage::ShowFilesOfSelected);
    show->setEnabled(tree_->currentItem() != nullptr);
    menu.exec(tree_->viewport()->mapToGlobal(at));
  });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *i) { ListChildren(i); });
  // itemChanged also fires when the code sets a check state or item data, so without the busy_
  // test each refresh would toggle marks.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i, int) {
    if (!busy_) Clicked(i);
  });
  // The two buttons exclude each other, so this one's signal covers both directions: off means
  // "All except tagged".
  connect(only_, &QRadioButton::toggled, this, [this](bool on) {
    if (busy_ || !entry_ || entry_->SubDirMode != sdmNormal) return;
    // The marks keep their folders; only their meaning changes.
    entry_->IncludeDirs = on;
    emit Changed();
  });
  ShowEntry(nullptr);
}

// The pointer is kept and edited in place, so the entry must stay alive and unmoved until the next
// call. Showing null, as the constructor does, leaves an empty tree and disabled buttons.
void TSubDirPage::ShowEntry(TExtensionList *entry) {
  busy_ = true;
  entry_ = entry;
  tree_->clear();
  const bool normal = entry && entry->SubDirMode == sdmNormal;
  except_->setVisible(normal);
  only_->setVisible(normal);
  applyFilter_->setEnabled(normal);
  removeFilter_->setEnabled(normal);
  update_->setEnabled(entry != nullptr);
  // Done before ShowPatterns, which selects by DirMask. Without a pattern list the entry's
  // patterns are left untouched, since nothing tells which are defined.
  if (normal && patterns_) DropUndefinedDirMasks(*entry, *patterns_);
  ShowPatterns();
  if (entry) {
    (entry->IncludeDirs ? only_ : except_)->setChecked(true);
    auto *root = new QTreeWidgetItem(tree_, {FileNameForDisplay(entry->SPath)});
    // The delimiter makes the root's path match the form ItemOf is asked for.
    root->setData(0, kPathRole, AddPathDelimiter(entry->SPath));
    if (normal) {
      root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
      // The root gets no placeholder child, so it is listed here directly. The expansion after it
      // calls ListChildren again, which returns at once because the root is already marked as
      // listed.
      ListChildren(root);
      root->setExpanded(true);
    } else {
      // Individual files: the folder alone, locked.
      root->setFlags(root->flags() & ~Qt::ItemIsUserCheckable);
      root->setCheckState(0, Qt::Checked);
      root->setDisabled(true);
    }
  }
  busy_ = false;
  RefreshStates();
}

// Fills a node the first time it is opened; later openings keep what was listed. A folder deleted
// or created meanwhile therefore appears correctly only after ShowEntry has rebuilt the tree.
void TSubDirPage::ListChildren(QTreeWidgetItem *item) {
  if (!entry_ || item->data(0, kListedRole).toBool()) return;
  // The earlier value is put back at the end instead of false: ShowEntry calls this with busy_
  // already true and still has items to set afterwards.
  const bool was = busy_;
  busy_ = true;
  item->setData(0, kListedRole, true);
  // Removes the placeholder. If no sub-folder is found, the node is left without children and can
  // no longer be opened.
  qDeleteAll(item->takeChildren());
  for (const QString &sub : ListSubDirs(item->data(0, kPathRole).toString())) {
    // A name that is not UTF-8 shows its bytes as "\xNN"; the item keeps the exact path.
    auto *child = new QTreeWidgetItem(item, {FileNameForDisplay(ExtractLastDir(RemovePathDelimiters(sub)))});
    child->setData(0, kPathRole, sub);
    child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
    // An empty child marks a folder that may be opened.
    new QTreeWidgetItem(child);
  }
  busy_ = was;
  // The new items have no check state yet, and Qt draws no box for an item without one.
  RefreshStates();
}

// Sets the boxes of the listed items from the marks, walking down from the root. Entries of
// individual files are skipped, so their locked, ticked root stays as ShowEntry made it.
void TSubDirPage::RefreshStates() {
  if (!entry_ || entry_->SubDirMode != sdmNormal) return;
  const bool was = busy_;
  busy_ = true;
  TSubDirModel model(entry_->SPath, entry_->SubDirList);
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
    const QString path = item->data(0, kPathRole).toString();
    // A placeholder has no folder to look up and no children, so the walk ends here.
    if (path.isEmpty()) return;
    const TSubDirState s = model.State(path);
    item->setCheckState(0, s == sdsMarked ? Qt::Checked : s == sdsPartial ? Qt::PartiallyChecked : Qt::Unchecked);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i));
  busy_ = was;
}

// Qt has already changed the box when this runs, but that state is not read: the model toggles the
// path, and RefreshStates then overwrites the boxes, parents and children included.
void TSubDirPage::Clicked(QTreeWidgetItem *item) {
  const QString path = item->data(0, kPathRole).toString();
  if (!entry_ || path.isEmpty()) return;
  TSubDirModel model(entry_->SPath, entry_->SubDirList);
  model.Toggle(path);
  // A change by hand makes every mark a hand-made one and drops the folder's patterns.
  const QStringList paths = entry_->SubDirList.Paths();
  // The paths were copied out first, since clearing the list would lose them. Adding them again by
  // path alone leaves out whatever else the old marks carried.
  entry_->SubDirList.Clear();
  for (const QString &p : paths) entry_->SubDirList.Add(p);
  entry_->DirMask.clear();
  entry_->DoUpdate = true;
  RefreshStates();
  tree_->setCurrentItem(item);
  emit Changed();
}

void TSubDirPage::ShowFilesOfSelected() {
  const QTreeWidgetItem *item = tree_->currentItem();
  if (!item || !ShowFiles) return;
  const QString folder = item->data(0, kPathRole).toString();
  if (!folder.isEmpty()) ShowFiles(folder);
}

// The list is not copied: the two editors below write into it, so it must outlive its use here.
// Set it before ShowEntry if that call is to drop undefined patterns from the entry.
void TSubDirPage::SetPatterns(QStringList *patterns) {
  patterns_ = patterns;
  ShowPatterns();
}

// The task's patterns, those the shown folder uses selected.
void TSubDirPage::ShowPatterns() {
  // Rebuilding the list discards the user's selection and the current item, which is why
  // EditFilters sets the current item again afterwards.
  filters_->clear();
  if (!patterns_) return;
  for (const QString &p : *patterns_) {
    auto *item = new QListWidgetItem(p, filters_);
    item->setSelected(entry_ && entry_->DirMask.contains(p));
  }
}

// Returns the texts in list order, not in the order they were clicked. As ShowPatterns preselects
// the folder's own patterns, "Apply" on an untouched list asks for exactly those.
QStringList TSubDirPage::ChosenPatterns() const {
  QStringList out;
  for (int i = 0; i < filters_->count(); ++i)
    if (filters_->item(i)->isSelected()) out << filters_->item(i)->text();
  return out;
}

void TSubDirPage::EditFilters() {
  if (!patterns_ || !EditPatternList) return;
  // The editor gets a copy, so cancelling leaves the task's patterns as they were.
  QStringList list = *patterns_;
  QString selected = filters_->currentItem() ? filters_->currentItem()->text() : QString();
  if (!EditPatternList(list, selected)) return;
  // Empty and repeated lines are dropped: "a", "", "a" becomes "a".
  list.removeAll(QString());
  list.removeDuplicates();
  *patterns_ = list;
  // A folder keeps only the patterns the task still has.
  if (entry_ && entry_->SubDirMode == sdmNormal) DropUndefinedDirMasks(*entry_, *patterns_);
  ShowPatterns();
  // The pattern chosen in the editor becomes current, which in Qt also selects it. If its text is
  // no longer in the list, nothing becomes current.
  for (int i = 0; i < filters_->count(); ++i)
    if (filters_->item(i)->text() == selected) filters_->setCurrentItem(filters_->item(i));
  emit PatternsChanged();
}

// Renames one pattern. An empty, unchanged or already existing text is ignored, so the list stays
// free of duplicates. The folders' own DirMask lists are not touched here; PatternRenamed carries
// both texts so that its receiver can update them.
void TSubDirPage::EditSelectedPattern() {
  QListWidgetItem *item = filters_->currentItem();
  if (!item || !patterns_ || !EditPatternText) return;
  const QString from = item->text();
  QString to = from;
  if (!EditPatternText(to) || to.isEmpty() || to == from || patterns_->contains(to)) return;
  // The task's list takes the new text too, so the edit is not lost at the next display.
  (*patterns_)[patterns_->indexOf(from)] = to;
  // The item is changed in place, because ShowPatterns would deselect it as long as DirMask still
  // holds the old text.
  item->setText(to);
  emit PatternRenamed(from, to);
}

// Searches the listed items depth first by exact text, so "/data" does not find the item "/data/".
// A folder below an unopened node gives null even if it exists.
QTreeWidgetItem *TSubDirPage::ItemOf(const QString &folder) const {
  std::function<QTreeWidgetItem *(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *item) -> QTreeWidgetItem * {
    if (item->data(0, kPathRole).toString() == folder) return item;
    for (int i = 0; i < item->childCount(); ++i)
      if (QTreeWidgetItem *f = find(item->child(i))) return f;
    return nullptr;
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *f = find(tree_->topLevelItem(i))) return f;
  return nullptr;
}

}  // namespace arcavel
