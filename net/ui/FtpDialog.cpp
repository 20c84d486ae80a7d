/*
 * Edits one set of FTP parameters in a dialog of three stacked pages: general, advanced and
 * certificate. EditFtpParams runs the whole sequence: Init reads the histories, Load copies the
 * parameters into the controls, done() checks the entries on OK, and Result builds the new
 * parameters from the controls. Some values live in members beside their controls: the password,
 * the proxy settings, the secure mode and whether the time offset was touched. While Load runs,
 * loading_ keeps the offset and proxy handlers from taking its changes for the user's.
 */
#include "net/ui/FtpDialog.h"

#include "controls/HistoryList.h"
#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/FtpSettingsRules.h"
#include "net/ui/FtpDirDialog.h"
#include "net/ui/FtpProxyDialog.h"
#include "net/ui/ServerDialogParts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// The server, user name and directory fields are built here: free text can be typed, and the list
// of earlier entries is limited to 15.
THistoryCombo *HistoryCombo() {
  auto *c = new THistoryCombo;
  c->setEditable(true);
  c->SetMaxItems(15);
  c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return c;
}

// The range also acts on values set by code: QSpinBox moves a value outside it to the nearer
// limit. With a range of 1 to 10, a stored 0 is loaded as 1, and Result then returns 1.
QSpinBox *Spin(int min, int max) {
  auto *s = new QSpinBox;
  s->setRange(min, max);
  return s;
}

// The present offset of local time from UTC in whole hours (minutes dropped).
int LocalOffsetHours() { return QDateTime::currentDateTime().offsetFromUtc() / 3600; }

}  // namespace

TFtpDialog::TFtpDialog(QWidget *parent) : TDialogBase(parent) {
  setProperty("helpTopic", QStringLiteral("arcavel-task.html#ftp"));
  auto *main = new QVBoxLayout(this);
  pcSettings_ = new QStackedWidget;
  // The order of these calls fixes the page numbers: 0 general, 1 advanced, 2 certificate. The
  // navigation buttons below, the page argument of Load and the jump in done() all rely on them.
  // The builders also create those buttons, so they must run before the connections are made.
  pcSettings_->addWidget(BuildGeneralPage());
  pcSettings_->addWidget(BuildAdvancedPage());
  pcSettings_->addWidget(BuildCertificatePage());
  main->addWidget(pcSettings_);
  cbFtpLog_ = new QCheckBox;
  main->addWidget(cbFtpLog_);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  main->addLayout(ButtonRow({ok_, cancel_}));

  connect(btnAdvanced_, &QPushButton::clicked, this, [this] { pcSettings_->setCurrentIndex(1); });
  connect(btnSecurity_, &QPushButton::clicked, this, [this] { pcSettings_->setCurrentIndex(2); });
  connect(btnGeneral_, &QPushButton::clicked, this, [this] { pcSettings_->setCurrentIndex(0); });
  connect(btnGeneral1_, &QPushButton::clicked, this, [this] { pcSettings_->setCurrentIndex(0); });
  Retranslate();
}

TFtpDialog::~TFtpDialog() = default;

QWidget *TFtpDialog::BuildGeneralPage() {
  auto *page = new QWidget;
  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  laServer_ = new QLabel;
  edServer_ = HistoryCombo();
  laUser_ = new QLabel;
  edUsername_ = HistoryCombo();
  laPwd_ = new QLabel;
  edtFtpPwd_ = new QLineEdit;
  // This field only displays a mask. The password itself is kept in ftpPwd_ and changes through
  // the button beside it, so the field's text must not be read back as a password.
  edtFtpPwd_->setReadOnly(true);
  bbPassword_ = FieldToolButton("...");
  laDir_ = new QLabel;
  edDir_ = HistoryCombo();
  btnPhDir_ = FieldToolButton("%");
  btnDir_ = FieldToolButton("...");
  laPort_ = new QLabel;
  // 0 is allowed in the range so that it can be entered or loaded at all; the valueChanged handler
  // below then replaces it with the port FtpPortFromField gives.
  edtPort_ = Spin(0, 65535);
  edtPort_->setValue(21);

  grid->addWidget(laServer_, 0, 0);
  grid->addWidget(edServer_, 0, 1, 1, 3);
  grid->addWidget(laPort_, 0, 4);
  grid->addWidget(edtPort_, 0, 5);
  grid->addWidget(laUser_, 1, 0);
  grid->addWidget(edUsername_, 1, 1, 1, 3);
  grid->addWidget(laPwd_, 1, 4);
  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtFtpPwd_, 1);
  pwdRow->addWidget(bbPassword_);
  grid->addLayout(pwdRow, 1, 5);
  grid->addWidget(laDir_, 2, 0);
  auto *dirRow = new QHBoxLayout;
  dirRow->addWidget(edDir_, 1);
  dirRow->addWidget(btnPhDir_);
  dirRow->addWidget(btnDir_);
  grid->addLayout(dirRow, 2, 1, 1, 5);

  gbSecure_ = new QGroupBox;
  auto *secure = new QHBoxLayout(gbSecure_);
  cbSecure_ = new QComboBox;
  // Four empty entries hold the places for the texts that Retranslate sets by index. Their number
  // has to agree with the loop there and with the clamp to 0..3 in Load.
  for (int i = 0; i < 4; ++i) cbSecure_->addItem(QString());
  btnSecurity_ = new QPushButton;
  secure->addWidget(cbSecure_, 1);
  secure->addWidget(btnSecurity_);
  grid->addWidget(gbSecure_, 3, 0, 1, 6);

  tabs_ = new QTabWidget;
  auto *options = new QWidget;
  auto *ol = new QVBoxLayout(options);
  cbPassive_ = new QCheckBox;
  cbUseIPv6_ = new QCheckBox;
  cbUtf8_ = new QCheckBox;
  for (QCheckBox *b : {cbPassive_, cbUseIPv6_, cbUtf8_}) ol->addWidget(b);
  auto *more = new QWidget;
  auto *ml = new QVBoxLayout(more);
  cbUseHost_ = new QCheckBox;
  cbOpts_ = new QCheckBox;
  cbExtensions_ = new QCheckBox;
  for (QCheckBox *b : {cbUseHost_, cbOpts_, cbExtensions_}) ml->addWidget(b);
  auto *zone = new QWidget;
  auto *zl = new QHBoxLayout(zone);
  cbOffset_ = new QCheckBox;
  edOffset_ = Spin(-12, 12);
  laOffset_ = new QLabel;
  zl->addWidget(cbOffset_);
  zl->addWidget(edOffset_);
  zl->addWidget(laOffset_);
  zl->addStretch(1);
  tabs_->addTab(options, QString());
  tabs_->addTab(more, QString());
  tabs_->addTab(zone, QString());
  grid->addWidget(tabs_, 4, 0, 1, 6);

  btnAdvanced_ = new QPushButton;
  grid->addWidget(btnAdvanced_, 5, 0, 1, 6, Qt::AlignLeft);

  // The activated signal comes only from a choice by the user, not from setCurrentIndex. Load can
  // therefore select the stored mode without SecureChosen changing the stored port.
  connect(cbSecure_, &QComboBox::activated, this, [this](int index) { SecureChosen(index); });
  // Not guarded by loading_, so a stored port 0 is replaced during Load as well. The inner
  // setValue calls this handler again with the new value, which ends there unless it is 0; setting
  // 0 again would emit nothing.
  connect(edtPort_, &QSpinBox::valueChanged, this, [this](int v) {
    if (v == 0) edtPort_->setValue(FtpPortFromField(v));
  });
  connect(bbPassword_, &QToolButton::clicked, this, [this] {
    // The prompt starts from an empty text, not from the present password, and ftpPwd_ is
    // overwritten only when the prompt is confirmed.
    QString pwd;
    if (ChangePassword(TopLeftPos(bbPassword_), windowTitle(), pwd)) {
      ftpPwd_ = pwd;
      ShowPassword();
    }
  });
  connect(btnDir_, &QToolButton::clicked, this, [this] { BrowseRemoteDir(); });
  connect(btnPhDir_, &QToolButton::clicked, this, [this] {
    const QString ph = SelectPlaceholder(BottomRightPos(btnPhDir_), 0);
    // The placeholder is added at the end of the text, wherever the cursor stands. An empty choice
    // leaves the field alone.
    if (!ph.isEmpty()) edDir_->setEditText(edDir_->currentText() + ph);
  });
  // The state change, not the click: a screen reader ticks a box without clicking it.
  connect(cbOffset_, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_) OffsetClicked(on);
  });
  // Records that the user changed the hours. Result hands this flag to StoredTimeOffset together
  // with the stored offset and the hours shown.
  connect(edOffset_, &QSpinBox::valueChanged, this, [this] {
    if (!loading_) offsetChanged_ = true;
  });
  return page;
}

QWidget *TFtpDialog::BuildAdvancedPage() {
  auto *page = new QWidget;
  auto *main = new QVBoxLayout(page);
  main->setContentsMargins(0, 0, 0, 0);

  gbNames_ = new QGroupBox;
  auto *names = new QGridLayout(gbNames_);
  cbQuotes_ = new QCheckBox;
  laInvalid_ = new QLabel;
  edInvalid_ = new QLineEdit;
  laChange_ = new QLabel;
  cbLower_ = new QCheckBox;
  cbUpper_ = new QCheckBox;
  names->addWidget(cbQuotes_, 0, 0, 1, 4);
  names->addWidget(laInvalid_, 1, 0);
  names->addWidget(edInvalid_, 1, 1, 1, 3);
  names->addWidget(laChange_, 2, 0);
  names->addWidget(cbLower_, 2, 1);
  names->addWidget(cbUpper_, 2, 2);
  main->addWidget(gbNames_);

  gbConnect_ = new QGroupBox;
  auto *conn = new QGridLayout(gbConnect_);
  laConnTimeout_ = new QLabel;
  reConnTimeout_ = Spin(1, 600);
  reConnTimeout_->setValue(60);
  laConnect_ = new QLabel;
  reConnect_ = Spin(1, 10);
  cbProxy_ = new QCheckBox;
  edProxy_ = new QLineEdit;
  edProxy_->setReadOnly(true);
  btProxy_ = new QPushButton;
  conn->addWidget(laConnTimeout_, 0, 0);
  conn->addWidget(reConnTimeout_, 0, 1);
  conn->addWidget(laConnect_, 1, 0);
  conn->addWidget(reConnect_, 1, 1);
  conn->addWidget(cbProxy_, 2, 0);
  auto *proxyRow = new QHBoxLayout;
  proxyRow->addWidget(edProxy_, 1);
  proxyRow->addWidget(btProxy_);
  conn->addLayout(proxyRow, 2, 1);
  main->addWidget(gbConnect_);

  gbControl_ = new QGroupBox;
  auto *control = new QGridLayout(gbControl_);
  laRespTimeout_ = new QLabel;
  reRespTimeout_ = Spin(1, 600);
  reRespTimeout_->setValue(60);
  cbAlive_ = new QCheckBox;
  control->addWidget(laRespTimeout_, 0, 0);
  control->addWidget(reRespTimeout_, 0, 1);
  control->addWidget(cbAlive_, 1, 0, 1, 2);
  main->addWidget(gbControl_);

  btnGeneral_ = new QPushButton;
  main->addWidget(btnGeneral_, 0, Qt::AlignLeft);
  main->addStretch(1);

  // The two boxes exclude each other, yet both may be off, which means no change of case. Clearing
  // the other box emits toggled(false), which its handler ignores, so the two do not call each
  // other in a circle.
  connect(cbLower_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) cbUpper_->setChecked(false);
  });
  connect(cbUpper_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) cbLower_->setChecked(false);
  });
  // Load sets this box too. It skips ProxyClicked and calls ShowProxyInfo itself once proxy_ is in
  // place.
  connect(cbProxy_, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_) ProxyClicked(on);
  });
  connect(btProxy_, &QPushButton::clicked, this, [this] { EditProxy(); });
  return page;
}

QWidget *TFtpDialog::BuildCertificatePage() {
  auto *page = new QWidget;
  auto *main = new QVBoxLayout(page);
  main->setContentsMargins(0, 0, 0, 0);
  gbIntegrity_ = new QGroupBox;
  auto *g = new QGridLayout(gbIntegrity_);
  cbCertVerify_ = new QCheckBox;
  rbConfirm_ = new QRadioButton;
  // Gives the pair a defined choice from the start. Load leaves the radio buttons as they are when
  // verification is off, so ticking the box later finds interactive confirmation selected in a new
  // dialog.
  rbConfirm_->setChecked(true);
  rbCompare_ = new QRadioButton;
  laFingerprint_ = new QLabel;
  edFingerprint_ = new QLineEdit;
  btnGetFp_ = FieldToolButton("...");
  g->addWidget(cbCertVerify_, 0, 0, 1, 3);
  g->addWidget(rbConfirm_, 1, 1, 1, 2);
  g->addWidget(rbCompare_, 2, 1, 1, 2);
  g->addWidget(laFingerprint_, 3, 1);
  auto *fpRow = new QHBoxLayout;
  fpRow->addWidget(edFingerprint_, 1);
  fpRow->addWidget(btnGetFp_);
  g->addLayout(fpRow, 4, 1, 1, 2);
  g->setColumnMinimumWidth(0, 16);
  main->addWidget(gbIntegrity_);
  btnGeneral1_ = new QPushButton;
  main->addWidget(btnGeneral1_, 0, Qt::AlignLeft);
  main->addStretch(1);

  connect(cbCertVerify_, &QCheckBox::toggled, this, [this] { UpdateCertControls(); });
  // One connection serves both radio buttons: they share a parent and are exclusive, so choosing
  // either one toggles rbConfirm_.
  connect(rbConfirm_, &QRadioButton::toggled, this, [this] { UpdateCertControls(); });
  connect(btnGetFp_, &QToolButton::clicked, this, [this] {
    edFingerprint_->clear();
    // Trimming removes blanks or a line break copied along with the fingerprint. The old text is
    // already gone by then, so a clipboard without text leaves the field empty.
    edFingerprint_->insert(QApplication::clipboard()->text().trimmed());
  });
  return page;
}

// Sets texts only and leaves values and selections alone, so it can run again on a filled dialog.
// Each control named here must already exist, which is why the constructor calls it last.
void TFtpDialog::Retranslate() {
  setWindowTitle(_("FTP connection settings"));
  laServer_->setText(_("Server name:"));
  laUser_->setText(_("User name: "));
  laPwd_->setText(_("Password:"));
  edtFtpPwd_->setToolTip(_("Click button to enter password"));
  bbPassword_->setToolTip(_("Specify password"));
  laDir_->setText(_("Remote directory:"));
  btnPhDir_->setToolTip(_("Insert placeholder"));
  btnDir_->setToolTip(_("Select remote directory"));
  laPort_->setText(_("Port:"));
  gbSecure_->setTitle(_("Use secure data connection"));
  // The entries are renamed in place; clearing and refilling the list would lose the selected
  // mode, which has to stay equal to secureMode_.
  for (int i = 0; i < 4; ++i) cbSecure_->setItemText(i, u' ' + _(kSecureModes[i]));
  btnSecurity_->setText(_("Certificate"));
  btnSecurity_->setToolTip(_("Server certificate verification"));
  tabs_->setTabText(0, _("Options"));
  tabs_->setTabText(1, _("More options"));
  tabs_->setTabText(2, _("Time zone"));
  cbPassive_->setText(_("Use passive mode"));
  cbUseIPv6_->setText(_("Use IPv6"));
  cbUtf8_->setText(_("Force UTF-8 encoding"));
  cbUseHost_->setText(_("Use HOST command"));
  cbOpts_->setText(_("Send OPTS command for UTF-8"));
  cbExtensions_->setText(_("Force EPRT/EPSV for IPv6"));
  cbOffset_->setText(_("Add offset to timestamps"));
  edOffset_->setToolTip(_("Number of hours"));
  laOffset_->setText(_("hour(s)"));
  btnAdvanced_->setText(_("Advanced settings"));

  gbNames_->setTitle(_("Filenames"));
  cbQuotes_->setText(_("Allow filenames to be enclosed in quotes"));
  laInvalid_->setText(_("Use encoding for these characters:"));
  laChange_->setText(_("Change to"));
  cbLower_->setText(_("lower case"));
  cbUpper_->setText(_("UPPER CASE"));
  gbConnect_->setTitle(_("Establishing the connection"));
  laConnTimeout_->setText(_("Maximum waiting time to establish the connection:"));
  reConnTimeout_->setSuffix(QStringLiteral(" ") + _("s"));
  laConnect_->setText(_("Maximum number of attempts to connect to server:"));
  cbProxy_->setText(_("Use Proxy-Server"));
  btProxy_->setText(_("Proxy settings"));
  gbControl_->setTitle(_("Controlling the connection"));
  laRespTimeout_->setText(_("Maximum waiting time for server response:"));
  reRespTimeout_->setSuffix(QStringLiteral(" ") + _("s"));
  cbAlive_->setText(_("Send keep-alive command during data transfer"));
  btnGeneral_->setText(_("General settings"));

  gbIntegrity_->setTitle(_("Server integrity"));
  cbCertVerify_->setText(_("Verify server certificate"));
  rbConfirm_->setText(_("Interactively by user"));
  rbCompare_->setText(_("Automatic comparison of fingerprints"));
  laFingerprint_->setText(_("MD5 fingerprint"));
  btnGetFp_->setToolTip(_("Insert MD5 fingerprint of server certicate"));
  btnGeneral1_->setText(_("General settings"));

  cbFtpLog_->setText(_("Write communication log to file"));
  cbFtpLog_->setToolTip(_("This option is only for debugging purposes"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

// Takes effect once: the first name that is not empty is kept and later calls return at once. The
// name is stored before the file is looked for, so a missing file is not tried again. It must run
// before Load, which consults the server and user name histories.
void TFtpDialog::Init(const QString &iniName) {
  if (!iniName_.isEmpty() || iniName.isEmpty()) return;
  iniName_ = iniName;
  if (!EntryExists(iniName)) return;
  edServer_->LoadFromIni(iniName, QStringLiteral("FtpServer"));
  edUsername_->LoadFromIni(iniName, QStringLiteral("Usernames"));
  edDir_->LoadFromIni(iniName, QStringLiteral("FtpDirs"));
}

void TFtpDialog::Load(const TFtpParams &p, bool backup, int page) {
  loading_ = true;
  backup_ = backup;
  pcSettings_->setCurrentIndex(page);
  tabs_->setCurrentIndex(0);
  // The way back to the general page is open only when the dialog started there; a caller opening
  // the advanced page directly keeps the user on it.
  btnGeneral_->setEnabled(page == 0);
  btnPhDir_->setVisible(backup);

  edServer_->setEditText(ValueOrNewestHistory(p.Host, edServer_->HistoryList().Items()));
  edUsername_->setEditText(ValueOrNewestHistory(p.Username, edUsername_->HistoryList().Items()));
  edtPort_->setValue(p.Port);
  ftpPwd_ = p.Password;
  ShowPassword();
  edDir_->setEditText(p.Directory);

  // An unknown mode is moved into the range of the four entries, for example 7 to 3, and Result
  // returns the clamped value. secureMode_ must match the list, because SecureChosen takes it as
  // the mode being left.
  secureMode_ = std::clamp(p.SecureMode, 0, 3);
  cbSecure_->setCurrentIndex(secureMode_);
  btnSecurity_->setEnabled(secureMode_ > 0);

  cbPassive_->setChecked(p.Passive);
  cbUtf8_->setChecked(p.ForceUtf8);
  cbUseIPv6_->setChecked(p.UseIPv6);
  cbOpts_->setChecked(p.UseOpts);
  cbExtensions_->setChecked(p.UseExts);
  cbUseHost_->setChecked(p.UseHost);
  cbFtpLog_->setChecked(p.WriteLog);
  cbOffset_->setChecked(p.UseTimeOffset);
  edOffset_->setValue(OffsetHours(p.TimeOffset));
  edOffset_->setEnabled(p.UseTimeOffset);
  laOffset_->setEnabled(p.UseTimeOffset);
  // From here on only an action of the user sets the flag, so an untouched offset reaches
  // StoredTimeOffset as unchanged.
  offsetChanged_ = false;

  // Time-outs are stored in milliseconds and shown in whole seconds, the remainder being dropped:
  // 60000 shows 60, and 1500 shows 1 and is returned as 1000. A value below 1000 gives 0, which
  // the field's range raises to 1.
  reConnTimeout_->setValue(p.ConnTimeout / 1000);
  reConnect_->setValue(p.ConnAttempts);
  reRespTimeout_->setValue(p.ResponseTimeOut / 1000);
  cbAlive_->setChecked(p.KeepAlive > 0);

  // Changing the case of names is offered for backups only. Result passes backup_ to
  // CaseModeFromBoxes along with the two boxes, so the hidden ones are not judged on their own.
  for (QWidget *w : std::initializer_list<QWidget *>{laChange_, cbLower_, cbUpper_}) w->setVisible(backup);
  cbUpper_->setChecked(p.CaseMode == tcUpper);
  cbLower_->setChecked(p.CaseMode == tcLower);
  edInvalid_->setText(p.InvalidChars);
  cbQuotes_->setChecked(p.Quotes);

  proxy_ = p.Proxy;
  cbProxy_->setChecked(proxy_.Mode != fpcmNone);
  // Called directly because the toggled handler is silent during loading, and because toggled is
  // not emitted at all when the box already had this state.
  ShowProxyInfo();

  cbCertVerify_->setChecked(p.CertVerify != 0);
  // 1 selects interactive confirmation and any other value except 0 the comparison of
  // fingerprints. Only the chosen button is set; exclusivity clears the other.
  if (p.CertVerify != 0) (p.CertVerify == 1 ? rbConfirm_ : rbCompare_)->setChecked(true);
  edFingerprint_->setText(p.Fingerprint);
  UpdateCertControls();
  loading_ = false;
}

// Starts from a copy of base, so parameters that have no control here pass through unchanged.
// Nothing in the dialog is altered, which lets BrowseRemoteDir call it while the user is still
// editing.
TFtpParams TFtpDialog::Result(const TFtpParams &base) const {
  TFtpParams p = base;
  p.Host = edServer_->currentText().trimmed();
  p.Port = edtPort_->value();
  p.Username = edUsername_->currentText().trimmed();
  p.Password = ftpPwd_;
  p.Directory = NormalizeFtpDir(edDir_->currentText().trimmed());
  p.SecureMode = secureMode_;
  p.Passive = cbPassive_->isChecked();
  p.ForceUtf8 = cbUtf8_->isChecked();
  p.UseIPv6 = cbUseIPv6_->isChecked();
  p.UseOpts = cbOpts_->isChecked();
  p.UseExts = cbExtensions_->isChecked();
  p.UseHost = cbUseHost_->isChecked();
  p.WriteLog = cbFtpLog_->isChecked();
  p.UseTimeOffset = cbOffset_->isChecked();
  p.TimeOffset = StoredTimeOffset(base.TimeOffset, edOffset_->value(), offsetChanged_);
  p.ConnTimeout = reConnTimeout_->value() * 1000;
  p.ConnAttempts = reConnect_->value();
  p.ResponseTimeOut = reRespTimeout_->value() * 1000;
  // Only on or off is kept: a positive stored value ticks the box in Load and comes back as 1.
  p.KeepAlive = cbAlive_->isChecked() ? 1 : 0;
  p.CaseMode = CaseModeFromBoxes(backup_, cbUpper_->isChecked(), cbLower_->isChecked());
  p.InvalidChars = edInvalid_->text();
  p.Quotes = cbQuotes_->isChecked();
  p.Proxy = ProxyOnOk(proxy_, cbProxy_->isChecked());
  // Gives 0 with verification off, whichever radio button is selected, else 1 for confirmation and
  // 2 for comparison. The fingerprint below is returned in all three cases, so switching
  // verification off does not lose it.
  p.CertVerify = !cbCertVerify_->isChecked() ? 0 : rbConfirm_->isChecked() ? 1 : 2;
  p.Fingerprint = edFingerprint_->text().trimmed();
  return p;
}

// params is written only after OK, so a cancelled dialog leaves the caller's settings as they
// were. The histories then receive the values from Result, trimmed and with the directory
// normalized, not the raw text of the fields.
bool TFtpDialog::Execute(TFtpParams &params, bool backup, int page) {
  Load(params, backup, page);
  if (TDialogBase::Execute() != mrOk) return false;
  params = Result(params);
  edServer_->AddItem(params.Host);
  edUsername_->AddItem(params.Username);
  edDir_->AddItem(params.Directory);
  return true;
}

// QDialog closes through done(), so returning without calling the base class keeps the dialog open
// with its entries intact. Only OK is checked; cancelling works with empty fields too.
void TFtpDialog::done(int result) {
  if (result == mrOk) {
    const TFtpSettingsCheck check = CheckFtpSettings(edServer_->currentText(), edUsername_->currentText());
    if (check.Field != fcNone) {
      ErrorDialog(check.Message);
      // Both fields that can be reported are on the general page, which must be in front before
      // one of them gets the focus, as OK can be pressed from any page.
      pcSettings_->setCurrentIndex(0);
      (check.Field == fcServer ? edServer_ : edUsername_)->setFocus();
      return;
    }
  }
  TDialogBase::done(result);
}

void TFtpDialog::SecureChosen(int index) {
  // Choosing the present mode again changes nothing, so a port entered by hand stays.
  if (index == secureMode_) return;
  // The port depends on the old mode, the new one and the present port, so this has to run before
  // secureMode_ is overwritten.
  edtPort_->setValue(FtpPortForSecureMode(secureMode_, index, edtPort_->value()));
  secureMode_ = index;
  btnSecurity_->setEnabled(index > 0);
}

void TFtpDialog::ShowPassword() { edtFtpPwd_->setText(PasswordMask(ftpPwd_)); }

void TFtpDialog::OffsetClicked(bool on) {
  edOffset_->setEnabled(on);
  laOffset_->setEnabled(on);
  // Ticking and unticking both reset the hours to the present local offset, for example 19800
  // seconds / 3600 = 5 for UTC+5:30. The flag is set explicitly afterwards because valueChanged is
  // not emitted when the field already shows that number.
  edOffset_->setValue(LocalOffsetHours());
  offsetChanged_ = true;
}

void TFtpDialog::ProxyClicked(bool on) {
  // The editor opens only when the box is ticked in a visible dialog. If proxy_ still has the mode
  // fpcmNone afterwards, the box unticks itself. Unticking by the user leaves proxy_ as it is;
  // Result gives ProxyOnOk both the settings and the state of the box.
  if (isVisible() && on) {
    EditFtpProxy(proxy_, false, this);
    const QSignalBlocker quiet(cbProxy_);  // the box shows the answer
    cbProxy_->setChecked(proxy_.Mode != fpcmNone);
  }
  ShowProxyInfo();
}

void TFtpDialog::EditProxy() {
  EditFtpProxy(proxy_, false, this);
  // Blocked because a tick set here would otherwise reach ProxyClicked and open the editor a
  // second time.
  const QSignalBlocker quiet(cbProxy_);  // the box shows the answer
  cbProxy_->setChecked(proxy_.Mode != fpcmNone);
  ShowProxyInfo();
}

void TFtpDialog::ShowProxyInfo() {
  // The box decides, not proxy_.Mode: after unticking, proxy_ may still hold a complete proxy.
  // Callers must therefore bring the box up to date first.
  const bool on = cbProxy_->isChecked();
  edProxy_->setText(ProxyDisplay(proxy_, on));
  edProxy_->setEnabled(on);
  btProxy_->setEnabled(on);
}

void TFtpDialog::UpdateCertControls() {
  const bool on = cbCertVerify_->isChecked();
  rbConfirm_->setEnabled(on);
  rbCompare_->setEnabled(on);
  // The fingerprint controls need both the verification box and the comparison button. Disabling
  // them keeps their contents, so switching back brings the old fingerprint into use again.
  const bool compare = on && rbCompare_->isChecked();
  edFingerprint_->setEnabled(compare);
  btnGetFp_->setEnabled(compare);
  laFingerprint_->setEnabled(compare);
}

QString TFtpDialog::FtpLogName() const {
  // An empty name stands for no log.
  if (!cbFtpLog_->isChecked()) return {};
  const QString dir = GetLogDir();
  // The slash is added only where it is needed: "/var/log" and "/var/log/" both give
  // "/var/log/ArcavelFtp.log", and an empty directory gives the bare file name, not one in the
  // root directory.
  return (dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/') + QStringLiteral("ArcavelFtp.log");
}

void TFtpDialog::BrowseRemoteDir() {
  const QString host = edServer_->currentText().trimmed(), user = edUsername_->currentText().trimmed();
  if (host.isEmpty() || user.isEmpty()) {
    ErrorDialog(_("Please specify FTP server and username"));
    return;
  }
  // The whole settings as they stand: proxy, HOST, name encoding, time-outs and the
  // certificate check apply to browsing as to the runs.
  TFtpParams p = Result(TFtpParams{});
  QString dir;
  // p is a local copy, so browsing changes none of the settings; only a confirmed choice replaces
  // the text of the directory field.
  if (SelectFtpDir(p, FtpLogName(), dir, this)) edDir_->setEditText(dir);
}

// Init comes before Execute so that the histories are there when Load fills the fields. With an
// empty iniName the dialog works without stored histories. True means that OK was accepted and
// params holds the new settings.
bool EditFtpParams(TFtpParams &params, bool backup, const QString &iniName, QWidget *parent) {
  TFtpDialog dlg(parent);
  dlg.Init(iniName);
  return dlg.Execute(params, backup, 0);
}

}  // namespace arcavel
