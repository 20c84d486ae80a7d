#pragma once
// The backup wizard: five steps (start, destination, source folders, method, schedule) that
// make a complete task for a beginner. The wizard writes nothing: it fills a TWizardResult,
// which the editor turns into a task file and a schedule (editor/WizardModel). Questions and
// errors go through IUserPrompts, folder, file, FTP and password choices through
// IWizardDialogs, so a test can walk every step.

#include "controls/DialogBase.h"
#include "editor/WizardModel.h"

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;

namespace arcavel {

class IWizardDialogs {
 public:
  virtual ~IWizardDialogs() = default;
  // A destination folder, starting in Start (empty: the browser's own start).
  virtual bool SelectDestination(const QString &start, QString &folder) = 0;
  // Folders to back up (several may be picked); empty when cancelled.
  virtual QStringList SelectSources(const QString &title, const QString &start) = 0;
  virtual bool EditFtp(TFtpParams &params) = 0;
  // A new password typed twice, at least MinLen characters; false when cancelled.
  virtual bool NewPassword(const QString &title, int minLen, QString &pwd) = 0;
  // The task file to save the new task as; false when cancelled.
  virtual bool SelectSaveName(QString &name) = 0;
  // A placeholder to insert; empty when none was chosen.
  virtual QString SelectPlaceholder(QWidget *near, int page) = 0;
};

// The real dialogs (folder browser, FTP settings, new password, save dialog in TaskFolder).
class TQtWizardDialogs : public IWizardDialogs {
 public:
  explicit TQtWizardDialogs(QWidget *owner) : owner_(owner) {}
  bool SelectDestination(const QString &start, QString &folder) override;
  QStringList SelectSources(const QString &title, const QString &start) override;
  bool EditFtp(TFtpParams &params) override;
  bool NewPassword(const QString &title, int minLen, QString &pwd) override;
  bool SelectSaveName(QString &name) override;
  QString SelectPlaceholder(QWidget *near, int page) override;

 private:
  QWidget *owner_;
};

struct TWizardSettings {
  int32_t CompMode = 1;      // preset of "File processing": 0 none, 2 gzip, else zip
  int32_t MinPwdLength = 0;  // of the encryption password
  // The schedules of the program (a free one is reserved); null: all free.
  const std::array<TAutoTask, kAutoTaskCount> *AutoTasks = nullptr;
  TCheckEnv Env;  // drives of paths (tests give their own)
};

class TBackupWizard : public TDialogBase {
  Q_OBJECT
 public:
  enum TStep { wsStart, wsDestination, wsSources, wsMethod, wsSchedule };

  TBackupWizard(IUserPrompts &prompts, IWizardDialogs &dialogs, TWizardSettings settings, QWidget *parent = nullptr);
  ~TBackupWizard() override;

  // Shows the input (TargetDir, FtpTarget, FtpSettings) on a fresh wizard.
  void Load(const TWizardResult &input);
  // mrYes: Result holds the task (Result.NewTaskName the file); mrNo: configure by hand;
  // mrCancel: nothing. NewTaskName is cleared in every case.
  int Execute(TWizardResult &result);
  TWizardResult Result() const;

  int Step() const;
  void ShowStep(int step);
  // The buttons' actions.
  void Next();
  void Back();

  QPushButton *NextButton() const { return next_; }
  QPushButton *BackButton() const { return back_; }
  QPushButton *ManualButton() const { return manual_; }
  QRadioButton *LocalButton() const { return rbLocal_; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QLineEdit *DestinationEdit() const { return dest_; }
  QPushButton *BrowseDestinationButton() const { return btnDest_; }
  QPushButton *VolumeButton() const { return btnVolume_; }
  QPushButton *PlaceholderButton() const { return btnPlaceholder_; }
  QLineEdit *FtpEdit() const { return ftpField_; }
  QPushButton *FtpSettingsButton() const { return btnFtp_; }
  QListWidget *SourceList() const { return sources_; }
  const std::vector<QCheckBox *> &UserFolderBoxes() const { return folderBoxes_; }
  QPushButton *AddUserFoldersButton() const { return btnAddUser_; }
  QPushButton *AddFolderButton() const { return btnAddOther_; }
  QPushButton *AddSharedFolderButton() const { return btnAddShared_; }
  QPushButton *RemoveButton() const { return btnRemove_; }
  QRadioButton *FilesButton() const { return rbFiles_; }
  QRadioButton *ZipButton() const { return rbZip_; }
  // The radio button of method 0 .. 7.
  QRadioButton *MethodButton(int mode) const { return methods_[size_t(mode)]; }
  // "Copy without compression", "Compress as zip", "Compress as gz".
  QRadioButton *CompressionButton(int i) const { return compression_[size_t(i)]; }
  QLineEdit *ZipNameEdit() const { return zipName_; }
  QCheckBox *VerifyBox() const { return cbVerify_; }
  QCheckBox *EncryptBox() const { return cbEncrypt_; }
  QRadioButton *NoScheduleButton() const { return rbNoSched_; }
  QRadioButton *ScheduleButton() const { return rbSched_; }
  QGroupBox *ScheduleGroup() const { return gbSched_; }
  QComboBox *StartKindBox() const { return cbKind_; }
  QTimeEdit *TimeEdit() const { return time_; }
  QLabel *TimeLabel() const { return laTime_; }
  QListWidget *WeekdayList() const { return weekdays_; }
  QCheckBox *ResumeBox() const { return cbResume_; }

 protected:
  void Retranslate() override;

 private:
  QWidget *BuildStart();
  QWidget *BuildDestination();
  QWidget *BuildSources();
  QWidget *BuildMethod();
  QWidget *BuildSchedule();
  void UpdateButtons();
  TBackupWizardState State() const;
  // Shows the check's message; true when the step may be left.
  bool Passed(const TStepCheck &check);
  void DestinationKindClicked();
  void BrowseDestination();
  // Runs the folder selection first when the field is empty; false when that was cancelled.
  bool HaveDestination();
  void EditFtpSettings(bool switchBackOnCancel);
  void AddUserFolders();
  void AddOtherFolders(const QString &start, bool remember);
  void RemoveSources();
  void AddSources(const QStringList &folders);
  QStringList Folders() const;
  int Method() const;
  void SetMethod(int mode);
  void MethodClicked();
  void ScheduleClicked();
  void ApplyStartKind(int kind);
  uint32_t WeekdayMask() const;

  IUserPrompts &prompts_;
  IWizardDialogs &dialogs_;
  TWizardSettings settings_;
  QStackedWidget *pages_;
  QLabel *laVersion_, *laTitle_, *laIntro_;
  QPushButton *back_, *next_, *manual_, *cancel_;
  // destination
  QGroupBox *gbDest_;
  QRadioButton *rbLocal_, *rbFtp_;
  QWidget *paLocal_, *paFtp_;
  QLabel *laDest_, *laFtp_;
  QLineEdit *dest_, *ftpField_;
  QPushButton *btnDest_, *btnVolume_, *btnPlaceholder_, *btnFtp_;
  // sources
  QLabel *laSources_;
  QListWidget *sources_;
  std::vector<TUserFolder> userFolders_;
  std::vector<QCheckBox *> folderBoxes_;
  QPushButton *btnAddUser_, *btnAddOther_, *btnAddShared_, *btnRemove_;
  // method
  QGroupBox *gbKind_, *gbFileMethod_, *gbZipMethod_, *gbCompression_;
  QRadioButton *rbFiles_, *rbZip_;
  std::array<QRadioButton *, kBackupMethodCount> methods_{};
  std::array<QRadioButton *, 3> compression_{};
  QStackedWidget *methodPages_;
  QLabel *laZipName_;
  QLineEdit *zipName_;
  QPushButton *btnZipPlaceholder_;
  QCheckBox *cbVerify_, *cbEncrypt_;
  // schedule
  QGroupBox *gbAuto_, *gbSched_;
  QRadioButton *rbNoSched_, *rbSched_;
  QLabel *laKind_, *laTime_, *laDays_;
  QComboBox *cbKind_;
  QTimeEdit *time_;
  QListWidget *weekdays_;
  QCheckBox *cbResume_;

  std::array<QLabel *, 5> stepTitles_{};
  QString lastPath_, fName_, pwd_;
  TFtpParams ftpPar_;
  TAutoStart autoMode_ = asNone;
  int atNr_ = -1;
};

}  // namespace arcavel
