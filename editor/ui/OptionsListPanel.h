#pragma once
// "Miscellaneous" on "Other options": a list of topics with one page each and "Apply changes".
// Selecting a topic shows the task's values; only "Apply changes" stores the page into the
// bound task (then TaskEdited), so a topic left without applying loses its changes.

#include "editor/OptionsList.h"
#include "model/LogSettings.h"

#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace arcavel {

class IUserPrompts;

class TOptionsListPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TOptionsListPanel(IUserPrompts &prompts, QWidget *parent = nullptr);

  TTaskDefaults Defaults;      // buffer sizes of "Reset to default value"
  int PrefsLogMode = 57;       // "Set values to global preferences"
  QString LogDir;              // the log folder (the program's unless set)
  std::function<QString(QPoint, int)> PickPlaceholder;  // a seam for tests

  void Bind(TBackupTask *task) { task_ = task; }
  // Shows the current topic again with the task's values.
  void Load(const TBackupTask &task);
  void ShowTopic(int topic);
  int Topic() const { return topic_; }
  // Stores the visible page; false when a password error keeps it.
  bool Apply();

  QListWidget *List() const { return list_; }
  QPushButton *ApplyButton() const { return apply_; }
  QPlainTextEdit *Description() const { return desc_; }
  QLineEdit *PasswordEdit() const { return pwd_; }
  QLineEdit *ConfirmEdit() const { return confirm_; }
  QRadioButton *DefaultLogButton() const { return defLog_; }
  QRadioButton *TaskLogButton() const { return taskLog_; }
  QLineEdit *LogNameEdit() const { return logName_; }
  QCheckBox *DeleteLogBox() const { return delLog_; }
  QRadioButton *LevelButton(int level) const { return levels_[size_t(level & 3)]; }
  QCheckBox *WarningBox() const { return warning_; }
  QCheckBox *SummaryBox() const { return summary_; }
  QCheckBox *PrintBox() const { return print_; }
  QSpinBox *BufferEdit() const { return buffer_; }
  QLabel *BufferLabel() const { return bufferLabel_; }
  QCheckBox *CacheBox() const { return cache_; }
  QButtonGroup *Priority() const { return priority_; }
  QCheckBox *IgnoreJunctionsBox() const { return ignoreJ_; }
  QCheckBox *JunctionsBox() const { return useJ_; }
  QCheckBox *FollowJunctionsBox() const { return followJ_; }
  QCheckBox *ErrorListBox() const { return errorList_; }
  QSpinBox *TimeoutEdit() const { return timeout_; }
  QSpinBox *TimeoutMaxEdit() const { return timeoutMax_; }

 signals:
  void TaskEdited();

 private:
  QWidget *Page(const QString &caption, QWidget *content);
  QCheckBox *Check(QWidget *parent, const QString &text);
  void Enable();
  void ShowLogView(const TLogOptionView &view);
  TLogOptionView LogView() const;
  void ShowLogName(const QString &name, bool deletePrevious);
  void LoadPage(const TBackupTask &t);
  IUserPrompts &prompts_;
  TBackupTask *task_ = nullptr;
  int topic_ = 0;
  bool busy_ = false;
  QListWidget *list_;
  QStackedWidget *pages_;
  QPushButton *apply_, *restBuf_, *logReset_;
  QPlainTextEdit *desc_;
  QLineEdit *pwd_, *confirm_, *logName_, *replChar_;
  QRadioButton *defLog_, *taskLog_, *noRepl_, *repl_;
  QButtonGroup *case_, *priority_;
  QCheckBox *delLog_, *warning_, *print_, *summary_;
  std::array<QRadioButton *, 4> levels_{};
  QWidget *logOptions_;
  QLabel *logDir_, *bufferLabel_;
  QCheckBox *ignoreJ_, *useJ_, *followJ_, *cache_, *reduceLoad_, *timestamp_, *skipDir_, *scanDirs_, *noDisplay_,
      *errorList_, *noVolume_;
  QSpinBox *buffer_, *timeout_, *timeoutMax_, *speed_;
};

}  // namespace arcavel
