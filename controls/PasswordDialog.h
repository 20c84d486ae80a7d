#pragma once
// The password prompt: a prompt of any number of lines, the password, a paste button, and
// OK (mrOk), optionally Skip (mrYes) and Cancel (mrCancel, also Esc and the close box). The
// password comes back as typed: engines make its bytes (PasswordBytes), so no character is
// replaced and two different passwords never give one key.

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
  // A new password: typed twice, OK refused while the entries differ or the password is shorter
  // than minLength (an empty one means none and is taken).
  void RequireConfirmation(int minLength);
  QLineEdit *ConfirmEdit() const { return confirm_; }
  void done(int result) override;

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
  QLabel *confirmLabel_;
  QLineEdit *confirm_;
  int minLength_ = -1;  // -1: no confirmation
  QToolButton *paste_;
  QPushButton *skip_, *ok_, *cancel_;
  QPoint pos_;
};

// Asks for a password: mrOk (Password set), mrYes (Skip), mrCancel. Password changes only on OK.
int InputPasswordDialog(QPoint pos, const QString &title, const QString &prompt, bool showSkip, QString &password);
int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &password);
bool InputPasswordPos(QPoint pos, const QString &title, const QString &prompt, QString &password);

}  // namespace arcavel
