/*
 * Builds the small windows around the monitor. The three dialogs share a pattern: the constructor
 * creates the widgets once, Prepare fills and Execute shows them, so the content can be set up
 * without opening the window. Their Retranslate sets the translated texts and also runs at the end
 * of the constructor, so it must work before the first Prepare. The filter view and the list
 * choice are modal, while the hint and the splash window return to the caller at once.
 */
#include "watchdog/ui/WatchdogDialogs.h"

#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/ImageButtons.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace arcavel {

namespace {

constexpr int kHintMargin = 10;
constexpr int kHintIconSize = 36;

// Indexed by THintType, so the order must follow htWarning, htError, htInfo, htQuery. htNone has
// no picture; Prepare tests for it before it looks here.
const char *const kHintIcons[] = {"warning", "error", "info-blue", "query-green"};

// Empty parts are dropped, so "a;;b" split at ';' gives two entries and a trailing separator adds
// no blank row.
QStringList SplitList(const QString &text, QChar sep) {
  return text.isEmpty() ? QStringList() : text.split(sep, Qt::SkipEmptyParts);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hint window

TShowHintWindow::TShowHintWindow(QWidget *parent) : TDialogBase(parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  icon_ = new QLabel(this);
  icon_->setFixedSize(kHintIconSize, kHintIconSize);
  icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  close_ = new TImageButton(QStringLiteral("dialogs"), QStringLiteral("close"), this);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QWidget::close);

  auto *row = new QHBoxLayout;
  row->setSpacing(kHintMargin);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  auto *col = new QVBoxLayout(this);
  col->setContentsMargins(kHintMargin, kHintMargin, kHintMargin, kHintMargin);
  col->setSpacing(kHintMargin);
  col->addLayout(row, 1);
  col->addLayout(ButtonRow({close_}));
  Retranslate();
}

void TShowHintWindow::Retranslate() { close_->setText(DialogText("Close")); }

// Works on the same window for one hint after another, so icon, text and timer are set or cleared
// anew. The return value tells Execute whether there is anything to show.
bool TShowHintWindow::Prepare(QPoint pos, THintType type, const QString &title, const QString &hint,
                              int delaySeconds) {
  if (hint.isEmpty()) return false;
  setWindowTitle(title);
  hint_ = hint;
  text_->setText(hint);
  if (type < htNone) {
    icon_->setPixmap(SetPixmap(QStringLiteral("dialogs"), QLatin1String(kHintIcons[type]), kHintIconSize,
                               devicePixelRatioF()));
    icon_->show();
  } else {
    icon_->clear();
    icon_->hide();
  }
  // A countdown left from an earlier hint would close this one too soon. With a delay of 0 the
  // timer stays stopped and the window waits for the user.
  timer_->stop();
  if (delaySeconds > 0) timer_->setInterval(delaySeconds * 1000);
  // The size has to follow the new text before the window is placed, or a longer hint could reach
  // past the work area.
  adjustSize();
  PositionForm(this, pos);
  FitFormIntoWorkArea(this);
  return true;
}

void TShowHintWindow::Execute(QPoint pos, THintType type, const QString &title, const QString &hint,
                              int delaySeconds) {
  if (!Prepare(pos, type, title, hint, delaySeconds)) return;
  show();
  raise();
  if (delaySeconds > 0) timer_->start();
}

TShowHintWindow *HintWindow() {
  // Owned by no window: it outlives the main window's hide and goes with the application.
  static QPointer<TShowHintWindow> window;
  // QPointer turns null when the window is deleted, so the test covers both the first call and a
  // call after deletion.
  if (!window) {
    window = new TShowHintWindow;
    // Closing a hint must not count as closing the last window, and the window has to be gone
    // before the application object is.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
  }
  return window;
}

void ShowHintWindow(QPoint pos, THintType type, const QString &title, const QString &hint, int delaySeconds) {
  // Tested here as well as in Prepare so that an empty hint does not even create the window.
  if (hint.isEmpty()) return;
  HintWindow()->Execute(pos, type, title, hint, delaySeconds);
}

// ---------------------------------------------------------------------------------------------
// Filter view

TShowFilterDialog::TShowFilterDialog(QWidget *parent) : TDialogBase(parent) {
  dirBox_ = new QGroupBox(this);
  fileBox_ = new QGroupBox(this);
  laSubDirs_ = new QLabel(dirBox_);
  laDirFilt_ = new QLabel(dirBox_);
  lbSubDirs_ = new QListWidget(dirBox_);
  lbDirFilt_ = new QListWidget(dirBox_);
  laFileFilt_ = new QLabel(fileBox_);
  laFileExt_ = new QLabel(fileBox_);
  laRegular_ = new QLabel(fileBox_);
  lbFileFilt_ = new QListWidget(fileBox_);
  lbFileExt_ = new QListWidget(fileBox_);
  // The file types in five columns.
  lbFileExt_->setFlow(QListView::TopToBottom);
  // Wrapping turns the downward flow into columns; the fixed grid width of 64 pixels keeps them
  // aligned, and Adjust lays them out again on resizing.
  lbFileExt_->setWrapping(true);
  lbFileExt_->setResizeMode(QListView::Adjust);
  lbFileExt_->setGridSize(QSize(64, fontMetrics().height() + 4));
  for (QListWidget *l : {lbSubDirs_, lbDirFilt_, lbFileFilt_, lbFileExt_}) {
    l->setSelectionMode(QAbstractItemView::NoSelection);
    l->setMinimumHeight(5 * fontMetrics().height());
  }
  auto *dl = new QGridLayout(dirBox_);
  dl->addWidget(laSubDirs_, 0, 0);
  dl->addWidget(laDirFilt_, 0, 1);
  dl->addWidget(lbSubDirs_, 1, 0);
  dl->addWidget(lbDirFilt_, 1, 1);
  auto *fl = new QGridLayout(fileBox_);
  fl->addWidget(laFileFilt_, 0, 0);
  fl->addWidget(laFileExt_, 0, 1);
  fl->addWidget(lbFileFilt_, 1, 0);
  fl->addWidget(lbFileExt_, 1, 1);
  fl->addWidget(laRegular_, 2, 0, 1, 2);
  close_ = AddResultButton("close", mrCancel);
  close_->setDefault(true);
  auto *col = new QVBoxLayout(this);
  col->addWidget(dirBox_);
  col->addWidget(fileBox_);
  col->addLayout(ButtonRow({close_}));
  resize(560, 420);
  Retranslate();
}

// Several labels and the file filter list depend on both the language and the filter, so they are
// rebuilt from the values Prepare stored. Before the first Prepare these are the defaults, and the
// list shows the line for all files.
void TShowFilterDialog::Retranslate() {
  setWindowTitle(_("Selection for subdirectories and files"));
  dirBox_->setTitle(_("Monitor all subdirectories"));
  fileBox_->setTitle(_("Monitor all files"));
  laSubDirs_->setText(includeSubDirs_ ? _("included in this list") : _("not included in this list"));
  laDirFilt_->setText(includeSubDirs_ ? _("matching these filter conditions") : _("not matching these filter conditions"));
  laFileExt_->setText(includeExts_ ? _("matching these file types") : _("not matching these file types"));
  laFileFilt_->clear();
  laRegular_->setText(_("Use filter as regular expression"));
  close_->setText(DialogText("Close"));
  lbFileFilt_->clear();
  if (fileMode_ == fmOff) {
    lbFileFilt_->addItem(_("All files"));
  } else {
    lbFileFilt_->addItem(SafeFormat(fileMode_ == fmInclude ? _("only %s") : _("all except %s"), {QStringLiteral(":")}));
    lbFileFilt_->addItems(fileFilter_);
  }
}

// Stores the flags and the split file filter first, because the closing Retranslate builds its
// texts from them; calling it earlier would show the previous task's filter.
void TShowFilterDialog::Prepare(const TMonFilter &filter) {
  includeSubDirs_ = filter.IncludeSubDirs;
  includeExts_ = filter.IncludeExts;
  fileMode_ = filter.FileFilter.Mode();
  fileFilter_ = SplitList(filter.FileFilter.Filter(), filter.FileFilter.Separator());
  lbSubDirs_->clear();
  lbSubDirs_->addItems(filter.SubDirList.Items());
  lbDirFilt_->clear();
  // A folder filter that is off holds only its match-all text: nothing to list.
  if (filter.SubDirFilter.Mode() != fmOff)
    lbDirFilt_->addItems(SplitList(filter.SubDirFilter.Filter(), filter.SubDirFilter.Separator()));
  lbFileExt_->clear();
  lbFileExt_->addItems(filter.ExtList.Items());
  laRegular_->setVisible(filter.FileFilter.Regular());
  Retranslate();
}

void TShowFilterDialog::Execute(const TMonFilter &filter) {
  Prepare(filter);
  PositionForm(this, kCentreOnScreen);
  // The qualified name is needed: the Execute declared in this class hides the one of the base
  // class.
  TDialogBase::Execute();
}

// ---------------------------------------------------------------------------------------------
// List choice

TSelectListItemDialog::TSelectListItemDialog(QWidget *parent) : TDialogBase(parent) {
  desc_ = new QLabel(this);
  desc_->setWordWrap(true);
  desc_->setTextFormat(Qt::PlainText);
  list_ = new QListWidget(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
  auto *col = new QVBoxLayout(this);
  col->addWidget(desc_);
  col->addWidget(list_, 1);
  col->addLayout(ButtonRow({ok_, cancel_}));
  resize(420, 280);
  Retranslate();
}

void TSelectListItemDialog::Retranslate() {
  // A title given to Prepare survives a change of language; the general title is used when there
  // is none yet.
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Select item from list"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TSelectListItemDialog::Prepare(QPoint pos, const QString &title, const QString &desc, const QStringList &list) {
  pos_ = pos;
  setWindowTitle(title.isEmpty() ? DialogText("Select item from list") : title);
  desc_->setText(desc);
  list_->clear();
  list_->addItems(list);
  // With an empty list there is no row to select and OK is disabled, leaving Cancel as the button
  // to use.
  list_->setCurrentRow(list.isEmpty() ? -1 : 0);
  ok_->setEnabled(!list.isEmpty());
  PositionForm(this, pos_);
}

void TSelectListItemDialog::showEvent(QShowEvent *event) {
  TDialogBase::showEvent(event);
  // Each time it opens it is kept inside the work area.
  FitFormIntoWorkArea(this);
}

// Maps the dialog's result to an index: OK with the third row selected gives 2, Cancel gives -1
// whatever the row.
int TSelectListItemDialog::Chosen(int modalResult) const {
  return modalResult == mrOk && list_->count() > 0 ? list_->currentRow() : -1;
}

int TSelectListItemDialog::Execute(QPoint pos, const QString &title, const QString &desc, const QStringList &list) {
  Prepare(pos, title, desc, list);
  return Chosen(TDialogBase::Execute());
}

// ---------------------------------------------------------------------------------------------
// Splash window

TWatchdogStartScreen::TWatchdogStartScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFixedSize(414, 176);
  image_ = new QLabel(this);
  image_->setAlignment(Qt::AlignCenter);
  image_->setPixmap(SetPixmap(QStringLiteral("default"), QStringLiteral("logo"), 96, devicePixelRatioF()));
  auto *name = new QLabel(QStringLiteral("ArcavelWatchdog"), this);
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  name->setFont(big);
  version_ = new QLabel(this);
  auto *text = new QVBoxLayout;
  text->addStretch();
  text->addWidget(name);
  text->addWidget(version_);
  text->addStretch();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(20);
  row->addWidget(image_);
  row->addLayout(text, 1);
}

void TWatchdogStartScreen::ShowMsg(const QString &versInfo) {
  version_->setText(versInfo);
  // move sets the top-left corner, so half the window is taken off: on a 1920 by 1080 screen at
  // the origin, (959, 539) minus (206, 87) gives (753, 452).
  if (QScreen *s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  show();
}

}  // namespace arcavel
