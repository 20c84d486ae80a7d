#pragma once
// Entering a new password: TNewPwdDialog asks for it (optionally twice), shows a bar of its
// quality and refuses one shorter than the minimum, two that differ, and one longer than a
// stored password can hold (it is never stored cut). TCryptPwdDialog asks for the encryption
// password of a run with a prompt, always twice, without the bar.

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace arcavel {

// The quality bar: red to yellow to green, shown up to Value percent, framed, with "n%".
class TQualityBar : public QWidget {
  Q_OBJECT
 public:
  explicit TQualityBar(QWidget *parent = nullptr);
  int Value() const { return value_; }
  void SetValue(int value);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int value_ = 0;
};

// The bar's value for Text: 0 below the minimum length, else its quality.
int QualityBarValue(const QString &text, int minLen);
// Why a new password cannot be taken (empty text when it can): too long to store, shorter than
// MinLen (not empty), or the two texts differ. Without confirmation only the length to store
// is checked.
QString NewPasswordRefusal(const QString &pwd, const QString &repeated, bool confirm, int minLen);

class TNewPwdDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TNewPwdDialog(QWidget *parent = nullptr);
  // The edit loses its focus while the dialog is destroyed: its signal must not reach the
  // dialog then.
  ~TNewPwdDialog() override;
  // True on OK with Pwd set to the text entered; on Cancel Pwd is unchanged.
  bool Execute(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen);
  // Fills the dialog as Execute does, without showing it.
  void Setup(QPoint pos, const QString &title, const QString &pwd, bool confirm, bool show, int minLen);

  QLineEdit *PasswordEdit() const { return edtPwd_; }
  QLineEdit *RepeatEdit() const { return edtRepPwd_; }
  QToolButton *ShowButton() const { return btnShow_; }
  TQualityBar *Bar() const { return bar_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  void Accept();
  void UpdateBar();

  QWidget *paConfirm_;
  QLabel *lblPwd_, *lblRep_, *lblQuality_;
  QLineEdit *edtPwd_, *edtRepPwd_;
  QToolButton *btnShow_;
  TQualityBar *bar_;
  QPushButton *ok_, *cancel_;
  bool conf_ = false;
  int minLen_ = 0;
  QPoint pos_ = kCentreOnMainWindow;
};

bool InputNewPassword(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen);
bool InputNewPassword(const QString &title, QString &pwd, bool confirm, bool show, int minLen);
// A password of an account: no confirmation, nothing shown, any length that can be stored.
bool ChangePassword(QPoint pos, const QString &title, QString &pwd);

class TCryptPwdDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TCryptPwdDialog(QWidget *parent = nullptr);
  bool Execute(const QString &title, const QString &prompt, QString &pwd, int minLen);
  void Setup(const QString &title, const QString &prompt, int minLen);

  QLineEdit *PasswordEdit() const { return edtPwd_; }
  QLineEdit *RepeatEdit() const { return edtRepPwd_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  void Accept();

  QLabel *lblPrompt_, *lblPwd_, *lblRep_;
  QLineEdit *edtPwd_, *edtRepPwd_;
  QPushButton *ok_, *cancel_;
  int minLen_ = 0;
};

bool InputCryptPassword(const QString &title, const QString &prompt, QString &pwd, int minLen);

}  // namespace arcavel
