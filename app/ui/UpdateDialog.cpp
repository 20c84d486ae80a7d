/*
 * Asks whether to download a found version, later or not at all, and which cleanup and digest
 * check to use. Execute fills the widgets through Load, runs the modal dialog and hands the
 * choices back only on Yes. The dialog being run is remembered so that it can be brought to the
 * front from elsewhere.
 */
#include "app/ui/UpdateDialog.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace arcavel {

namespace {
// Turns null by itself when the dialog is destroyed, so nobody has to reset it.
QPointer<TUpdateDialog> openDialog;
}

TUpdateDialog::TUpdateDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto *outer = new QVBoxLayout(this);
  message_ = new QLabel(this);
  QFont bold = message_->font();
  bold.setBold(true);
  message_->setFont(bold);
  outer->addWidget(message_);
  question_ = new QLabel(this);
  outer->addWidget(question_);
  delete_ = new QCheckBox(this);
  outer->addWidget(delete_);
  hashBox_ = new QGroupBox(this);
  auto *hashRow = new QHBoxLayout(hashBox_);
  hash_ = new QButtonGroup(this);
  // The button ids 0 to 2 are the checkHash values: none, MD5, SHA256.
  for (int i = 0; i < 3; ++i) {
    auto *b = new QRadioButton(hashBox_);
    hash_->addButton(b, i);
    hashRow->addWidget(b);
  }
  outer->addWidget(hashBox_);
  yes_ = new QPushButton(this);
  later_ = new QPushButton(this);
  no_ = new QPushButton(this);
  yes_->setDefault(true);
  outer->addLayout(ButtonRow({yes_, later_, no_}));
  connect(yes_, &QPushButton::clicked, this, [this] { EndWith(mrYes); });
  connect(later_, &QPushButton::clicked, this, [this] { EndWith(mrCancel); });
  connect(no_, &QPushButton::clicked, this, [this] { EndWith(mrNo); });
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  // Running out of time counts as Later, so the version is not declined.
  connect(timer_, &QTimer::timeout, this, [this] { EndWith(mrCancel); });
  // Comes last because it sets texts on all the widgets created above.
  Retranslate();
}

void TUpdateDialog::Retranslate() {
  setWindowTitle(_("Arcavel update"));
  message_->setText(SafeFormat(_("There is an update available to\r\nArcavel Version %s"), {version_})
                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  question_->setText(_("Download update from Internet?"));
  delete_->setText(_("Delete previous downloads"));
  hashBox_->setTitle(_("Verify download"));
  hash_->button(0)->setText(_("No"));
  hash_->button(1)->setText(_("Using MD5"));
  hash_->button(2)->setText(_("Using SHA256"));
  yes_->setText(_("Yes"));
  later_->setText(_("Later"));
  no_->setText(_("No"));
}

void TUpdateDialog::Load(const QString &version, bool showNo, bool autoClose, bool cleanDownload, int checkHash) {
  version_ = version;
  Retranslate();
  no_->setVisible(showNo);
  delete_->setChecked(cleanDownload);
  // Out-of-range presets are pulled in, 7 to 2 and -1 to 0, since button() returns null for an
  // unknown id.
  hash_->button(std::clamp(checkHash, 0, 2))->setChecked(true);
  // Ends a countdown left from an earlier Load, so a dialog without autoClose stays open.
  timer_->stop();
  if (autoClose) timer_->start(AutoCloseMs);
}

int TUpdateDialog::Execute(const QString &version, bool showNo, bool autoClose, bool &cleanDownload, int &checkHash) {
  Load(version, showNo, autoClose, cleanDownload, checkHash);
  openDialog = this;
  const int result = TDialogBase::Execute();
  timer_->stop();
  // After any other result the caller's variables keep their values, even if the boxes were
  // changed.
  if (result == mrYes) {
    cleanDownload = delete_->isChecked();
    checkHash = hash_->checkedId();
  }
  return result;
}

void BringUpdateDialogToFront() {
  // Does nothing when no dialog exists or it is hidden.
  if (openDialog && openDialog->isVisible()) {
    openDialog->raise();
    openDialog->activateWindow();
  }
}

}  // namespace arcavel
