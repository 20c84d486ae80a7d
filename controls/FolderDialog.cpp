/*
 * Lets the user pick an existing folder from a tree, a typed path or a history list, with an
 * optional pane of files. BrowseDirectoryEx runs one shared dialog through Execute, which sets the
 * filters, navigates to the start folder and, on OK, returns the text of the path box. The root
 * buttons, keys and typed paths meet in SetTreeRoot and SelectPath; the latter notes the wanted
 * folder in wantedPath_, so that it can be selected later if the model has not read it yet.
 * navigating_ and modelChanging_ keep selection moves made by code or model from passing as the
 * user's choice.
 */
#include "controls/FolderDialog.h"

#include "base/FileUtils.h"
#include "base/HistoryIni.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/UnicodeIniFile.h"
#include "controls/IconSets.h"
#include "controls/ImageButtons.h"
#include "controls/MessageBox.h"
#include "controls/SelectDialog.h"
#include "controls/WindowPlacement.h"
#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <sys/statvfs.h>

namespace arcavel {

// Null until TheFolderDialog makes the dialog, and null again once that dialog is destroyed.
TShellDirDialog *ShellDirDialog = nullptr;

namespace {

// Loading, adding to and saving the history share this limit.
constexpr int kHistoryCount = 15;

// Path lies in or is Folder, compared by whole levels.
bool IsSameOrInside(const QString &path, const QString &folder) {
  if (path == folder) return true;
  // "/" already ends in the slash that the last test looks for: in "/usr" the character at index 1
  // is "u", so the root needs a rule of its own.
  if (folder == u"/") return path.startsWith(u'/');
  // The character after the prefix must be a slash: "/mnt/a" lies in "/mnt", as index 4 holds "/",
  // while "/mnt2" has "2" there and does not.
  return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/';
}

// "/home/a//" becomes "/home/a". The loop stops at one character, so "/" stays the root and an
// empty path stays empty.
QString WithoutSlash(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

// The tree below "/" limited to some folders: the folders themselves, what lies in them and
// the levels that lead to them.
class TFolderFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetLimits(bool active, const QStringList &folders) {
    active_ = active;
    folders_ = folders;
    // Rows already judged under the old limits have to be judged again, or the tree would go on
    // showing them.
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
    if (!active_) return true;
    auto *m = static_cast<QFileSystemModel *>(sourceModel());
    const QString path = m->filePath(m->index(row, 0, parent));
    if (path == u"/") return true;
    // The test runs both ways. With the limit "/mnt/nas", "/mnt" passes as a level leading to it
    // and "/mnt/nas/docs" as its content, while "/usr" is dropped. With no limits at all only "/"
    // is left.
    for (const QString &f : folders_)
      if (IsSameOrInside(path, f) || IsSameOrInside(f, path)) return true;
    return false;
  }

 private:
  bool active_ = false;
  QStringList folders_;
};

QString DefaultAskText(QWidget *parent, const QString &caption, const QString &prompt) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
  // Cancel and an empty entry both come back as an empty string, which CreateFolder takes as
  // nothing to create.
  return ok ? text : QString();
}

// A choice among buttons until the shared choice dialog takes its place.
// The shared choice dialog: one button per answer and Cancel (-1).
int DefaultAskChoice(QWidget *, const QString &title, const QString &text, const QStringList &buttons) {
  return ShowSelectButtonDialog(title, text, mdtConfirm, false, buttons);
}

TSpeedButton *RootButton(QWidget *parent, const char *glyph) {
  auto *b = new TSpeedButton(parent);
  b->SetGroupIndex(1);
  b->setIcon(SetIcon(QStringLiteral("dialogs"), QLatin1String(glyph), 48));
  b->setIconSize(QSize(48, 48));
  b->setAutoRaise(true);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return b;
}

TSpeedButton *ToolButton(QWidget *parent, const char *glyph) {
  auto *b = new TSpeedButton(parent);
  b->SetGlyph(QStringLiteral("dialogs"), QLatin1String(glyph));
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

QString FreeSpaceText(const QString &dir) {
  struct statvfs vfs;
  // An empty path or a failed call gives an empty text, which leaves the label blank.
  if (dir.isEmpty() || sys::StatVfs(FileNameToBytes(dir).constData(), &vfs) != 0) return {};
  // f_bavail counts the blocks open to ordinary users, so it can be less than all free blocks.
  // Both counts are in units of f_frsize: 1000 blocks of 4096 bytes make 4096000 bytes. The casts
  // come first so that the product is worked out in 64 bits.
  const int64_t free = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
  const int64_t total = int64_t(vfs.f_blocks) * int64_t(vfs.f_frsize);
  return SizeToStr(free) + DialogText(" free of ") + SizeToStr(total);
}

QStringList NetworkFolders() {
  QStringList out;
  const TMountTable table;
  for (const TMountEntry &e : table.Entries())
    if (table.DriveTypeOf(e) == DRIVE_REMOTE || e.FsType.startsWith(QLatin1String("fuse.sshfs")) ||
        e.FsType == u"fuse.davfs" || e.FsType == u"davfs")
      out << e.MountPoint;
  // The desktop's own network mounts (gio) lie in one folder of the session.
  const QString gvfs = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/gvfs");
  // Without the variable the path would shrink to "/gvfs", so it is tested before the folder is
  // read. Each folder found there counts as a mount of its own.
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    for (const QString &name : FolderEntryNames(gvfs))
      if (PathIsFolder(gvfs + u'/' + name)) out << gvfs + u'/' + name;
  // Two mounts can share one mount point, which should be listed once.
  out.removeDuplicates();
  out.sort();
  return out;
}

QStringList VolumeFolders() {
  QStringList out{QStringLiteral("/")};
  const TMountTable table;
  for (const TMountEntry &e : table.Entries()) {
    const QString &m = e.MountPoint;
    // "/media/usb" is a volume, "/mnt2" is not, and the three collecting folders themselves are
    // left out by the last line of the test. "/" heads the list in any case.
    if ((IsSameOrInside(m, QStringLiteral("/media")) || IsSameOrInside(m, QStringLiteral("/run/media")) ||
         IsSameOrInside(m, QStringLiteral("/mnt"))) &&
        m != u"/media" && m != u"/mnt" && m != u"/run/media")
      out << m;
  }
  out.removeDuplicates();
  return out;
}

TShellDirDialog::TShellDirDialog(QWidget *parent) : TDialogBase(parent) {
  // CreateFolder and DeleteFolder put their questions through these two members, so another way of
  // asking can be set without touching either method.
  AskText = DefaultAskText;
  AskChoice = DefaultAskChoice;

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  model_->setReadOnly(true);
  // The model drops, adds and sorts folders asked for by path after the fact; the selection
  // then slides to a neighbour without the user. The folder wanted is selected again. These
  // connections come before any view's, so the flag is set before the selection moves.
  auto changing = [this] { modelChanging_ = true; };
  auto changed = [this] {
    // The check waits for the event loop, so the views have dealt with the same signal before the
    // selection is compared. Until then modelChanging_ stays set and OnSelectionChanged ignores
    // what moves.
    QTimer::singleShot(0, this, [this] {
      modelChanging_ = false;
      // A wanted folder that no longer exists is not chased; the current row is only scrolled into
      // view.
      if (!wantedPath_.isEmpty() && SelectedPath() != wantedPath_ && PathIsFolder(wantedPath_))
        SelectPath(wantedPath_);
      else if (tree_->currentIndex().isValid())
        tree_->scrollTo(tree_->currentIndex());
    });
  };
  connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
  connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
  connect(model_, &QAbstractItemModel::layoutChanged, this, changed);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(model_, &QAbstractItemModel::rowsInserted, this, changed);
  connect(model_, &QFileSystemModel::directoryLoaded, this, changed);
  proxy_ = new TFolderFilter(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
  // The pane has a model of its own because filter and root belong to the model: the tree starts
  // at "/" and lists folders, the pane lists the files of one folder.
  fileModel_ = new QFileSystemModel(this);
  fileModel_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  fileModel_->setReadOnly(true);

  left_ = new QWidget(this);
  auto *rootCol = new QWidget(left_);
  rootCol->setFixedWidth(96);
  desktop_ = RootButton(rootCol, "desktop");
  docs_ = RootButton(rootCol, "documents");
  computer_ = RootButton(rootCol, "computer");
  network_ = RootButton(rootCol, "net");
  auto *rootLayout = new QVBoxLayout(rootCol);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  for (auto *b : {desktop_, docs_, computer_, network_}) rootLayout->addWidget(b);
  rootLayout->addStretch();

  tree_ = new QTreeView(left_);
  tree_->setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->setHeaderHidden(true);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(0, Qt::AscendingOrder);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);

  dirLabel_ = new QLabel(left_);
  files_ = new QCheckBox(left_);
  combo_ = new QComboBox(left_);
  combo_->setEditable(true);
  // Qt must not add typed text to the list by itself: the entries come from dirList_, which takes
  // in a path only when OK accepts it.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMaxVisibleItems(15);
  dirLabel_->setBuddy(combo_);
  home_ = ToolButton(left_, "folder-home");
  new_ = ToolButton(left_, "folder-new");
  up_ = ToolButton(left_, "folder-up");
  volHint_ = new QLabel(left_);
  ok_ = new TImageButton(QStringLiteral("dialogs"), QStringLiteral("ok"), left_);
  ok_->setDefault(true);
  cancel_ = new TImageButton(QStringLiteral("dialogs"), QStringLiteral("cancel"), left_);

  auto *labelRow = new QHBoxLayout;
  labelRow->addWidget(dirLabel_);
  labelRow->addStretch();
  labelRow->addWidget(files_);
  auto *comboRow = new QHBoxLayout;
  comboRow->addWidget(combo_, 1);
  comboRow->addWidget(home_);
  comboRow->addWidget(new_);
  comboRow->addWidget(up_);
  auto *buttonRow = new QHBoxLayout;
  buttonRow->addWidget(volHint_, 1);
  buttonRow->addWidget(ok_);
  buttonRow->addWidget(cancel_);
  auto *treeCol = new QVBoxLayout;
  treeCol->addWidget(tree_, 1);
  treeCol->addLayout(labelRow);
  treeCol->addLayout(comboRow);
  treeCol->addLayout(buttonRow);
  auto *leftLayout = new QHBoxLayout(left_);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(rootCol);
  leftLayout->addLayout(treeCol, 1);

  right_ = new QWidget(this);
  list_ = new QTreeView(right_);
  list_->setModel(fileModel_);
  list_->setRootIsDecorated(false);
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);
  auto *rightLayout = new QVBoxLayout(right_);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(list_);
  right_->resize(390, right_->height());

  splitter_ = new QSplitter(this);
  splitter_->addWidget(left_);
  splitter_->addWidget(right_);
  splitter_->setChildrenCollapsible(false);
  right_->hide();
  auto *main = new QVBoxLayout(this);
  main->addWidget(splitter_);
  // 801 less the 390 given to the hidden file pane leaves a width of 411, raised to the layout's
  // minimum if that is larger.
  resize(std::max(801 - 390, minimumSizeHint().width()), 444);

  menu_ = new QMenu(this);
  itmCreate_ = menu_->addAction(QString(), this, &TShellDirDialog::CreateFolder);
  itmDelete_ = menu_->addAction(QString(), this, &TShellDirDialog::DeleteFolder);
  menu_->addSeparator();
  itmUpdate_ = menu_->addAction(QString(), this, &TShellDirDialog::RefreshNode);
  itmCancel_ = menu_->addAction(QString());

  connect(desktop_, &QToolButton::clicked, this, [this] { SetRoot(frDesktop); });
  connect(docs_, &QToolButton::clicked, this, [this] { SetRoot(frDocuments); });
  connect(computer_, &QToolButton::clicked, this, [this] { SetRoot(frComputer); });
  connect(network_, &QToolButton::clicked, this, [this] { SetRoot(frNetwork); });
  connect(home_, &QToolButton::clicked, this, &TShellDirDialog::GoHome);
  connect(new_, &QToolButton::clicked, this, &TShellDirDialog::CreateFolder);
  connect(up_, &QToolButton::clicked, this, &TShellDirDialog::GoUp);
  connect(ok_, &QPushButton::clicked, this, &TShellDirDialog::OkClicked);
  connect(cancel_, &QPushButton::clicked, this, [this] { done(mrCancel); });
  // The box alone does not open the pane: the caller must also have allowed it through Execute's
  // fileView.
  connect(files_, &QCheckBox::toggled, this, [this](bool on) { ShowFiles(on && fileView_); });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TShellDirDialog::OnSelectionChanged);
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    const QModelIndex at = tree_->indexAt(pos);
    // The row under the pointer is selected first, because the menu's actions work on the selected
    // folder and not on the place clicked. A click on empty space leaves the selection alone.
    if (at.isValid()) tree_->setCurrentIndex(at);
    RefreshNode();
    menu_->popup(tree_->viewport()->mapToGlobal(pos));
  });
  // textEdited is sent for the user's typing only, so the many setEditText calls in this class do
  // not come back through OnPathEdited.
  connect(combo_->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::OnPathEdited);
  connect(combo_, &QComboBox::activated, this, [this](int i) { Navigate(combo_->itemText(i)); });
  connect(splitter_, &QSplitter::splitterMoved, this, &TShellDirDialog::ResizeColumns);
  // This comes last, as it sets the text of widgets and menu items made all through the
  // constructor.
  Retranslate();
}

TShellDirDialog::~TShellDirDialog() {
  // Clearing the pointer here covers every way the shared dialog can be destroyed; another
  // instance leaves it alone.
  if (ShellDirDialog == this) ShellDirDialog = nullptr;
}

void TShellDirDialog::Retranslate() {
  desktop_->setText(DialogText("Desktop"));
  docs_->setText(DialogText("Documents"));
  computer_->setText(DialogText("Computer"));
  network_->setText(DialogText("Network"));
  dirLabel_->setText(DialogText("Directory:"));
  files_->setText(DialogText("Show files"));
  combo_->setToolTip(DialogText("Directory"));
  // The hint names the default folder, which changes with each Execute; that is why Execute calls
  // Retranslate again before it shows the dialog.
  home_->setToolTip(defaultDir_.isEmpty() ? DialogText("Go to default folder") : DialogText("Default: ") + defaultDir_);
  new_->setToolTip(DialogText("Create new folder"));
  up_->setToolTip(DialogText("One folder up"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
  itmCreate_->setText(DialogText("Create folder"));
  itmDelete_->setText(DialogText("Delete folder"));
  itmUpdate_->setText(DialogText("Update"));
  itmCancel_->setText(DialogText("Cancel"));
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Select directory"));
}

QPushButton *TShellDirDialog::OkButton() const { return ok_; }
QWidget *TShellDirDialog::HomeButton() const { return home_; }
QWidget *TShellDirDialog::FilePart() const { return right_; }
QString TShellDirDialog::PathText() const { return combo_->currentText(); }

void TShellDirDialog::SetPathText(const QString &text) {
  // setEditText does not send textEdited, so the lookup that typing would start is called by hand.
  combo_->setEditText(text);
  OnPathEdited(text);
}

QString TShellDirDialog::SelectedPath() const {
  const QModelIndex px = tree_->currentIndex();
  // The row belongs to whichever model the tree shows, so FromView turns it into a row of model_
  // before the path is read. With no current row the path is empty.
  return px.isValid() ? model_->filePath(FromView(px)) : QString();
}

// dir is both the start folder and the answer. It is written only after OK, then with a closing
// slash; on Cancel it keeps its old value and the result is false.
bool TShellDirDialog::Execute(const QString &title, bool hidden, bool fileView, bool zipAsFiles,
                              const QString &homeDir, QString &dir) {
  setWindowTitle(title);
  defaultDir_ = WithoutSlash(homeDir);
  QDir::Filters f = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
  if (hidden) f |= QDir::Hidden | QDir::System;
  // Archives cannot be opened as folders here: without ZipAsFiles they stand in the tree.
  if (!zipAsFiles) {
    // AllDirs keeps folders in the tree whatever their names, so the name filter applies to files
    // alone. With setNameFilterDisables(false) files that do not match are hidden instead of
    // greyed.
    f |= QDir::Files;
    model_->setNameFilters({QStringLiteral("*.zip")});
    model_->setNameFilterDisables(false);
  } else {
    // The dialog is reused, so a filter left by an earlier call has to be taken off.
    model_->setNameFilters({});
  }
  model_->setFilter(f);
  fileModel_->setFilter(QDir::Files | QDir::NoDotAndDotDot | (hidden ? QDir::Hidden | QDir::System : QDir::Filters()));
  // The folder navigated to, also while its branch of the tree is still being read.
  combo_->setEditText(Navigate(WithoutSlash(dir)));
  UpdateFreeSpace();
  fileView_ = fileView;
  files_->setVisible(fileView);
  layout()->activate();
  resize(std::max(width(), minimumSizeHint().width()), height());
  ShowFiles(fileView && files_->isChecked());
  Retranslate();
  if (exec() != mrOk) return false;
  dir = AddPathDelimiter(combo_->currentText());
  return true;
}

void TShellDirDialog::showEvent(QShowEvent *event) {
  TDialogBase::showEvent(event);
  home_->setVisible(!defaultDir_.isEmpty());
  FillCombo();
  // The row is looked up again at this point, since the box may name a folder the tree has not
  // selected yet.
  if (PathIsFolder(combo_->currentText())) SelectPath(WithoutSlash(combo_->currentText()));
  tree_->setFocus();
}

void TShellDirDialog::FillCombo() {
  const QString text = combo_->currentText();
  // Clearing and refilling the list changes the text in the box, so the text is kept aside and put
  // back, with the combo box's signals held until that is done.
  combo_->blockSignals(true);
  combo_->clear();
  combo_->addItems(dirList_);
  combo_->setEditText(text);
  combo_->blockSignals(false);
}

// Returns the path it went to, which can differ from the one asked for: an empty path stands for
// the default folder, and one that is no folder gives way to the documents folder or else the
// current folder. Only when path and default are both empty is the result empty, with the desktop
// tree shown and nothing selected.
QString TShellDirDialog::Navigate(const QString &dirIn) {
  QString d = dirIn.isEmpty() ? defaultDir_ : dirIn;
  if (d.isEmpty()) {
    SetTreeRoot(frDesktop);
    tree_->setCurrentIndex(QModelIndex());
    return d;
  }
  TFolderRoot root = frComputer;
  if (PathIsFolder(d)) {
    d = WithoutSlash(FileNameFromBytes(AbsolutePathBytes(FileNameToBytes(d))));
    // A folder on a network mount opens in the network tree, any other in the computer tree.
    for (const QString &n : NetworkFolders())
      if (IsSameOrInside(d, n)) root = frNetwork;
  } else {
    // A new account may have no documents folder at all: start somewhere that exists.
    d = GetDocumentsDir();
    if (d.isEmpty() || !PathIsFolder(d)) d = QDir::currentPath();
  }
  SetTreeRoot(root);
  SelectPath(d);
  tree_->expand(tree_->currentIndex());
  return d;
}

void TShellDirDialog::SetTreeRoot(TFolderRoot root) {
  root_ = root;
  TSpeedButton *pressed[] = {desktop_, docs_, computer_, network_};
  // The root is used as an index, so the array must keep the order of TFolderRoot's values.
  pressed[root]->SetDown(true);
  auto *filter = static_cast<TFolderFilter *>(proxy_);
  QString base;
  switch (root) {
    case frDesktop:
      base = GetDesktopDir();
      if (base.isEmpty()) base = QDir::homePath();
      break;
    case frDocuments:
      base = GetDocumentsDir();
      if (base.isEmpty()) base = QDir::homePath();
      break;
    case frComputer:
    case frNetwork:
      break;
  }
  // The limits are set before the tree changes models, and the network folders are gathered anew
  // each time. For the other roots the filter is switched off.
  filter->SetLimits(root == frNetwork, root == frNetwork ? NetworkFolders() : QStringList());
  // Only the network tree goes through the filter: the file-system model adds a folder asked
  // for by path before it tells a proxy, which would select the wrong row.
  QAbstractItemModel *wanted = root == frNetwork ? static_cast<QAbstractItemModel *>(proxy_) : model_;
  if (tree_->model() != wanted) {
    tree_->setModel(wanted);
    for (int c = 1; c < wanted->columnCount(); ++c) tree_->hideColumn(c);
    // setModel gives the view a new selection model, and the connection made to the previous one
    // does not carry over. Without this line, clicks in the tree would stop reaching the path box
    // after a change of model.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TShellDirDialog::OnSelectionChanged);
  }
  // No base means a tree from "/" down, as for the computer and the network; the desktop and
  // documents trees start at their own folder.
  if (base.isEmpty()) {
    tree_->setRootIndex(QModelIndex());
    const QModelIndex slash = ToView(model_->index(QStringLiteral("/")));
    tree_->expand(slash);
    // The volumes and network mounts are shown open from "/" down.
    const QStringList shown = root == frNetwork ? NetworkFolders() : VolumeFolders();
    // Only the levels above a volume are opened: for "/run/media/u/disk" these are "/run/media/u",
    // "/run/media" and "/run". The volume itself stays closed.
    for (const QString &v : shown)
      for (QString p = ParentDir(v); p != u"/" && !p.isEmpty(); p = ParentDir(p))
        tree_->expand(ToView(model_->index(p)));
  } else {
    tree_->setRootIndex(ToView(model_->index(base)));
  }
}

// An index is valid only for the model it came from. Rows of model_ pass through here before they
// go to the tree, and rows of the tree through FromView before model_ is asked about them.
QModelIndex TShellDirDialog::ToView(const QModelIndex &source) const {
  return tree_->model() == proxy_ ? proxy_->mapFromSource(source) : source;
}

QModelIndex TShellDirDialog::FromView(const QModelIndex &index) const {
  return tree_->model() == proxy_ ? proxy_->mapToSource(index) : index;
}

void TShellDirDialog::SetRoot(TFolderRoot root) {
  SetTreeRoot(root);
  tree_->setFocus();
}

void TShellDirDialog::SelectPath(const QString &path) {
  // The wish is noted before the row is looked up: if the row is not there yet, the check queued
  // by the model's signals finds it here. An empty path drops the wish.
  wantedPath_ = path;
  if (path.isEmpty()) return;
  const QModelIndex src = model_->index(path);
  const QModelIndex px = src.isValid() ? ToView(src) : QModelIndex();
  if (!px.isValid()) return;  // selected when its branch is read (see the model's signals)
  // setCurrentIndex calls OnSelectionChanged at once, and the flag makes that return early. The
  // path box is therefore not touched here; callers that want it changed set it themselves.
  navigating_ = true;
  if (tree_->currentIndex() != px) tree_->setCurrentIndex(px);
  navigating_ = false;
  tree_->scrollTo(px);
  if (right_->isVisible()) list_->setRootIndex(fileModel_->setRootPath(path));
}

void TShellDirDialog::OnSelectionChanged() {
  if (navigating_ || modelChanging_) return;
  const QString path = SelectedPath();
  // A folder chosen in the tree becomes the path.
  wantedPath_ = path;
  // While the user types in the box its text is not replaced by the tree's path.
  if (!path.isEmpty() && !combo_->lineEdit()->hasFocus()) combo_->setEditText(path);
  if (right_->isVisible()) list_->setRootIndex(fileModel_->setRootPath(path));
  UpdateFreeSpace();
  UpdateOk();
}

void TShellDirDialog::OnPathEdited(const QString &text) {
  // A folder typed is looked up in the tree; the text stays as typed.
  const QString d = WithoutSlash(text);
  // Text that is no folder leaves the tree where it was, and UpdateOk then disables OK. "/home/"
  // selects "/home" and keeps its slash in the box.
  if (!d.isEmpty() && PathIsFolder(d)) SelectPath(d);
  UpdateFreeSpace();
  UpdateOk();
}

void TShellDirDialog::UpdateFreeSpace() {
  const QString d = WithoutSlash(combo_->currentText());
  volHint_->setText(PathIsFolder(d) ? FreeSpaceText(d) : QString());
}

void TShellDirDialog::UpdateOk() {
  const QString d = combo_->currentText();
  // A relative name is refused even if such a folder exists, since it would depend on the
  // process's current folder.
  ok_->setEnabled(!d.isEmpty() && QDir::isAbsolutePath(d) && PathIsFolder(d));
}

void TShellDirDialog::OkClicked() {
  // The folder may have gone since the text last changed, and Enter gets here without the button,
  // so the state is worked out afresh.
  UpdateOk();
  if (!ok_->isEnabled()) return;
  // "/a//b/../c/" is stored as "/a/c", so different spellings of a path do not fill the history.
  // The box is set to the same form, as Execute reads the answer from it.
  const QString d = WithoutSlash(QDir::cleanPath(combo_->currentText()));
  combo_->setEditText(d);
  AddHistoryItem(dirList_, d, kHistoryCount);
  FillCombo();
  done(mrOk);
}

void TShellDirDialog::keyPressEvent(QKeyEvent *event) {
  // Other modifiers, such as the keypad's, are masked out so that they do not spoil the
  // comparisons below.
  const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(mods & Qt::ControlModifier)) {
    // Enter is the OK button, with its checks: a folder that does not exist is no answer.
    OkClicked();
    return;
  }
  if (event->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
    RefreshNode();
    return;
  }
  if (mods == Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_C: computer_->click(); return;
      case Qt::Key_D: docs_->click(); return;
      // The key is used up even when there is no default folder and the button is hidden.
      case Qt::Key_H: if (home_->isVisible()) GoHome(); return;
      case Qt::Key_N: CreateFolder(); return;
      case Qt::Key_T: desktop_->click(); return;
      case Qt::Key_U: GoUp(); return;
      case Qt::Key_W: network_->click(); return;
      default: break;
    }
  }
  TDialogBase::keyPressEvent(event);
}

void TShellDirDialog::GoUp() {
  const QModelIndex cur = tree_->currentIndex();
  // The path is read first, because SetTreeRoot can give the tree another model and with it lose
  // the selection.
  const QString path = SelectedPath();
  QString target;
  // Three cases count as the top: nothing selected, a row without a parent, and a row directly
  // under the tree's root. From "Desktop/a" in the desktop tree the step up leads to the computer
  // tree with the desktop folder selected; from "/" there is no target and the selection stays.
  if (!cur.isValid() || !cur.parent().isValid() || cur.parent() == tree_->rootIndex()) {
    // At the top of a root: the computer tree, from the parent on when there is one.
    if (root_ != frComputer) SetTreeRoot(frComputer);
    if (!path.isEmpty() && path != u"/") target = ParentDir(path);
  } else {
    target = ParentDir(path);
  }
  if (!target.isEmpty()) {
    SelectPath(target);
    combo_->setEditText(target);
  }
  UpdateFreeSpace();
  UpdateOk();
  tree_->setFocus();
}

void TShellDirDialog::GoHome() {
  // The process's current folder stays: every thread shares it.
  if (!PathIsFolder(defaultDir_)) {
    ErrorDialog(SafeFormat(DialogText("Directory not found:\r\n%s!"), {defaultDir_}));
    // A default folder that is missing also leaves the history, and the first entry still there is
    // offered in the box.
    RemoveListString(dirList_, defaultDir_);
    FillCombo();
    if (!dirList_.isEmpty()) combo_->setEditText(dirList_.first());
    return;
  }
  TFolderRoot root = frComputer;
  // Unlike Navigate, this keeps the network tree only when it is already shown and the default
  // folder lies on one of its mounts; otherwise the computer tree is used.
  if (root_ == frNetwork)
    for (const QString &n : NetworkFolders())
      if (IsSameOrInside(defaultDir_, n)) root = frNetwork;
  SetTreeRoot(root);
  SelectPath(defaultDir_);
  combo_->setEditText(defaultDir_);
  UpdateFreeSpace();
  UpdateOk();
  tree_->setFocus();
}

void TShellDirDialog::CreateFolder() {
  // The selected folder is the parent; the text of the box serves only when nothing is selected.
  const QString base = SelectedPath().isEmpty() ? WithoutSlash(combo_->currentText()) : SelectedPath();
  const QString name = AskText(this, base, DialogText("New subdirectory:"));
  if (!name.isEmpty()) {
    // cleanPath also removes the double slash that arises below the root: "/" and "x" join to
    // "//x" and become "/x".
    const QString path = QDir::cleanPath(base + u'/' + name);
    if (ForceDirectories(path) && PathIsFolder(path)) {
      // The computer tree runs unfiltered from "/" down, so the new folder has a place in it
      // whichever root was shown before.
      SetTreeRoot(frComputer);
      SelectPath(path);
      combo_->setEditText(path);
      UpdateOk();
    } else {
      ErrorDialog(SafeFormat(DialogText("Could not create directory:\r\n%s!"), {path}));
    }
  }
  tree_->setFocus();
}

void TShellDirDialog::DeleteFolder() {
  const QString path = SelectedPath();
  // The root is never offered for deletion.
  if (path.isEmpty() || path == u"/") return;
  const int choice = AskChoice(this, DialogText("Delete directory"), SafeFormat(DialogText("Delete \"%s\""), {path}),
                               {DialogText("Definitely"), DialogText("To Trash")});
  // The answer is the button's position: 0 deletes for good, 1 moves to the trash, and a negative
  // number is Cancel.
  if (choice < 0) return;
  // The selection moves to the parent before the folder goes, so that neither the tree nor
  // wantedPath_ still points to it. path was copied above and is not affected. If the deletion
  // fails, the parent stays selected.
  GoUp();
  if (choice == 1) {
    if (ShellDeleteDir(path, true) == 0) {
      InfoDialog(SafeFormat(DialogText("%s moved to Trash!"), {path}));
    } else {
      ErrorDialog(SafeFormat(DialogText("Error deleting directory:\r\n%s!"), {path}));
    }
  } else {
    // Links in the tree are removed as links and never entered.
    TDeleteCounts counts;
    if (DeleteDirectory(path, true, &counts)) {
      InfoDialog(SafeFormat(DialogText("%u directories with %u files deleted!"), {counts.Folders, counts.Files}));
    } else {
      ErrorDialog(SafeFormat(DialogText("Error deleting directory:\r\n%s!"), {path}));
    }
  }
  RefreshNode();
}

void TShellDirDialog::RefreshNode() {
  // The model watches the folders it shows; what is left is the text beside them.
  const QString path = SelectedPath();
  // If the selected folder has been removed meanwhile, its parent takes over.
  if (!path.isEmpty() && !PathIsFolder(path)) SelectPath(ParentDir(path));
  UpdateFreeSpace();
  UpdateOk();
}

void TShellDirDialog::ShowFiles(bool show) {
  if (show && !right_->isVisible()) {
    // The widths are read before the pane appears and the layout shares out the space, so the tree
    // can be given back the width it had.
    const int leftWidth = left_->width();
    const int fileWidth = std::max(right_->width(), 390);
    narrowWidth_ = width();
    right_->show();
    layout()->activate();
    // The window grows by the pane and the splitter handle instead of squeezing the tree: 411 wide
    // with a pane of 390 and a handle of 5 becomes 806. narrowWidth_ keeps the 411 for when the
    // pane is hidden.
    resize(width() + fileWidth + splitter_->handleWidth(), height());
    splitter_->setSizes({leftWidth, fileWidth});
    list_->setRootIndex(fileModel_->setRootPath(SelectedPath()));
    ResizeColumns();
  } else if (!show && right_->isVisible()) {
    right_->hide();
    layout()->activate();
    resize(narrowWidth_ > 0 ? narrowWidth_ : left_->width(), height());
  }
  if (!combo_->lineEdit()->hasFocus() && !SelectedPath().isEmpty()) combo_->setEditText(SelectedPath());
  UpdateFreeSpace();
  UpdateOk();
}

void TShellDirDialog::ResizeColumns() {
  if (!right_->isVisible()) return;
  const int x = list_->fontMetrics().horizontalAdvance(u'X');
  const int chars = list_->viewport()->width() / std::max(1, x);
  // Widths are in characters. A view of 480 pixels with an "X" of 8 holds 60, so the first column
  // gets 60 - 48 = 12 characters or 96 pixels, and the others 96, 120 and 136. In a narrow view
  // the first column stays at 10 characters.
  const int widths[] = {std::max(10, chars - 48), 12, 15, 17};
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c] * x);
}

void TShellDirDialog::LoadFromIni(const QString &iniName, const QString &section) {
  // File and section are remembered even when there is nothing to read yet, because SaveToIni
  // needs them to write the settings the first time.
  iniName_ = iniName;
  iniSection_ = section;
  if (section.isEmpty() || !PathIsFile(iniName)) return;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
  LoadHistory(ini, section, QStringLiteral("History"), dirList_, false, kHistoryCount);
  const int top = ini.ReadInteger(section, QStringLiteral("Top"), 0);
  const int left = ini.ReadInteger(section, QStringLiteral("Left"), x());
  const int dirWidth = ini.ReadInteger(section, QStringLiteral("DirWidth"), left_->width());
  const int fileWidth = ini.ReadInteger(section, QStringLiteral("FileWidth"), right_->width());
  files_->setChecked(ini.ReadBool(section, QStringLiteral("Fileview"), false));
  splitter_->setSizes({dirWidth, fileWidth});
  resize(dirWidth + 22, height());
  // A Top of 0, which is also the value when none is stored, means the window has no saved place
  // and is centred.
  if (top == 0) PositionForm(this, kCentreOnMainWindow);
  else move(left, top);
}

void TShellDirDialog::SaveToIni() {
  // Without an earlier LoadFromIni there is no place to save to, and the call does nothing.
  if (iniName_.isEmpty() || iniSection_.isEmpty()) return;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName_, false);
    // The section is written from scratch, so a history that has become shorter leaves no old
    // entries behind.
    ini.EraseSection(iniSection_);
    SaveHistory(ini, iniSection_, QStringLiteral("History"), false, dirList_, false, kHistoryCount);
    ini.WriteInteger(iniSection_, QStringLiteral("Top"), y());
    ini.WriteInteger(iniSection_, QStringLiteral("Left"), x());
    ini.WriteInteger(iniSection_, QStringLiteral("DirWidth"), left_->width());
    ini.WriteInteger(iniSection_, QStringLiteral("FileWidth"), right_->width());
    ini.WriteBool(iniSection_, QStringLiteral("Fileview"), files_->isChecked());
    ini.UpdateFile();
  } catch (...) {
    // Settings of the window's place are not worth an error when it closes.
  }
}

void TShellDirDialog::done(int result) {
  // OK and Cancel both end here, so the place and history are saved either way, and before the
  // base class closes the window.
  SaveToIni();
  TDialogBase::done(result);
}

namespace {

TShellDirDialog &TheFolderDialog() {
  if (!ShellDirDialog) {
    ShellDirDialog = new TShellDirDialog;
    // The dialog has no parent to delete it, and a widget must not outlive the application object,
    // so it is deleted as the application is about to quit.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, ShellDirDialog, [] {
      delete ShellDirDialog;
      ShellDirDialog = nullptr;
    });
  }
  return *ShellDirDialog;
}

}  // namespace

void UseFolderDialogSettings(const QString &iniName, const QString &section) {
  // This makes the shared dialog if need be. It has to run before the first browse for the saved
  // history and place to appear there.
  TheFolderDialog().LoadFromIni(iniName, section);
}

bool BrowseDirectoryEx(const QString &title, bool hidden, bool fileView, bool zipAsFiles, const QString &homeDir,
                       QString &dir) {
  return TheFolderDialog().Execute(title, hidden, fileView, zipAsFiles, homeDir, dir);
}

bool BrowseDirectory(const QString &title, bool hidden, bool fileView, const QString &homeDir, QString &dir) {
  // zipAsFiles is true here, so zip archives do not appear in the tree.
  return BrowseDirectoryEx(title, hidden, fileView, true, homeDir, dir);
}

}  // namespace arcavel
