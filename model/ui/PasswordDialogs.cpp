/*
 * Asks for a new password in one of two dialogs and shows its quality as a coloured bar. In both
 * dialogs Setup prepares the fields, and Accept takes the place of the usual OK action: it asks
 * NewPasswordRefusal for a reason to refuse, and either closes the dialog or shows the reason and
 * moves the focus to the field concerned. The caller's password is overwritten only after an
 * accepted OK. TNewPwdDialog can leave out the repetition and show an existing password;
 * TCryptPwdDialog starts empty, requires the repetition and can carry a prompt.
 */
#include "model/ui/PasswordDialogs.h"

#include "controls/MessageBox.h"
#include "model/PasswordQuality.h"
#include "model/StoredPassword.h"
#include "model/ui/HelpWindow.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace arcavel {

namespace {

// A help topic with page and anchor, kept as a property of both dialogs, where the F1 handler
// looks for it.
const char kPasswordHelp[] = "arcavel-options.html#passwords";

// Mixes two colours in proportion: x 0 gives a, x equal to span gives b. Halfway from red to
// yellow, with x 30 of span 60, green is 127.5 and is rounded to 128.
QColor Blend(const QColor &a, const QColor &b, int x, int span) {
  // A very narrow bar has a half of width 0, which would otherwise be divided by.
  if (span <= 0) return a;
  auto mix = [&](int ca, int cb) { return int(std::lround(ca + double(cb - ca) * x / span)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace

// ---- quality bar --------------------------------------------------------------------------

TQualityBar::TQualityBar(QWidget *parent) : QWidget(parent) { setMinimumSize(120, 18); }

void TQualityBar::SetValue(int value) {
  // paintEvent relies on the range 0 to 100 when it works out the end of the bar.
  value_ = std::clamp(value, 0, 100);
  update();
}

QSize TQualityBar::sizeHint() const { return {200, 20}; }

// Paints the whole gradient first and then covers the part beyond the value, so a colour always
// belongs to the same place on the bar. With a width of 201 and value 25, w is 200 and end is 50:
// the columns from 50 on are covered, and what remains runs from red to orange.
void TQualityBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int w = width() - 1;
  const int h = height();
  const int d = w / 2;
  const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 128, 0);
  for (int x = 0; x <= w; ++x) {
    p.setPen(x <= d ? Blend(red, yellow, x, d) : Blend(yellow, green, x - d, w - d));
    p.drawLine(x, 0, x, h - 1);
  }
  // The product is formed in 64 bits so that it cannot overflow.
  const int end = int(int64_t(w) * value_ / 100);
  p.fillRect(QRect(QPoint(end, 0), QPoint(w, h - 1)), palette().window());
  // The frame is drawn after the fill, which would otherwise wipe out its right side.
  p.setPen(Qt::black);
  p.drawRect(0, 0, w, h - 1);
  // The text stands on the gradient or on the background: dark on the one, the palette's
  // text colour on the other keeps it readable in both looks.
  const QString text = QString::number(value_) + QLatin1Char('%');
  const QRect box(d - 40, 0, 80, h);
  // From 50 on the gradient reaches the middle of the bar, where the text is centred.
  p.setPen(value_ >= 50 ? QColor(Qt::black) : palette().color(QPalette::WindowText));
  p.drawText(box, Qt::AlignCenter, text);
}

// A text below the minimum length scores 0 whatever it contains; a minimum of 0 switches this off.
int QualityBarValue(const QString &text, int minLen) {
  return text.size() < minLen ? 0 : PasswordQuality(text);
}

// Returns the reason for refusing a password, or an empty text if it is accepted. The storage
// limit applies in every case, while the minimum length and the repetition are checked only with
// confirm.
QString NewPasswordRefusal(const QString &pwd, const QString &repeated, bool confirm, int minLen) {
  if (!StoredPasswordFits(pwd)) return StoredPasswordTooLongText();
  if (!confirm) return {};
  // Two empty fields are accepted whatever the minimum, so a password can be removed or left out.
  if (pwd == repeated && (pwd.isEmpty() || pwd.size() >= minLen)) return {};
  // The length is reported before a mismatch: with a minimum of 8, "abc" and "abd" give this
  // message, while "abcdefgh" and "abc" give the one below.
  if (pwd.size() < minLen) return _("Minimum length of password is %u characters").replace(QLatin1String("%u"), QString::number(minLen));
  return _("Passwords do not match!");
}

// ---- new password -------------------------------------------------------------------------

TNewPwdDialog::TNewPwdDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty(kHelpTopicProperty, QString::fromLatin1(kPasswordHelp));
  lblPwd_ = new QLabel(this);
  edtPwd_ = new QLineEdit(this);
  edtPwd_->setEchoMode(QLineEdit::Password);
  edtPwd_->setMinimumWidth(280);
  lblPwd_->setBuddy(edtPwd_);
  btnShow_ = new QToolButton(this);
  btnShow_->setCheckable(true);
  btnShow_->setText(QStringLiteral("abc"));
  // Holds the label and field of the repetition, so that Setup can show or hide both with one
  // call.
  paConfirm_ = new QWidget(this);
  lblRep_ = new QLabel(paConfirm_);
  edtRepPwd_ = new QLineEdit(paConfirm_);
  edtRepPwd_->setEchoMode(QLineEdit::Password);
  lblRep_->setBuddy(edtRepPwd_);
  lblQuality_ = new QLabel(this);
  bar_ = new TQualityBar(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  // Removes what AddResultButton attached to the click, so that Accept alone decides whether the
  // dialog closes.
  disconnect(ok_, &QPushButton::clicked, nullptr, nullptr);
  connect(ok_, &QPushButton::clicked, this, &TNewPwdDialog::Accept);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtPwd_, 1);
  pwdRow->addWidget(btnShow_);
  auto *conf = new QVBoxLayout(paConfirm_);
  conf->setContentsMargins(0, 0, 0, 0);
  conf->addWidget(lblRep_);
  conf->addWidget(edtRepPwd_);
  auto *quality = new QHBoxLayout;
  quality->addWidget(lblQuality_);
  quality->addWidget(bar_, 1);
  auto *main = new QVBoxLayout(this);
  main->addWidget(lblPwd_);
  main->addLayout(pwdRow);
  main->addWidget(paConfirm_);
  main->addSpacing(6);
  main->addLayout(quality);
  main->addLayout(ButtonRow({ok_, cancel_}));
  // The dialog follows its layout's size, so it shrinks when the repetition is hidden, and the
  // user cannot resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(edtPwd_, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateBar);
  connect(edtPwd_, &QLineEdit::editingFinished, this, &TNewPwdDialog::UpdateBar);
  connect(btnShow_, &QToolButton::toggled, this, [this](bool on) {
    const auto mode = on ? QLineEdit::Normal : QLineEdit::Password;
    // Both fields switch together, so the two entries can be compared by eye.
    edtPwd_->setEchoMode(mode);
    edtRepPwd_->setEchoMode(mode);
  });
  Retranslate();
}

void TNewPwdDialog::Retranslate() {
  lblPwd_->setText(_("Enter password:"));
  edtPwd_->setPlaceholderText(_("Password"));
  lblRep_->setText(_("Repeat password:"));
  edtRepPwd_->setPlaceholderText(_("Confirm password"));
  btnShow_->setToolTip(_("Show password"));
  lblQuality_->setText(_("Quality:"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TNewPwdDialog::UpdateBar() { bar_->SetValue(QualityBarValue(edtPwd_->text(), minLen_)); }

// The fields are destroyed later, by the base class. Cutting their signals here keeps a late one
// from reaching UpdateBar in a half-destroyed dialog.
TNewPwdDialog::~TNewPwdDialog() { disconnect(edtPwd_, nullptr, this, nullptr); }

bool TNewPwdDialog::Execute(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen) {
  Setup(pos, title, pwd, confirm, show, minLen);
  if (exec() != mrOk) return false;
  pwd = edtPwd_->text();
  return true;
}

void TNewPwdDialog::Setup(QPoint pos, const QString &title, const QString &pwd, bool confirm, bool show, int minLen) {
  pos_ = pos;
  setWindowTitle(title);
  // An existing password of 5 characters with a minimum of 8 thus first shows its real quality; at
  // the next update, such as after an edit, the bar drops to 0.
  minLen_ = 0;  // the first bar ignores the minimum
  if (show) {
    edtPwd_->setText(pwd);
    edtRepPwd_->setText(pwd);
  } else {
    edtPwd_->clear();
    edtRepPwd_->clear();
  }
  btnShow_->setVisible(show);
  // Called directly because setText and clear send no signal when the text stays the same, as with
  // a field that is already empty.
  UpdateBar();
  conf_ = confirm;
  // Must stay below UpdateBar, which is meant to run with the minimum of 0.
  minLen_ = minLen;
  paConfirm_->setVisible(conf_);
  // Keeps the hidden field out of the Tab order.
  edtRepPwd_->setFocusPolicy(conf_ ? Qt::StrongFocus : Qt::NoFocus);
  edtPwd_->setFocus();
}

void TNewPwdDialog::Accept() {
  const QString why = NewPasswordRefusal(edtPwd_->text(), edtRepPwd_->text(), conf_, minLen_);
  if (why.isEmpty()) {
    done(mrOk);
    return;
  }
  ErrorDialog(why);
  // Repeats the tests that concern the password itself; if they pass, the repetition was wrong.
  // Without confirmation only the storage limit can refuse, which makes this true, so the focus
  // does not go to the hidden field.
  const bool first = !StoredPasswordFits(edtPwd_->text()) || edtPwd_->text().size() < minLen_;
  (first ? edtPwd_ : edtRepPwd_)->setFocus();
}

// The size is settled before the dialog is placed, because Setup may have hidden some rows and the
// position depends on the size.
void TNewPwdDialog::showEvent(QShowEvent *event) {
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  edtPwd_->setFocus();
}

bool InputNewPassword(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen) {
  TNewPwdDialog dlg(QApplication::activeWindow());
  return dlg.Execute(pos, title, pwd, confirm, show, minLen);
}

bool InputNewPassword(const QString &title, QString &pwd, bool confirm, bool show, int minLen) {
  return InputNewPassword(kCentreOnMainWindow, title, pwd, confirm, show, minLen);
}

bool ChangePassword(QPoint pos, const QString &title, QString &pwd) {
  // Asks once, without repetition, and starts with an empty field, so the old password is not
  // displayed. The 8 affects only the bar here, since the minimum is enforced only with confirm.
  return InputNewPassword(pos, title, pwd, false, false, 8);
}

// ---- encryption password ------------------------------------------------------------------

TCryptPwdDialog::TCryptPwdDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty(kHelpTopicProperty, QString::fromLatin1(kPasswordHelp));
  lblPrompt_ = new QLabel(this);
  // The prompt comes from the caller; as plain text, signs such as "<" appear as written instead
  // of being read as markup.
  lblPrompt_->setTextFormat(Qt::PlainText);
  lblPrompt_->setWordWrap(true);
  lblPwd_ = new QLabel(this);
  edtPwd_ = new QLineEdit(this);
  edtPwd_->setEchoMode(QLineEdit::Password);
  edtPwd_->setMinimumWidth(280);
  lblPwd_->setBuddy(edtPwd_);
  lblRep_ = new QLabel(this);
  edtRepPwd_ = new QLineEdit(this);
  edtRepPwd_->setEchoMode(QLineEdit::Password);
  lblRep_->setBuddy(edtRepPwd_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  // As in the other dialog, the click must reach Accept alone, or a refused password could still
  // close the dialog.
  disconnect(ok_, &QPushButton::clicked, nullptr, nullptr);
  connect(ok_, &QPushButton::clicked, this, &TCryptPwdDialog::Accept);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(lblPrompt_);
  main->addWidget(lblPwd_);
  main->addWidget(edtPwd_);
  main->addWidget(lblRep_);
  main->addWidget(edtRepPwd_);
  main->addLayout(ButtonRow({ok_, cancel_}));
  main->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

void TCryptPwdDialog::Retranslate() {
  lblPwd_->setText(_("Enter password:"));
  lblRep_->setText(_("Repeat password:"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

bool TCryptPwdDialog::Execute(const QString &title, const QString &prompt, QString &pwd, int minLen) {
  Setup(title, prompt, minLen);
  if (exec() != mrOk) return false;
  pwd = edtPwd_->text();
  return true;
}

// Empties both fields, so an earlier entry does not reappear when the same dialog is used again.
// An empty prompt hides its label, and the fixed-size layout closes the gap.
void TCryptPwdDialog::Setup(const QString &title, const QString &prompt, int minLen) {
  setWindowTitle(title);
  lblPrompt_->setText(prompt);
  lblPrompt_->setVisible(!prompt.isEmpty());
  edtPwd_->clear();
  edtRepPwd_->clear();
  minLen_ = minLen;
  edtPwd_->setFocus();
}

void TCryptPwdDialog::Accept() {
  // Confirmation is always on here, so the minimum length and the repetition count for every
  // password that is not empty.
  const QString why = NewPasswordRefusal(edtPwd_->text(), edtRepPwd_->text(), true, minLen_);
  if (why.isEmpty()) {
    done(mrOk);
    return;
  }
  ErrorDialog(why);
  // Too long or too short sends the user back to the first field; otherwise only the repetition
  // can be at fault.
  const bool first = !StoredPasswordFits(edtPwd_->text()) || edtPwd_->text().size() < minLen_;
  (first ? edtPwd_ : edtRepPwd_)->setFocus();
}

bool InputCryptPassword(const QString &title, const QString &prompt, QString &pwd, int minLen) {
  TCryptPwdDialog dlg(QApplication::activeWindow());
  return dlg.Execute(title, prompt, pwd, minLen);
}

}  // namespace arcavel
