#pragma once
// The restore dialog: edits a copy of a restore task, loads and saves it as an "rsj" file and
// keeps its own last settings (sections "Restore", "RSource", "RDestination" of the preferences
// file) apart from any task it loaded. Start checks what the run needs and hands a copy of the
// task to the host's runner (jobs/ui/JobRunner.h); the dialog learns the end by RunEnded and
// shows a failed run.

#include "controls/DialogBase.h"
#include "jobs/RestoreEngine.h"
#include "jobs/RestoreTask.h"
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

using TRestoreTaskFile = TTaskFileDialog<TRestoreTask, TRestoreDefaults, LoadRestoreTask, SaveRestoreTask>;

class TRestoreDialog : public TDialogBase, public TRestoreTaskFile {
  Q_OBJECT
 public:
  explicit TRestoreDialog(QWidget *parent = nullptr);
  ~TRestoreDialog() override;

  // Binds the dialog to the preferences file and reads its own settings (only the first call
  // with a name reads).
  void Init(const QString &iniName, const TRestoreDefaults &defaults);
  // Task files (LoadTask, SaveTask, PresetTask as a new task, AskSaveChanges, SaveToIni), the
  // location kind and their seams (Prompts, AskOpenName, AskSaveName,
  // EditFtp, ShowLog, ProgramVersion) come from TTaskFileDialog.

  // The task as the controls show it.
  TRestoreTask Task() const override;

  void SetRestoreMode(int mode, bool loading);
  // False when the FTP settings were cancelled (the local kind is then shown).
  bool SetSourceKind(bool ftp);
  void SetAgeMode(int mode, bool loading);
  // Enables, shows and unchecks the option boxes by source, source kind and mode.
  void UpdateOptionControls();
  // Start: checks the input and starts the task through Runner; a failure shows at its end.
  void StartRestore();
  // A run started here has not ended: the dialog stays open.
  bool Running() const { return run_.Running(); }

  // Seams, replaceable (tests, hosts): sub-dialogs, the run.
  // Chooses the archive of the ZIP modes; empty: cancelled.
  std::function<QString(int mode, const QString &current)> ChooseArchive;
  // Chooses a folder (source or destination); empty: cancelled.
  std::function<QString(const QString &title, const QString &start)> ChooseFolder;
  // The drive identifier ("?" for the drive name); false when cancelled.
  std::function<bool(QString &ident)> EditDriveIdent;
  // A new fixed password; false when cancelled.
  std::function<bool(QString &password)> EditPassword;
  // Starts the task's runs (set by the host; without it Start is disabled).
  TJobRunner *Runner = nullptr;

  // Controls, for tests and the gallery.
  QRadioButton *ModeButton(int mode) const { return modeButtons_[mode]; }
  QRadioButton *LocalButton() const { return rbLocal_; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QRadioButton *OriginButton() const { return rbtOrigin_; }
  QRadioButton *SelectButton() const { return rbtSelect_; }
  QComboBox *SourceCombo() const;
  QComboBox *DestCombo() const;
  QCheckBox *GzBox() const { return gzUnpackCB_; }
  QCheckBox *ZipBox() const { return zipUnpackCB_; }
  QCheckBox *DecryptBox() const { return cbDecrypt_; }
  QCheckBox *EmptyDirsBox() const { return cbEmptyDirs_; }
  QCheckBox *ArchiveBox() const { return cbResArchive_; }
  QCheckBox *SyncBox() const { return cbSync_; }
  QCheckBox *CreationTimeBox() const { return cbCreationTime_; }
  QCheckBox *PermsBox() const { return cbPerms_; }
  QCheckBox *SummaryBox() const { return cbSummary_; }
  QCheckBox *JunctionsBox() const { return cbJunctions_; }
  QCheckBox *StreamsBox() const { return cbAltStreams_; }
  QGroupBox *SecCopyGroup() const { return secGroup_; }
  QCheckBox *SecCopyBox() const { return cbSecCopies_; }
  QPushButton *SecCopyButton() const { return btnBakCopies_; }
  QRadioButton *OverwriteButton(int mode) const { return overwrite_[mode]; }
  QPushButton *FilterButton() const { return filterBtn_; }
  QLabel *FilterLabel() const { return filterText_; }
  QPushButton *TimeSettingsButton() const { return btnTimeSettings_; }
  QPushButton *LogButton() const { return btnLog_; }
  QLabel *LogLabel() const { return lbProt_; }
  QCheckBox *MailBox() const { return cbMail_; }
  QPushButton *SaveButton() const { return saveBtn_; }
  QPushButton *StartButton() const { return bbtStart_; }
  QPushButton *DriveIdButton() const { return bbtDriveId_; }

 signals:
  // A run started here has ended (after a failure was shown).
  void RunEnded(const arcavel::TRunEnd &end);

 protected:
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

 private:
  void BuildWindow();
  void ShowTask(const TRestoreTask &task) override;
  void UpdateCaption() override;
  void WriteOwnSettings(TUnicodeIniFile &ini, const TRestoreTask &t) override;
  void TakeLoadedTask(TRestoreTask &task) override;
  void ForgetRunSettings(TRestoreTask &own) override;
  void PasswordForgotten() override;
  void UpdateSecTexts();
  void UpdateDriveIdHint();
  void UpdateTimeSettings();
  void EditTimeSettings();
  void ShowFilterText();
  void ShowPasswordState();
  void ChooseSource();
  void ChooseDest();
  void EditDriveId();
  void AskPassword();
  TLocationFields LocationFields() const;

  int restMode_ = rmSeparate;
  TDialogRun run_;

  QRadioButton *modeButtons_[3] = {};
  THistoryCombo *cbSource_ = nullptr, *cbDest_ = nullptr;
  QPushButton *btSource_ = nullptr, *btDest_ = nullptr, *btnTools_ = nullptr;
  QRadioButton *rbtOrigin_ = nullptr, *rbtSelect_ = nullptr;
  QStackedWidget *destPages_ = nullptr;
  QPushButton *bbtDriveId_ = nullptr;
  QLabel *unpackLabel_ = nullptr;
  QCheckBox *gzUnpackCB_ = nullptr, *zipUnpackCB_ = nullptr, *cbDecrypt_ = nullptr, *cbEmptyDirs_ = nullptr;
  QCheckBox *cbResArchive_ = nullptr, *cbSync_ = nullptr;
  QCheckBox *cbCreationTime_ = nullptr, *cbPerms_ = nullptr, *cbSummary_ = nullptr, *cbJunctions_ = nullptr,
            *cbAltStreams_ = nullptr;
  QLabel *filterText_ = nullptr;
  QPushButton *filterBtn_ = nullptr;
  QRadioButton *overwrite_[3] = {};
  QPushButton *btnTimeSettings_ = nullptr;
  QGroupBox *secGroup_ = nullptr;
  QCheckBox *cbSecCopies_ = nullptr;
  QLabel *laBakSec_ = nullptr, *laSyncSec_ = nullptr;
  QPushButton *btnBakCopies_ = nullptr;
  TAgeOfFilesBox age_;
  QCheckBox *cbMail_ = nullptr;
  QPushButton *bbPassword_ = nullptr, *bbtStart_ = nullptr;
};

// Whether a source on file system fs can give the option: permissions (POSIX modes), summaries
// and streams (user extended attributes). Unknown (not mounted, not yet there) allows both.
bool SourceKeepsPermissions(TFileSystem fs);
bool SourceKeepsXattrs(TFileSystem fs);

}  // namespace arcavel
