#pragma once
// The window in which a cleanup task is composed, loaded, saved and started. It edits a copy of
// a TCleanupTask; what shows and how options depend on each other comes from jobs/CleanupLayout.
// Its own last settings (preferences sections "Cleanup", "CSource", "CSyncDir") are kept apart
// from a loaded task file: while a file is loaded they wait in a copy and come back when the
// task is closed, so the preferences never receive a loaded task's settings.

#include "jobs/CleanupLayout.h"
#include "jobs/CleanupTask.h"
#include "jobs/ui/JobDialog.h"
#include "model/BuConsts.h"

#include <QDate>
#include <QString>

#include <functional>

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
class QStackedLayout;
class QStackedWidget;

namespace arcavel {

class THistoryCombo;
class TRangeEdit;

using TCleanupDialogBase = TJobDialog<TCleanupTask, TCleanupDefaults, LoadCleanupTask, SaveCleanupTask>;

class TCleanupDialog : public TCleanupDialogBase {
  Q_OBJECT
 public:
  explicit TCleanupDialog(QWidget *parent = nullptr);

  // Reads the dialog's own settings from the preferences file (once; an empty name or a missing
  // file leaves the built-in defaults).
  void Init(const QString &iniName, const TCleanupDefaults &defaults);
  // Task files (LoadTask, SaveTask, AskSaveChanges, SaveToIni, TaskFileName, LoadedTask) and
  // their seams (Prompts, AskOpenName, AskSaveName, EditFtp, AskLogon) come from
  // TTaskFileDialog; the question about unsaved changes answers "Yes" by default here. The
  // run (Runner: without it Start only checks the input) and the shared controls come from
  // jobs/ui/JobDialog.h.

  // Shows a task (a preset): no task file is loaded afterwards.
  void SetTask(const TCleanupTask &task);
  // The task as the controls show it.
  TCleanupTask Task() const override;

  // Seams for the dialogs it opens (tests replace them). EditTypes edits the comma list of
  // types (false: cancelled); AskText asks for a text; ChooseFolder picks a folder; OpenHelp
  // opens a topic of the manual.
  std::function<bool(QPoint pos, QString &list)> EditTypes;
  std::function<bool(QPoint pos, const QString &title, const QString &desc, QString &text)> AskText;
  std::function<bool(const QString &title, QString &dir)> ChooseFolder;
  std::function<void(const QString &page)> OpenHelp;

  // Controls that tests drive.
  QRadioButton *SubjectButton(int subject) const { return subject_[subject]; }
  QRadioButton *TypesButton(int mode) const { return types_[mode]; }
  QRadioButton *SyncButton(int mode) const { return sync_[mode]; }
  QRadioButton *AgeButton(int button) const { return age_[button]; }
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
  QAction *AccountAction() const { return pmiUser_; }
  QComboBox *DirectoryCombo() const;
  QLineEdit *TypesEdit() const { return typesEdit_; }

 protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent *event) override;
  // The folder boxes keep what they show in their history.
  void Closing() override;

 private:
  // The window, one builder per group.
  void Build();
  QGroupBox *BuildSourceGroup();
  QGroupBox *BuildSubjectGroup();
  QGroupBox *BuildFilterGroup();
  QGroupBox *BuildTypesGroup();
  QWidget *BuildOptionPages();
  QWidget *BuildSyncPage();
  QWidget *BuildSecOptionPage();
  QGroupBox *BuildPreserveGroup();
  QGroupBox *BuildOptionsGroup();
  QGroupBox *BuildLogGroup();
  QGroupBox *BuildMailGroup();
  QGroupBox *BuildAgeGroup();
  QWidget *BuildAgePages();

  // The task-file piece's hooks.
  void ShowTask(const TCleanupTask &task) override;
  void UpdateCaption() override;
  void WriteOwnSettings(TUnicodeIniFile &ini, const TCleanupTask &t) override;
  void ForgetRunSettings(TCleanupTask &own) override;
  TCleanupDefaults LoadDefaults() const override { return defaults_; }
  bool InputReadyToSave() override { return SizeTextOk(); }

  void ShowSubjectLayout();
  void ReserveCaptionRoom();
  void ShowAgeMode(int ageMode);
  void ShowSyncPage();
  void ShowSecSettings();
  void EditFilter();
  void SetSourceKind(bool ftp);
  void StartClicked();
  bool SizeTextOk();
  void ChooseTypes(int mode);
  void EditTypeList();
  void ShowTypesMode();
  void RetainClicked(bool on);
  void EditDriveId();
  void BrowseFolder(THistoryCombo *box);
  int Subject() const;

  TTypesChoice typesChoice_;
  TRetainOptions retain_;
  bool settingRetain_ = false;  // the dialog sets the root box after the folders box

  QGroupBox *gbSource_, *gbObject_, *gbFilter_, *gbTypes_, *gbSync_, *gbSecOptions_, *gbBakFiles_, *gbOptions_,
      *gbTimeSlot_, *gbLog_, *gbMail_;
  THistoryCombo *cbDir_;
  QPushButton *btnCleanDir_;
  QToolButton *btnTools_;
  QAction *pmiUser_, *pmiVolName_, *pmiCancel_;
  QRadioButton *subject_[3];
  QRadioButton *types_[3];
  QLineEdit *typesEdit_;
  QPushButton *typesBtn_;
  QCheckBox *unpack_, *hasCrypt_;
  QWidget *pcOptions_;
  QStackedLayout *optionPages_;
  QWidget *tsSync_, *tsSecOptions_;
  QRadioButton *sync_[3];
  QStackedWidget *pcDest_;
  THistoryCombo *cbSyncDir_;
  QPushButton *btSyncDir_;
  QLabel *originText_;
  QCheckBox *cbDelVol_;
  QLineEdit *edVolSize_;
  QCheckBox *cxSecOptions_;
  TRangeEdit *reSecCount_;
  QRadioButton *secUnit_[3];
  QLabel *secNote_;
  QLabel *bakSecCaption_, *syncSecCaption_;
  QCheckBox *cbEmptyDirs_, *cbEmptyRoot_, *recycle_;
  QRadioButton *age_[4];
  QStackedWidget *pcDate_;
  TRangeEdit *reCount_;
  QComboBox *cbTimeUnits_;
  QDateEdit *dpDate_;
  QPushButton *mailBtn_;
};

}  // namespace arcavel
