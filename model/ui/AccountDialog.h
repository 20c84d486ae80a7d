#pragma once
// The account of a network folder: a user name and a password (typed twice when the caller asks
// for a confirmation, with a minimum length), an optional "Show password" toggle and a hint.
// Name and password change only on OK.

#include "controls/DialogBase.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace arcavel {

class TAccountDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TAccountDialog(QWidget *parent = nullptr);
  ~TAccountDialog() override;

  // Fills the dialog as Execute does, without showing it.
  void Setup(const QString &title, const QString &hint, const QString &username, const QString &pwd, bool confirm,
             bool show, int minLen);
  // True on OK with Username and Pwd set from the fields; on Cancel both stay.
  bool Execute(const QString &title, const QString &hint, QString &username, QString &pwd, bool confirm, bool show,
               int minLen);

  QLineEdit *NameEdit() const { return edtName_; }
  QLineEdit *PasswordEdit() const { return edtPwd_; }
  QLineEdit *RepeatEdit() const { return edtRepPwd_; }
  QWidget *RepeatPanel() const { return paRepeat_; }
  QToolButton *ShowButton() const { return btnShow_; }
  QLabel *HintLabel() const { return laHint_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;
  // A labelled field without a hint of its own shows its label's text.
  QString HintFor(QWidget *control) const override;

 private:
  void Accept();

  QLabel *laName_, *laPwd_, *laRep_, *laHint_;
  QLineEdit *edtName_, *edtPwd_, *edtRepPwd_;
  QWidget *paRepeat_;
  QToolButton *btnShow_;
  QPushButton *ok_, *cancel_;
  bool conf_ = false;
  int minLen_ = 0;
};

// Creates the dialog for one call.
bool EditUserAccount(const QString &title, const QString &hint, QString &username, QString &pwd, bool confirm = false,
                     bool show = false, int minLen = 0);

}  // namespace arcavel
