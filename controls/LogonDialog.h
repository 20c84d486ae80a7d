#pragma once
// The logon prompt: a user name (with a history of names) and a password. Logon gives mrOk,
// Skip mrIgnore (also Esc while Skip is shown; without it Esc does nothing), Cancel and the
// close box mrCancel. After a logon the name stands at the top of the history.

#include "controls/DialogBase.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace arcavel {

class TLogonDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TLogonDialog(QWidget *parent = nullptr);
  ~TLogonDialog() override;

  // Fills the name history from a section of an INI file; it is written back on close.
  void LoadFromIni(const QString &iniName, const QString &section);
  // Runs the dialog: on mrOk User and Password are set, else they stay.
  int Execute(const QString &title, const QString &prompt, bool showSkip, QString &user, QString &password);
  void Setup(const QString &title, const QString &prompt, bool showSkip, const QString &user);

  QComboBox *NameBox() const { return name_; }
  QLineEdit *PasswordEdit() const { return password_; }
  QPushButton *SkipButton() const { return skip_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void done(int result) override;
  QString HintFor(QWidget *control) const override;

 private:
  void SaveHistory();
  QLabel *prompt_, *nameLabel_, *passwordLabel_;
  QComboBox *name_;
  QLineEdit *password_;
  QPushButton *skip_, *ok_, *cancel_;
  QString iniName_, section_;
};

// mrOk (User and Password set), mrIgnore (skipped), mrCancel.
int InputLogon(const QString &title, const QString &prompt, bool showSkip, QString &user, QString &password);

}  // namespace arcavel
