#pragma once
// The pages of the options list ("Miscellaneous" on "Other options"), one class per topic.
// Load shows a task's values; Store takes the page into a task, false (with the reason shown)
// when a value cannot be taken. Every change a user makes reports Edited, which enables
// "Apply changes".

#include "editor/OptionsList.h"
#include "model/BackupTask.h"
#include "model/LogSettings.h"

#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace arcavel {

class IUserPrompts;

class TOptionPage : public QWidget {
  Q_OBJECT
 public:
  explicit TOptionPage(QWidget *parent = nullptr) : QWidget(parent) {}
  virtual void Load(const TBackupTask &task) = 0;
  virtual bool Store(TBackupTask &task) = 0;

 signals:
  void Edited();

 protected:
  // A box whose click reports Edited.
  QCheckBox *Check(const QString &text);
  // Reports Edited unless the page is being loaded.
  void Edit();
  bool busy_ = false;
};

// "Task description".
class TDescriptionPage : public TOptionPage {
 public:
  explicit TDescriptionPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QPlainTextEdit *Text() const { return desc_; }

 private:
  QPlainTextEdit *desc_;
};

// "Task security": the password that protects the task file against overwriting.
class TSecurityPage : public TOptionPage {
 public:
  TSecurityPage(IUserPrompts &prompts, QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QLineEdit *Password() const { return pwd_; }
  QLineEdit *Confirm() const { return confirm_; }

 private:
  IUserPrompts &prompts_;
  QLineEdit *pwd_, *confirm_;
};

// "Log file": the default log or one of the task's own, and the folder it lies in.
class TLogFilePage : public TOptionPage {
 public:
  explicit TLogFilePage(QWidget *parent = nullptr);
  QString LogDir;  // the log folder
  std::function<QString(QPoint, int)> PickPlaceholder;
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QRadioButton *DefaultLog() const { return defLog_; }
  QRadioButton *TaskLog() const { return taskLog_; }
  QLineEdit *Name() const { return logName_; }
  QCheckBox *DeletePrevious() const { return delLog_; }
  QLabel *Folder() const { return logDir_; }

 private:
  void ShowName(const QString &name, bool deletePrevious);
  bool ftp_ = false;
  QRadioButton *defLog_, *taskLog_;
  QLineEdit *logName_;
  QCheckBox *delLog_;
  QLabel *logDir_;
};

// "Log settings": the level and its options.
class TLogSettingsPage : public TOptionPage {
 public:
  explicit TLogSettingsPage(QWidget *parent = nullptr);
  int PrefsLogMode = 57;  // "Set values to global preferences"
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QRadioButton *Level(int level) const { return levels_[size_t(level & 3)]; }
  QCheckBox *Warning() const { return warning_; }
  QCheckBox *Summary() const { return summary_; }
  QCheckBox *Print() const { return print_; }

 private:
  void Show(const TLogOptionView &view);
  TLogOptionView View() const;
  std::array<QRadioButton *, 4> levels_{};
  QWidget *options_;
  QCheckBox *warning_, *print_, *summary_;
};

// "Filename processing": illegal characters and the case of names.
class TFilenamesPage : public TOptionPage {
 public:
  explicit TFilenamesPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;

 private:
  QRadioButton *noRepl_, *repl_;
  QLineEdit *replChar_;
  QButtonGroup *case_;
};

// "Junction points": links to folders.
class TJunctionsPage : public TOptionPage {
 public:
  explicit TJunctionsPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QCheckBox *Ignore() const { return ignore_; }
  QCheckBox *Include() const { return include_; }
  QCheckBox *Follow() const { return follow_; }

 private:
  TBackupTask shown_;  // the destination the follow box depends on
  QCheckBox *ignore_, *include_, *follow_;
};

// "Copy settings": the copy buffer and the write cache.
class TCopySettingsPage : public TOptionPage {
 public:
  explicit TCopySettingsPage(QWidget *parent = nullptr);
  TTaskDefaults Defaults;  // buffer sizes of "Reset to default value"
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QSpinBox *Buffer() const { return buffer_; }
  QLabel *BufferLabel() const { return label_; }
  QCheckBox *Cache() const { return cache_; }

 private:
  bool ftp_ = false;
  QLabel *label_;
  QSpinBox *buffer_;
  QCheckBox *cache_;
};

// "Copy time out".
class TTimeoutPage : public TOptionPage {
 public:
  explicit TTimeoutPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QSpinBox *Timeout() const { return timeout_; }
  QSpinBox *TimeoutMax() const { return max_; }

 private:
  QSpinBox *timeout_, *max_;
};

// "Copy priority".
class TPriorityPage : public TOptionPage {
 public:
  explicit TPriorityPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QButtonGroup *Priority() const { return priority_; }

 private:
  QButtonGroup *priority_;
  QCheckBox *reduceLoad_;
};

// "Transfer speed".
class TSpeedPage : public TOptionPage {
 public:
  explicit TSpeedPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;

 private:
  QSpinBox *speed_;
};

// A page of one box with its explanation ("Timestamp file", "Skip directories", "Scan
// directories", "Removable media"): the box shows one switch of the task.
class TSwitchPage : public TOptionPage {
 public:
  TSwitchPage(bool TBackupTask::*value, const QString &text, const QString &note, QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QCheckBox *Box() const { return box_; }

 private:
  bool TBackupTask::*value_;
  QCheckBox *box_;
};

// "Status display": the display during a run and the list of errors.
class TPowerPage : public TOptionPage {
 public:
  explicit TPowerPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &t) override;
  bool Store(TBackupTask &t) override;
  QCheckBox *ErrorList() const { return errorList_; }

 private:
  QCheckBox *noDisplay_, *errorList_;
};

}  // namespace arcavel
