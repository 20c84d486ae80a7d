#pragma once
// The internal schedules while the program runs: the logon check of a logon start, the timer
// that starts "daily at a time" schedules every 10 seconds while the program waits in the
// background, and the logoff check before the program ends the session (or the desktop asks
// first). Every check runs in the window's run (IMainWindowControl::RunSchedules), on its
// controller thread: the GUI thread only decides when.

#include "app/ui/MainWindowControl.h"
#include "model/BuConsts.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace arcavel {

class TPreferences;

class TResidentSchedules : public QObject {
  Q_OBJECT
 public:
  TResidentSchedules(IMainWindowControl &window, TPreferences &prefs, QObject *parent = nullptr);

  // The logon check; then Done(stay): stay is whether schedules wait in the background.
  void LogonStart(std::function<void(bool stay)> done);
  // The logoff check, then then(ok): ok unless a run failed. False when a run is going on.
  bool RunLogoffBackups(std::function<void(bool ok)> then);
  // The end of a check, as the window's sink hears it.
  void Checked(int check, int result, int runs);

  // The timer runs while the machine is awake; a tick starts a pass when schedules wait
  // (WaitActive), a start has come, the window is hidden and no run is going on.
  void UpdateTimer();
  void Suspend();
  void Resume();
  bool TimerActive() const { return timer_.isActive(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }
  void Tick();

 private:
  IMainWindowControl &window_;
  TPreferences &prefs_;
  QTimer timer_;
  bool suspended_ = false;
  std::function<void(bool)> logonDone_;
  std::function<void(bool)> logoffDone_;
};

}  // namespace arcavel
