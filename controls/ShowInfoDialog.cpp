/*
 * Builds all widgets of a modal message window once and lets each request change only texts,
 * visibility and position. Execute runs Prepare first and then enters the base class's modal run,
 * so the window is filled, sized and placed before it appears. Three buttons end the run with
 * different result codes, while the files button keeps it open and pops up a list. The request's
 * callback both supplies that list and decides whether the files and start buttons show.
 */
#include "controls/ShowInfoDialog.h"

#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace arcavel {

TShowInfoDialog::TShowInfoDialog(QWidget *parent) : TDialogBase(parent) {
  auto *outer = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  icon_ = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
  icon_->setAlignment(Qt::AlignTop);
  row->addWidget(icon_);
  auto *texts = new QVBoxLayout;
  info_ = new QLabel(this);
  info_->setTextFormat(Qt::PlainText);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(info_);
  status_ = new QLabel(this);
  files_ = new QLabel(this);
  texts->addWidget(status_);
  texts->addWidget(files_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  outer->addLayout(row, 1);
  showList_ = new QPushButton(this);
  start_ = new QPushButton(this);
  open_ = new QPushButton(this);
  close_ = new QPushButton(this);
  close_->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(showList_);
  buttons->addWidget(start_);
  buttons->addStretch(1);
  buttons->addWidget(open_);
  buttons->addWidget(close_);
  outer->addLayout(buttons);
  connect(close_, &QPushButton::clicked, this, [this] { EndWith(mrCancel); });
  connect(open_, &QPushButton::clicked, this, [this] { EndWith(mrYes); });
  connect(start_, &QPushButton::clicked, this, [this] { EndWith(kInfoStartResult); });
  connect(showList_, &QPushButton::clicked, this, &TShowInfoDialog::ShowFiles);
  fileList_ = new QListWidget(this);
  // The popup flag makes the list a top-level window that closes on a click outside it. The dialog
  // stays its parent and frees it, but its position is in screen coordinates.
  fileList_->setWindowFlags(Qt::Popup);
  fileList_->setBackgroundRole(QPalette::ToolTipBase);
  fileList_->hide();
  Retranslate();
}

void TShowInfoDialog::Retranslate() {
  close_->setText(DialogText("Close"));
  showList_->setToolTip(DialogText("Show files"));
  showList_->setText(DialogText("Files"));
  start_->setToolTip(DialogText("Start immediate backup"));
  start_->setText(DialogText("Start"));
}

void TShowInfoDialog::Prepare(const TShowInfoRequest &request) {
  setWindowTitle(request.Title);
  // Line breaks of the system's texts are CR LF.
  info_->setText(QString(request.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  status_->hide();
  files_->hide();
  open_->setText(request.ButtonText);
  open_->setVisible(request.ShowOpenButton);
  getFiles_ = request.FileList;
  // An empty callback converts to false, which hides both buttons.
  showList_->setVisible(bool(getFiles_));
  start_->setVisible(bool(getFiles_));
  if (request.ShowStatus) {
    // Room for the two status lines, kept while they are empty.
    const int h = fontMetrics().lineSpacing();
    status_->setMinimumHeight(h);
    files_->setMinimumHeight(h);
  }
  // The size must be settled here, because the centring, the bottom-right shift and the fitting
  // below all use it.
  adjustSize();
  // Without a parent the active window serves as the centre; with neither, no position is set.
  if (request.Pos == QPoint(-1, -1)) {
    QWidget *main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (main) move(main->geometry().center() - rect().center());
    return;
  }
  QPoint topLeft = request.Pos;
  // With Pos (1900, 1000) and a window of 300 x 200 the top-left corner becomes (1600, 800).
  if (request.BottomRight) topLeft -= QPoint(width(), height());
  // The screen is chosen by the requested point, not by the shifted corner; a point outside all
  // screens falls back to the primary one.
  QScreen *screen = QGuiApplication::screenAt(request.Pos);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Keep 20 pixels to the left, right and top edges and 30 to the bottom.
  const QRect area = screen ? screen->availableGeometry().adjusted(20, 20, -20, -30) : QRect();
  move(area.isValid() ? FitIntoWorkArea(area, topLeft, size()) : topLeft);
}

int TShowInfoDialog::Execute(const TShowInfoRequest &request) {
  Prepare(request);
  return TDialogBase::Execute();
}

void TShowInfoDialog::ShowStatus(const QString &timeStatus, const QString &fileStatus) {
  status_->setText(timeStatus);
  files_->setText(fileStatus);
  status_->show();
  files_->show();
}

void TShowInfoDialog::ShowFiles() {
  if (!getFiles_) return;
  fileList_->clear();
  fileList_->addItems(getFiles_());
  // The list is at least 100 pixels wide and grows to its longest text plus 24.
  int w = 100;
  for (int i = 0; i < fileList_->count(); ++i)
    w = std::max(w, fileList_->fontMetrics().horizontalAdvance(fileList_->item(i)->text()) + 24);
  // Ten rows of 18 pixels give a height of 188; 22 rows would give 404 and are cut to 400, where
  // the list scrolls.
  fileList_->resize(w, std::min(400, fileList_->sizeHintForRow(0) * std::max(1, fileList_->count()) + 8));
  // Places the list 5 pixels right of the button with its bottom 15 pixels above the button's top,
  // so the height must already be set.
  fileList_->move(showList_->mapToGlobal(QPoint(showList_->width() + 5, -15 - fileList_->height())));
  fileList_->show();
}

int ShowInfoDialog(const TShowInfoRequest &request, QWidget *parent) {
  TShowInfoDialog dlg(parent);
  return dlg.Execute(request);
}

}  // namespace arcavel
