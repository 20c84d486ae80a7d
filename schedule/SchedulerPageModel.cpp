/*
 * Turns the list of scheduled tasks into what the page of scheduled tasks displays: table rows,
 * the task that runs a given task file, and the panel of one task. The functions keep no state
 * between calls. They share one path: IndexOfApp finds the action that starts the program, a
 * negative index rules the task out, and TaskFilesOfArguments picks the files from that action's
 * arguments.
 */
#include "schedule/SchedulerPageModel.h"

#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QLocale>

namespace arcavel {

std::vector<TSchedulerRow> SchedulerRows(const std::vector<TTimerTask> &tasks, const QString &ownProgram) {
  std::vector<TSchedulerRow> rows;
  for (TTimerTask t : tasks) {
    if (t.IndexOfApp(ownProgram) < 0) continue;
    TSchedulerRow r;
    r.Name = t.TaskName;
    r.LastRun = t.LastRunTimeAsString();
    if (r.LastRun.isEmpty()) r.LastRun = _("Not yet run");
    r.NextRun = t.NextRunTimeAsString();
    // Only the first trigger decides the text, and only when there is no next time; other trigger
    // types leave the cell empty.
    if (r.NextRun.isEmpty() && !t.Definition.Triggers.empty()) {
      const TTaskTriggerType first = t.Definition.Triggers.front().TriggerType;
      if (first == ttEvent) r.NextRun = _("on wake up");
      else if (first == ttLogon) r.NextRun = _("on logon");
    }
    r.Status = t.StatusAsString();
    // A task that never ran gets an invalid time, which RunTimeLess puts first. The test relies on
    // the same translated text that was set above.
    r.LastRunTime = r.LastRun == _("Not yet run") ? QDateTime() : t.LastRunTime;
    r.NextRunTime = t.NextRunTime;
    r.LastResult = t.LastResult;
    r.ResultText = t.LastResultText;
    if (r.LastResult != 0 && r.ResultText.isEmpty()) r.ResultText = SafeFormat(_("Last result: %d"), {r.LastResult});
    r.TaskIndex = t.TaskIndex;
    rows.push_back(r);
  }
  return rows;
}

bool RunTimeLess(const QDateTime &a, const QDateTime &b) {
  // Two invalid times are equal, neither less than the other, as a sort needs it.
  if (!a.isValid()) return b.isValid();
  return b.isValid() && a < b;
}

QStringList TaskFilesOfArguments(const QString &arguments) {
  QStringList files;
  for (const QString &item : SplitCommandLine(arguments))
    if (!item.isEmpty() && !item.startsWith(u'-')) files << item;
  return files;
}

int GetSchedIndex(const std::vector<TTimerTask> &tasks, const QString &ownProgram, const QString &taskFile) {
  for (TTimerTask t : tasks) {
    const int action = t.IndexOfApp(ownProgram);
    if (action < 0) continue;
    // Returns the task's own TaskIndex, not its position in tasks. The whole path must match, so a
    // relative name does not find an absolute one.
    if (TaskFilesOfArguments(t.Definition.Actions[size_t(action)].ExecArguments).contains(taskFile)) return t.TaskIndex;
  }
  return -1;
}

TSchedulerPanel SchedulerPanel(TTimerTask task, const QString &ownProgram, const QString &taskFolder,
                               int trigger) {
  TSchedulerPanel p;
  const int count = int(task.Definition.Triggers.size());
  if (count == 0) p.Heading = SafeFormat(_("%s: No schedule"), {task.TaskName});
  else if (count == 1) p.Heading = SafeFormat(_("%s: 1 schedule"), {task.TaskName});
  else
    p.Heading = SafeFormat(_("%1:s: %0:s schedules"),
                           {count < 10000 ? QString::number(count) : QLocale().toString(count), task.TaskName});
  const int action = task.IndexOfApp(ownProgram);
  if (action >= 0) {
    QStringList files;
    // The closing slash keeps "/tasks" from matching "/tasks2/a".
    const QString folder = taskFolder.endsWith(u'/') ? taskFolder : taskFolder + u'/';
    for (const QString &f : TaskFilesOfArguments(task.Definition.Actions[size_t(action)].ExecArguments))
      files << (!taskFolder.isEmpty() && f.startsWith(folder) ? f.mid(folder.size()) : f);
    p.TaskFiles = files.join(u',');
  }
  p.Created = RunTimeToStr(task.Definition.Date);
  p.UserAccount = LinuxAccountName(task.Definition.UserId);
  p.Status = task.StatusAsString();
  p.TriggerCount = count;
  // An index outside the list falls back to the first schedule.
  p.Current = trigger >= 0 && trigger < count ? trigger : 0;
  if (count > 0) {
    const TTaskTrigger &t = task.Definition.Triggers[size_t(p.Current)];
    p.TriggerNumber = SafeFormat(_("Schedule %u:"), {unsigned(p.Current + 1)});
    if (!t.Enabled) p.TriggerNumber += QStringLiteral(" (") + _("Disabled") + u')';
    p.TriggerText = t.TriggerString();
    p.CanPrevious = count >= 2 && p.Current > 0;
    p.CanNext = count >= 2 && p.Current < count - 1;
    p.CanRemove = true;
  }
  return p;
}

}  // namespace arcavel
