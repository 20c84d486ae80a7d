#include "app/ui/ResidentSchedules.h"

#include "model/PreferencesFile.h"
#include "platform/Clock.h"
#include "schedule/ScheduleEngine.h"

#include <QWidget>

#include <utility>

namespace arcavel {

TResidentSchedules::TResidentSchedules(IMainWindowControl &window, TPreferences &prefs, QObject *parent)
    : QObject(parent), window_(window), prefs_(prefs) {
  timer_.setInterval(kScheduleTimerMs);
  connect(&timer_, &QTimer::timeout, this, &TResidentSchedules::Tick);
}

void TResidentSchedules::LogonStart(std::function<void(bool)> done) {
  logonDone_ = std::move(done);
  if (!window_.RunSchedules(scLogon)) {
    // Something already runs (cannot happen at a logon start): the schedules wait as set.
    if (auto d = std::exchange(logonDone_, {})) d(prefs_.WaitActive);
    UpdateTimer();
  }
}

bool TResidentSchedules::RunLogoffBackups(std::function<void(bool)> then) {
  // One pass at a time: a second request must not drop the end the first one waits to make.
  if (logoffDone_) return false;
  timer_.stop();
  logoffDone_ = std::move(then);
  if (window_.RunSchedules(scLogoff)) return true;
  logoffDone_ = {};
  UpdateTimer();
  return false;
}

void TResidentSchedules::Checked(int check, int result, int /*runs*/) {
  if (check == scLogon) {
    UpdateTimer();
    if (auto d = std::exchange(logonDone_, {})) d(result == brWait);
  } else if (check == scLogoff) {
    // The timer stays off: the session ends.
    if (auto d = std::exchange(logoffDone_, {})) d(result != brError);
  } else {
    UpdateTimer();
  }
}

void TResidentSchedules::UpdateTimer() {
  // It ticks while the machine is awake: a schedule made on the page later waits at once.
  if (!suspended_) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void TResidentSchedules::Suspend() {
  suspended_ = true;
  timer_.stop();
}

void TResidentSchedules::Resume() {
  suspended_ = false;
  UpdateTimer();
}

void TResidentSchedules::Tick() {
  if (!prefs_.WaitActive || suspended_) return;
  // While the window is shown its schedule page may be edited; a run now could cross it.
  const QWidget *w = window_.Widget();
  if ((w && w->isVisible()) || window_.IsRunning()) return;
  if (TimerPassDue(prefs_, Clock().NowLocal())) window_.RunSchedules(scTimer);
}

}  // namespace arcavel
