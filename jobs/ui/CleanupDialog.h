#pragma once
// The window in which a cleanup task is composed, loaded, saved and started. It edits a copy of
// a TCleanupTask; what shows and how options depend on each other comes from jobs/CleanupLayout.
// Its own last settings (preferences sections "Cleanup", "CSource", "CSyncDir") are kept apart
// from a loaded task file: while a file is loaded they wait in a copy and come back when the
// task is closed, so the preferences never receive a loaded task's settings.

#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "jobs/CleanupLayout.h"
#include "jobs/CleanupTask.h"
#include "jobs/ui/JobRunner.h"
#include "model/BuConsts.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QAction;
class QRadioButton;
#include <QStackedWidget>

namespace arcavel {

class THistoryCombo;
class TRangeEdit;


class TCleanupDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TCleanupDialog(QWidget *parent = nullptr);

  // Reads the dialog's own settings from the preferences file (once; an empty name or a missing
  // file leaves the built-in defaults).
  void Init(const QString &iniName, const TCleanupDefaults &defaults);
  // Writes the dialog's own settings (never those of a loaded task); false with the reason when
  // the file cannot be written.
  bool SaveToIni(QString *error = nullptr);

  // Shows a task (a preset): no task file is loaded afterwards.
  void SetTask(const TCleanupTask &task);
  // The task as the controls show it.
  TCleanupTask Task() const;

  // Loads a task file; the dialog's own settings are kept until CloseTask.
  bool LoadTask(const QString &fileName, QString *error = nullptr);
  // Writes the shown task to a file, which becomes the loaded one.
  bool SaveTask(const QString &fileName, QString *error = nullptr);
  // Leaves a loaded task: the dialog's own settings come back (the folder stays).
  void CloseTask();
  const QString &TaskFile() const { return taskFile_; }
  bool TaskLoaded() const { return loaded_; }

  TEditStatus EditStatus() const { return status_; }
  void SetEditStatus(TEditStatus status);

  // 0 go on, 1 go on without a name, 2 cancel (asks only for a changed task).
  int QuerySaveChanges();

  // The dialog's questions (the one about unsaved changes: Yes, No, Cancel) and error messages
  // (tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // Seams for the dialogs it opens (tests replace them). EditTypes edits the comma list of
  // types (false: cancelled); AskText asks for a text; ChooseFile picks a task file to load
  // (open) or to save to; OpenHelp opens a topic of the manual.
  std::function<bool(QPoint pos, QString &list)> EditTypes;
  std::function<bool(QPoint pos, const QString &title, const QString &desc, QString &text)> AskText;
  std::function<bool(const QString &title, QString &dir)> ChooseFolder;
  std::function<bool(bool save, QString &fileName)> ChooseFile;
  std::function<void(const QString &page)> OpenHelp;
  std::function<bool(const QString &title, const QString &prompt, QString &user, QString &password)> AskLogon;
  // Starts the task's runs (set by the host; without it Start only checks the input).
  TJobRunner *Runner = nullptr;
  // A run started here has not ended: the dialog stays open.
  bool Running() const { return run_.Running(); }

  // Controls that tests drive.
  QRadioButton *SubjectButton(int subject) const { return subject_[subject]; }
  QRadioButton *TypesButton(int mode) const { return types_[mode]; }
  QRadioButton *SyncButton(int mode) const { return sync_[mode]; }
  QRadioButton *AgeButton(int button) const { return age_[button]; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QCheckBox *RetainEmptyDirsBox() const { return cbEmptyDirs_; }
  QCheckBox *RetainEmptyRootBox() const { return cbEmptyRoot_; }
  QCheckBox *SecAgeBox() const { return cxSecOptions_; }
  QGroupBox *TimeSlotGroup() const { return gbTimeSlot_; }
  QGroupBox *TypesGroup() const { return gbTypes_; }
  QGroupBox *FilterGroup() const { return gbFilter_; }
  QGroupBox *PreserveGroup() const { return gbBakFiles_; }
  QWidget *OptionPages() const { return pcOptions_; }
  QWidget *SecOptionPage() const { return tsSecOptions_; }
  QWidget *SyncOptionPage() const { return tsSync_; }
  QCheckBox *RecycleBox() const { return recycle_; }
  QCheckBox *FreeSpaceBox() const { return cbDelVol_; }
  QLineEdit *FreeSpaceEdit() const { return edVolSize_; }
  QPushButton *StartButton() const { return start_; }
  QPushButton *SaveButton() const { return save_; }
  QPushButton *DriveIdButton() const { return bbtDriveId_; }
  QAction *AccountAction() const { return pmiUser_; }
  QComboBox *DirectoryCombo() const;
  QLineEdit *TypesEdit() const { return typesEdit_; }

 signals:
  // A run started here has ended.
  void RunEnded(const arcavel::TRunEnd &end);

 protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent *event) override;
  void done(int result) override;

 private:
  void Build();
  void ShowTask(const TCleanupTask &task);
  void ShowSubjectLayout();
  void ShowAgeMode(int ageMode);
  void ShowSyncPage();
  void ShowSecSettings();
  void SetSourceKind(bool ftp);
  void StartClicked();
  bool SizeTextOk();
  void ChooseTypes(int mode);
  void EditTypeList();
  void RetainClicked(bool on);
  void EditDriveId();
  void BrowseSyncDir();
  void BrowseDir();
  void UseVolumeName();
  void EditAccount();
  void LoadClicked();
  void SaveClicked(bool askName);
  void Changed();
  int Subject() const;

  // Settings the controls do not show, carried through from the shown task.
  TCleanupTask shown_;
  TCleanupTask own_;  // the dialog's own settings while a task file is loaded
  TCleanupDefaults defaults_;
  QString iniName_;
  QString taskFile_;
  bool loaded_ = false;
  bool loading_ = false;  // a task is being shown: no questions, no change marks
  TEditStatus status_ = esSaved;
  TTypesChoice typesChoice_;
  TRetainOptions retain_;
  TDialogRun run_;

  QGroupBox *gbSource_, *gbObject_, *gbFilter_, *gbTypes_, *gbSync_, *gbSecOptions_, *gbBakFiles_, *gbOptions_,
      *gbTimeSlot_, *gbLog_, *gbMail_;
  QRadioButton *rbDir_, *rbFtp_;
  QStackedWidget *pcBuDir_;
  THistoryCombo *cbDir_;
  QLineEdit *edtFtp_;
  QPushButton *btnCleanDir_;
  QToolButton *btnTools_;
  QAction *pmiUser_, *pmiVolName_, *pmiCancel_;
  QRadioButton *subject_[3];
  QLabel *filterText_;
  QRadioButton *types_[3];
  QLineEdit *typesEdit_;
  QPushButton *typesBtn_;
  QCheckBox *unpack_, *hasCrypt_;
  QWidget *pcOptions_;
  QWidget *tsSync_, *tsSecOptions_;
  QRadioButton *sync_[3];
  QStackedWidget *pcDest_;
  THistoryCombo *cbSyncDir_;
  QPushButton *btSyncDir_;
  QLabel *originText_;
  QPushButton *bbtDriveId_;
  QCheckBox *cbDelVol_;
  QLineEdit *edVolSize_;
  QCheckBox *cxSecOptions_;
  TRangeEdit *reSecCount_;
  QRadioButton *secUnit_[3];
  QLabel *secNote_;
  QLabel *bakSecCaption_, *syncSecCaption_, *laBakSec_, *laSyncSec_;
  QCheckBox *cbEmptyDirs_, *cbEmptyRoot_, *recycle_;
  QRadioButton *age_[4];
  QStackedWidget *pcDate_;
  TRangeEdit *reCount_;
  QComboBox *cbTimeUnits_;
  QDateEdit *dpDate_;
  QLabel *lbProt_;
  QCheckBox *cbMail_;
  QPushButton *load_, *save_, *saveAs_, *start_, *close_;
};

}  // namespace arcavel
