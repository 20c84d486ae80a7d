#pragma once
// "Create Desktop shortcut" for a starter task: the backup groups it starts, the action after
// the backups, terminating programs first, a log, locking the screen, and the folder of the
// settings and logs of another user. The option text is read and built by
// schedule/StarterOptions.

#include "controls/DialogBase.h"
#include "schedule/StarterOptions.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace arcavel {

class TStarterOptionsDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TStarterOptionsDialog(QWidget *parent = nullptr);

  // Shows the values: Configs the groups offered (comma text), Options the text to read.
  void Setup(const QString &caption, const QString &label, bool showLockScreen, const QString &configs,
             const QString &name, const QString &options, const QString &okCaption);
  TStarterOptions Options() const;
  QString Name() const;

  QListWidget *Configs() const { return configs_; }
  QRadioButton *ActionButton(int i) const { return actions_[size_t(i)]; }
  QCheckBox *TerminateBox() const { return term_; }
  QCheckBox *WriteLogBox() const { return writeLog_; }
  QCheckBox *LockScreenBox() const { return lockScreen_; }
  QLineEdit *NameEdit() const { return name_; }
  QLabel *IniPathLabel() const { return iniPath_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  void UpdateTerminate();
  QListWidget *configs_;
  QLabel *configsLabel_, *nameLabel_, *userHeading_, *iniCaption_, *iniPath_;
  QGroupBox *actionGroup_;
  std::array<QRadioButton *, 7> actions_{};
  QCheckBox *term_, *writeLog_, *lockScreen_;
  QLineEdit *name_;
  QPushButton *ok_, *cancel_;
  QString ini_;
  int errorActions_ = 0;
  bool lockShown_ = false;
};

// Runs the dialog: on OK Name takes the name and Options the chosen groups followed by the
// start options; false (nothing changed) on Cancel.
bool EditStarterOptions(QWidget *parent, const QString &caption, const QString &label, bool showLockScreen,
                        const QString &configs, QString &name, QString &options, const QString &okCaption = QString());

}  // namespace arcavel
