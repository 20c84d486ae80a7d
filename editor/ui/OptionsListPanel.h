#pragma once
// "Miscellaneous" on "Other options": a list of topics with one page each and "Apply changes".
// Selecting a topic shows the task's values; only "Apply changes" stores the page into the
// bound task (then TaskEdited), so a topic left without applying loses its changes. The pages
// are classes of their own (editor/ui/OptionPages).

#include "editor/OptionsList.h"
#include "editor/ui/OptionPages.h"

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

  // Buffer sizes of "Reset to default value", the log mode of "Set values to global
  // preferences", the log folder (the program's unless set) and the placeholder seam of the
  // log name (tests replace it): settings of the pages.
  void SetDefaults(const TTaskDefaults &defaults) { copy_->Defaults = defaults; }
  void SetPrefsLogMode(int mode) { logSettings_->PrefsLogMode = mode; }
  void SetLogDir(const QString &dir) { logFile_->LogDir = dir; }
  const QString &LogDir() const { return logFile_->LogDir; }
  void SetPickPlaceholder(std::function<QString(QPoint, int)> pick) { logFile_->PickPlaceholder = std::move(pick); }

  void Bind(TBackupTask *task) { task_ = task; }
  // Every page shows the task's values; the shown page's changes are dropped.
  void Load(const TBackupTask &task);
  void ShowTopic(int topic);
  int Topic() const { return topic_; }
  // Stores the visible page; false when a password error keeps it.
  bool Apply();
  TOptionPage *Page(int topic) const { return pages_[size_t(ValidOptionsTopic(topic))]; }

  QListWidget *List() const { return list_; }
  QPushButton *ApplyButton() const { return apply_; }
  QPlainTextEdit *Description() const { return desc_->Text(); }
  QLineEdit *PasswordEdit() const { return security_->Password(); }
  QLineEdit *ConfirmEdit() const { return security_->Confirm(); }
  QRadioButton *DefaultLogButton() const { return logFile_->DefaultLog(); }
  QRadioButton *TaskLogButton() const { return logFile_->TaskLog(); }
  QLineEdit *LogNameEdit() const { return logFile_->Name(); }
  QCheckBox *DeleteLogBox() const { return logFile_->DeletePrevious(); }
  QLabel *LogFolderLabel() const { return logFile_->Folder(); }
  QRadioButton *LevelButton(int level) const { return logSettings_->Level(level); }
  QCheckBox *WarningBox() const { return logSettings_->Warning(); }
  QCheckBox *SummaryBox() const { return logSettings_->Summary(); }
  QCheckBox *PrintBox() const { return logSettings_->Print(); }
  QSpinBox *BufferEdit() const { return copy_->Buffer(); }
  QLabel *BufferLabel() const { return copy_->BufferLabel(); }
  QCheckBox *CacheBox() const { return copy_->Cache(); }
  QButtonGroup *Priority() const { return priority_->Priority(); }
  QCheckBox *IgnoreJunctionsBox() const { return junctions_->Ignore(); }
  QCheckBox *JunctionsBox() const { return junctions_->Include(); }
  QCheckBox *FollowJunctionsBox() const { return junctions_->Follow(); }
  QCheckBox *ErrorListBox() const { return power_->ErrorList(); }
  QSpinBox *TimeoutEdit() const { return timeout_->Timeout(); }
  QSpinBox *TimeoutMaxEdit() const { return timeout_->TimeoutMax(); }

 signals:
  void TaskEdited();

 private:
  void Add(int topic, TOptionPage *page);
  TBackupTask *task_ = nullptr;
  int topic_ = 0;
  bool busy_ = false;
  QListWidget *list_;
  QStackedWidget *stack_;
  QPushButton *apply_;
  std::array<TOptionPage *, kOptionsTopicCount> pages_{};
  TDescriptionPage *desc_;
  TSecurityPage *security_;
  TLogFilePage *logFile_;
  TLogSettingsPage *logSettings_;
  TJunctionsPage *junctions_;
  TCopySettingsPage *copy_;
  TTimeoutPage *timeout_;
  TPriorityPage *priority_;
  TPowerPage *power_;
};

}  // namespace arcavel
