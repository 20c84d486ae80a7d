/*
 * Edits the proxy settings of an FTP connection in a modal dialog. Execute copies the settings
 * into the fields with Load, runs the dialog and, on OK only, builds the new settings with Result.
 * The override of done stands between the OK button and closing, so the port is checked before
 * Result reads it. The login methods are radio buttons whose id is their position in the text
 * table, and the rules functions translate between that id and the stored mode.
 */
#include "net/ui/FtpProxyDialog.h"

#include "base/SafeFormat.h"
#include "controls/MessageBox.h"
#include "net/FtpSettingsRules.h"
#include "platform/Translate.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace arcavel {

namespace {
// The position is the button id passed to ProxyModeOfIndex and returned by ProxyMethodIndex, so
// the order must match those functions, and the count must match the two loops up to 6. The texts
// are stored untranslated and looked up in Retranslate.
const char *const kMethods[] = {
    N_("Send command USER user@hostname"), N_("Send command SITE (with logon)"), N_("Send command OPEN"),
    N_("USER user@firewalluser@hostname"), N_("Transparent"),                    N_("USER hostuserID@hostname firewallUsername")};
}  // namespace

TFtpProxyDialog::TFtpProxyDialog(QWidget *parent) : TDialogBase(parent) {
  auto *main = new QVBoxLayout(this);
  methodBox_ = new QGroupBox;
  auto *methods = new QVBoxLayout(methodBox_);
  method_ = new QButtonGroup(this);
  for (int i = 0; i < 6; ++i) {
    auto *rb = new QRadioButton;
    method_->addButton(rb, i);
    methods->addWidget(rb);
  }
  main->addWidget(methodBox_);

  auto *form = new QFormLayout;
  server_ = new QLineEdit;
  user_ = new QLineEdit;
  password_ = new QLineEdit;
  password_->setEchoMode(QLineEdit::Password);  // never shown in clear unless asked for
  port_ = new QLineEdit;
  port_->setMaxLength(6);
  serverLabel_ = new QLabel;
  userLabel_ = new QLabel;
  passwordLabel_ = new QLabel;
  portLabel_ = new QLabel;
  form->addRow(serverLabel_, server_);
  form->addRow(portLabel_, port_);
  form->addRow(userLabel_, user_);
  form->addRow(passwordLabel_, password_);
  showPwd_ = new QCheckBox;
  form->addRow(QString(), showPwd_);
  main->addLayout(form);
  connect(showPwd_, &QCheckBox::toggled, this,
          [this](bool on) { password_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  main->addLayout(ButtonRow({ok_, cancel_}));
  Retranslate();
}

void TFtpProxyDialog::Retranslate() {
  setWindowTitle(_("FTP proxy server options"));
  methodBox_->setTitle(_("Connection method"));
  for (int i = 0; i < 6; ++i) method_->button(i)->setText(_(kMethods[i]));
  serverLabel_->setText(_("Server name:"));
  server_->setPlaceholderText(_("Server name"));
  userLabel_->setText(_("User name:"));
  user_->setPlaceholderText(_("User name"));
  passwordLabel_->setText(_("Password:"));
  password_->setPlaceholderText(_("Password"));
  portLabel_->setText(_("Port:"));
  port_->setPlaceholderText(_("Port"));
  showPwd_->setText(_("Show password"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

void TFtpProxyDialog::Load(const TFtpProxyParams &proxy, bool showPwd) {
  showPwd_->setVisible(showPwd);
  // Unchecking a box left on fires toggled, which masks the password field again. Where showPwd is
  // false the box is also hidden, so the user has no way to reveal the password.
  showPwd_->setChecked(false);
  server_->setText(proxy.Server);
  port_->setText(QString::number(proxy.Port));
  user_->setText(proxy.Username);
  password_->setText(proxy.Password);
  // The index must be 0 to 5, as button() returns null for an id that was never added.
  method_->button(ProxyMethodIndex(proxy.Mode))->setChecked(true);
  server_->setFocus();
}

// Starts from base so that members without a field here keep their values. The server name is
// trimmed, but user name and password are taken exactly as typed, since spaces may belong to them.
TFtpProxyParams TFtpProxyDialog::Result(const TFtpProxyParams &base) const {
  TFtpProxyParams p = base;
  p.Server = server_->text().trimmed();
  // If the text is no valid port, the old port stays.
  p.Port = ParseProxyPort(port_->text()).value_or(base.Port);
  p.Username = user_->text();
  p.Password = password_->text();
  // checkedId is -1 when no button is checked; the lower limit turns that into the first method.
  p.Mode = ProxyModeOfIndex(std::max(0, method_->checkedId()));
  return p;
}

// Returning without calling the base class keeps the dialog open with all entries intact, so the
// user can correct the port. Cancel skips the check and closes even with an invalid port.
void TFtpProxyDialog::done(int result) {
  if (result == mrOk && !ParseProxyPort(port_->text())) {
    ErrorDialog(SafeFormat(_("Invalid port number (%s)"), {port_->text()}));
    port_->setFocus();
    return;
  }
  TDialogBase::done(result);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams &proxy, bool showPwd) {
  Load(proxy, showPwd);
  if (TDialogBase::Execute() != mrOk) return false;
  proxy = Result(proxy);
  return true;
}

bool EditFtpProxy(TFtpProxyParams &proxy, bool showPwd, QWidget *parent) {
  TFtpProxyDialog dlg(parent);
  return dlg.Execute(proxy, showPwd);
}

}  // namespace arcavel
