/*
 * Edits a list of programs, each a caption with a path, on a private copy. Load fills the copy
 * list_; the editing methods change list_ first and then call Fill, which rebuilds the widget from
 * it and selects a row. Widget rows and list_ indexes therefore match when an editing method
 * starts, and the current row serves as the index into list_. File choice, descriptions and
 * messages go through replaceable callbacks and Prompts, so the same methods run with or without
 * real dialogs. Execute ties these steps together for a modal call.
 */
#include "app/ui/AppListDialog.h"

#include "base/SafeFormat.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/TextInputDialogs.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace arcavel {

TAppListDialog::TAppListDialog(QWidget *parent) : TDialogBase(parent) {
  AskProgram = [this](const QString &folder, const QString &file) {
    return QFileDialog::getOpenFileName(this, _("Select application"), file.isEmpty() ? folder : file,
                                        _("Programs") + QStringLiteral(" (*);;") + _("all") + QStringLiteral(" (*)"));
  };
  // add_ has no button yet at this point; the lambda reads it only when called, after the
  // constructor has created the button the input box is placed by.
  AskDescription = [this](const QString &title, QString &text) {
    return InputText(BottomLeftPos(add_, QPoint(-100, 10)), title, _("Description:"), false, text);
  };
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);

  auto *outer = new QHBoxLayout(this);
  auto *left = new QVBoxLayout;
  listWidget_ = new QListWidget(this);
  listWidget_->setMinimumWidth(240);
  left->addWidget(listWidget_, 1);
  pathLabel_ = new QLabel(this);
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  pathLabel_->setBuddy(path_);
  left->addWidget(pathLabel_);
  left->addWidget(path_);
  outer->addLayout(left, 1);
  auto *right = new QVBoxLayout;
  appBox_ = new QGroupBox(this);
  auto *appCol = new QVBoxLayout(appBox_);
  add_ = new QPushButton(appBox_);
  remove_ = new QPushButton(appBox_);
  change_ = new QPushButton(appBox_);
  rename_ = new QPushButton(appBox_);
  for (QPushButton *b : {add_, remove_, change_, rename_}) appCol->addWidget(b);
  orderBox_ = new QGroupBox(this);
  auto *orderCol = new QVBoxLayout(orderBox_);
  up_ = new QPushButton(orderBox_);
  down_ = new QPushButton(orderBox_);
  orderCol->addWidget(up_);
  orderCol->addWidget(down_);
  right->addWidget(appBox_);
  right->addWidget(orderBox_);
  right->addStretch(1);
  ok_ = new QPushButton(this);
  cancel_ = new QPushButton(this);
  ok_->setDefault(true);
  right->addWidget(ok_);
  right->addWidget(cancel_);
  outer->addLayout(right);
  connect(add_, &QPushButton::clicked, this, &TAppListDialog::Add);
  connect(remove_, &QPushButton::clicked, this, &TAppListDialog::RemoveSelected);
  connect(change_, &QPushButton::clicked, this, &TAppListDialog::Change);
  connect(rename_, &QPushButton::clicked, this, &TAppListDialog::Rename);
  connect(up_, &QPushButton::clicked, this, [this] { Move(true); });
  connect(down_, &QPushButton::clicked, this, [this] { Move(false); });
  connect(ok_, &QPushButton::clicked, this, [this] { EndWith(mrOk); });
  connect(cancel_, &QPushButton::clicked, this, [this] { EndWith(mrCancel); });
  // Row -1 means that nothing is current and blanks the path. The upper bound matters because
  // list_ may already be shorter than the widget until Fill has rebuilt it.
  connect(listWidget_, &QListWidget::currentRowChanged, this, [this](int row) {
    path_->setText(row >= 0 && row < list_.Count() ? list_.At(row).AppPath : QString());
  });
  // Comes last, as it writes to labels, boxes and buttons that must exist by then.
  Retranslate();
}

void TAppListDialog::Retranslate() {
  // Only an empty title is filled, so the title given to Load survives a later call.
  if (windowTitle().isEmpty()) setWindowTitle(_("Edit application list"));
  pathLabel_->setText(_("Path:"));
  appBox_->setTitle(_("Application"));
  orderBox_->setTitle(_("Change order"));
  add_->setText(_("Add"));
  remove_->setText(_("Remove"));
  change_->setText(_("Change"));
  rename_->setText(_("Rename"));
  up_->setText(_("Move item up"));
  down_->setText(_("Move item down"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

void TAppListDialog::Fill(int select) {
  listWidget_->clear();
  for (const TAppDesc &d : list_.Items()) listWidget_->addItem(d.Caption);
  // After the last of three entries is removed, Fill(2) meets a count of 2 and selects row 1. An
  // empty list must not reach std::clamp, as its upper bound of -1 would lie below the lower one.
  if (list_.Count() > 0) listWidget_->setCurrentRow(std::clamp(select, 0, list_.Count() - 1));
  else path_->clear();
}

void TAppListDialog::Load(const QString &title, const QString &progPath, const TAppList &list) {
  setWindowTitle(title);
  progPath_ = progPath;
  list_ = list;
  Fill(0);
}

bool TAppListDialog::Execute(QPoint pos, const QString &title, const QString &progPath, TAppList &list) {
  Load(title, progPath, list);
  // The position (-1, -1) stands for "none given" and skips the placement.
  if (pos != QPoint(-1, -1)) PositionForm(this, pos);
  if (TDialogBase::Execute() != mrOk) return false;
  list = list_;
  return true;
}

// The caption is both preset and result, so a retry starts from the text the last prompt left in
// it. A missing AskDescription counts as a cancel. Callers pass a local string, so a cancel leaves
// list_ untouched.
bool TAppListDialog::Describe(const QString &program, QString &caption) {
  // A caption may not hold "|": the preferences file separates caption and path by it.
  for (;;) {
    if (!AskDescription || !AskDescription(SafeFormat(_("Application (%s)"), {FileNameOfPath(program)}), caption))
      return false;
    if (IsValidAppCaption(caption)) return true;
    Prompts->Error(_("A description must not be empty nor contain \"|\"!"));
  }
}

void TAppListDialog::Add() {
  const int row = listWidget_->currentRow();
  // The search starts beside the selected program; progPath_ serves only when no row is current.
  const QString folder = row >= 0 ? QFileInfo(list_.At(row).AppPath).path() : progPath_;
  const QString file = AskProgram ? AskProgram(folder, QString()) : QString();
  if (file.isEmpty()) return;
  QString caption = BaseNameOfPath(file);
  if (!Describe(file, caption)) return;
  Fill(list_.AddApp(caption, file));
}

void TAppListDialog::RemoveSelected() {
  const int row = listWidget_->currentRow();
  if (row < 0) return;
  if (!Prompts->Confirm(SafeFormat(_("Remove application: \"%s\"?"), {list_.At(row).Caption}))) return;
  list_.Remove(row);
  // The same row number now selects the entry after the removed one, or the new last entry.
  Fill(row);
}

// Both questions come before the first write, so cancelling either keeps the old caption and path.
// The caption is preset from the new file's name, not from the old caption.
void TAppListDialog::Change() {
  const int row = listWidget_->currentRow();
  if (row < 0) return;
  const QString file = AskProgram ? AskProgram(QString(), list_.At(row).AppPath) : QString();
  if (file.isEmpty()) return;
  QString caption = BaseNameOfPath(file);
  if (!Describe(file, caption)) return;
  list_.PutCaption(row, caption);
  list_.PutApp(row, file);
  Fill(row);
}

void TAppListDialog::Rename() {
  const int row = listWidget_->currentRow();
  if (row < 0) return;
  QString caption = list_.At(row).Caption;
  if (!Describe(list_.At(row).AppPath, caption)) return;
  list_.PutCaption(row, caption);
  Fill(row);
}

void TAppListDialog::Move(bool up) {
  const int row = listWidget_->currentRow();
  if (row < 0) return;
  // The move returns the row to select, so the highlight follows the entry and the button can be
  // pressed repeatedly.
  Fill(up ? list_.MoveUp(row) : list_.MoveDown(row));
}

}  // namespace arcavel
