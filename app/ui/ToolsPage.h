#pragma once
// The tools page of the program window: three sub-pages (restore, verify, cleanup), each a list
// of task files with New, Open, Sort, Up, Down, Remove and Remove all, and the description of
// the current task with Edit, Start, Shortcut and Task Scheduler. Tasks open in the job dialogs
// and start through the window's job runner; the lists are the preferences' lists.

#include "app/ToolTaskInfo.h"
#include "app/ToolTaskList.h"
#include "base/UserPrompts.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace arcavel {

class TJobRunner;
class TPreferences;
class TLaunchedRun;

class TToolsPage : public QWidget {
  Q_OBJECT
 public:
  TToolsPage(TPreferences &prefs, const QString &iniName, QWidget *parent = nullptr);
  ~TToolsPage() override;

  // The runner that starts the tasks (the program window's); the page does not own it.
  std::function<TJobRunner *()> Runner;
  // The day descriptions count from (tests fix it).
  std::function<QDate()> Today = [] { return QDate::currentDate(); };
  // The program that desktop shortcuts start.
  QString ProgramFile;
  // The backup task a new task is derived from (the window's current one; empty: none).
  std::function<QString()> BackupTask;
  // Shows a log file in the program's log viewer (the dialogs' "Show").
  std::function<void(const QString &logFile)> ShowLog;
  // Opens the scheduled-task wizard for a new scheduled task that runs a task file of a kind;
  // unset while scheduled tasks are not available.
  std::function<void(TToolKind kind, const QString &taskFile)> Schedule;

  // The page's questions and error messages (the window's; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // The file dialog of "Open", replaceable for tests.
  struct TDialogs {
    std::function<QStringList(TToolKind kind, const QString &folder)> OpenFiles;
  };
  TDialogs Dialogs;

  // Shows a sub-page: rebuilds its list and mirror, shows the current task; true when the list
  // is not empty.
  bool ShowSubPage(TToolKind kind);
  TToolKind Shown() const { return shown_; }
  // The sub-page ShowSubPage(Shown()) will show, without showing it yet.
  void SetShown(TToolKind kind) { shown_ = kind; }
  // Reads the task file of an entry into the description; true when it exists.
  bool ShowTaskInfo(TToolKind kind, const QString &entryText);
  const TToolTaskInfo &Info(TToolKind kind) const { return sub_[kind].Info; }
  QString CurrentTask(TToolKind kind) const { return sub_[kind].Current; }
  void SetCurrentTask(TToolKind kind, const QString &fullPath) { sub_[kind].Current = fullPath; }
  QStringList Mirror(TToolKind kind) const { return sub_[kind].List->Mirror(); }
  TToolTaskList &List(TToolKind kind) { return *sub_[kind].List; }

  // The buttons.
  void NewTask(TToolKind kind);
  void OpenTasks(TToolKind kind);
  void EditCurrent(TToolKind kind);
  void Sort(TToolKind kind);
  void Move(TToolKind kind, bool up);
  void RemoveCurrent(TToolKind kind);
  void RemoveAll(TToolKind kind);
  // Start: the task runs with the progress window; null when nothing was started.
  std::shared_ptr<TLaunchedRun> StartCurrent(TToolKind kind);
  void CreateShortcut(TToolKind kind);
  void ScheduleCurrent(TToolKind kind);
  // Opens a task file in its dialog (a file handed to the program, a tray entry): the dialog
  // on success (the list takes the file when the dialog closes), null when the file is missing.
  QDialog *OpenTaskFile(TToolKind kind, const QString &fullPath);
  // "Verify backup ...": the verify dialog with a new task preset from a backup task file (what
  // its backup holds and what to compare it with).
  QDialog *VerifyBackupOf(const QString &backupTask);
  // A tray entry: opens the task, or names the missing file and drops it from list and mirror.
  void HistoryClick(TToolKind kind, const QString &entryText);

  // Controls the tests reach.
  QListWidget *ListWidget(TToolKind kind) const { return sub_[kind].Widget; }
  QPushButton *NewButton(TToolKind kind) const { return sub_[kind].New; }
  QPushButton *StartButton(TToolKind kind) const { return sub_[kind].Start; }
  QPushButton *ShortcutButton(TToolKind kind) const { return sub_[kind].Shortcut; }
  QPushButton *ScheduleButton(TToolKind kind) const { return sub_[kind].Schedule; }
  QPushButton *EditButton(TToolKind kind) const { return sub_[kind].Edit; }
  QLabel *InfoLabel(TToolKind kind) const { return sub_[kind].InfoText; }
  QLabel *SourceLabel(TToolKind kind) const { return sub_[kind].SourceLabel; }
  QLineEdit *FromField(TToolKind kind) const { return sub_[kind].From; }
  QToolButton *SubPageButton(TToolKind kind) const { return sub_[kind].Button; }
  // The last dialog the page opened (null when closed).
  QDialog *OpenDialog() const;

 signals:
  // The title and help topic of the shown sub-page.
  void TitleChanged(const QString &title, int helpTopic);
  // A list or its mirror changed (the tray menu follows).
  void ListsChanged();

 protected:
  void changeEvent(QEvent *event) override;

 private:
  struct TSub {
    std::unique_ptr<TToolTaskList> List;
    QString Current;
    TToolTaskInfo Info;
    QToolButton *Button = nullptr;
    QWidget *Page = nullptr;
    QLabel *Heading = nullptr;
    QListWidget *Widget = nullptr;
    QPushButton *New = nullptr, *Open = nullptr, *SortB = nullptr, *Up = nullptr, *Down = nullptr,
                *Remove = nullptr, *RemoveAllB = nullptr, *Edit = nullptr, *Start = nullptr, *Shortcut = nullptr,
                *Schedule = nullptr;
    QLabel *TaskLabel = nullptr, *SourceLabel = nullptr, *ToLabel = nullptr, *InfoText = nullptr;
    QLineEdit *Task = nullptr, *From = nullptr, *To = nullptr;
  };
  QWidget *MakeSubPage(TToolKind kind);
  void SetTexts();
  void FillWidget(TToolKind kind);
  int CurrentRow(TToolKind kind) const;
  void EntryClicked(TToolKind kind);
  // The dialog of a kind on a task file, or (empty path) on a new task preset from the backup
  // task presetFrom (empty: the dialog's own settings).
  QDialog *MakeDialog(TToolKind kind, const QString &fullPath, QString *error, const QString &presetFrom = {});
  void TakeDialogResult(TToolKind kind, QDialog *dialog);
  void Changed();

  TPreferences &prefs_;
  QString iniName_;
  std::array<TSub, kToolKindCount> sub_;
  TToolKind shown_ = tkRestore;
  QStackedWidget *stack_ = nullptr;
  QButtonGroup *group_ = nullptr;
  QPointer<QDialog> *dialog_ = nullptr;
  bool filling_ = false;
};

}  // namespace arcavel
