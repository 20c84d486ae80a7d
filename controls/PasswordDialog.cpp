#include "controls/PasswordDialog.h"

#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/MessageBox.h"
#include "controls/TextMeasure.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace arcavel {

TPasswordDialog::TPasswordDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont bold = font();
  bold.setBold(true);
  prompt_ = new QLabel(this);
  prompt_->setTextFormat(Qt::PlainText);
  prompt_->setFont(bold);
  prompt_->setFocusPolicy(Qt::TabFocus);
  label_ = new QLabel(this);
  label_->setFont(bold);
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(400);
  label_->setBuddy(edit_);
  paste_ = new QToolButton(this);
  paste_->setIcon(SetIcon(QStringLiteral("dialogs"), QStringLiteral("clip-paste-l"), 24));
  paste_->setIconSize(QSize(24, 24));
  connect(paste_, &QToolButton::clicked, this, [this] {
    edit_->clear();
    edit_->paste();
  });
  skip_ = AddResultButton("arrow-rev-green", mrYes);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *input = new QHBoxLayout;
  input->addSpacing(10);
  input->addWidget(edit_, 1);
  input->addWidget(paste_);
  auto *main = new QVBoxLayout(this);
  main->addWidget(prompt_);
  main->addSpacing(6);
  main->addWidget(label_);
  main->addLayout(input);
  confirmLabel_ = new QLabel(this);
  confirmLabel_->setFont(bold);
  confirm_ = new QLineEdit(this);
  confirm_->setEchoMode(QLineEdit::Password);
  confirmLabel_->setBuddy(confirm_);
  auto *confirmRow = new QHBoxLayout;
  confirmRow->addSpacing(10);
  confirmRow->addWidget(confirm_, 1);
  main->addWidget(confirmLabel_);
  main->addLayout(confirmRow);
  confirmLabel_->hide();
  confirm_->hide();
  main->addSpacing(6);
  main->addLayout(ButtonRow({skip_, ok_, cancel_}));
  main->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

void TPasswordDialog::Retranslate() {
  label_->setText(DialogText("Password:"));
  edit_->setPlaceholderText(DialogText("Password"));
  edit_->setToolTip(DialogText("Password"));
  paste_->setToolTip(DialogText("Paste from clipboard"));
  confirmLabel_->setText(DialogText("Repeat password:"));
  skip_->setText(DialogText("Skip"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TPasswordDialog::Setup(const QString &title, const QString &prompt, bool showSkip, QPoint pos) {
  setWindowTitle(title);
  prompt_->setText(prompt);
  prompt_->setVisible(!prompt.isEmpty());
  edit_->clear();
  skip_->setVisible(showSkip);
  pos_ = pos;
  edit_->setFocus();
}

QString TPasswordDialog::Password() const { return edit_->text(); }

void TPasswordDialog::RequireConfirmation(int minLength) {
  minLength_ = std::max(0, minLength);
  confirm_->clear();
  confirmLabel_->show();
  confirm_->show();
}

void TPasswordDialog::done(int result) {
  if (result == mrOk && minLength_ >= 0) {
    switch (NewPasswordProblem(edit_->text(), confirm_->text(), minLength_)) {
      case 1:
        ErrorDialog(SafeFormat(DialogText("Minimum length of password is %u characters"), {minLength_}));
        edit_->setFocus();
        return;
      case 2:
        ErrorDialog(DialogText("Passwords do not match!"));
        confirm_->setFocus();
        return;
      default: break;
    }
  }
  TDialogBase::done(result);
}

void TPasswordDialog::showEvent(QShowEvent *event) {
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  edit_->setFocus();
}

int InputPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool showSkip, QString &password) {
  TPasswordDialog dlg(QApplication::activeWindow());
  dlg.Setup(title, prompt, showSkip, pos);
  const int result = dlg.exec();
  if (result == mrOk) password = dlg.Password();
  return result == mrNone ? mrCancel : result;
}

int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &password) {
  return InputPasswordDialog(kCentreOnMainWindow, title, prompt, showSkip, password);
}

bool InputPasswordPos(QPoint pos, const QString &title, const QString &prompt, QString &password) {
  return InputPasswordDialog(pos, title, prompt, false, password) == mrOk;
}

}  // namespace arcavel
