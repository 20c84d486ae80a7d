/*
 * Turns a parsed command line and a few settings into plain plan values, so that what a start does
 * is decided before a window is touched. PlanSecondStart and PlanDispatch resolve a task argument
 * through the same helpers, so one name gives the same path in both. PlanStartupLink only decides;
 * UpdateStartupLink carries its plan out and is the one place here that changes the disk. The
 * remaining functions build texts and a position from their arguments, and nothing is remembered
 * between calls.
 */
#include "app/ProgramStart.h"

#include "app/BatchRun.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace arcavel {

namespace {

bool HasExtension(const QString &name, const char *ext) {
  return ExtractExt(name).compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
}

bool IsToolTask(const QString &name) {
  return HasExtension(name, "rsj") || HasExtension(name, "vfj") || HasExtension(name, "cuj");
}

// The full name of a task argument; restore, verify and cleanup tasks keep their extension.
QString FullTaskName(const QString &arg, const QString &taskFolder) {
  return TaskArgumentPath(arg, taskFolder, IsToolTask(arg) ? ExtractExt(arg) : QStringLiteral("buj"));
}

}  // namespace

int StartTimerInterval(bool logonRun, bool noSplash) {
  // The logon test comes first, so a logon run without the splash screen still waits 3000 ms.
  if (logonRun) return 3000;
  return noSplash ? 500 : 1500;
}

bool TakesPartInInstanceCheck(uint8_t flags) {
  return (flags & (sfBatch | sfEdit | sfEndAction | sfOwnIni)) == 0;
}

TSecondStartPlan PlanSecondStart(uint8_t flags, const QStringList &cmdTasks, const QString &taskFolder) {
  TSecondStartPlan plan;
  QString first;
  // A "#" argument names schedules, not a file, so "#1" followed by "docs" picks "docs". An empty
  // argument also ends the search and then counts as no task.
  for (const QString &t : cmdTasks)
    if (!t.startsWith(u'#')) {
      first = t;
      break;
    }
  if (!first.isEmpty()) {
    const QString full = FullTaskName(first, taskFolder);
    // A task file that does not exist is not reported here; the start is then treated as one
    // without a task.
    if (PathIsFile(full)) {
      plan.TaskFile = full;
      plan.What = IsToolTask(full) || (flags & sfEdit) ? TSecondStart::Edit : TSecondStart::AskDialog;
      return plan;
    }
  }
  // Only a plain start tells the running instance to show itself; a logon start ends quietly.
  plan.What = flags == 0 ? TSecondStart::Show : TSecondStart::Leave;
  return plan;
}

// The order of the tests is the precedence: a log request wins over a logon start, and both win
// over task arguments. Unlike PlanSecondStart, this does not check that the task file exists.
TDispatchPlan PlanDispatch(const TCmdLineOptions &cmd, uint8_t flags, const QString &taskFolder,
                           const QString &logFolder) {
  TDispatchPlan plan;
  if (cmd.ProtTask) {
    plan.Kind = TDispatchKind::ShowLog;
    if (!cmd.CmdTasks.isEmpty()) {
      QString name = cmd.CmdTasks.first();
      if (!name.startsWith(u'/')) name = QDir(logFolder).absoluteFilePath(name);
      // Another extension is kept and extended: "docs.txt" becomes "docs.txt.log".
      if (!HasExtension(name, "log")) name += QStringLiteral(".log");
      plan.TaskFile = QDir::cleanPath(name);
    }
    return plan;
  }
  if (cmd.StartTask) {
    plan.Kind = TDispatchKind::Logon;
    return plan;
  }
  // This compares the whole value, not one bit: with a further flag set, the start goes on to the
  // rules below.
  if (flags == sfAddInstance) {
    plan.Kind = TDispatchKind::Run;
    plan.RunTasks = cmd.CmdTasks;
    return plan;
  }
  if (cmd.CmdTasks.isEmpty()) {
    plan.Kind = cmd.DoEdit ? TDispatchKind::NewTask : TDispatchKind::Show;
    return plan;
  }
  const QString first = cmd.CmdTasks.first();
  // Only the first argument is tested. A "#" there passes the whole list on; otherwise the first
  // argument alone becomes the task file.
  if (first.startsWith(u'#')) {
    plan.Kind = TDispatchKind::Run;
    plan.RunTasks = cmd.CmdTasks;
    return plan;
  }
  plan.TaskFile = FullTaskName(first, taskFolder);
  // The extension is tested before DoEdit, so a restore, verify or cleanup task opens in its own
  // dialog even with "-edit".
  if (IsToolTask(plan.TaskFile))
    plan.Kind = TDispatchKind::OpenTool;
  else
    plan.Kind = cmd.DoEdit ? TDispatchKind::Edit : TDispatchKind::Ask;
  return plan;
}

QString TrayTaskText(const QString &kind, const QStringList &tasks) {
  QString text = ProgramVersionText(3) + u'\n' + kind + QStringLiteral(": ");
  if (tasks.isEmpty()) return text;
  if (tasks.first().startsWith(u'#')) {
    const QString ref = tasks.first();
    bool ok = false;
    // At most two digits are read: "#12,3" gives 12, and "#3,5" gives "3,", which is cut at the
    // comma to 3. A form without a number, or with 0, is shown as all automatic backups.
    QString digits = ref.mid(1, 2);
    const qsizetype comma = digits.indexOf(u',');
    if (comma >= 0) digits.truncate(comma);
    int n = digits.toInt(&ok);
    if (!ok) n = -1;
    if (n > 0)
      text += QStringLiteral("\n- ") + SafeFormat(_("Automatic backup %u: "), {n});
    else
      text += QStringLiteral("\n- ") + _("all") + u' ' + _("Automatic backups");
    return text;
  }
  for (const QString &item : tasks) {
    // With 230 characters so far, an item of 14 is added and one of 15 becomes " ff."; a shorter
    // item after it can still be added.
    if (text.length() + item.length() > 244)
      text += QStringLiteral(" ff.");
    else
      text += QStringLiteral("\n- ") + item;
  }
  return text;
}

// The text grows from its end to its front: "Copy", "a.txt" and 40 give " - Copy", a line break
// and "a.txt - 40%". The names are joined on after arg() has run, so a "%1" in a file name stays
// as it is.
QString ProgressInfoText(const QString &action, const QString &name, int progress) {
  QString info = QStringLiteral(" - %1%").arg(progress);
  if (!name.isEmpty()) info = u'\n' + name + info;
  if (!action.isEmpty()) info = QStringLiteral(" - ") + action + info;
  return info;
}

QString TaskMenuCaption(int number, const QString &taskName) {
  return QString::number(number, 16) + QStringLiteral(" - ") + taskName;
}

TStartupLinkPlan PlanStartupLink(bool disabled, bool autoActive, bool keepInBackground) {
  TStartupLinkPlan plan;
  // The default action is Keep, so "disable" leaves an existing start file in place instead of
  // deleting it.
  if (disabled) return plan;
  if (!autoActive && !keepInBackground) {
    plan.Action = TStartupLinkPlan::Remove;
    return plan;
  }
  plan.Action = TStartupLinkPlan::Write;
  plan.Arguments = autoActive ? QStringLiteral("-auto") : QStringLiteral("-auto -stay");
  return plan;
}

QString StartupLinkFile() {
  const QString dir = GetStartupDir();
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/arcavel") + QLatin1String(kShellLinkExtension);
}

// A missing start folder and a Keep plan both count as success. So does removing a link that is
// not there; only a failed delete returns an error.
int32_t UpdateStartupLink(const TStartupLinkPlan &plan, const QString &program, const QString &workDir) {
  const QString link = StartupLinkFile();
  if (link.isEmpty() || plan.Action == TStartupLinkPlan::Keep) return 0;
  if (plan.Action == TStartupLinkPlan::Remove) {
    if (EntryExists(link) && !QFile::remove(link)) return HResultFromError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // A link that already starts this program with these arguments stays as it is.
  QString target, args, dir, description;
  bool admin = false;
  // A link that cannot be read fails the first test and is written anew. The working directory and
  // description are not compared, so a difference in those alone does not cause a rewrite.
  if (ReadShellLink(link, target, args, dir, description, admin) == 0 && target == program && args == plan.Arguments &&
      !admin)
    return 0;
  QDir().mkpath(QFileInfo(link).absolutePath());
  return CreateShellLink(link, program, plan.Arguments, workDir, ProgramVersionText(3), false);
}

}  // namespace arcavel

namespace arcavel {
QPoint StartImmPosition(QPoint pos, QSize size, const QRect &workArea) {
  // For a click at (500, 400) and a 300 by 200 dialog the corner is (180, 180). At x = 200 the
  // result would be -120, so the left limit applies instead.
  return QPoint(std::max(pos.x() - size.width() - 20, workArea.left() + 10),
                std::max(pos.y() - size.height() - 20, workArea.top() + 10));
}
}  // namespace arcavel
