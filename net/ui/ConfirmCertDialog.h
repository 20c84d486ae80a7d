#pragma once
// "Accept server certificate": the data of the certificate an FTPS server presented, for the
// user to trust it for this one connection (nothing is remembered). The fingerprint can be
// copied, to be pasted into the FTP settings for the automatic comparison.

#include "controls/DialogBase.h"
#include "net/ExtFtp.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace arcavel {

class TSpotIndicator;

// The lamp's colours: green while valid, white once expired (BGR values).
inline constexpr uint32_t kCertValidColor = 41984;
inline constexpr uint32_t kCertExpiredColor = 0xFFFFFF;

// The issuer's attributes one per line ("/C=XX/O=Example" gives "C=XX" and "O=Example").
QString IssuerLines(const QString &issuer);

class TConfirmCertDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TConfirmCertDialog(QWidget *parent = nullptr);

  void Load(const TCertificateInfo &info, const QDateTime &now);
  // True when the user answered "Yes".
  bool Execute(const TCertificateInfo &info);

  QLineEdit *ServerField() const { return leServer_; }
  QLineEdit *FingerprintField() const { return leFingerprint_; }
  QLineEdit *ValidField() const { return leValid_; }
  QPlainTextEdit *IssuerMemo() const { return meIssuer_; }
  TSpotIndicator *Lamp() const { return siValid_; }
  QToolButton *CopyButton() const { return btnCopyFp_; }
  QPushButton *YesButton() const { return ok_; }
  QPushButton *NoButton() const { return cancel_; }

 protected:
  void Retranslate() override;

 private:
  QLabel *laQuestion_, *laServer_, *laVersion_, *laSerial_, *laValid_, *laFingerprint_, *laIssuer_;
  QGroupBox *gbCert_;
  QLineEdit *leServer_, *leVersion_, *leSerial_, *leValid_, *leFingerprint_;
  QPlainTextEdit *meIssuer_;
  TSpotIndicator *siValid_;
  QToolButton *btnCopyFp_;
  QPushButton *ok_, *cancel_;
};

// The FTP client's question for an interactive certificate check, from any thread: the dialog
// runs on the GUI thread and the asking thread waits for the answer. Without a window (a
// program without a GUI, or the application quitting) the answer is No.
bool ConfirmServerCert(const TCertificateInfo &info);

// Makes this dialog the one the window prompts show when a run asks about a certificate.
void InstallCertificateDialog();

}  // namespace arcavel
