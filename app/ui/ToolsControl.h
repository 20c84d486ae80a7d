#pragma once
// The tools page of the program window (restore, verify and cleanup lists), from the window's
// side: makes the page and adds it to the window, keeps the window's title and help topic on the
// shown sub-page, leads there from the actions menu, and owns the runner of the restore, verify
// and cleanup runs started in the window. The window reaches it as its own; it reaches the
// window through IPageHost and the hooks the window sets.

#include "app/ui/PageHost.h"

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace arcavel {

class IRunStatusSink;
class TJobRunner;
class TPreferences;
class TRestoreDialog;
class TTaskEditor;
class TToolsPage;

class TToolsControl : public QObject {
  Q_OBJECT
 public:
  // Window: the parent of the page and of the dialogs opened here. Prompts: the page's questions
  // and messages (the window's).
  TToolsControl(TPreferences &prefs, const QString &iniName, IPageHost &host, QWidget *window,
                std::shared_ptr<IUserPrompts> prompts);
  ~TToolsControl() override;

  // Set by the window: the backup page's current task; a log file in the program's log viewer;
  // the wizard for a new scheduled task that runs a task file of a kind (TToolKind); the status
  // sink that the window's runs tell (null: none).
  std::function<QString()> BackupTask;
  std::function<void(const QString &logFile)> ShowLogFile;
  std::function<void(int kind, const QString &taskFile)> ScheduleJobTask;
  std::function<IRunStatusSink *()> StatusSink;

  TToolsPage *Page() const { return page_; }
  int PageIndex() const { return pageIndex_; }
  // Shows the page with sub-page 0 restore, 1 verify, 2 cleanup (negative: the shown one).
  void ShowPage(int subPage);
  // The entries of the actions menu that lead to the sub-pages, before its first separator.
  void AddMenuEntries(QMenu *actions);
  // Sets the texts of those entries in the current language.
  void SetTexts();
  // A restore, verify or cleanup task file in its dialog, the page shown on its list; false
  // when the file is none of these kinds.
  bool OpenTaskFile(const QString &taskFile);
  // Opens the restore dialog with a restore task file (empty: a new task); null when the file
  // cannot be read (the reason is shown).
  TRestoreDialog *OpenRestoreTask(const QString &taskFile);
  // The runner of the verify, restore and cleanup runs started from the window.
  TJobRunner *JobRunner();
  // The editor's "Verify backup" reaches the page.
  void ConnectEditor(TTaskEditor *editor);
  // The notification icon's Restore, Verify and Cleanup menus (kind 0, 1, 2): the lists as they
  // show now, a new task in its dialog, a listed task opened in its dialog.
  QStringList RecentTasks(int kind) const;
  void NewTask(int kind);
  void OpenRecentTask(int kind, const QString &entry);

 private:
  TPreferences &prefs_;
  QString iniName_;
  IPageHost &host_;
  QWidget *window_;
  TToolsPage *page_ = nullptr;
  int pageIndex_ = -1;
  std::vector<std::pair<QAction *, const char *>> entries_;  // the menu entries and their msgids
  std::unique_ptr<TJobRunner> jobRunner_;
};

}  // namespace arcavel
