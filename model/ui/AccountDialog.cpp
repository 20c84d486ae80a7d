/*
 * Runs a modal form for a user name and a password. Execute fills the fields through Setup, runs
 * the dialog loop and copies the fields back to the caller's strings only when the loop ends with
 * mrOk. OK does not close the form directly: Accept first puts the entry to NewPasswordRefusal and
 * keeps the dialog open while a reason comes back. conf_ and minLen_ carry the caller's rule from
 * Setup to that check, so Setup has to run before the dialog is shown.
 */
#include "model/ui/AccountDialog.h"

#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace arcavel {

TAccountDialog::TAccountDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("AccountDialog"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  laHint_ = new QLabel(this);
  laHint_->setWordWrap(true);
  laHint_->setTextFormat(Qt::PlainText);
  laName_ = new QLabel(this);
  edtName_ = new QLineEdit(this);
  edtName_->setMinimumWidth(260);
  laName_->setBuddy(edtName_);
  laPwd_ = new QLabel(this);
  edtPwd_ = new QLineEdit(this);
  edtPwd_->setEchoMode(QLineEdit::Password);
  laPwd_->setBuddy(edtPwd_);
  btnShow_ = new QToolButton(this);
  btnShow_->setCheckable(true);
  paRepeat_ = new QWidget(this);
  laRep_ = new QLabel(paRepeat_);
  edtRepPwd_ = new QLineEdit(paRepeat_);
  edtRepPwd_->setEchoMode(QLineEdit::Password);
  laRep_->setBuddy(edtRepPwd_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  // Drops whatever is connected to the click so far, so that Accept alone decides whether OK
  // closes the dialog; a connection left in place could close it with a refused entry.
  disconnect(ok_, &QPushButton::clicked, nullptr, nullptr);
  connect(ok_, &QPushButton::clicked, this, &TAccountDialog::Accept);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *form = new QFormLayout;
  form->addRow(laName_, edtName_);
  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtPwd_, 1);
  pwdRow->addWidget(btnShow_);
  form->addRow(laPwd_, pwdRow);
  // The repeat row has a panel and layout of its own, so that hiding paRepeat_ takes label and
  // field away together.
  auto *rep = new QFormLayout(paRepeat_);
  rep->setContentsMargins(0, 0, 0, 0);
  rep->addRow(laRep_, edtRepPwd_);
  auto *main = new QVBoxLayout(this);
  main->addWidget(laHint_);
  main->addLayout(form);
  main->addWidget(paRepeat_);
  main->addLayout(ButtonRow({ok_, cancel_}));
  // The window follows its size hint, so it shrinks when Setup hides the hint or the repeat panel.
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnShow_, &QToolButton::toggled, this, [this](bool on) {
    const auto mode = on ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd_->setEchoMode(mode);
    edtRepPwd_->setEchoMode(mode);
  });
  // Has to come after the controls are created, because it writes to them through pointers that
  // have no initial value.
  Retranslate();
}

// The fields lose their focus while the dialog is destroyed: nothing may reach it then.
TAccountDialog::~TAccountDialog() {
  for (QLineEdit *e : {edtName_, edtPwd_, edtRepPwd_}) disconnect(e, nullptr, this, nullptr);
}

void TAccountDialog::Retranslate() {
  laName_->setText(_("Name:"));
  edtName_->setPlaceholderText(_("User name"));
  laPwd_->setText(_("Password:"));
  edtPwd_->setPlaceholderText(_("Password"));
  laRep_->setText(_("Repeat password:"));
  edtRepPwd_->setPlaceholderText(_("Confirm password"));
  btnShow_->setText(_("Show password"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TAccountDialog::Setup(const QString &title, const QString &hint, const QString &username, const QString &pwd,
                           bool confirm, bool show, int minLen) {
  setWindowTitle(title);
  laHint_->setText(hint);
  laHint_->setVisible(!hint.isEmpty());
  edtName_->setText(username);
  edtPwd_->setText(pwd);
  // The repeat field starts with the same text, so a password handed in need not be typed again to
  // confirm it.
  edtRepPwd_->setText(pwd);
  conf_ = confirm;
  minLen_ = minLen;
  paRepeat_->setVisible(confirm);
  btnShow_->setVisible(show);
  // When the dialog is used again with the toggle still on, this fires toggled and turns both
  // password fields back to hidden text.
  btnShow_->setChecked(false);
  edtName_->setFocus();
}

bool TAccountDialog::Execute(const QString &title, const QString &hint, QString &username, QString &pwd, bool confirm,
                             bool show, int minLen) {
  Setup(title, hint, username, pwd, confirm, show, minLen);
  if (exec() != mrOk) return false;
  username = edtName_->text();
  pwd = edtPwd_->text();
  return true;
}

void TAccountDialog::Accept() {
  // The same rule as every new password: without confirmation only the stored length counts.
  const QString why = NewPasswordRefusal(edtPwd_->text(), edtRepPwd_->text(), conf_, minLen_);
  if (why.isEmpty()) {
    done(mrOk);
    return;
  }
  ErrorDialog(why);
  // With minLen_ 8, "abc" (3 < 8) sends the focus back to the password; a long enough password
  // refused for its repetition sends it to the repeat field. Without confirmation that field is
  // hidden, so the password gets the focus.
  const bool tooShort = !edtPwd_->text().isEmpty() && edtPwd_->text().size() < minLen_;
  (tooShort || !conf_ ? edtPwd_ : edtRepPwd_)->setFocus();
}

void TAccountDialog::showEvent(QShowEvent *event) {
  TDialogBase::showEvent(event);
  edtName_->setFocus();
}

// Finds the label through the buddy links set in the constructor; a control that is no label's
// buddy gets an empty hint.
QString TAccountDialog::HintFor(QWidget *control) const {
  const QString own = TDialogBase::HintFor(control);
  if (!own.isEmpty()) return own;
  for (QLabel *l : {laName_, laPwd_, laRep_})
    if (l->buddy() == control) return l->text();
  return QString();
}

bool EditUserAccount(const QString &title, const QString &hint, QString &username, QString &pwd, bool confirm,
                     bool show, int minLen) {
  TAccountDialog dlg(QApplication::activeWindow());
  return dlg.Execute(title, hint, username, pwd, confirm, show, minLen);
}

}  // namespace arcavel
