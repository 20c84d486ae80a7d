/*
 * Shows how a test mail went, with an icon, a text and buttons to view or delete the log file.
 * ShowMailTestResult creates the dialog and runs it modally; Execute calls Load first, which sets
 * the text and icon and remembers the log path that ShowLog and DeleteLog use later.
 */
#include "net/ui/MailTestDialog.h"

#include "controls/IconSets.h"
#include "controls/MessageBox.h"
#include "model/ui/TextViewer.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace arcavel {

TMailTestDialog::TMailTestDialog(QWidget *parent) : TDialogBase(parent) {
  auto *main = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  imgIcon_ = new QLabel;
  imgIcon_->setAlignment(Qt::AlignTop);
  stInfo_ = new QLabel;
  stInfo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(imgIcon_);
  top->addSpacing(10);
  top->addWidget(stInfo_, 1);
  main->addLayout(top);
  gbLog_ = new QGroupBox;
  auto *logRow = new QHBoxLayout(gbLog_);
  btbShowLog_ = new QPushButton;
  btbDelLog_ = new QPushButton;
  logRow->addWidget(btbShowLog_);
  logRow->addWidget(btbDelLog_);
  logRow->addStretch(1);
  main->addWidget(gbLog_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  main->addLayout(ButtonRow({ok_}));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  connect(btbShowLog_, &QPushButton::clicked, this, [this] { ShowLog(); });
  connect(btbDelLog_, &QPushButton::clicked, this, [this] { DeleteLog(); });
  Retranslate();
}

void TMailTestDialog::Retranslate() {
  setWindowTitle(_("Mail delivery status"));
  gbLog_->setTitle(_("SMTP communication log"));
  btbShowLog_->setText(_("Show"));
  btbDelLog_->setText(_("Delete"));
  ok_->setText(_("OK"));
}

// The log buttons are enabled only if the file exists at this moment.
void TMailTestDialog::Load(const QString &text, const QString &logFile, int type) {
  static const char *const kIcons[] = {"warning", "error", "info-blue", "query-green", "ok"};
  imgIcon_->setVisible(type != 4);
  if (type != 4) {
    // Types 0 to 3 pick the icon by position, and a value outside 0 to 4, such as -1 or 7, falls
    // back to "ok". Type 4 hides the label instead.
    const char *name = type >= 0 && type < 4 ? kIcons[type] : kIcons[4];
    imgIcon_->setPixmap(SetIcon(QStringLiteral("dialogs"), QLatin1String(name), 32).pixmap(32, 32));
  }
  stInfo_->setText(text);
  logFile_ = logFile;
  const bool there = EntryExists(logFile);
  btbShowLog_->setEnabled(there);
  btbDelLog_->setEnabled(there);
  // The text may be much longer or shorter than before, so the window is fitted to it again.
  adjustSize();
}

void TMailTestDialog::Execute(const QString &text, const QString &logFile, int type) {
  Load(text, logFile, type);
  TDialogBase::Execute();
}

void TMailTestDialog::ShowLog() {
  ShowTextFile(windowTitle(), logFile_, kCentreOnMainWindow, stShow, kAllShowDlgButtons, TPrinterSettings{}, true, 0);
}

bool TMailTestDialog::DeleteLog() {
  // The file may have gone since Load, so this is checked again before asking.
  if (!EntryExists(logFile_)) return false;
  const QString text = _("Delete log file ") + u'"' + logFile_ + u'"' + u'?';
  if (!ConfirmDialogPos(BottomRightPos(btbDelLog_), text, mbNo)) return false;
  const bool removed = QFile::remove(logFile_);
  // If the file could not be removed, both buttons stay enabled and the user can still read it or
  // try again.
  btbShowLog_->setEnabled(!removed);
  btbDelLog_->setEnabled(!removed);
  return removed;
}

void ShowMailTestResult(const QString &text, const QString &logFile, int type, QWidget *parent) {
  // Not on the stack: a parent closed while the status is open deletes it with itself.
  QPointer<TMailTestDialog> dlg = new TMailTestDialog(parent);
  dlg->Execute(text, logFile, type);
  delete dlg.data();
}

}  // namespace arcavel
