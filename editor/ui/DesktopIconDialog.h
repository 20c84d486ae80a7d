#pragma once
// "Create Desktop shortcut to start backups": the name and description of a desktop launcher
// that starts one task, several tasks or an automatic task, and the start options it passes
// (status window, splash screen, parallel runs, the action after the backup and its handling
// on errors). The option text is read and built by editor/DesktopShortcuts; options the dialog
// does not show are kept.

#include "controls/DialogBase.h"
#include "editor/DesktopShortcuts.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace arcavel {

class IUserPrompts;

class TDesktopIconDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TDesktopIconDialog(QWidget *parent = nullptr);

  // Tasks: one task file in double quotes or several; AutoTasks: the automatic tasks as comma
  // text of "number: name" items (empty: none offered). RunAsStat < 0 hides "Run as
  // administrator". Values change only on OK (true).
  bool Execute(const QString &caption, const QString &tasks, const QString &autoTasks, QString &shortcut,
               QString &description, QString &options, int &runAsStat, int &autoTask);
  // Shows the values (Execute's first half; tests and the gallery use it alone).
  void Setup(const QString &caption, const QString &tasks, const QString &autoTasks, const QString &shortcut,
             const QString &description, const QString &options, int runAsStat);
  QString Options() const;
  int AutoTask() const { return autoTaskNr_; }

  QLineEdit *ShortcutEdit() const { return shortcut_; }
  QLineEdit *DescriptionEdit() const { return description_; }
  QLineEdit *TasksEdit() const { return tasks_; }
  QComboBox *AutoTaskBox() const { return autoTasks_; }
  QToolButton *AutoTaskButton() const { return autoButton_; }
  QRadioButton *StatusButton(int i) const { return status_[size_t(i)]; }
  QCheckBox *SplashBox() const { return splash_; }
  QCheckBox *RunAsBox() const { return runAs_; }
  QCheckBox *ParallelBox() const { return parallel_; }
  // The actions in the order None, Standby, Hibernate, Logoff, Restart, Shutdown, Lock and
  // shutdown, Hybrid shutdown.
  QRadioButton *ActionButton(int i) const { return actions_[size_t(i)]; }
  QCheckBox *ActionChangeableBox() const { return changeable_; }
  QPushButton *ErrorActionButton() const { return errorAction_; }
  QPushButton *OkButton() const { return ok_; }
  // The automatic-task item chosen (index in the drop-down).
  void ChooseAutoTask(int index);

 protected:
  void Retranslate() override;

 private:
  void ActionClicked();
  QLineEdit *shortcut_, *description_, *tasks_;
  QComboBox *autoTasks_;
  QToolButton *autoButton_;
  QGroupBox *statusGroup_, *actionGroup_;
  std::array<QRadioButton *, 5> status_{};
  std::array<QRadioButton *, 8> actions_{};
  QCheckBox *splash_, *runAs_, *parallel_, *changeable_;
  QPushButton *errorAction_, *ok_, *cancel_;
  QString task_, desc_, act_, other_;
  int errorMask_ = 0;
  int autoTaskNr_ = -1;
};

// A desktop launcher of backup tasks through the dialog: one task file (the schedules in use
// offered in place of the task, AutoTasks as comma text of "number: name" items) or several
// (link name and description proposed by the caller). The launcher goes into Folder, which is
// made when it is missing; errors are shown. True when it was written.
struct TBackupShortcutRequest {
  QStringList TaskFiles;
  QString LinkName;     // proposed name (empty: after the first task)
  QString Description;  // proposed description (empty: after the tasks)
  QString AutoTasks;
  QString Folder;       // the user's desktop folder
  QString Program;      // the program the launcher starts
  QString TaskFolder;   // working folder, and where a response file goes
};
bool CreateBackupShortcut(const TBackupShortcutRequest &request, IUserPrompts &prompts, QWidget *parent = nullptr);

// Runs the dialog (see TDesktopIconDialog::Execute).
bool EditDesktopShortcut(const QString &caption, const QString &tasks, const QString &autoTasks, QString &shortcut,
                         QString &description, QString &options, int &runAsStat, int &autoTask,
                         QWidget *parent = nullptr);

}  // namespace arcavel
