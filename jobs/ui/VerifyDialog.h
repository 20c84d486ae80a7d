#pragma once
// The verify dialog: edits a copy of a verify task, loads and saves it as a "vfj" file and
// keeps its own last settings (sections "Verify", "VSource", "VDestination" of the preferences
// file) apart from any task it loaded. No run reads the dialog: Start hands a copy of the task
// to the host's runner (jobs/ui/JobRunner.h) and the dialog learns the end by RunEnded.

#include "jobs/VerifyTask.h"
#include "jobs/ui/JobDialog.h"
#include "model/BuConsts.h"

namespace arcavel {

using TVerifyDialogBase = TLocationJobDialog<TVerifyTask, TVerifyDefaults, LoadVerifyTask, SaveVerifyTask>;

class TVerifyDialog : public TVerifyDialogBase {
  Q_OBJECT
 public:
  explicit TVerifyDialog(QWidget *parent = nullptr);

  // Task files (LoadTask, SaveTask, PresetTask as a changed task, AskSaveChanges, SaveToIni),
  // the location kind and their seams (Prompts, AskOpenName, AskSaveName, EditFtp, ShowLog,
  // ProgramVersion) come from TTaskFileDialog; Init, the run, the location, the seams
  // ChooseArchive and ChooseFolder and the shared controls from jobs/ui/JobDialog.h.

  // The task as the controls show it.
  TVerifyTask Task() const override;

  void SetVerifyMode(int mode);
  // False when the FTP settings were cancelled (the local kind is then shown).
  bool SetFtpSource(bool useFtp);

  // Start: the task goes to Runner (without it "Verify files" is disabled); the dialog stays
  // open until the run has ended.
  void StartVerify();

  QCheckBox *UnpackBox() const { return unpackCB_; }

 private:
  void BuildWindow();
  void ShowTask(const TVerifyTask &task) override;
  void ArchiveChosen(const QString &file) override;
  void OwnSettingsShown() override;
  void UpdateSecTexts();
  void EditDriveId();
  void EditPassword();

  QCheckBox *unpackCB_ = nullptr;
};

// The texts of the security-copy settings shown in the dialog ("none" for no selection).
QString SecSettingsText(const TSecSettings &sec);

}  // namespace arcavel
