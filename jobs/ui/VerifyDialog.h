#pragma once
// The verify dialog: edits a copy of a verify task, loads and saves it as a "vfj" file and
// keeps its own last settings (sections "Verify", "VSource", "VDestination" of the preferences
// file) apart from any task it loaded. No run reads the dialog: Start hands a copy of the task
// to the host.

#include "controls/DialogBase.h"
#include "jobs/VerifyTask.h"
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

class TVerifyDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TVerifyDialog(QWidget *parent = nullptr);
  ~TVerifyDialog() override;

  // Binds the dialog to the preferences file and reads its own settings (only the first call
  // with a name reads).
  void Init(const QString &iniName, const TVerifyDefaults &defaults);
  // Writes the dialog's own settings (never those of a loaded task). False with the reason.
  bool SaveToIni(QString *error = nullptr);

  // Reads a task file into the dialog; the dialog's own settings are kept and come back when
  // it closes. Nothing is asked and no dialog opens. False (dialog unchanged) when unreadable.
  bool LoadTask(const QString &fileName, QString *error = nullptr);
  // Writes the task; a failure is shown and the task stays changed.
  bool SaveTask(const QString &fileName);
  // Presets the dialog with a task (e.g. derived from a backup task) as a new, changed task.
  void PresetTask(const TVerifyTask &task);

  // The task as the controls show it.
  TVerifyTask Task() const;
  const QString &TaskFileName() const { return jobName_; }
  TEditStatus EditStatus() const { return editStatus_; }
  bool LoadedTask() const { return loadedTask_; }

  void SetVerifyMode(int mode);
  // False when the FTP settings were cancelled (the local kind is then shown).
  bool SetFtpSource(bool useFtp);
  void SetAgeMode(int mode, bool loading);

  // Asks about unsaved changes: mrYes (saved), mrNo, mrCancel (the caller stops).
  int AskSaveChanges();

  // Seams, replaceable (tests, hosts): questions, errors, file names, sub-dialogs, start.
  std::function<int(const QString &text)> AskYesNoCancel;
  std::function<void(const QString &text)> ShowError;
  std::function<QString(const QString &current)> AskOpenName;
  std::function<QString(const QString &current)> AskSaveName;
  // Chooses the archive of the ZIP modes; empty: cancelled.
  std::function<QString(int mode, const QString &current)> ChooseArchive;
  // The FTP settings of the backup location; false when cancelled.
  std::function<bool(TFtpParams &params)> EditFtp;
  // Runs the task (set by the host; without it "Verify files" is disabled).
  std::function<void(const TVerifyTask &task)> OnStart;
  // Shows a log file in the program's log viewer (set by the host; without it "Show" is disabled).
  std::function<void(const QString &logFile)> ShowLog;
  // The version text written into task files.
  QString ProgramVersion;

  QRadioButton *ModeButton(int mode) const { return modeButtons_[mode]; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QRadioButton *OriginButton() const { return rbtOrigin_; }
  QRadioButton *SelectButton() const { return rbtSelect_; }
  QCheckBox *UnpackBox() const { return unpackCB_; }
  QCheckBox *DecryptBox() const { return cbDecrypt_; }
  QGroupBox *SecCopyGroup() const { return secGroup_; }
  QComboBox *SourceCombo() const;
  QPushButton *SaveButton() const { return saveBtn_; }

 protected:
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

 private:
  void BuildWindow();
  void ShowTask(const TVerifyTask &task);
  void MarkChanged();
  void SetEditStatus(TEditStatus status);
  void UpdateSecTexts();
  void UpdateDriveIdHint();
  void UpdateCaption();
  bool SaveAs();
  void OpenTask();
  void ChooseSource();
  void EditDriveId();
  void EditPassword();
  void AfterClose();
  int AgeModeOfControls() const;
  QString OwnLocation() const;

  QString iniName_;
  TVerifyDefaults defaults_;
  TVerifyTask task_;     // fields without a control of their own (password, mail, account...)
  TVerifyTask own_;      // the dialog's own settings while a task is loaded
  QString jobName_;
  bool loadedTask_ = false;
  bool loading_ = false;
  TEditStatus editStatus_ = esNew;
  int verifyMode_ = vmSeparate;
  int ageMode_ = 0;
  bool ftp_ = false;

  QRadioButton *rbLocal_ = nullptr, *rbFtp_ = nullptr;
  QRadioButton *modeButtons_[3] = {};
  QStackedWidget *sourcePages_ = nullptr;
  THistoryCombo *cbSource_ = nullptr, *cbDest_ = nullptr;
  QLineEdit *edtFtp_ = nullptr;
  QPushButton *btSource_ = nullptr, *btDest_ = nullptr;
  QRadioButton *rbtOrigin_ = nullptr, *rbtSelect_ = nullptr;
  QStackedWidget *refPages_ = nullptr;
  QPushButton *bbtDriveId_ = nullptr;
  QCheckBox *unpackCB_ = nullptr, *cbDecrypt_ = nullptr;
  QLabel *filterText_ = nullptr;
  QGroupBox *secGroup_ = nullptr;
  QLabel *laBakSec_ = nullptr, *laSyncSec_ = nullptr;
  QRadioButton *ageButtons_[6] = {};  // all, before, since, older, newer, only this date
  QStackedWidget *agePages_ = nullptr;
  QDateEdit *dpDate_ = nullptr;
  QSpinBox *reCount_ = nullptr;
  QComboBox *cbTimeUnits_ = nullptr;
  QLabel *lbProt_ = nullptr;
  QCheckBox *cbMail_ = nullptr;
  QPushButton *bbPassword_ = nullptr, *bbtStart_ = nullptr, *bbtShowLog_ = nullptr;
  QPushButton *loadBtn_ = nullptr, *saveBtn_ = nullptr, *saveAsBtn_ = nullptr, *closeBtn_ = nullptr;
};

// The texts of the security-copy settings shown in the dialog ("none" for no selection).
QString SecSettingsText(const TSecSettings &sec);

}  // namespace arcavel
