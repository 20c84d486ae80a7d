#pragma once
// The restore dialog: edits a copy of a restore task, loads and saves it as an "rsj" file and
// keeps its own last settings (sections "Restore", "RSource", "RDestination" of the preferences
// file) apart from any task it loaded. Start checks what the run needs and hands a copy of the
// task to the host's runner (jobs/ui/JobRunner.h); the dialog learns the end by RunEnded and
// shows a failed run.

#include "jobs/RestoreEngine.h"
#include "jobs/RestoreTask.h"
#include "jobs/ui/JobDialog.h"
#include "model/BuConsts.h"

#include <functional>

namespace arcavel {

using TRestoreDialogBase = TLocationJobDialog<TRestoreTask, TRestoreDefaults, LoadRestoreTask, SaveRestoreTask>;

class TRestoreDialog : public TRestoreDialogBase {
  Q_OBJECT
 public:
  explicit TRestoreDialog(QWidget *parent = nullptr);

  // Task files (LoadTask, SaveTask, PresetTask as a new task, AskSaveChanges, SaveToIni),
  // the location kind and their seams (Prompts, AskOpenName, AskSaveName, EditFtp, ShowLog,
  // ProgramVersion) come from TTaskFileDialog; Init, the run, the location, the seams
  // ChooseArchive and ChooseFolder and the shared controls from jobs/ui/JobDialog.h.

  // The task as the controls show it.
  TRestoreTask Task() const override;

  void SetRestoreMode(int mode, bool loading);
  // False when the FTP settings were cancelled (the local kind is then shown).
  bool SetSourceKind(bool ftp);
  // Enables, shows and unchecks the option boxes by source, source kind and mode.
  void UpdateOptionControls();
  // Start: checks the input and starts the task through Runner (without it Start is
  // disabled); a failure shows at its end.
  void StartRestore();

  // Seams, replaceable (tests, hosts): sub-dialogs.
  // The drive identifier ("?" for the drive name); false when cancelled.
  std::function<bool(QString &ident)> EditDriveIdent;
  // A new fixed password; false when cancelled.
  std::function<bool(QString &password)> EditPassword;

  // Controls, for tests and the gallery.
  QRadioButton *LocalButton() const { return rbLocal_; }
  QComboBox *DestCombo() const;
  QCheckBox *GzBox() const { return gzUnpackCB_; }
  QCheckBox *ZipBox() const { return zipUnpackCB_; }
  QCheckBox *EmptyDirsBox() const { return cbEmptyDirs_; }
  QCheckBox *ArchiveBox() const { return cbResArchive_; }
  QCheckBox *SyncBox() const { return cbSync_; }
  QCheckBox *CreationTimeBox() const { return cbCreationTime_; }
  QCheckBox *PermsBox() const { return cbPerms_; }
  QCheckBox *SummaryBox() const { return cbSummary_; }
  QCheckBox *JunctionsBox() const { return cbJunctions_; }
  QCheckBox *StreamsBox() const { return cbAltStreams_; }
  QCheckBox *SecCopyBox() const { return cbSecCopies_; }
  QRadioButton *OverwriteButton(int mode) const { return overwrite_[mode]; }
  QPushButton *TimeSettingsButton() const { return btnTimeSettings_; }
  // Where the files go (RestoreTargetText of the task shown).
  QLabel *DestHint() const { return destHint_; }

 private:
  void BuildWindow();
  void ShowTask(const TRestoreTask &task) override;
  void TakeLoadedTask(TRestoreTask &task) override;
  void FreshStart(TRestoreTask &t) override;
  void ForgetRunSettings(TRestoreTask &own) override;
  void PasswordForgotten() override;
  void UpdateSecTexts();
  void UpdateTimeSettings();
  void EditTimeSettings();
  void ChooseDest();
  void UpdateDestHint();
  void EditDriveId();
  void AskPassword();

  QPushButton *btnTools_ = nullptr;
  QLabel *unpackLabel_ = nullptr, *destHint_ = nullptr;
  QCheckBox *gzUnpackCB_ = nullptr, *zipUnpackCB_ = nullptr, *cbEmptyDirs_ = nullptr;
  QCheckBox *cbResArchive_ = nullptr, *cbSync_ = nullptr;
  QCheckBox *cbCreationTime_ = nullptr, *cbPerms_ = nullptr, *cbSummary_ = nullptr, *cbJunctions_ = nullptr,
            *cbAltStreams_ = nullptr;
  QRadioButton *overwrite_[3] = {};
  QPushButton *btnTimeSettings_ = nullptr;
  QCheckBox *cbSecCopies_ = nullptr;
};

// Whether a source on file system fs can give the option: permissions (POSIX modes), summaries
// and streams (user extended attributes). Unknown (not mounted, not yet there) allows both.
bool SourceKeepsPermissions(TFileSystem fs);
bool SourceKeepsXattrs(TFileSystem fs);

}  // namespace arcavel
