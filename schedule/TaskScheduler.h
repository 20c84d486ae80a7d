#pragma once
// The client of the scheduled tasks: systemd user units in ~/.config/systemd/user, managed with
// "systemctl --user". Lists the program's tasks (units "arcavel-*"), registers, runs, stops,
// enables and deletes them. systemctl is reached through ISystemctl, so tests record the calls
// and answer "show" with canned output.
//
// Errors in schedule/: the rules are pure functions; a failed systemctl call returns false and
// the client keeps ErrorMessage() and ErrorCode() of that call.

#include "schedule/SystemdUnits.h"
#include "schedule/TaskDefinition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class ISystemctl {
 public:
  virtual ~ISystemctl() = default;
  // Runs "systemctl --user" with args; the exit code (-1 when it cannot be started) and in out
  // the output.
  virtual int Run(const QStringList &args, QString *out) = 0;
  // "loginctl enable-linger": the user's manager keeps running while the user is logged off;
  // the exit code (-1 when it cannot be started) and in out the output.
  virtual int EnableLinger(QString *out) {
    (void)out;
    return 0;
  }
};

// The real one, over base/ProcessExec.
class TProcessSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &args, QString *out) override;
  int EnableLinger(QString *out) override;
};

enum TTaskStatus : uint8_t { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
QString TaskStatusText(TTaskStatus status);

// Result codes of the client.
inline constexpr uint32_t kSchedOk = 0;
inline constexpr uint32_t kSchedNotAvailable = 0xA0001322;  // no user service manager
inline constexpr uint32_t kSchedAccountRefused = 1326;       // running while logged off was refused

struct TTimerTask {
  QString TaskName;
  TTaskDefinition Definition;
  int TaskIndex = -1;
  QString Path;  // the service unit file
  bool Enabled = false;
  TTaskStatus Status = tsUnknown;
  int LastResult = 0;  // exit code of the last run; -1 for a failure without one
  QString LastResultText;  // why the last run failed; empty after a success
  QDateTime LastRunTime, NextRunTime;
  int NumberOfMissedRuns = 0;
  QString StatusAsString() const { return TaskStatusText(Status); }
  QString LastRunTimeAsString() const { return RunTimeToStr(LastRunTime); }
  QString NextRunTimeAsString() const { return RunTimeToStr(NextRunTime); }
  int IndexOfApp(const QString &appFilter) { return Definition.IndexOfApp(appFilter); }
};

// What one listing found: whether the user's service manager answered, and the program's tasks.
struct TSchedulerListing {
  bool Available = false;
  std::vector<TTimerTask> Tasks;
};

class TTaskScheduler {
 public:
  // unitFolder: where the user units live ($XDG_CONFIG_HOME/systemd/user); program: this
  // program's executable, which the guard of a unit runs.
  TTaskScheduler(std::shared_ptr<ISystemctl> systemctl, QString unitFolder, QString program);

  // The default unit folder of the user.
  static QString UserUnitFolder();

  // kSchedOk, or kSchedNotAvailable when there is no user service manager; lists the tasks.
  uint32_t Init();
  uint32_t Refresh();
  // The listing as work for another thread: it holds copies and the systemctl client only, so
  // a window need not wait for the service manager (a "show" may take up to a minute).
  // checkAvailable: first ask whether the manager answers at all, as Init does.
  std::function<TSchedulerListing()> ListingJob(bool checkAvailable) const;
  // Takes a listing that ListingJob made; as Init and Refresh return.
  uint32_t TakeListing(TSchedulerListing listing);
  // Init or a listing has asked whether the service manager answers.
  bool Checked() const { return checked_; }

  const std::vector<TTimerTask> &Tasks() const { return tasks_; }
  int TaskCount() const { return int(tasks_.size()); }
  // The task of that name (letter case ignored), or -1.
  int IndexOfTask(const QString &name) const;

  // Creates or replaces the units of a task and enables its timers as its triggers say; the
  // task's index after the refresh, or -1 (ErrorMessage). A password is never stored; "run
  // whether logged on or not" asks the login manager to keep the user's manager running.
  int RegisterTask(const QString &name, const TTaskDefinition &task, const QString &user = {}, const QString &password = {});
  bool DeleteTask(const QString &name);
  bool Run(int index);
  bool Stop(int index);
  bool SetEnabled(int index, bool enabled);

  const QString &ErrorMessage() const { return errorMessage_; }
  uint32_t ErrorCode() const { return errorCode_; }

 private:
  bool Call(const QStringList &args, QString *out = nullptr);
  QStringList TimerUnits(const QString &name, const TTaskDefinition &task) const;

  std::shared_ptr<ISystemctl> systemctl_;
  QString unitFolder_;
  QString program_;
  std::vector<TTimerTask> tasks_;
  QString errorMessage_;
  uint32_t errorCode_ = 0;
  bool available_ = false;
  bool checked_ = false;
};

// Reads "Key=Value" lines of "systemctl show".
QString ShowValue(const QString &showOutput, const QString &key);
// What a run's end means (the service's Result, ExecMainCode and ExecMainStatus); empty for a
// success.
QString RunResultText(const QString &result, int code, int status);
// "@1709533800" (--timestamp=unix) as local time; invalid for "n/a", "0" or empty.
QDateTime ShowTimestamp(const QString &value);

}  // namespace arcavel
