/*
 * Runs two modal dialogs, one that asks for a password and one that takes a new one, and draws the
 * bar that rates the new one. The free functions build a dialog on the stack, fill it through
 * Setup, run it and write the caller's string only after OK. Setup has to come before showing,
 * because the stored position is applied in showEvent. In the new-password dialog each edit of the
 * first entry refreshes the bar, and OK passes through a check that can keep the dialog open.
 */
#include "controls/PasswordDialog.h"

#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/MessageBox.h"
#include "controls/TextMeasure.h"
#include "base/PasswordQuality.h"
#include "base/StoredPasswordText.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace arcavel {

TPasswordDialog::TPasswordDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont bold = font();
  bold.setBold(true);
  prompt_ = new QLabel(this);
  // Plain text keeps markup characters in a prompt visible as typed instead of having them
  // interpreted.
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
    // Clearing first makes the clipboard replace the entry; paste alone would insert at the
    // cursor.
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
  main->addSpacing(6);
  main->addLayout(ButtonRow({skip_, ok_, cancel_}));
  // The dialog follows its layout's size, so it shrinks when Setup hides the prompt or the Skip
  // button, and the user cannot resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

void TPasswordDialog::Retranslate() {
  label_->setText(DialogText("Password:"));
  edit_->setPlaceholderText(DialogText("Password"));
  edit_->setToolTip(DialogText("Password"));
  paste_->setToolTip(DialogText("Paste from clipboard"));
  skip_->setText(DialogText("Skip"));
  ok_->setText(DialogText("OK"));
  cancel_->setText(DialogText("Cancel"));
}

void TPasswordDialog::Setup(const QString &title, const QString &prompt, bool showSkip, QPoint pos) {
  setWindowTitle(title);
  prompt_->setText(prompt);
  prompt_->setVisible(!prompt.isEmpty());
  // A dialog that is set up again starts without the previous entry.
  edit_->clear();
  skip_->setVisible(showSkip);
  pos_ = pos;
  edit_->setFocus();
}

QString TPasswordDialog::Password() const { return edit_->text(); }

void TPasswordDialog::showEvent(QShowEvent *event) {
  // The size has to be settled before the form is placed, since Setup may have shown or hidden
  // widgets.
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  edit_->setFocus();
}

int InputPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool showSkip, QString &password) {
  TPasswordDialog dlg(QuestionParent());
  dlg.Setup(title, prompt, showSkip, pos);
  const int result = dlg.exec();
  if (result == mrOk) password = dlg.Password();
  // A run that ends without a button's result counts as Cancel, so callers need to handle only OK,
  // Skip and Cancel.
  return result == mrNone ? mrCancel : result;
}

int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &password) {
  return InputPasswordDialog(kCentreOnMainWindow, title, prompt, showSkip, password);
}

// Without a Skip button, OK against everything else is all there is to report, so a bool is
// enough.
bool InputPasswordPos(QPoint pos, const QString &title, const QString &prompt, QString &password) {
  return InputPasswordDialog(pos, title, prompt, false, password) == mrOk;
}

namespace {

// The help window reads the topic from this property (model/ui/HelpWindow.h).
const char kPasswordHelp[] = "arcavel-options.html#passwords";

// Mixes each channel linearly, with x running from 0 to span: halfway from red to yellow, green is
// 255 * 50 / 100 = 127.5, rounded to 128. The check on span avoids dividing by zero when the bar
// is only a pixel or two wide.
QColor Blend(const QColor &a, const QColor &b, int x, int span) {
  if (span <= 0) return a;
  auto mix = [&](int ca, int cb) { return int(std::lround(ca + double(cb - ca) * x / span)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace

// ---- quality bar --------------------------------------------------------------------------

TQualityBar::TQualityBar(QWidget *parent) : QWidget(parent) { setMinimumSize(120, 18); }

void TQualityBar::SetValue(int value) {
  value_ = std::clamp(value, 0, 100);
  update();
}

QSize TQualityBar::sizeHint() const { return {200, 20}; }

// The gradient is painted over the full width and the part beyond the value is then covered with
// the background, so a column has the same colour at every value. With a width of 201, w is 200
// and a value of 30 covers columns 60 to 200. The frame comes after the cover because even at 100
// percent the cover takes the last column, which the frame then redraws.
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
  const int end = int(int64_t(w) * value_ / 100);
  p.fillRect(QRect(QPoint(end, 0), QPoint(w, h - 1)), palette().window());
  p.setPen(Qt::black);
  p.drawRect(0, 0, w, h - 1);
  // The text stands on the gradient or on the background: dark on the one, the palette's
  // text colour on the other keeps it readable in both looks.
  const QString text = QString::number(value_) + QLatin1Char('%');
  const QRect box(d - 40, 0, 80, h);
  // At 50 the gradient just reaches the middle, where the text is centred: w * 50 / 100 equals d.
  p.setPen(value_ >= 50 ? QColor(Qt::black) : palette().color(QPalette::WindowText));
  p.drawText(box, Qt::AlignCenter, text);
}

int QualityBarValue(const QString &text, int minLen) {
  return text.size() < minLen ? 0 : PasswordQuality(text);
}

// The order of the checks picks the message. With a minimum of 8, "abc" typed twice is too short,
// and so is an empty entry with a filled repeat; two different texts of eight characters do not
// match. Two empty entries pass whatever the minimum.
QString NewPasswordRefusal(const QString &pwd, const QString &repeated, bool confirm, int minLen) {
  if (!StoredPasswordFits(pwd)) return StoredPasswordTooLongText();
  if (!confirm) return {};
  if (pwd == repeated && (pwd.isEmpty() || pwd.size() >= minLen)) return {};
  if (pwd.size() < minLen) return _("Minimum length of password is %u characters").replace(QLatin1String("%u"), QString::number(minLen));
  return _("Passwords do not match!");
}

// ---- new password -------------------------------------------------------------------------

TNewPwdDialog::TNewPwdDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setProperty("helpTopic", QString::fromLatin1(kPasswordHelp));
  lblPrompt_ = new QLabel(this);
  lblPrompt_->setTextFormat(Qt::PlainText);
  lblPrompt_->setWordWrap(true);
  lblPrompt_->hide();
  lblPwd_ = new QLabel(this);
  edtPwd_ = new QLineEdit(this);
  edtPwd_->setEchoMode(QLineEdit::Password);
  edtPwd_->setMinimumWidth(280);
  lblPwd_->setBuddy(edtPwd_);
  btnShow_ = new QToolButton(this);
  btnShow_->setCheckable(true);
  btnShow_->setText(QStringLiteral("abc"));
  paConfirm_ = new QWidget(this);
  lblRep_ = new QLabel(paConfirm_);
  edtRepPwd_ = new QLineEdit(paConfirm_);
  edtRepPwd_->setEchoMode(QLineEdit::Password);
  lblRep_->setBuddy(edtRepPwd_);
  lblQuality_ = new QLabel(this);
  bar_ = new TQualityBar(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  // Cuts every click connection the button already has, so that a click reaches only Accept, which
  // may refuse and leave the dialog open.
  disconnect(ok_, &QPushButton::clicked, nullptr, nullptr);
  connect(ok_, &QPushButton::clicked, this, &TNewPwdDialog::Accept);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtPwd_, 1);
  pwdRow->addWidget(btnShow_);
  // The label and the repeat edit share one container, so Setup can hide both with a single call.
  auto *conf = new QVBoxLayout(paConfirm_);
  conf->setContentsMargins(0, 0, 0, 0);
  conf->addWidget(lblRep_);
  conf->addWidget(edtRepPwd_);
  auto *quality = new QHBoxLayout;
  quality->addWidget(lblQuality_);
  quality->addWidget(bar_, 1);
  auto *main = new QVBoxLayout(this);
  main->addWidget(lblPrompt_);
  main->addWidget(lblPwd_);
  main->addLayout(pwdRow);
  main->addWidget(paConfirm_);
  main->addSpacing(6);
  main->addLayout(quality);
  main->addLayout(ButtonRow({ok_, cancel_}));
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(edtPwd_, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateBar);
  // Leaving the edit rates the text again even if nothing was typed; this is when a preset
  // password first meets the real minimum, which Setup holds back.
  connect(edtPwd_, &QLineEdit::editingFinished, this, &TNewPwdDialog::UpdateBar);
  connect(btnShow_, &QToolButton::toggled, this, [this](bool on) {
    const auto mode = on ? QLineEdit::Normal : QLineEdit::Password;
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

// Child widgets are deleted in the QWidget destructor, after this class's own part has ended, so a
// late UpdateBar would run on a half-destroyed object.
TNewPwdDialog::~TNewPwdDialog() { disconnect(edtPwd_, nullptr, this, nullptr); }

// pwd serves both ways: it fills the entries when show is set, and it is replaced only after OK.
bool TNewPwdDialog::Execute(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen,
                            const QString &prompt) {
  Setup(pos, title, pwd, confirm, show, minLen, prompt);
  if (exec() != mrOk) return false;
  pwd = edtPwd_->text();
  return true;
}

void TNewPwdDialog::Setup(QPoint pos, const QString &title, const QString &pwd, bool confirm, bool show, int minLen,
                          const QString &prompt) {
  pos_ = pos;
  setWindowTitle(title);
  // A run's prompt breaks its lines with CR LF; a plain-text label wants LF alone.
  lblPrompt_->setText(QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  lblPrompt_->setVisible(!prompt.isEmpty());
  // This has to precede the setText calls, which emit textChanged and so run UpdateBar at once.
  // With the real minimum in place, a preset password shorter than it would start at 0 percent.
  minLen_ = 0;  // the first bar ignores the minimum
  if (show) {
    edtPwd_->setText(pwd);
    edtRepPwd_->setText(pwd);
  } else {
    edtPwd_->clear();
    edtRepPwd_->clear();
  }
  btnShow_->setVisible(show);
  // Called directly because setting a text equal to the current one emits no signal, which would
  // leave the bar at an old value.
  UpdateBar();
  conf_ = confirm;
  minLen_ = minLen;
  paConfirm_->setVisible(conf_);
  // Keeps the unused repeat edit from taking the focus.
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
  // The focus goes to the entry that needs changing: the first if it is too long to store or too
  // short, the repeat if the two differ. Without confirmation the storage limit is the only
  // possible refusal, so the hidden repeat edit is not chosen.
  const bool first = !StoredPasswordFits(edtPwd_->text()) || edtPwd_->text().size() < minLen_;
  (first ? edtPwd_ : edtRepPwd_)->setFocus();
}

void TNewPwdDialog::showEvent(QShowEvent *event) {
  // As in the other dialog, size comes before position, here because the prompt and the repeat
  // part may be hidden.
  adjustSize();
  PositionForm(this, pos_, false);
  TDialogBase::showEvent(event);
  edtPwd_->setFocus();
}

bool InputNewPassword(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen,
                      const QString &prompt) {
  TNewPwdDialog dlg(QuestionParent());
  return dlg.Execute(pos, title, pwd, confirm, show, minLen, prompt);
}

bool InputNewPassword(const QString &title, QString &pwd, bool confirm, bool show, int minLen) {
  return InputNewPassword(kCentreOnMainWindow, title, pwd, confirm, show, minLen);
}

// With confirmation off, the 8 does not refuse anything and affects only the bar: a password of
// seven characters is accepted while the bar shows 0 percent. As show is off too, the current
// password is not put into the entry.
bool ChangePassword(QPoint pos, const QString &title, QString &pwd) {
  return InputNewPassword(pos, title, pwd, false, false, 8);
}

}  // namespace arcavel
