#pragma once
// The switches of "Other options" that check one another: file encryption with the fixed
// password and key length, the comparison settings, synchronisation, the security copies of
// old file versions, the report mail and the external programs. Each handler changes the bound task through editor/TaskSwitches and
// reports TaskEdited, after which the editor shows the task again.

#include "editor/OptionRules.h"
#include "net/MailData.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace arcavel {

class IUserPrompts;

class TSwitchesPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TSwitchesPanel(IUserPrompts &prompts, QWidget *parent = nullptr);

  int MinPwdLength = 0;
  QString IniName;  // histories of the mail and program dialogs
  // Seams of the dialogs (tests replace them); each false when cancelled.
  std::function<bool(bool noSizes, int &mode, int &diff, bool &ignoreHour)> EditCompare;
  std::function<bool(TMailData &data, TMailMode &mode)> EditMail;
  // The heading of the mail dialog: the editor's task line ("Backup task: <name>").
  std::function<QString()> TaskCaption;
  std::function<bool(TExternalProg &pre, TExternalProg &post, int &encrypt)> EditPrograms;
  // The naming settings of the security copies during backups and during synchronisation
  // (false when cancelled); their "Settings" buttons are shown where one is given.
  std::function<bool(TBackupTask &task)> EditBakSec, EditSyncSec;

  // The task the handlers change (the editor's); shown by Load.
  void Bind(TBackupTask *task) { task_ = task; }
  void Load(const TBackupTask &task);
  void ApplyStates(const TOptionStates &states);

  // Handlers (the controls' user signals).
  void EncryptClicked(bool on);
  void FixPasswordClicked(bool on);
  void ChangePassword();
  void CompareClicked();
  void SyncChosen(int index);
  void MailClicked(bool on);
  void EditMailSettings();
  void ProgramClicked(bool post, bool on);
  void EditProgramSettings();
  void KeepBakClicked(bool on);
  void KeepSyncClicked(bool on);

  QCheckBox *EncryptBox() const { return encrypt_; }
  QRadioButton *KeyButton(int encrypt) const;  // 1 automatic, 2 128 bit, 3 256 bit
  QCheckBox *EncryptNamesBox() const { return encNames_; }
  QCheckBox *FixPasswordBox() const { return fixPwd_; }
  QPushButton *PasswordButton() const { return password_; }
  QPushButton *CompareButton() const { return compare_; }
  QComboBox *SyncBox() const { return sync_; }
  QRadioButton *SyncBeforeButton() const { return before_; }
  QCheckBox *TrashBox() const { return trash_; }
  QCheckBox *MailBox() const { return mail_; }
  QPushButton *MailEditButton() const { return mailEdit_; }
  QPushButton *ProgramsButton() const { return programs_; }
  QCheckBox *PreBox() const { return pre_; }
  QCheckBox *PostBox() const { return post_; }
  QGroupBox *SecCopyGroup() const { return secGroup_; }
  QCheckBox *KeepBakBox() const { return keepBak_; }
  QCheckBox *KeepSyncBox() const { return keepSync_; }
  QPushButton *BakSettingsButton() const { return bakSettings_; }
  QPushButton *SyncSettingsButton() const { return syncSettings_; }

 signals:
  void TaskEdited();

 private:
  void Edited();
  bool ShowProgramsDialog(TBackupTask &t);
  IUserPrompts &prompts_;
  TBackupTask *task_ = nullptr;
  bool busy_ = false;
  QGroupBox *encGroup_, *syncGroup_, *secGroup_;
  QCheckBox *encrypt_, *encNames_, *fixPwd_, *trash_, *mail_, *pre_, *post_, *keepBak_, *keepSync_;
  QPushButton *bakSettings_, *syncSettings_;
  QRadioButton *key128_, *key256_, *keyAuto_, *before_, *after_;
  QPushButton *password_, *compare_, *mailEdit_, *programs_;
  QComboBox *sync_;
};

}  // namespace arcavel
