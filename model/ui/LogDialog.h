#pragma once
// "Settings for log": the log mode word of a task (level and extras) and, when asked for, the
// task's own log file, for backup, verify, restore and cleanup tasks. The rules of what shows
// at which level live in model/LogSettings.

#include "controls/DialogBase.h"
#include "model/LogSettings.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace arcavel {

class TLogDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TLogDialog(QWidget *parent = nullptr);
  // The folder relative names lie in (the program's log folder unless set).
  QString LogDir;
  // The preferences' mode word ("Set values to global preferences").
  int PrefsLogMode = 57;
  // The placeholder picker (position, page); empty text when cancelled. A seam for tests.
  std::function<QString(QPoint, int)> PickPlaceholder;

  void Load(TLogKind kind, bool fileSelect, int mode, const QString &name);
  int Mode() const;
  // The name as stored (empty for the default log).
  QString Name() const;
  bool Execute(QPoint pos, TLogKind kind, bool fileSelect, int &mode, QString &name);

  QRadioButton *LevelButton(int level) const { return levels_[size_t(level & 3)]; }
  QCheckBox *WarningBox() const { return warning_; }
  QCheckBox *PrintBox() const { return print_; }
  QCheckBox *SummaryBox() const { return summary_; }
  QGroupBox *OptionsGroup() const { return options_; }
  QGroupBox *FileGroup() const { return file_; }
  QRadioButton *DefaultLogButton() const { return defLog_; }
  QRadioButton *TaskLogButton() const { return taskLog_; }
  QLineEdit *NameEdit() const { return name_; }
  QCheckBox *DeleteBox() const { return delLog_; }
  QLabel *FolderLabel() const { return logDir_; }
  QPushButton *PrefsButton() const { return prefs_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  void ShowView(const TLogOptionView &view);
  TLogOptionView View() const;
  void ShowName(const QString &name, bool deletePrevious);
  void DefaultLogClicked();
  void TaskLogClicked();
  TLogKind kind_ = lkBackup;
  std::array<QRadioButton *, 4> levels_{};
  QGroupBox *modeGroup_, *options_, *file_;
  QCheckBox *warning_, *print_, *summary_, *delLog_;
  QRadioButton *defLog_, *taskLog_;
  QLineEdit *name_;
  QToolButton *placeholder_, *reset_;
  QLabel *dirLabel_, *logDir_;
  QPushButton *prefs_, *ok_, *cancel_;
  bool busy_ = false;
};

bool EditLogSettings(QPoint pos, TLogKind kind, int &mode, QString &name);
bool EditLogMode(QPoint pos, TLogKind kind, int &mode);

}  // namespace arcavel
