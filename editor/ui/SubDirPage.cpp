#include "editor/ui/SubDirPage.h"

#include "base/PathUtils.h"
#include "controls/StatusDialogs.h"
#include "editor/SubDirModel.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace arcavel {

namespace {
constexpr int kPathRole = Qt::UserRole;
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
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  v->addWidget(tree_, 1);
  ShowFiles = [](const QString &folder) { ShowDirectoryFiles(QString(), folder); };
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    QMenu menu(this);
    QAction *show = menu.addAction(_("Show files of subdirectory ..."), this, &TSubDirPage::ShowFilesOfSelected);
    show->setEnabled(tree_->currentItem() != nullptr);
    menu.exec(tree_->viewport()->mapToGlobal(at));
  });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *i) { ListChildren(i); });
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *i, int) {
    if (!busy_) Clicked(i);
  });
  connect(only_, &QRadioButton::toggled, this, [this](bool on) {
    if (busy_ || !entry_ || entry_->SubDirMode != sdmNormal) return;
    // The marks keep their folders; only their meaning changes.
    entry_->IncludeDirs = on;
    emit Changed();
  });
  ShowEntry(nullptr);
}

void TSubDirPage::ShowEntry(TExtensionList *entry) {
  busy_ = true;
  entry_ = entry;
  tree_->clear();
  const bool normal = entry && entry->SubDirMode == sdmNormal;
  except_->setVisible(normal);
  only_->setVisible(normal);
  if (entry) {
    (entry->IncludeDirs ? only_ : except_)->setChecked(true);
    auto *root = new QTreeWidgetItem(tree_, {entry->SPath});
    root->setData(0, kPathRole, AddPathDelimiter(entry->SPath));
    if (normal) {
      root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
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

void TSubDirPage::ListChildren(QTreeWidgetItem *item) {
  if (!entry_ || item->data(0, kListedRole).toBool()) return;
  const bool was = busy_;
  busy_ = true;
  item->setData(0, kListedRole, true);
  qDeleteAll(item->takeChildren());
  for (const QString &sub : ListSubDirs(item->data(0, kPathRole).toString())) {
    auto *child = new QTreeWidgetItem(item, {ExtractLastDir(RemovePathDelimiters(sub))});
    child->setData(0, kPathRole, sub);
    child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
    // An empty child marks a folder that may be opened.
    new QTreeWidgetItem(child);
  }
  busy_ = was;
  RefreshStates();
}

void TSubDirPage::RefreshStates() {
  if (!entry_ || entry_->SubDirMode != sdmNormal) return;
  const bool was = busy_;
  busy_ = true;
  TSubDirModel model(entry_->SPath, entry_->SubDirList);
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
    const QString path = item->data(0, kPathRole).toString();
    if (path.isEmpty()) return;
    const TSubDirState s = model.State(path);
    item->setCheckState(0, s == sdsMarked ? Qt::Checked : s == sdsPartial ? Qt::PartiallyChecked : Qt::Unchecked);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i));
  busy_ = was;
}

void TSubDirPage::Clicked(QTreeWidgetItem *item) {
  const QString path = item->data(0, kPathRole).toString();
  if (!entry_ || path.isEmpty()) return;
  TSubDirModel model(entry_->SPath, entry_->SubDirList);
  model.Toggle(path);
  // A change by hand makes every mark a hand-made one and drops the folder's patterns.
  const QStringList paths = entry_->SubDirList.Paths();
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
