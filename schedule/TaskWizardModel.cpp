/*
 * Converts between a stored task definition and the values shown on the wizard's pages. For an
 * existing task WizardStateOf splits the definition and one trigger into a TWizardState, and
 * ApplyWizard writes the edited state back; a new task starts from the name and field of
 * ProposeTask. The functions share no state, so everything passes through their arguments. Task
 * files are held relative to the task folder in the field and become absolute in the action's
 * arguments. Parts of a definition that the pages do not cover are left alone where possible,
 * which is why ApplyWizard edits a definition instead of building one.
 */
#include "schedule/TaskWizardModel.h"

#include "base/PathUtils.h"
#include "base/ProcessExec.h"
#include "base/StrUtils.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFileInfo>

#include <cmath>

namespace arcavel {

bool WizardKindSupported(TArcavelAction kind) {
  return kind == akBackup || kind == akRestore || kind == akCleanup || kind == akVerify;
}

// The kinds not listed give an empty string, so code that appends the result after a dot needs one
// of the listed kinds.
QString KindExtension(TArcavelAction kind) {
  switch (kind) {
    case akRestore: return QStringLiteral("rsj");
    case akCleanup: return QStringLiteral("cuj");
    case akVerify: return QStringLiteral("vfj");
    case akBackup:
    case akTessoro: return QStringLiteral("buj");
    default: return {};
  }
}

// ApplyWizard stores these words as UserData and KindOfDefinition compares against them. They must
// therefore stay untranslated, and a changed spelling would leave stored tasks unrecognised.
QString KindTag(TArcavelAction kind) {
  switch (kind) {
    case akRestore: return QStringLiteral("Restore");
    case akCleanup: return QStringLiteral("Cleanup");
    case akVerify: return QStringLiteral("Verify");
    case akSchedule: return QStringLiteral("Schedule");
    case akStarter: return QStringLiteral("Starter");
    case akTessoro: return QStringLiteral("Tessoro");
    case akBackup: break;
  }
  return QStringLiteral("Backup");
}

QString KindPrefix(TArcavelAction kind) { return KindTag(kind) + u'-'; }

QString KindActionText(TArcavelAction kind) {
  switch (kind) {
    case akRestore: return _("Restore");
    case akCleanup: return _("Cleanup");
    case akVerify: return _("Verify");
    case akStarter: return _("Start backups");
    default: return _("Backup");
  }
}

QString KindFileFilter(TArcavelAction kind) {
  QString text;
  switch (kind) {
    case akRestore: text = _("Restore tasks"); break;
    case akCleanup: text = _("Cleanup tasks"); break;
    case akVerify: text = _("Verify tasks"); break;
    default: text = _("Backup tasks");
  }
  return text + QStringLiteral(" (*.") + KindExtension(kind) + u')';
}

QStringList TaskFieldItems(const QString &field) {
  QStringList items;
  QString rest = field;
  // Each call takes one item off the front of rest. Blank items are dropped, so "a.buj, ,b.buj"
  // gives two items.
  while (!rest.isEmpty()) {
    const QString item = ReadNextQuotedItem(rest, u',', u'"').trimmed();
    if (!item.isEmpty()) items << item;
  }
  return items;
}

namespace {

QString QuotedItem(const QString &item) {
  return item.contains(u' ') || item.contains(u',') ? u'"' + item + u'"' : item;
}

QString Relative(const QString &file, const QString &taskFolder) {
  // The closing delimiter keeps "/tasks" from matching "/tasks2/a.buj". A file outside the folder
  // stays absolute, and Absolute then returns it unchanged.
  const QString folder = AddPathDelimiter(taskFolder);
  return !taskFolder.isEmpty() && file.startsWith(folder) ? file.mid(folder.size()) : file;
}

QString Absolute(const QString &item, const QString &taskFolder) {
  return item.startsWith(u'/') ? item : AddPathDelimiter(taskFolder) + item;
}

}  // namespace

QString TaskFieldText(const QStringList &items) {
  QStringList quoted;
  for (const QString &i : items) quoted << QuotedItem(i);
  return quoted.join(u',');
}

TWizardProposal ProposeTask(TArcavelAction kind, const QString &tasks, const QString &taskFolder) {
  TWizardProposal p;
  QStringList items;
  for (const QString &t : TaskFieldItems(tasks)) items << Relative(t, taskFolder);
  // Only a backup can name several task files; for the other kinds the first one is kept.
  if (kind != akBackup && !items.isEmpty()) items = items.mid(0, 1);
  p.TaskField = TaskFieldText(items);
  // Without a task file the name is the bare prefix, such as "Restore-", for the user to complete.
  p.Name = KindPrefix(kind) + (items.isEmpty() ? QString() : BaseNameOfPath(items.first()));
  return p;
}

bool ValidTaskName(const QString &name) {
  // The name becomes part of a unit's file name, where a slash would point into another folder.
  if (name.trimmed().isEmpty() || name.contains(u'/')) return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20) return false;
  return true;
}

QString MissingTaskFile(TArcavelAction kind, const QString &field, const QString &taskFolder) {
  for (const QString &item : TaskFieldItems(field)) {
    QString path = Absolute(item, taskFolder);
    // For a restore, "docs" in the folder "/t" is looked for as "/t/docs.rsj", and that completed
    // path is what the caller gets to show. An item that has an extension keeps it. An empty field
    // has nothing to miss and gives an empty result too.
    if (ExtractExt(path).isEmpty()) path += u'.' + KindExtension(kind);
    if (!PathIsFile(path)) return path;
  }
  return {};
}

QString WizardArguments(const QString &field, const QString &taskFolder, const TSchedStartOptions &options,
                        const QString &userOptions) {
  QString args;
  // Each item is followed by a blank, which also separates the last one from the options. The
  // extension is not completed here, unlike in MissingTaskFile.
  for (const QString &item : TaskFieldItems(field)) args += QuoteArgument(Absolute(item, taskFolder)) + u' ';
  TSchedStartOptions o = options;
  // The user's options come from userOptions alone and go at the very end.
  o.UserOptions.clear();
  args += BuildStartOptions(o, true).trimmed();
  if (!userOptions.trimmed().isEmpty()) args += u' ' + userOptions.trimmed();
  return args;
}

QString WizardProgram(const QString &actionProgram, const QString &runningProgram) {
  if (actionProgram.isEmpty()) return runningProgram;
  const QFileInfo action(actionProgram), running(runningProgram);
  // In the same folder the action's path is kept. Otherwise the folder is replaced but not the
  // file name: "/old/bin/one" with "/opt/app/two" running becomes "/opt/app/one".
  if (action.absolutePath() == running.absolutePath()) return actionProgram;
  return running.absolutePath() + u'/' + action.fileName();
}

// Sunday moves from bit 0 to bit 6 and the other days move down by one. Sunday and Monday, 3,
// become 1 | 64 = 65; ToSundayFirst turns 65 into 130 | 1 = 131, and the mask 0x7F leaves 3 again.
uint32_t ToMondayFirst(uint32_t m) { return (m >> 1) | ((m & 1) ? 64u : 0u); }
uint32_t ToSundayFirst(uint32_t m) { return ((m << 1) | ((m >> 6) & 1)) & 0x7F; }

// Sets just the fields that belong to the trigger's type, so the caller passes a schedule with
// sensible defaults, as WizardStateOf does. Even when it returns false, Enabled and possibly Start
// have been changed.
bool ScheduleOfTrigger(const TTaskTrigger &t, TWizardSchedule &s) {
  s.Enabled = t.Enabled;
  if (t.StartTime.isValid()) s.Start = t.StartTime;
  switch (t.TriggerType) {
    case ttTime:
      s.Cycle = wcOneTime;
      s.RandomDelay = t.RandomDelay;
      return true;
    case ttDaily:
      s.Cycle = wcDaily;
      s.DaysInterval = std::max<int>(1, t.DaysInterval);
      return true;
    case ttWeekly:
      s.Cycle = wcWeekly;
      s.WeeksInterval = std::max(1, t.WeeksInterval);
      s.WeekDays = ToMondayFirst(uint32_t(t.DaysOfWeek));
      return true;
    case ttMonthly:
      s.Cycle = wcMonthly;
      s.ByWeekday = false;
      s.MonthDays = t.DaysOfMonth;
      s.Months = uint32_t(t.MonthsOfYear);
      return true;
    case ttMonthlyDow:
      s.Cycle = wcMonthly;
      s.ByWeekday = true;
      s.WeeksOfMonth = uint32_t(t.WeeksOfMonth);
      s.WeekDays = ToMondayFirst(uint32_t(t.DaysOfWeek));
      s.Months = uint32_t(t.MonthsOfYear);
      return true;
    case ttLogon:
      s.Cycle = wcLogon;
      // Start may still hold the caller's preset, so this flag is what records whether the logon
      // trigger had a start of its own.
      s.Activate = t.StartTime.isValid();
      s.Delay = t.Delay;
      return true;
    default: return false;
  }
}

TTaskTriggerType TriggerTypeOf(const TWizardSchedule &s) {
  switch (s.Cycle) {
    case wcDaily: return ttDaily;
    case wcWeekly: return ttWeekly;
    case wcMonthly: return s.ByWeekday ? ttMonthlyDow : ttMonthly;
    case wcOneTime: return ttTime;
    case wcLogon: return ttLogon;
  }
  // Reached only by a value outside the enumeration.
  return ttDaily;
}

void ApplySchedule(TTaskTrigger &t, const TWizardSchedule &s) {
  t.TriggerType = TriggerTypeOf(s);
  t.Enabled = s.Enabled;
  QDateTime start;
  // A logon schedule without Activate gets an invalid start, which also clears an older one from
  // the trigger.
  if (s.Start.isValid() && (s.Cycle != wcLogon || s.Activate)) {
    const int seconds = s.Start.time().msecsSinceStartOfDay() / 1000;
    // 07:30:29 is 27029 seconds, or 450.48 minutes, and becomes 07:30; 07:30:30 becomes 07:31. At
    // 23:59:45 the result is 1440 minutes, the next day's midnight, so the seconds are added to a
    // date and time: a QTime would wrap round to the same day.
    start = QDateTime(s.Start.date(), QTime(0, 0)).addSecs(qint64(std::lround(seconds / 60.0)) * 60);
  }
  t.StartTime = start;
  switch (t.TriggerType) {
    case ttTime: t.RandomDelay = s.RandomDelay; break;
    case ttDaily: t.DaysInterval = int16_t(std::max(1, s.DaysInterval)); break;
    case ttWeekly:
      t.WeeksInterval = std::max(1, s.WeeksInterval);
      // An empty mask would name no day. The fallback 1 is Monday in the page's order, which
      // ToSundayFirst turns into 2.
      t.DaysOfWeek = int32_t(ToSundayFirst(s.WeekDays ? s.WeekDays : 1u));
      break;
    case ttMonthly:
      t.DaysOfMonth = s.MonthDays ? s.MonthDays : 1u;
      t.MonthsOfYear = int32_t(s.Months ? s.Months : 1u);
      break;
    case ttMonthlyDow:
      t.WeeksOfMonth = int32_t(s.WeeksOfMonth ? s.WeeksOfMonth : 1u);
      t.DaysOfWeek = int32_t(ToSundayFirst(s.WeekDays ? s.WeekDays : 1u));
      t.MonthsOfYear = int32_t(s.Months ? s.Months : 1u);
      break;
    case ttLogon: t.Delay = s.Delay; break;
    default: break;
  }
}

bool KindOfDefinition(const TTaskDefinition &task, const QString &taskFolder, TArcavelAction &kind) {
  TTaskDefinition t = task;
  const int action = t.IndexOfNextExecAction(0);
  if (action >= 0) {
    const QString args = t.Actions[size_t(action)].ExecArguments;
    for (const QString &item : SplitCommandLine(args)) {
      if (!item.startsWith(u'-')) continue;
      const QString o = item.mid(1);
      if (MatchesKeyword(o, QStringLiteral("force")) || MatchesKeyword(o, QStringLiteral("restore")) ||
          MatchesKeyword(o, QStringLiteral("clean")) || MatchesKeyword(o, QStringLiteral("verify"))) {
        // Once an option names a kind, the options decide alone: the tag is not asked, and an
        // unsupported kind gives false with kind already overwritten.
        kind = ParseStartOptions(args, taskFolder).Kind;
        return WizardKindSupported(kind);
      }
    }
  }
  // The options named no kind, so the tag decides. Tags of kinds that the wizard does not make are
  // not recognised.
  for (TArcavelAction k : {akBackup, akRestore, akCleanup, akVerify})
    if (task.UserData.compare(KindTag(k), Qt::CaseInsensitive) == 0) {
      kind = k;
      return true;
    }
  return false;
}

bool WizardStateOf(const TTaskDefinition &task, int trigger, const QString &taskFolder, const QDateTime &now,
                   TWizardState &state) {
  TTaskDefinition t = task;
  const int action = t.IndexOfNextExecAction(0);
  if (action >= 0) {
    const TTaskAction &a = t.Actions[size_t(action)];
    TSchedStartOptions o = ParseStartOptions(a.ExecArguments, taskFolder);
    // With another kind, or without an action to run, state.Kind keeps the value the caller put
    // there.
    if (WizardKindSupported(o.Kind)) state.Kind = o.Kind;
    state.TaskField = TaskFieldText(o.Tasks);
    state.UserOptions = o.UserOptions;
    // The tasks and the user's options now live in fields of their own, and WizardArguments takes
    // them from there.
    o.Tasks.clear();
    o.UserOptions.clear();
    state.Options = o;
    state.WorkDir = a.ExecWorkingDirectory;
  }
  state.Description = task.Description;
  state.AnyUser = task.LogonType == ltPassword;
  state.User = LinuxAccountName(task.UserId);
  state.Advanced = AdvancedOf(task, trigger, now);
  state.Schedule = TWizardSchedule();
  // Presets the current time without its seconds, so 10:15:42 gives 10:15:00. It remains in place
  // for a new schedule and for a trigger without a start.
  state.Schedule.Start = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
  if (trigger < 0 || trigger >= int(task.Triggers.size())) return true;
  return ScheduleOfTrigger(task.Triggers[size_t(trigger)], state.Schedule);
}

int ApplyWizard(TTaskDefinition &task, int trigger, const TWizardState &state, const QString &taskFolder,
                const QString &runningProgram) {
  task.Description = state.Description;
  task.UserData = KindTag(state.Kind);
  task.LogonType = state.AnyUser ? ltPassword : ltToken;
  // An empty account on the page keeps the one in the definition.
  if (!state.User.isEmpty()) task.UserId = state.User;
  int action = task.IndexOfNextExecAction(0);
  if (action < 0) {
    task.NewAction(taExec);
    action = int(task.Actions.size()) - 1;
  }
  // The reference is taken after NewAction, since adding an element can move the vector's
  // contents.
  TTaskAction &a = task.Actions[size_t(action)];
  a.ExecPath = WizardProgram(a.ExecPath, runningProgram);
  a.ExecWorkingDirectory = state.WorkDir;
  TSchedStartOptions o = state.Options;
  // The options may still carry the kind they were read with, while the page's kind is the one
  // that counts.
  o.Kind = state.Kind;
  a.ExecArguments = WizardArguments(state.TaskField, taskFolder, o, state.UserOptions);

  const TTaskTriggerType type = TriggerTypeOf(state.Schedule);
  if (trigger >= 0 && trigger < int(task.Triggers.size()) && task.Triggers[size_t(trigger)].TriggerType != type) {
    // A fresh trigger carries no leftover values of the old type. Example: of three triggers,
    // number 1 changes from daily to weekly; it is deleted, the former number 2 becomes 1, and the
    // new one is appended as 2. The caller must go on with the returned index.
    task.DeleteTrigger(trigger);
    trigger = -1;
  }
  if (trigger < 0 || trigger >= int(task.Triggers.size())) {
    task.NewTrigger(type);
    trigger = int(task.Triggers.size()) - 1;
  }
  TTaskTrigger &t = task.Triggers[size_t(trigger)];
  ApplySchedule(t, state.Schedule);
  // Uses the account set above, so it has to follow the assignment of UserId.
  if (t.TriggerType == ttLogon) t.LogonUserId = task.UserId;
  ApplyAdvanced(task, t, state.Advanced);
  return trigger;
}

}  // namespace arcavel
