#pragma once
// A start with the program window: the instance check (a second start hands its task to the
// running instance, or asks with the start dialog), the window, the notification icon, the
// start timer's single dispatch and the hand-overs the running instance receives.

#include "app/InstanceManager.h"
#include "app/ProgramStart.h"
#include "app/StartUp.h"
#include "app/ui/MainWindowControl.h"
#include "app/ui/ResidentSchedules.h"
#include "model/BuConsts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace arcavel {

class IUserPrompts;
class TTrayIcon;

class TProgramController : public QObject, public IRunStatusSink {
  Q_OBJECT
 public:
  // Tray may be null (no notification icon).
  TProgramController(IMainWindowControl &window, TPreferences &prefs, const TProgramStart &start,
                     TTrayIcon *tray, QObject *parent = nullptr);

  // A hand-over of a second start (edit, select, show, quit).
  void ReceiveTaskFile(THandOver what, const QString &taskFile);
  // The start timer's single dispatch.
  void Dispatch();

  bool BackupIsRunning() const { return backupIsRunning_; }
  const QString &OpenTaskName() const { return openTaskName_; }
  // The exit code a run of the dispatch left; -1 when none ran.
  int ExitCode() const { return exitCode_; }

  // Seam: the start dialog (title, full task name) giving 1, 2, 6 or 7.
  std::function<int(const QString &, const QString &)> AskStart;

  void RunStarted(const QString &taskName) override;
  void RunProgress(int percent, const QString &tip) override;
  void RunEnded(bool ok, const QString &message) override;
  void SchedulesChecked(int check, int result, int runs) override;
  void JobStarted(QChar letter, const QString &kindText, const QString &taskName) override;
  void JobEnded(QChar letter, bool ok) override;

  // The questions of the start (the window's prompts).
  std::shared_ptr<IUserPrompts> Prompts;
  // The folder of the running-backup lock (the settings folder).
  QString LockFolder;
  // The after-run action picked in a run started in the window (a TBuResult): the logoff
  // backups run, then the program ends and the session or the machine follows (EndWith), or
  // the machine is suspended.
  void PerformAction(int buResult);

  TResidentSchedules &Resident() { return resident_; }
  // The logoff backups, then the end of the session or the machine (EndWith) unless a run
  // failed; standby follows whatever the result (Suspend). False when a run is going on.
  bool RunBackupsBeforeEnd(TDownMode mode);
  bool RunBackupsBeforeSuspend(int suspendMode);
  // The desktop asks to end the session: with logoff schedules the program asks it to wait
  // (true: cancel the request), runs them and ends the session itself; else it quits.
  bool SessionEndRequested(bool mayCancel);
  std::function<void(TDownMode)> EndWith;
  std::function<void(int suspendMode)> Suspend;

 private:
  void EndOfBatch();
  // A logon start: the errors of the last logoff, or the catch-up of a backup that a logoff or
  // shutdown interrupted, then the logon check.
  void LogonStart();
  void LogonCheck();
  void OpenTaskFile(const QString &taskFile);
  void EndProgram();

  IMainWindowControl &window_;
  TPreferences &prefs_;
  TProgramStart start_;
  TTrayIcon *tray_;
  TResidentSchedules resident_;
  bool backupIsRunning_ = false;
  bool batchRun_ = false;  // the dispatch waits for the end of its run
  QString openTaskName_;
  int exitCode_ = -1;
  bool dispatched_ = false;  // the start-up's questions are over and the dispatcher has run
  bool catchUp_ = false;  // a logon start's catch-up runs; the logon check follows it
};

// The caption of the start dialog of a second start: "Arcavel" and the version without its
// last part.
QString SecondStartTitle();

// The whole interactive start; returns the exit code.
int RunProgramWindow(const TProgramStart &start);

}  // namespace arcavel
