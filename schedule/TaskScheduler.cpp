/*
 * Turns scheduled tasks into systemd user units and reads them back. The service unit file is the
 * record of a task: a listing parses the definition out of it and asks systemctl for the run
 * state, and the timer units are derived from the definition's triggers. A change writes the
 * units, makes the manager reload them, sets the timers and then lists again, so tasks_ mirrors
 * the folder and earlier indices into it may no longer fit. Init or TakeListing has to come first,
 * because available_ starts false and registering is refused until one of them has set it. A slow
 * listing can run elsewhere through ListingJob, whose result TakeListing installs.
 */
#include "schedule/TaskScheduler.h"

#include "backup/ExitCodes.h"
#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

namespace arcavel {

// Returns 0 for success, the low 16 bits of a flagged result as the exit code, and -1 when the
// program gave no exit code. Call depends on that sign to tell a refusal by systemctl from a
// systemctl that did not run.
int TProcessSystemctl::Run(const QStringList &args, QString *out) {
  QStringList lines;
  // The answers ("show") are read from the output and a refusal's reason from its errors.
  const uint32_t r = ExecuteArgsWithOutput(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args,
                                           QString(), eoCaptureOutput | eoCaptureErrors, 60000, false, &lines, CP_UTF8);
  if (out) *out = lines.join(u'\n');
  if (r == 0) return 0;
  // An exit code comes flagged; anything else means the program could not run.
  return (r & EXEC_EXIT_CODE_FLAG) ? int(r & 0xFFFF) : -1;
}

// Has no "--user", because loginctl talks to the login manager of the system. Without a user
// argument enable-linger applies to the caller's own account.
int TProcessSystemctl::EnableLinger(QString *out) {
  QStringList lines;
  const uint32_t r = ExecuteArgsWithOutput(QStringLiteral("loginctl"), {QStringLiteral("enable-linger")}, QString(),
                                           eoCaptureOutput | eoCaptureErrors, 60000, false, &lines, CP_UTF8);
  if (out) *out = lines.join(u'\n');
  if (r == 0) return 0;
  return (r & EXEC_EXIT_CODE_FLAG) ? int(r & 0xFFFF) : -1;
}

QString TaskStatusText(TTaskStatus status) {
  switch (status) {
    case tsReady: return _("Ready");
    case tsQueued: return _("Queued");
    case tsRunning: return _("Running");
    case tsDisabled: return _("Disabled");
    default: return _("Unknown");
  }
}

// The "=" belongs to the prefix, so the key "Result" does not match a line "ResultX=1". The first
// matching line wins, and a missing key gives the same empty string as an empty value.
QString ShowValue(const QString &showOutput, const QString &key) {
  const QString prefix = key + u'=';
  for (const QString &line : showOutput.split(u'\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
  return {};
}

QDateTime ShowTimestamp(const QString &value) {
  if (value.startsWith(u'@')) {
    bool ok = false;
    const qint64 secs = value.mid(1).toLongLong(&ok);
    // "@0" and unreadable digits give an invalid time, which the callers take as "never".
    return ok && secs > 0 ? QDateTime::fromSecsSinceEpoch(secs).toLocalTime() : QDateTime();
  }
  // "Mon 2024-03-04 07:30:00 CET": the date and time are local.
  const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
  // Of the four parts the weekday and the zone are ignored. "n/a" has one part and an empty value
  // none, so both end here as invalid.
  if (parts.size() < 3) return {};
  return QDateTime::fromString(parts[1] + u' ' + parts[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The order of the tests matters. A run stopped at its time limit is usually killed by a signal
// too, so the timeout is asked first. After a signal, status holds the signal number, which must
// not be looked up among the exit codes below.
QString RunResultText(const QString &result, int code, int status) {
  // ExecMainCode: 1 the program exited, 2 it was killed, 3 it dumped core (waitid's codes).
  if (result == QStringLiteral("timeout")) return _("The run was stopped: it took longer than its time limit.");
  if (code == 2 || code == 3) return SafeFormat(_("The run was ended by signal %d."), {status});
  switch (status) {
    case 0: break;
    case ecTaskMissing: return _("Task file not found");
    case ecDestinationUnavailable: return _("Destination not accessible");
    case ecSourceFailed: return _("Source directory not found");
    case ecRunErrors: return _("Other errors during backup");
    case ecCancelled: return _("The run was cancelled.");
    case ecInvalidTask: return _("Invalid task configuration");
    default: return SafeFormat(_("The run ended with exit code %d."), {status});
  }
  // Reached with status 0 only: the program itself reported no error, but systemd may still have
  // marked the service as failed, and then its own word for it is shown.
  if (result.isEmpty() || result == QStringLiteral("success")) return {};
  return SafeFormat(_("The run failed (%s)."), {result});
}

// systemctl is given bare unit names later on, so unitFolder must be a folder that the user's
// manager searches; otherwise the written units are not found.
TTaskScheduler::TTaskScheduler(std::shared_ptr<ISystemctl> systemctl, QString unitFolder, QString program)
    : systemctl_(std::move(systemctl)), unitFolder_(std::move(unitFolder)), program_(std::move(program)) {}

QString TTaskScheduler::UserUnitFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
}

// Every failure is recorded here, but a success leaves errorCode_ and errorMessage_ as they were.
// They describe the latest failure, so a caller that wants a fresh state clears them first, as
// RegisterTask and DeleteTask do.
bool TTaskScheduler::Call(const QStringList &args, QString *out) {
  QString text;
  const int code = systemctl_->Run(args, &text);
  if (out) *out = text;
  if (code == 0) return true;
  errorCode_ = code < 0 ? kSchedNotAvailable : uint32_t(code);
  errorMessage_ = SafeFormat(_("systemctl --user %s failed (exit code %d): %s"),
                             {args.join(u' '), code, text.trimmed()});
  return false;
}

namespace {

// The units that hold the timers of a task's schedules.
QStringList TimerUnitsOf(const QString &name, const TTaskDefinition &task) {
  QStringList l;
  // The unit name takes the trigger's index, not a running count: when triggers 0 and 2 have
  // timers, the names are made with 0 and 2. RegisterTask writes and enables by the same index, so
  // the two must stay in step.
  for (int i = 0; i < int(task.Triggers.size()); ++i)
    if (TriggerHasTimer(task.Triggers[size_t(i)])) l << TimerUnitName(name, i);
  return l;
}

// The state of a task's units; a "show" that fails leaves what it would have told unknown.
void ReadState(ISystemctl &systemctl, TTimerTask &task) {
  QString out;
  // Asks for times as "@seconds", which ShowTimestamp reads without depending on the zone in the
  // text.
  const QStringList stamp{QStringLiteral("--timestamp=unix")};
  if (systemctl.Run(QStringList{QStringLiteral("show"), ServiceUnitName(task.TaskName), QStringLiteral("-p"),
                                QStringLiteral("ActiveState,Result,ExecMainCode,ExecMainStatus,ExecMainStartTimestamp")} +
                        stamp,
                    &out) == 0) {
    const QString active = ShowValue(out, QStringLiteral("ActiveState"));
    task.LastRunTime = ShowTimestamp(ShowValue(out, QStringLiteral("ExecMainStartTimestamp")));
    // A service without a start time has not run as far as the manager knows, so LastResult stays
    // 0 and its text empty.
    if (task.LastRunTime.isValid()) {
      const QString result = ShowValue(out, QStringLiteral("Result"));
      const int code = ShowValue(out, QStringLiteral("ExecMainCode")).toInt();
      const int status = ShowValue(out, QStringLiteral("ExecMainStatus")).toInt();
      // The exit status wins when there is one. With status 0 the Result decides: "success" or
      // empty gives 0, while "timeout" gives -1.
      task.LastResult = status != 0 ? status : (result.isEmpty() || result == QStringLiteral("success") ? 0 : -1);
      task.LastResultText = RunResultText(result, code, status);
    }
    // A oneshot service stays "activating" for as long as its program runs, so that state counts
    // as running just as "active" does.
    if (active == QStringLiteral("activating") || active == QStringLiteral("active") ||
        active == QStringLiteral("deactivating"))
      task.Status = tsRunning;
  }
  // Taken from the definition in the unit file; systemctl is not asked whether the timers are
  // enabled.
  task.Enabled = task.Definition.Enabled;
  for (const QString &timer : TimerUnitsOf(task.TaskName, task.Definition)) {
    out.clear();
    if (systemctl.Run(QStringList{QStringLiteral("show"), timer, QStringLiteral("-p"),
                                  QStringLiteral("NextElapseUSecRealtime,LastTriggerUSec")} + stamp,
                      &out) != 0)
      continue;
    const QDateTime next = ShowTimestamp(ShowValue(out, QStringLiteral("NextElapseUSecRealtime")));
    // Keeps the earliest time over the task's timers: with one due Tuesday 07:30 and another
    // Monday 22:00, Monday is shown.
    if (next.isValid() && (!task.NextRunTime.isValid() || next < task.NextRunTime)) task.NextRunTime = next;
  }
  // A running task is shown as running even when it is disabled. If the service's "show" failed,
  // the status rests on the definition alone.
  if (task.Status != tsRunning) task.Status = task.Enabled ? tsReady : tsDisabled;
}

// The program's tasks in the unit folder with their states.
std::vector<TTimerTask> ReadTasks(ISystemctl &systemctl, const QString &unitFolder) {
  std::vector<TTimerTask> tasks;
  // Sorted by file name, so the indices stay the same between listings as long as the folder does
  // not change.
  const QFileInfoList files = QDir(unitFolder).entryInfoList({QStringLiteral("arcavel-*.service")}, QDir::Files, QDir::Name);
  for (const QFileInfo &fi : files) {
    QFile f(fi.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    TTimerTask task;
    const std::optional<TTaskDefinition> def = ParseServiceUnit(QString::fromUtf8(f.readAll()), &task.TaskName);
    // A unit of the same prefix that this program did not write is not one of its tasks.
    if (!def || task.TaskName.isEmpty() || fi.fileName() != ServiceUnitName(task.TaskName)) continue;
    task.Definition = *def;
    task.Path = fi.filePath();
    // Needs TaskName and Definition filled in, since the unit names to ask for are made from them.
    // It costs one systemctl process for the service and one for each timer.
    ReadState(systemctl, task);
    // Taken before the push, so TaskIndex equals the task's position in the list.
    task.TaskIndex = int(tasks.size());
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// Any command that the manager itself must answer would do; this one changes nothing and needs no
// unit.
bool ManagerAnswers(ISystemctl &systemctl) {
  QString out;
  return systemctl.Run({QStringLiteral("show-environment")}, &out) == 0;
}

}  // namespace

uint32_t TTaskScheduler::Init() {
  // No user service manager (no session bus, a container): the page says "not available".
  checked_ = true;
  available_ = ManagerAnswers(*systemctl_);
  if (!available_) {
    errorCode_ = kSchedNotAvailable;
    errorMessage_ = _("The user service manager (systemd --user) is not available.");
    return kSchedNotAvailable;
  }
  return Refresh();
}

QStringList TTaskScheduler::TimerUnits(const QString &name, const TTaskDefinition &task) const {
  return TimerUnitsOf(name, task);
}

// Does not ask again whether the manager answers: it relies on available_ from Init or
// TakeListing. When that is false the list is left empty and the stored error is not touched.
uint32_t TTaskScheduler::Refresh() {
  tasks_.clear();
  if (!available_) return kSchedNotAvailable;
  tasks_ = ReadTasks(*systemctl_, unitFolder_);
  return kSchedOk;
}

std::function<TSchedulerListing()> TTaskScheduler::ListingJob(bool checkAvailable) const {
  // Captures copies and a shared pointer, never this, so the job stays valid if the scheduler
  // changes or is destroyed meanwhile. The systemctl client is shared, though, and may be called
  // from two threads at once.
  return [systemctl = systemctl_, folder = unitFolder_, checkAvailable, available = available_] {
    TSchedulerListing l;
    l.Available = checkAvailable ? ManagerAnswers(*systemctl) : available;
    if (l.Available) l.Tasks = ReadTasks(*systemctl, folder);
    return l;
  };
}

// Changes the members that the other methods read without a lock, so it belongs on the thread that
// uses the scheduler, not on the one that ran the job.
uint32_t TTaskScheduler::TakeListing(TSchedulerListing listing) {
  checked_ = true;
  available_ = listing.Available;
  tasks_ = std::move(listing.Tasks);
  if (available_) return kSchedOk;
  errorCode_ = kSchedNotAvailable;
  errorMessage_ = _("The user service manager (systemd --user) is not available.");
  return kSchedNotAvailable;
}

int TTaskScheduler::IndexOfTask(const QString &name) const {
  for (int i = 0; i < int(tasks_.size()); ++i)
    if (QString::compare(tasks_[size_t(i)].TaskName, name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

namespace {

// Returns 0 or the first error; a failed write is never committed.
uint32_t WriteUnit(const QString &path, const QString &text) {
  TSafeFileWriter w;
  if (const uint32_t e = w.Open(path, 0644)) return e;
  const QByteArray bytes = text.toUtf8();
  if (const uint32_t e = w.Write(bytes.constData(), bytes.size())) return e;
  return w.Commit();
}

}  // namespace

int TTaskScheduler::RegisterTask(const QString &name, const TTaskDefinition &task, const QString &user,
                                 const QString &password) {
  (void)user;
  (void)password;  // never stored: systemd runs the units as this user
  errorMessage_.clear();
  errorCode_ = 0;
  // A line break in a value would write directives of its own into the unit.
  if (const QString bad = UnitValueWithControlCharacter(name, task, program_); !bad.isEmpty()) {
    errorCode_ = ERROR_INVALID_PARAMETER;
    // Control characters are shown as "?", so that a value "a", line break, "b" appears as "a?b"
    // and the message stays on one line.
    errorMessage_ = SafeFormat(_("The scheduled task cannot be written: a value holds a control character: \"%s\""),
                               {QString(bad).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?"))});
    return -1;
  }
  if (!available_) {
    errorCode_ = kSchedNotAvailable;
    errorMessage_ = _("The user service manager (systemd --user) is not available.");
    return -1;
  }
  if (name.trimmed().isEmpty()) {
    errorCode_ = 1;
    errorMessage_ = _("The scheduled task needs a name.");
    return -1;
  }
  if (task.LogonType == ltPassword) {
    // "Whether logged on or not": the login manager keeps the user's manager running.
    QString text;
    // Asked before the folder is touched, so a refusal leaves the units of an existing task as
    // they were.
    const int code = systemctl_->EnableLinger(&text);
    if (code != 0) {
      errorCode_ = kSchedAccountRefused;
      errorMessage_ = SafeFormat(_("The login manager refused to run your tasks while you are logged off (exit code %d): %s"),
                                 {code, text.trimmed()});
      return -1;
    }
  }
  QDir().mkpath(unitFolder_);
  // Timers of triggers that no longer exist go first, stopped.
  if (const int old = IndexOfTask(name); old >= 0) {
    // Example: the old definition had timers for triggers 0 and 1, the new one has only trigger 0.
    // Timer 1 is not in keep, so it is disabled, stopped and its file removed.
    const QStringList keep = TimerUnits(name, task);
    for (const QString &timer : TimerUnits(name, tasks_[size_t(old)].Definition))
      if (!keep.contains(timer)) {
        // Comes before the removal, while systemctl can still find the unit. A failure here is
        // recorded but does not end the registration.
        Call({QStringLiteral("disable"), QStringLiteral("--now"), timer});
        QFile::remove(unitFolder_ + u'/' + timer);
      }
  }
  uint32_t e = WriteUnit(unitFolder_ + u'/' + ServiceUnitName(name),
                         ServiceUnitText(name, task, program_, Clock().NowLocal()));
  // The loop ends at the first write error, which the test below then reports.
  for (int i = 0; e == 0 && i < int(task.Triggers.size()); ++i)
    if (TriggerHasTimer(task.Triggers[size_t(i)]))
      e = WriteUnit(unitFolder_ + u'/' + TimerUnitName(name, i), TimerUnitText(name, task, i));
  if (e != 0) {
    errorCode_ = e;
    errorMessage_ = SafeFormat(_("The units of the scheduled task could not be written to \"%s\"."), {unitFolder_});
    return -1;
  }
  // The manager works from the units it has loaded, so it must read the new files before the
  // timers are enabled or started.
  if (!Call({QStringLiteral("daemon-reload")})) return -1;
  for (int i = 0; i < int(task.Triggers.size()); ++i) {
    const TTaskTrigger &t = task.Triggers[size_t(i)];
    if (!TriggerHasTimer(t)) continue;
    const QString timer = TimerUnitName(name, i);
    // A logon timer started now would fire at once: it waits for the next start of the manager.
    const bool on = task.Enabled && t.Enabled;
    // An enabled timer gets "enable --now", an enabled logon timer plain "enable", and a disabled
    // one "disable --now", which also stops it if it is running.
    QStringList args = on ? QStringList{QStringLiteral("enable")} : QStringList{QStringLiteral("disable")};
    if (!(on && t.TriggerType == ttLogon)) args << QStringLiteral("--now");
    if (!Call(args << timer)) return -1;
  }
  // name may be a registered task's own field, which the refresh replaces.
  const QString registered = name;
  Refresh();
  // The index comes from the files just read back, so -1 is also possible here when the new unit
  // is not recognised as a task.
  return IndexOfTask(registered);
}

bool TTaskScheduler::DeleteTask(const QString &name) {
  errorMessage_.clear();
  errorCode_ = 0;
  const int index = IndexOfTask(name);
  if (index < 0) {
    errorCode_ = 2;
    errorMessage_ = SafeFormat(_("The scheduled task \"%s\" does not exist."), {name});
    return false;
  }
  // A copy, because Refresh replaces tasks_ while the name is still needed afterwards.
  const TTimerTask task = tasks_[size_t(index)];
  // The timers go before the service is stopped, so that none of them can start it again in
  // between.
  for (const QString &timer : TimerUnits(task.TaskName, task.Definition)) {
    Call({QStringLiteral("disable"), QStringLiteral("--now"), timer});
    QFile::remove(unitFolder_ + u'/' + timer);
  }
  Call({QStringLiteral("stop"), ServiceUnitName(task.TaskName)});
  // Only this removal and the new listing decide the result; the systemctl calls around it may
  // fail without making it false.
  const bool removed = QFile::remove(task.Path);
  Call({QStringLiteral("daemon-reload")});
  Refresh();
  // name may be a task's own field, which the refresh has just replaced: ask with the copy.
  return removed && IndexOfTask(task.TaskName) < 0;
}

bool TTaskScheduler::Run(int index) {
  if (index < 0 || index >= TaskCount()) return false;
  // With "--no-block" systemctl returns once the start is queued, so true does not mean that the
  // run succeeded or has ended. The Status in tasks_ stays as it is until the next listing.
  return Call({QStringLiteral("start"), QStringLiteral("--no-block"), ServiceUnitName(tasks_[size_t(index)].TaskName)});
}

bool TTaskScheduler::Stop(int index) {
  if (index < 0 || index >= TaskCount()) return false;
  // Without "--no-block" this waits until the service has stopped, which can hold up the calling
  // thread.
  return Call({QStringLiteral("stop"), ServiceUnitName(tasks_[size_t(index)].TaskName)});
}

bool TTaskScheduler::SetEnabled(int index, bool enabled) {
  if (index < 0 || index >= TaskCount()) return false;
  // The definition is the truth: it carries the state, the timers follow.
  TTaskDefinition def = tasks_[size_t(index)].Definition;
  // Goes through the full registration: the units are rewritten, and a task that runs while logged
  // off asks for lingering again. The triggers keep their own Enabled flags, so enabling the task
  // does not start a timer that is switched off by itself.
  def.Enabled = enabled;
  const QString name = tasks_[size_t(index)].TaskName;
  return RegisterTask(name, def) >= 0;
}

}  // namespace arcavel
