/*
 * Runs a modal prompt for a user name and password and keeps a short history of names, optionally
 * in an INI file. LoadFromIni, if used, comes before Execute, because filling the name box also
 * changes its text, which Setup then replaces with the given user. Execute calls Setup, runs the
 * dialog and copies the fields out on mrOk. Buttons and Esc finish in done, which updates the
 * history and saves it before the base class closes the dialog.
 */
#include "controls/LogonDialog.h"

#include "base/HistoryIni.h"
#include "base/SysVersion.h"
#include "controls/TextMeasure.h"
#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace arcavel {

namespace {
// Limits the stored history and the rows visible in the drop-down alike.
constexpr int kNameHistory = 10;
}

TLogonDialog::TLogonDialog(QWidget *parent) : TDialogBase(parent) {
  QFont bold = font();
  bold.setBold(true);
  prompt_ = new QLabel(this);
  // Markup in the caller's prompt is shown literally.
  prompt_->setTextFormat(Qt::PlainText);
  prompt_->setWordWrap(true);
  nameLabel_ = new QLabel(this);
  name_ = new QComboBox(this);
  name_->setEditable(true);
  name_->setMaxVisibleItems(kNameHistory);
  // Enter in the box must not add an item; names join the history in done after a logon.
  name_->setInsertPolicy(QComboBox::NoInsert);
  name_->setMinimumWidth(300);
  nameLabel_->setBuddy(name_);
  passwordLabel_ = new QLabel(this);
  passwordLabel_->setFont(bold);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  passwordLabel_->setBuddy(password_);
  skip_ = AddResultButton("arrow-rev-green", mrIgnore);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(prompt_);
  main->addSpacing(6);
  main->addWidget(nameLabel_);
  main->addWidget(name_);
  main->addWidget(passwordLabel_);
  main->addWidget(password_);
  main->addSpacing(6);
  main->addLayout(ButtonRow({skip_, ok_, cancel_}));
  // The dialog follows its layout, so hiding the prompt or Skip makes it smaller.
  main->setSizeConstraint(QLayout::SetFixedSize);
  SetReadOnlyTabStops(this, IsScreenReaderActive());
  // Sets the texts, so it must come after all the widgets it touches have been created.
  Retranslate();
}

TLogonDialog::~TLogonDialog() = default;

void TLogonDialog::Retranslate() {
  nameLabel_->setText(DialogText("User name:"));
  name_->setToolTip(DialogText("User name"));
  passwordLabel_->setText(DialogText("Password:"));
  skip_->setText(DialogText("&Skip"));
  ok_->setText(DialogText("Logon"));
  cancel_->setText(DialogText("Cancel"));
}

QString TLogonDialog::HintFor(QWidget *control) const {
  if (control == password_) return password_->toolTip().isEmpty() ? passwordLabel_->text().remove(u'&') : password_->toolTip();
  // The editable combo box hands the focus to its inner line edit, so the control's parent is
  // compared.
  if (control && control->parentWidget() == name_) return name_->toolTip();
  return TDialogBase::HintFor(control);
}

void TLogonDialog::LoadFromIni(const QString &iniName, const QString &section) {
  iniName_ = iniName;
  section_ = section;
  QStringList names;
  try {
    LoadHistoryFromFile(iniName, section, QStringLiteral("History"), names, false, kNameHistory);
  } catch (...) {
    // An unreadable history offers no names; the logon itself works.
  }
  name_->clear();
  name_->addItems(names);
}

void TLogonDialog::SaveHistory() {
  // Without a prior LoadFromIni there is no place to save to, as when InputLogon runs the dialog.
  if (iniName_.isEmpty() || section_.isEmpty()) return;
  QStringList names;
  for (int i = 0; i < name_->count(); ++i) names << name_->itemText(i);
  try {
    SaveHistoryToFile(iniName_, section_, QStringLiteral("History"), true, names, false, kNameHistory);
  } catch (...) {
    // Losing the name history is no reason to lose the logon.
  }
}

void TLogonDialog::Setup(const QString &title, const QString &prompt, bool showSkip, const QString &user) {
  setWindowTitle(title.isEmpty() ? DialogText("Connect to") : title);
  prompt_->setText(prompt);
  prompt_->setVisible(!prompt.isEmpty());
  name_->setEditText(user);
  // A reused dialog must not start with the password of its previous run.
  password_->clear();
  skip_->setVisible(showSkip);
}

int TLogonDialog::Execute(const QString &title, const QString &prompt, bool showSkip, QString &user,
                          QString &password) {
  Setup(title, prompt, showSkip, user);
  const int result = exec();
  if (result == mrOk) {
    user = name_->currentText();
    password = password_->text();
  }
  // A dialog closed without a specific result is reported as a cancel.
  return result == mrNone ? mrCancel : result;
}

void TLogonDialog::done(int result) {
  if (result == mrOk) {
    // Taken before the list is cleared, which also empties the edit text. It is put back
    // afterwards because Execute reads the name only after the dialog has closed.
    const QString name = name_->currentText();
    if (!name.isEmpty()) {
      QStringList names;
      for (int i = 0; i < name_->count(); ++i) names << name_->itemText(i);
      AddHistoryItem(names, name, kNameHistory);
      name_->clear();
      name_->addItems(names);
      name_->setEditText(name);
    }
  }
  SaveHistory();
  TDialogBase::done(result);
}

void TLogonDialog::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Tests the explicit hiding done by Setup. Without Skip, Esc is swallowed here so that the
    // base class cannot close the dialog.
    if (!skip_->isHidden()) done(mrIgnore);
    return;
  }
  TDialogBase::keyPressEvent(event);
}

void TLogonDialog::showEvent(QShowEvent *event) {
  // The size must be final before the dialog is centred by it.
  adjustSize();
  PositionForm(this, kCentreOnMainWindow, false);
  TDialogBase::showEvent(event);
  raise();
  activateWindow();
  // With a name already filled in, the user can type the password at once.
  if (name_->currentText().isEmpty()) name_->setFocus();
  else password_->setFocus();
}

int InputLogon(const QString &title, const QString &prompt, bool showSkip, QString &user, QString &password) {
  TLogonDialog dlg(QuestionParent());
  return dlg.Execute(title, prompt, showSkip, user, password);
}

}  // namespace arcavel
