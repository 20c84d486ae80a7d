#pragma once
// The verify dialog: edits a copy of a verify task, loads and saves it as a "vfj" file and
// keeps its own last settings (sections "Verify", "VSource", "VDestination" of the preferences
// file) apart from any task it loaded. No run reads the dialog: Start hands a copy of the task
// to the host's runner (jobs/ui/JobRunner.h) and the dialog learns the end by RunEnded.

#include "controls/DialogBase.h"
#include "jobs/VerifyTask.h"
#include "jobs/ui/AgeOfFilesBox.h"
#include "jobs/ui/JobRunner.h"
#include "jobs/ui/TaskFileDialog.h"
#include "model/BuConsts.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace arcavel {

class THistoryCombo;

using TVerifyTaskFile = TTaskFileDialog<TVerifyTask, TVerifyDefaults, LoadVerifyTask, SaveVerifyTask>;

class TVerifyDialog : public TDialogBase, public TVerifyTaskFile {
  Q_OBJECT
 public:
  explicit TVerifyDialog(QWidget *parent = nullptr);
  ~TVerifyDialog() override;

  // Binds the dialog to the preferences file and reads its own settings (only the first call
  // with a name reads).
  void Init(const QString &iniName, const TVerifyDefaults &defaults);
  // Task files (LoadTask, SaveTask, PresetTask as a changed task, AskSaveChanges, SaveToIni), the
  // location kind and their seams (Prompts, AskOpenName, AskSaveName,
  // EditFtp, ShowLog, ProgramVersion) come from TTaskFileDialog.

  // The task as the controls show it.
  TVerifyTask Task() const override;

  void SetVerifyMode(int mode);
  // False when the FTP settings were cancelled (the local kind is then shown).
  bool SetFtpSource(bool useFtp);
  void SetAgeMode(int mode, bool loading);

  // Seams, replaceable (tests, hosts): sub-dialogs, start.
  // Chooses the archive of the ZIP modes; empty: cancelled.
  std::function<QString(int mode, const QString &current)> ChooseArchive;
  // Starts the task's runs (set by the host; without it "Verify files" is disabled).
  TJobRunner *Runner = nullptr;
  // Start: the task goes to Runner; the dialog stays open until the run has ended.
  void StartVerify();
  bool Running() const { return run_.Running(); }

  QRadioButton *ModeButton(int mode) const { return modeButtons_[mode]; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QRadioButton *OriginButton() const { return rbtOrigin_; }
  QRadioButton *SelectButton() const { return rbtSelect_; }
  QCheckBox *UnpackBox() const { return unpackCB_; }
  QCheckBox *DecryptBox() const { return cbDecrypt_; }
  QGroupBox *SecCopyGroup() const { return secGroup_; }
  QPushButton *SecCopyButton() const { return btnBakCopies_; }
  QComboBox *SourceCombo() const;
  QPushButton *FilterButton() const { return filterBtn_; }
  QLabel *FilterLabel() const { return filterText_; }
  QPushButton *LogButton() const { return btnLog_; }
  QLabel *LogLabel() const { return lbProt_; }
  QCheckBox *MailBox() const { return cbMail_; }
  QPushButton *SaveButton() const { return saveBtn_; }
  QPushButton *StartButton() const { return bbtStart_; }

 signals:
  // A run started here has ended.
  void RunEnded(const arcavel::TRunEnd &end);

 protected:
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

 private:
  void BuildWindow();
  void ShowTask(const TVerifyTask &task) override;
  void UpdateCaption() override;
  void WriteOwnSettings(TUnicodeIniFile &ini, const TVerifyTask &t) override;
  void ShowFilterText();
  void UpdateSecTexts();
  void UpdateDriveIdHint();
  void ChooseSource();
  void EditDriveId();
  void EditPassword();
  QString OwnLocation() const;
  TLocationFields LocationFields() const;

  int verifyMode_ = vmSeparate;
  TDialogRun run_;

  QRadioButton *modeButtons_[3] = {};
  THistoryCombo *cbSource_ = nullptr, *cbDest_ = nullptr;
  QPushButton *btSource_ = nullptr, *btDest_ = nullptr;
  QRadioButton *rbtOrigin_ = nullptr, *rbtSelect_ = nullptr;
  QStackedWidget *refPages_ = nullptr;
  QPushButton *bbtDriveId_ = nullptr;
  QCheckBox *unpackCB_ = nullptr, *cbDecrypt_ = nullptr;
  QLabel *filterText_ = nullptr;
  QPushButton *filterBtn_ = nullptr;
  QGroupBox *secGroup_ = nullptr;
  QLabel *laBakSec_ = nullptr, *laSyncSec_ = nullptr;
  QPushButton *btnBakCopies_ = nullptr;
  TAgeOfFilesBox age_;
  QCheckBox *cbMail_ = nullptr;
  QPushButton *bbPassword_ = nullptr, *bbtStart_ = nullptr;
};

// The texts of the security-copy settings shown in the dialog ("none" for no selection).
QString SecSettingsText(const TSecSettings &sec);

}  // namespace arcavel
