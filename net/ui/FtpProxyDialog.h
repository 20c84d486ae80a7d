#pragma once
// "FTP proxy server options": the gateway a task's FTP connection goes through, its login
// method, server, port and account. The password is always masked ("Show password" reveals it
// only where the caller allows).

#include "controls/DialogBase.h"
#include "net/FtpParams.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace arcavel {

class TFtpProxyDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TFtpProxyDialog(QWidget *parent = nullptr);

  void Load(const TFtpProxyParams &proxy, bool showPwd);
  // What OK stores: Base with the fields; the mode is always one of the six methods. The port
  // must have passed the close check.
  TFtpProxyParams Result(const TFtpProxyParams &base) const;
  // True on OK with Proxy updated; Cancel leaves it unchanged.
  bool Execute(TFtpProxyParams &proxy, bool showPwd);

  QButtonGroup *Method() const { return method_; }
  QLineEdit *ServerEdit() const { return server_; }
  QLineEdit *UserEdit() const { return user_; }
  QLineEdit *PasswordEdit() const { return password_; }
  QLineEdit *PortEdit() const { return port_; }
  QCheckBox *ShowPasswordBox() const { return showPwd_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  QGroupBox *methodBox_;
  QButtonGroup *method_;
  QLabel *serverLabel_, *userLabel_, *passwordLabel_, *portLabel_;
  QLineEdit *server_, *user_, *password_, *port_;
  QCheckBox *showPwd_;
  QPushButton *ok_, *cancel_;
};

bool EditFtpProxy(TFtpProxyParams &proxy, bool showPwd, QWidget *parent = nullptr);

}  // namespace arcavel
