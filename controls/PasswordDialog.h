#pragma once
// The password prompt: a prompt of any number of lines, the password, a paste button, and
// OK (mrOk), optionally Skip (mrYes) and Cancel (mrCancel, also Esc and the close box). The
// password comes back as typed: engines make its bytes (PasswordBytes), so no character is
// replaced and two different passwords never give one key.
//
// Entering a new password (TNewPwdDialog, the one dialog for every new password: a run's
// encryption password, a task's or an account's): optionally a prompt, the password typed twice,
// a bar of its quality; it refuses one shorter than the minimum, two that differ, and one longer
// than a stored password can hold (never stored cut).

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace arcavel {

class TPasswordDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TPasswordDialog(QWidget *parent = nullptr);
  void Setup(const QString &title, const QString &prompt, bool showSkip, QPoint pos = kCentreOnMainWindow);
  QString Password() const;

  QLineEdit *PasswordEdit() const { return edit_; }
  QLabel *PromptLabel() const { return prompt_; }
  QPushButton *SkipButton() const { return skip_; }
  QPushButton *OkButton() const { return ok_; }
  QToolButton *PasteButton() const { return paste_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *prompt_;
  QLabel *label_;
  QLineEdit *edit_;
  QToolButton *paste_;
  QPushButton *skip_, *ok_, *cancel_;
  QPoint pos_;
};

// Asks for a password: mrOk (Password set), mrYes (Skip), mrCancel. Password changes only on OK.
int InputPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool showSkip, QString &password);
int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &password);
bool InputPasswordPos(QPoint pos, const QString &title, const QString &prompt, QString &password);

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
// MinLen (not empty: two empty entries mean no password and are taken), or the two texts differ.
// Without confirmation only the length to store is checked.
QString NewPasswordRefusal(const QString &pwd, const QString &repeated, bool confirm, int minLen);

class TNewPwdDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TNewPwdDialog(QWidget *parent = nullptr);
  // The edit loses its focus while the dialog is destroyed: its signal must not reach the
  // dialog then.
  ~TNewPwdDialog() override;
  // True on OK with Pwd set to the text entered; on Cancel Pwd is unchanged. A prompt (any
  // number of lines) stands above the entries when given.
  bool Execute(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen,
               const QString &prompt = {});
  // Fills the dialog as Execute does, without showing it.
  void Setup(QPoint pos, const QString &title, const QString &pwd, bool confirm, bool show, int minLen,
             const QString &prompt = {});

  QLabel *PromptLabel() const { return lblPrompt_; }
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
  QLabel *lblPrompt_, *lblPwd_, *lblRep_, *lblQuality_;
  QLineEdit *edtPwd_, *edtRepPwd_;
  QToolButton *btnShow_;
  TQualityBar *bar_;
  QPushButton *ok_, *cancel_;
  bool conf_ = false;
  int minLen_ = 0;
  QPoint pos_ = kCentreOnMainWindow;
};

bool InputNewPassword(QPoint pos, const QString &title, QString &pwd, bool confirm, bool show, int minLen,
                      const QString &prompt = {});
bool InputNewPassword(const QString &title, QString &pwd, bool confirm, bool show, int minLen);
// A password of an account: no confirmation, nothing shown, any length that can be stored.
bool ChangePassword(QPoint pos, const QString &title, QString &pwd);

}  // namespace arcavel
