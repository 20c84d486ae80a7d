#pragma once
// What the pages of the program window (the backup list, the schedules, the scheduled tasks,
// the tools) ask of the window. The window implements this interface; a page holds only it and
// includes nothing of the window, so the window includes and calls its pages and never the other
// way round. What one page asks of another goes through hooks that the window sets on the page.

#include "base/UserPrompts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QWidget;

namespace arcavel {

class ISystemctl;
class TJobRunner;
class TTaskEditor;

// The dialogs the window and its pages open that are no questions (file choosers, editors, the
// log viewer), replaceable for tests.
struct TWindowDialogs {
  std::function<QStringList()> OpenTaskFiles;       // "Select backup task"
  std::function<QStringList()> FilesToDelete;       // "Delete selected tasks"
  std::function<void(const QString &logFile)> ViewLog;
  std::function<bool(const QString &title, QString &commaText)> EditNote;  // the task's description
  std::function<bool(const QString &title, QString &text)> InputLine;      // a comment line
  // The log settings of a task (mode word and log name; ftp: an FTP task's log kinds).
  std::function<bool(bool ftp, int &mode, QString &name)> EditLog;
  // A text file of the program (the change log); none: the text viewer.
  std::function<void(const QString &file)> ViewText;
  // The folder of a settings export and the archive of an import; none: the file dialogs.
  std::function<bool(QString &dir)> ChooseExportFolder;
  std::function<bool(const QString &dir, QString &zipName)> ChooseSettingsArchive;
};

class IPageHost {
 public:
  virtual ~IPageHost() = default;

  // The window's questions, dialogs and settings as they are when a page acts (tests replace
  // them after the window was made).
  virtual IUserPrompts &PagePrompts() = 0;
  virtual TWindowDialogs &PageDialogs() = 0;
  // The program that child runs, launchers and scheduled tasks start.
  virtual QString RunningProgram() const = 0;
  // The folder launchers are written into (empty: the desktop folder).
  virtual QString LauncherFolder() const = 0;
  // The user's service manager of the scheduled tasks (null: systemctl).
  virtual std::shared_ptr<ISystemctl> ServiceManager() const = 0;
  // Free and total bytes of a share (total 0: not connected); called on a thread of its own.
  virtual std::function<std::pair<int64_t, int64_t>(const QString &path)> FreeSpaceQuery() const = 0;

  // The window's pages: adds one with its navigation button (caption and title are msgids; see
  // TMainWindow::AddPage) and returns its index; the page shown; shows a page.
  virtual int AddPage(const char *caption, const char *title, QWidget *page, int helpTopic) = 0;
  virtual int CurrentPage() const = 0;
  virtual void SelectMainPage(int page) = 0;
  // A page whose title (a msgid) and help topic follow what it shows; the title shown at once
  // when the page is.
  virtual void SetPageTitle(int page, const char *title, int helpTopic) = 0;

  // Tasks: a task file of any kind in its window; the task editor on a backup task (empty: a new
  // one) and on a new task; the log of a task (or a log file itself).
  virtual void EditTask(const QString &taskFile) = 0;
  virtual TTaskEditor *EditBackupTask(const QString &taskFile) = 0;
  virtual TTaskEditor *NewBackupTask() = 0;
  virtual void ShowLog(const QString &taskFile) = 0;

  // Runs: backup tasks (or schedule references "#n") with the progress window; whether the
  // window's run has not ended yet (its end not taken back); the selected backup tasks started.
  virtual bool RunTasks(const QStringList &taskFiles) = 0;
  virtual bool RunUnfinished() const = 0;
  virtual void StartSelected() = 0;
  // "Keep running in background".
  virtual void SetKeepRunning(bool keep) = 0;
};

// The host's prompts as they are when a page asks (they may be replaced after the pages were
// made).
class THostPrompts : public IUserPrompts {
 public:
  explicit THostPrompts(IPageHost &host) : host_(host) {}
  TPromptAnswer Ask(const TPromptRequest &request) override { return host_.PagePrompts().Ask(request); }

 private:
  IPageHost &host_;
};

}  // namespace arcavel
