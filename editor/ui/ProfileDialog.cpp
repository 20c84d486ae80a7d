/*
 * Asks the user to pick one entry of a list and returns its index. ChooseMailProfile builds the
 * dialog over the active window and calls Execute, which fills the list through Setup, runs the
 * dialog and turns the result into an index or -1. Setup only stores the position; showEvent
 * applies it.
 */
#include "editor/ui/ProfileDialog.h"

#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace arcavel {

TSelectProfileDialog::TSelectProfileDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("SelectProfileDialog"));
  label_ = new QLabel(this);
  list_ = new QListWidget(this);
  label_->setBuddy(list_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *v = new QVBoxLayout(this);
  v->addWidget(label_);
  v->addWidget(list_, 1);
  v->addLayout(ButtonRow({ok_, cancel_}));
  // A double-click ends the dialog with the same result as OK.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
  Retranslate();
}

void TSelectProfileDialog::Retranslate() {
  setWindowTitle(_("Multiple profiles found"));
  label_->setText(_("Select mail client profile:"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TSelectProfileDialog::Setup(QPoint pos, const std::vector<TMailProfileChoice> &found, int preset) {
  pos_ = pos;
  list_->clear();
  for (const TMailProfileChoice &c : found) list_->addItem(c.Caption);
  // A preset outside the list selects the first row; in an empty list no row becomes current.
  list_->setCurrentRow(preset >= 0 && preset < list_->count() ? preset : 0);
  list_->setFocus();
}

int TSelectProfileDialog::Execute(QPoint pos, const std::vector<TMailProfileChoice> &found, int preset) {
  Setup(pos, found, preset);
  // An empty list gives -1 even after OK, so a result of 0 or more is an index into found.
  if (exec() != mrOk || list_->count() == 0) return -1;
  return list_->currentRow() < 0 ? 0 : list_->currentRow();
}

void TSelectProfileDialog::showEvent(QShowEvent *event) {
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
}

int ChooseMailProfile(const std::vector<TMailProfileChoice> &found, int preset) {
  TSelectProfileDialog dlg(QApplication::activeWindow());
  return dlg.Execute(kCentreOnMainWindow, found, preset);
}

}  // namespace arcavel
