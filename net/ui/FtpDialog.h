#pragma once
// "FTP connection settings": the FTP connection of one task (server, account, remote folder,
// security, options, time offset, advanced settings, proxy and certificate check). It keeps the
// recently used servers, user names and remote folders in the preferences file ("FtpServer",
// "Usernames", "FtpDirs") and writes nothing else. The remote folder can be picked from the
// server's tree with the settings as they stand in the dialog.

#include "controls/DialogBase.h"
#include "net/FtpParams.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace arcavel {

class THistoryCombo;

class TFtpDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TFtpDialog(QWidget *parent = nullptr);
  ~TFtpDialog() override;

  // Binds the three histories to the preferences file (once per dialog).
  void Init(const QString &iniName);
  // Shows the settings: backup tasks get the placeholder button and the case boxes.
  void Load(const TFtpParams &params, bool backup, int page = 0);
  // What OK stores: Base with the values of the dialog.
  TFtpParams Result(const TFtpParams &base) const;
  // True on OK with Params updated; Cancel leaves it unchanged.
  bool Execute(TFtpParams &params, bool backup, int page = 0);

  // Picks the remote folder (the button "Select remote directory"); replaceable by tests.
  void BrowseRemoteDir();

  THistoryCombo *ServerCombo() const { return edServer_; }
  THistoryCombo *UserCombo() const { return edUsername_; }
  THistoryCombo *DirCombo() const { return edDir_; }
  QLineEdit *PasswordField() const { return edtFtpPwd_; }
  QToolButton *PasswordButton() const { return bbPassword_; }
  QSpinBox *PortEdit() const { return edtPort_; }
  QComboBox *SecureCombo() const { return cbSecure_; }
  QCheckBox *OffsetBox() const { return cbOffset_; }
  QSpinBox *OffsetEdit() const { return edOffset_; }
  QCheckBox *LowerBox() const { return cbLower_; }
  QCheckBox *UpperBox() const { return cbUpper_; }
  QCheckBox *ProxyBox() const { return cbProxy_; }
  QLineEdit *ProxyField() const { return edProxy_; }
  QPushButton *ProxyButton() const { return btProxy_; }
  QCheckBox *CertVerifyBox() const { return cbCertVerify_; }
  QRadioButton *CompareButton() const { return rbCompare_; }
  QLineEdit *FingerprintEdit() const { return edFingerprint_; }
  QToolButton *PasteFingerprintButton() const { return btnGetFp_; }
  QToolButton *DirButton() const { return btnDir_; }
  QToolButton *PlaceholderButton() const { return btnPhDir_; }
  QStackedWidget *Pages() const { return pcSettings_; }
  QPushButton *OkButton() const { return ok_; }
  const QString &Password() const { return ftpPwd_; }
  int SecureMode() const { return secureMode_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  QWidget *BuildGeneralPage();
  QWidget *BuildAdvancedPage();
  QWidget *BuildCertificatePage();
  void SecureChosen(int index);
  void ShowPassword();
  void OffsetClicked(bool on);
  void ProxyClicked(bool on);
  void EditProxy();
  void ShowProxyInfo();
  void UpdateCertControls();
  QString FtpLogName() const;

  QString iniName_;
  QString ftpPwd_;
  int secureMode_ = 0;
  bool backup_ = false;
  bool offsetChanged_ = false;
  bool loading_ = false;
  TFtpProxyParams proxy_;

  QStackedWidget *pcSettings_;
  // general
  QLabel *laServer_, *laUser_, *laPwd_, *laDir_, *laPort_;
  THistoryCombo *edServer_, *edUsername_, *edDir_;
  QLineEdit *edtFtpPwd_;
  QToolButton *bbPassword_, *btnPhDir_, *btnDir_;
  QSpinBox *edtPort_;
  QGroupBox *gbSecure_;
  QComboBox *cbSecure_;
  QPushButton *btnSecurity_, *btnAdvanced_;
  QTabWidget *tabs_;
  QCheckBox *cbPassive_, *cbUseIPv6_, *cbUtf8_, *cbUseHost_, *cbOpts_, *cbExtensions_, *cbOffset_;
  QSpinBox *edOffset_;
  QLabel *laOffset_;
  // advanced
  QGroupBox *gbNames_, *gbConnect_, *gbControl_;
  QCheckBox *cbQuotes_, *cbLower_, *cbUpper_, *cbProxy_, *cbAlive_;
  QLabel *laInvalid_, *laChange_, *laConnTimeout_, *laConnect_, *laRespTimeout_;
  QLineEdit *edInvalid_, *edProxy_;
  QSpinBox *reConnTimeout_, *reConnect_, *reRespTimeout_;
  QPushButton *btProxy_, *btnGeneral_;
  // certificate
  QGroupBox *gbIntegrity_;
  QCheckBox *cbCertVerify_;
  QRadioButton *rbConfirm_, *rbCompare_;
  QLabel *laFingerprint_;
  QLineEdit *edFingerprint_;
  QToolButton *btnGetFp_;
  QPushButton *btnGeneral1_;

  QCheckBox *cbFtpLog_;
  QPushButton *ok_, *cancel_;
};

// The dialog for Params with the histories of the preferences file IniName; True on OK.
bool EditFtpParams(TFtpParams &params, bool backup, const QString &iniName, QWidget *parent = nullptr);

}  // namespace arcavel
