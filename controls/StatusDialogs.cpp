/*
 * Provides four small windows and the functions that run them. The status list is one shared
 * window that is kept between uses, either run modally with all its lines or left open while lines
 * are appended, also from other threads. The other three are created on the stack for a single
 * use: the function sets the dialog up, runs it, and takes what it needs before the dialog is
 * destroyed. Constructors end with Retranslate, since it writes to widgets that must exist by
 * then.
 */
#include "controls/StatusDialogs.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/ImageButtons.h"
#include "controls/MessageBox.h"
#include "controls/TextMeasure.h"
#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTreeView>

namespace arcavel {
namespace {

// Holds the shared status list. The QPointer turns null when the window is destroyed, so callers
// can test it instead of keeping a stale pointer. The function of the same name in
// controls/StatusWindow.cpp returns a different window; this one is local to this file.
QPointer<TShowStringListDialog> &StatusWindow() {
  static QPointer<TShowStringListDialog> window;
  return window;
}

// Creates the window on first use, and again if it was destroyed meanwhile. It has no parent, so
// it doesn't vanish with another window. It makes widgets and so must run on the GUI thread.
TShowStringListDialog *EnsureStatusWindow() {
  if (!StatusWindow()) StatusWindow() = new TShowStringListDialog;
  return StatusWindow();
}

}  // namespace

// Offsets are added to the area's own corner, so screens that don't start at (0, 0) work too. For
// an area of 1920 x 1040 at the origin and a window of 480 x 300, spBottomRight gives (1435, 735)
// and the centre gives (720, 370).
QPoint StatusListPosition(TStatusListPos pos, const QRect &area, QSize size) {
  const int w = area.width(), h = area.height();
  switch (pos) {
    case spTopLeft: return area.topLeft() + QPoint(5, 5);
    case spTopRight: return area.topLeft() + QPoint(w - size.width() - 5, 5);
    case spBottomLeft: return area.topLeft() + QPoint(5, h - size.height() - 5);
    case spBottomRight: return area.topLeft() + QPoint(w - size.width() - 5, h - size.height() - 5);
    default: return area.topLeft() + QPoint((w - size.width()) / 2, (h - size.height()) / 2);
  }
}

// ---- status list ---------------------------------------------------------------------------

TShowStringListDialog::TShowStringListDialog(QWidget *parent) : TDialogBase(parent) {
  desc_ = new QLabel(this);
  desc_->setTextFormat(Qt::PlainText);
  list_ = new QListWidget(this);
  // The status text and the button share one container, so that ShowList can hide both and Execute
  // can bring both back with a single call.
  bottom_ = new QWidget(this);
  status_ = new QLabel(bottom_);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  close_ = AddResultButton("close", mrCancel);
  close_->setDefault(true);
  auto *row = new QHBoxLayout(bottom_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(status_, 1);
  row->addWidget(close_);
  auto *main = new QVBoxLayout(this);
  main->addWidget(desc_);
  main->addWidget(list_, 1);
  main->addWidget(bottom_);
  resize(480, 300);
  Retranslate();
}

void TShowStringListDialog::Retranslate() { close_->setText(DialogText("Close")); }

void TShowStringListDialog::Execute(QPoint pos, const QString &title, const QString &desc, const QString &status,
                                    const QStringList &lines) {
  setWindowTitle(title);
  desc_->setText(desc);
  status_->setText(status);
  list_->clear();
  list_->addItems(lines);
  // The window is shared, so an earlier ShowList may have left this part hidden; without this line
  // the modal run would have no visible button.
  bottom_->show();
  PositionForm(this, pos, false);
  exec();
}

// Starts a fresh list: lines of an earlier use are dropped here, not when the window is closed. It
// returns at once, and AddListItem fills the window afterwards.
void TShowStringListDialog::ShowList(TStatusListPos pos, const QString &title, const QString &desc) {
  setWindowTitle(title);
  desc_->setText(desc);
  list_->clear();
  bottom_->hide();
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // The fixed rectangle only serves when no screen is known, so that the position can still be
  // computed.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  move(StatusListPosition(pos, area, frameGeometry().size()));
  show();
}

void TShowStringListDialog::AddListItem(const QString &line) {
  list_->addItem(line);
  // Keeps the newest line in view as the list grows.
  list_->scrollToBottom();
}

void ShowStatusList(QPoint pos, const QString &title, const QString &desc, const QString &status,
                    const QStringList &lines) {
  EnsureStatusWindow()->Execute(pos, title, desc, status, lines);
}

void OpenStatusList(TStatusListPos pos, const QString &title, const QString &desc) {
  EnsureStatusWindow()->ShowList(pos, title, desc);
}

// Only the GUI thread may touch the window, so other threads queue a copy of the line and return
// without waiting. A line added on the GUI thread goes in at once and can therefore overtake lines
// still queued. Without a window the line is dropped, as this function doesn't create one.
void AddStatusListItem(const QString &line) {
  if (QThread::currentThread() == qApp->thread()) {
    if (StatusWindow()) StatusWindow()->AddListItem(line);
    return;
  }
  // From a run's thread: the window is looked up on the GUI thread, in order with other lines.
  QMetaObject::invokeMethod(qApp, [line] {
    if (StatusWindow()) StatusWindow()->AddListItem(line);
  }, Qt::QueuedConnection);
}

// Only hides the window. Its lines stay, and later lines are still added, until the next use
// clears the list.
void CloseStatusList() {
  if (StatusWindow()) StatusWindow()->CloseList();
}

TShowStringListDialog *StatusListWindow() { return StatusWindow(); }

// ---- confirmation before a source folder is removed ------------------------------------------

TConfirmDelDirDialog::TConfirmDelDirDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont bold = font();
  bold.setBold(true);
  icon_ = new QLabel(this);
  icon_->setPixmap(SetIcon(QStringLiteral("dialogs"), QStringLiteral("query-green"), 32).pixmap(32, 32));
  caption_ = new QLabel(this);
  caption_->setFont(bold);
  sourceDir_ = new QLabel(this);
  sourceDir_->setFont(bold);
  msg_ = new QLabel(this);
  backupDir_ = new QLabel(this);
  // The ignored width hint keeps a long path from widening the dialog; ShowPaths shortens the text
  // to the width the label really gets. Plain text shows markup characters in a folder name as
  // they are.
  for (QLabel *l : {sourceDir_, backupDir_}) {
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(200);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  confirm_ = new QCheckBox(this);
  no_ = AddResultButton("cancel", mrCancel);
  // This button gets its own connection instead of AddResultButton, because its result isn't
  // fixed: yesResult_ is read at the moment of the click.
  yes_ = new TImageButton(QStringLiteral("dialogs"), QStringLiteral("ok"), this);
  yes_->setDefault(true);
  connect(yes_, &QPushButton::clicked, this, [this] { done(yesResult_); });
  // The answer of "Yes" follows the box once the user changed it (by a click, or through a
  // screen reader, which ticks it without a click); the dialog's own reset comes before its own
  // answer is set again.
  connect(confirm_, &QCheckBox::toggled, this, [this](bool on) { yesResult_ = on ? mrYes : mrNo; });
  auto *texts = new QVBoxLayout;
  texts->addWidget(caption_);
  texts->addWidget(sourceDir_);
  texts->addSpacing(6);
  texts->addWidget(msg_);
  texts->addWidget(backupDir_);
  texts->addSpacing(6);
  texts->addWidget(confirm_);
  auto *top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(ButtonRow({yes_, no_}));
  resize(460, 200);
  Retranslate();
}

void TConfirmDelDirDialog::Retranslate() {
  setWindowTitle(_("Confirmation"));
  caption_->setText(_("Do not backup this directory anymore:"));
  msg_->setText(_("Assigned backup directory:"));
  confirm_->setText(_("Delete all files backed-up from this directory"));
  yes_->setText(_("Yes"));
  no_->setText(_("No"));
}

void TConfirmDelDirDialog::Setup(QPoint pos, const QString &sourceDir, const QString &backupDir) {
  pos_ = pos;
  sDir_ = sourceDir;
  dDir_ = backupDir;
  confirm_->setChecked(false);
  // Must follow the reset above: clearing a ticked box fires toggled, which stores mrNo, and an
  // untouched box would then no longer answer mrOk.
  yesResult_ = mrOk;
  ShowPaths();
}

// Shortens from the stored full paths, not from the label texts, so a path grows back when the
// dialog gets wider. The result depends on the label widths, so this runs again on each resize and
// show. The tool tips carry the full paths.
void TConfirmDelDirDialog::ShowPaths() {
  // Inner folders give way to "..." so that both ends of a long path stay readable.
  sourceDir_->setText(sourceDir_->fontMetrics().elidedText(sDir_, Qt::ElideMiddle, sourceDir_->width()));
  backupDir_->setText(backupDir_->fontMetrics().elidedText(dDir_, Qt::ElideMiddle, backupDir_->width()));
  sourceDir_->setToolTip(sDir_);
  backupDir_->setToolTip(dDir_);
}

void TConfirmDelDirDialog::resizeEvent(QResizeEvent *event) {
  TDialogBase::resizeEvent(event);
  ShowPaths();
}

void TConfirmDelDirDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  // Setup ran before the dialog was shown, when the labels need not have had their final widths
  // yet.
  ShowPaths();
  SetReadOnlyTabStops(this, QAccessible::isActive());
}

int ConfirmRemoveSourceDir(QPoint pos, const QString &sourceDir, const QString &backupDir) {
  TConfirmDelDirDialog dlg(QuestionParent());
  dlg.Setup(pos, sourceDir, backupDir);
  const int r = dlg.exec();
  // A run that ends without a button's result counts as a cancel, so callers needn't handle
  // mrNone.
  return r == mrNone ? mrCancel : r;
}

// ---- files below a folder ------------------------------------------------------------------

TShowFilesDialog::TShowFilesDialog(QWidget *parent) : TDialogBase(parent) {
  top_ = new QLabel(this);
  top_->setTextFormat(Qt::PlainText);
  top_->setFrameShape(QFrame::StyledPanel);
  model_ = new QFileSystemModel(this);
  // Hidden and system entries are listed too, while "." and ".." are left out; the way up is the
  // button.
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  view_ = new QTreeView(this);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  // Shows one folder at a time: rows can't be expanded, and a folder is entered by making it the
  // view's root. A double click on a file does nothing.
  view_->setItemsExpandable(false);
  view_->setSortingEnabled(true);
  view_->sortByColumn(0, Qt::AscendingOrder);
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
    if (model_->isDir(index)) EnterFolder(model_->filePath(index));
  });
  up_ = new QPushButton(this);
  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  connect(up_, &QPushButton::clicked, this, [this] { DirUp(); });
  close_ = AddResultButton("close", mrOk);
  close_->setDefault(true);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(up_);
  bottom->addStretch();
  bottom->addWidget(close_);
  auto *main = new QVBoxLayout(this);
  main->addWidget(top_);
  main->addWidget(view_, 1);
  main->addLayout(bottom);
  resize(640, 420);
  Retranslate();
}

// The constructor calls this while title_ and current_ are still empty, which gives the default
// title; Setup calls it again once both are set.
void TShowFilesDialog::Retranslate() {
  setWindowTitle(title_.isEmpty() ? DialogText("Show files") : title_);
  up_->setToolTip(DialogText("One directory up"));
  close_->setText(DialogText("Close"));
  view_->setToolTip(DialogText("Directory:") + u' ' + current_);
}

bool TShowFilesDialog::Setup(const QString &title, const QString &dir) {
  title_ = title;
  if (!PathIsFolder(dir)) {
    ErrorDialog(SafeFormat(DialogText("Directory not found:\r\n%s!"), {dir}));
    return false;
  }
  // The root is kept absolute and with a trailing delimiter, the form that the comparisons in
  // ShowFolder, EnterFolder and DirUp rely on.
  rootName_ = AddPathDelimiter(FileNameFromBytes(AbsolutePathBytes(FileNameToBytes(dir))));
  model_->setRootPath(dir);
  ShowFolder(rootName_);
  Retranslate();
  return true;
}

// Both ways of moving and Setup end here, so the view, the path line, the tool tip and the up
// button stay in step. It doesn't check the path against the root; its callers do that.
void TShowFilesDialog::ShowFolder(const QString &path) {
  current_ = QDir::cleanPath(path);
  view_->setRootIndex(model_->index(current_));
  top_->setText(current_);
  view_->setToolTip(DialogText("Directory:") + u' ' + current_);
  // cleanPath removed the trailing delimiter, so it is added again before the comparison. With
  // root "/data/a/", the folder "/data/a/b" enables the button and "/data/a" disables it.
  up_->setEnabled(AddPathDelimiter(current_) != rootName_);
}

void TShowFilesDialog::EnterFolder(const QString &path) {
  // Never above the starting folder.
  if (!AddPathDelimiter(QDir::cleanPath(path)).startsWith(rootName_)) return;
  ShowFolder(path);
}

void TShowFilesDialog::DirUp() {
  // The button is disabled at the root, but this method is public, so it checks for itself.
  if (AddPathDelimiter(current_) == rootName_) return;
  ShowFolder(FolderOfPath(current_));
}

void TShowFilesDialog::resizeEvent(QResizeEvent *event) {
  TDialogBase::resizeEvent(event);
  // Widths in characters; the name takes what the other columns leave.
  const int ch = std::max(1, view_->fontMetrics().averageCharWidth());
  // With an average character of 7 pixels the columns get 84, 91 and 126 pixels. They are set on
  // each resize, so widths dragged by the user last until then.
  view_->setColumnWidth(1, 12 * ch);
  view_->setColumnWidth(2, 13 * ch);
  view_->setColumnWidth(3, 18 * ch);
}

void ShowDirectoryFiles(const QString &title, const QString &dir) {
  TShowFilesDialog dlg(QuestionParent());
  // A failed Setup has already shown its error, so nothing more is run.
  if (dlg.Setup(title, dir)) dlg.exec();
}

// ---- confirmation of deleting at the source ----------------------------------------------------

TConfirmDeleteDialog::TConfirmDeleteDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont bold = font();
  bold.setBold(true);
  icon_ = new QLabel(this);
  icon_->setPixmap(SetIcon(QStringLiteral("dialogs"), QStringLiteral("query-green"), 32).pixmap(32, 32));
  hint_ = new QLabel(this);
  hint_->setFont(bold);
  conf_ = new QLabel(this);
  conf_->setFont(bold);
  dirs_ = new QCheckBox(this);
  root_ = new QCheckBox(this);
  yes_ = AddResultButton("ok", mrOk);
  yes_->setDefault(true);
  no_ = AddResultButton("cancel", mrCancel);
  auto *texts = new QVBoxLayout;
  texts->addWidget(hint_);
  texts->addWidget(conf_);
  texts->addSpacing(6);
  texts->addWidget(dirs_);
  texts->addWidget(root_);
  auto *top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(ButtonRow({yes_, no_}));
  // The window follows the size its layout asks for, so longer translated texts enlarge it and the
  // user can't resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

void TConfirmDeleteDialog::Retranslate() {
  // The constructor's call finds no title and sets the default; a title given later by Setup is
  // kept when the texts are set again.
  if (windowTitle().isEmpty()) setWindowTitle(_("Confirmation"));
  hint_->setText(_("Files will be deleted at source after backup!"));
  conf_->setText(_("Are you sure you wish to do this?"));
  dirs_->setText(_("Delete also empty subdirectories at source"));
  root_->setText(_("Delete also empty root directories at source"));
  yes_->setText(_("Yes"));
  no_->setText(_("No"));
}

// Bit 0 goes to the subfolder box and bit 1 to the root box: 2 ticks only the second, 3 ticks
// both. Other bits are ignored and don't come back from DelDirs, which returns 0 to 3. An empty
// title keeps the default one.
void TConfirmDeleteDialog::Setup(const QString &title, int delDirs) {
  if (!title.isEmpty()) setWindowTitle(title);
  dirs_->setChecked(delDirs & 1);
  root_->setChecked(delDirs & 2);
}

int TConfirmDeleteDialog::DelDirs() const { return (dirs_->isChecked() ? 1 : 0) + (root_->isChecked() ? 2 : 0); }

bool ConfirmDeleteAtSource(const QString &title, int &delDirs) {
  TConfirmDeleteDialog dlg(QuestionParent());
  dlg.Setup(title, delDirs);
  if (dlg.exec() != mrOk) return false;
  // The boxes are read while the dialog still exists, and only after "Yes", so a cancelled run
  // can't alter the caller's value.
  delDirs = dlg.DelDirs();
  return true;
}

}  // namespace arcavel
