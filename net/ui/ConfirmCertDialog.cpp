/*
 * Shows the data of a server certificate in read-only fields and turns the user's Yes or No into a
 * bool. A question comes in either through ConfirmServerCert, which moves it to the GUI thread, or
 * through the handler that InstallCertificateDialog registers. Both build a fresh dialog and call
 * Execute, which fills the fields with Load and then runs the dialog. No answer is kept between
 * questions, and whatever is not an explicit Yes counts as No.
 */
#include "net/ui/ConfirmCertDialog.h"

#include "controls/Indicators.h"
#include "controls/QtPrompts.h"
#include "controls/WindowPlacement.h"
#include "model/DateTimeText.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

// The first character is dropped without being looked at, since the text is expected to begin with
// "/"; otherwise the memo would start with an empty line. An empty issuer stays empty.
QString IssuerLines(const QString &issuer) {
  QString s = issuer.mid(1);
  s.replace(u'/', u'\n');
  return s;
}

namespace {
QLineEdit *ReadOnlyField() {
  auto *e = new QLineEdit;
  e->setReadOnly(true);
  return e;
}
}  // namespace

TConfirmCertDialog::TConfirmCertDialog(QWidget *parent) : TDialogBase(parent) {
  auto *main = new QVBoxLayout(this);
  laQuestion_ = new QLabel;
  main->addWidget(laQuestion_);
  auto *top = new QFormLayout;
  laServer_ = new QLabel;
  leServer_ = ReadOnlyField();
  top->addRow(laServer_, leServer_);
  main->addLayout(top);

  gbCert_ = new QGroupBox;
  auto *form = new QFormLayout(gbCert_);
  laVersion_ = new QLabel;
  leVersion_ = ReadOnlyField();
  laSerial_ = new QLabel;
  leSerial_ = ReadOnlyField();
  laValid_ = new QLabel;
  leValid_ = ReadOnlyField();
  siValid_ = new TSpotIndicator;
  siValid_->SetBorder(1);
  // The indicator's "off" state stands for a valid certificate and "on" for an expired one, so
  // Load can pass the result of its expiry test straight to SetIndicate.
  siValid_->SetColorOff(kCertValidColor);
  siValid_->SetColorOn(kCertExpiredColor);
  auto *validRow = new QHBoxLayout;
  validRow->addWidget(leValid_, 1);
  validRow->addWidget(siValid_);
  laIssuer_ = new QLabel;
  meIssuer_ = new QPlainTextEdit;
  meIssuer_->setReadOnly(true);
  meIssuer_->setFixedHeight(meIssuer_->fontMetrics().lineSpacing() * 5);
  laFingerprint_ = new QLabel;
  leFingerprint_ = ReadOnlyField();
  leFingerprint_->setMinimumWidth(leFingerprint_->fontMetrics().horizontalAdvance(QString(48, u'0')));
  btnCopyFp_ = new QToolButton;
  auto *fpRow = new QHBoxLayout;
  fpRow->addWidget(leFingerprint_, 1);
  fpRow->addWidget(btnCopyFp_);
  form->addRow(laVersion_, leVersion_);
  form->addRow(laSerial_, leSerial_);
  form->addRow(laValid_, validRow);
  form->addRow(laIssuer_, meIssuer_);
  form->addRow(laFingerprint_, fpRow);
  main->addWidget(gbCert_);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  main->addLayout(ButtonRow({ok_, cancel_}));

  connect(btnCopyFp_, &QToolButton::clicked, this, [this] {
    leFingerprint_->selectAll();
    QApplication::clipboard()->setText(leFingerprint_->text());
    leFingerprint_->deselect();
  });
  // Has to come last: the labels and buttons are created without text, and Retranslate
  // dereferences each of them.
  Retranslate();
}

void TConfirmCertDialog::Retranslate() {
  setWindowTitle(_("Accept server certificate"));
  laQuestion_->setText(_("Please confirm that you trust this certificate"));
  laServer_->setText(_("Server"));
  gbCert_->setTitle(_("Certificate"));
  laVersion_->setText(_("Version"));
  laSerial_->setText(_("Serial number"));
  laValid_->setText(_("Valid until"));
  laIssuer_->setText(_("Issuer"));
  laFingerprint_->setText(_("MD5 fingerprint"));
  btnCopyFp_->setText(_("Copy"));
  btnCopyFp_->setToolTip(_("Copy fingerprint to clipboard"));
  ok_->setText(_("Yes"));
  cancel_->setText(_("No"));
}

void TConfirmCertDialog::Load(const TCertificateInfo &info, const QDateTime &now) {
  leServer_->setText(info.Server);
  leVersion_->setText(QString::number(info.Version));
  leSerial_->setText(QString::number(info.SerialNumber));
  meIssuer_->setPlainText(IssuerLines(info.Issuer));
  leValid_->setText(FormatDateTimeText(DateTimeToValue(info.ValidUntil.toLocalTime())));
  leFingerprint_->setText(info.Fingerprint);
  // QDateTime compares instants whatever their time zones, so a UTC now is right here although the
  // field above shows local time. The test is strict: at the very moment of ValidUntil the lamp
  // still shows valid.
  siValid_->SetIndicate(now > info.ValidUntil);
}

bool TConfirmCertDialog::Execute(const TCertificateInfo &info) {
  Load(info, QDateTime::currentDateTimeUtc());
  return TDialogBase::Execute() == mrOk;
}

void InstallCertificateDialog() {
  SetCertificateDialog([](const TCertificateInfo &info) {
    TConfirmCertDialog dlg(QuestionParent());
    return dlg.Execute(info);
  });
}

bool ConfirmServerCert(const TCertificateInfo &info) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;  // no window: No
  bool yes = false;
  // yes and info are captured by reference, which relies on the call returning only after the
  // lambda has run. If it reports failure the dialog gave no answer, and the result is No.
  if (!InvokeOnGuiThread([&] {
        TConfirmCertDialog dlg;
        yes = dlg.Execute(info);
      }))
    return false;
  return yes;
}

}  // namespace arcavel
