/*
 * Picks the log file to show or delete, and offers to switch logging on when a task's mode word
 * has it off. The functions keep no state: mode changes only after a confirmed question, and
 * lastLog only after a deletion that succeeded.
 */
#include "editor/LogView.h"

#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/LogSettings.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


namespace arcavel {

QString LogToShow(const QString &lastLog, const QString &defaultLog, IUserPrompts &prompts,
                  const std::function<QString()> &selectOther) {
  const QString name = lastLog.isEmpty() ? defaultLog : lastLog;
  if (PathIsFile(name)) return name;
  const TPromptAnswer a = prompts.SelectButton(
      _("Show log"), _("Log file not found: ") + QStringLiteral("\r\n") + name + QStringLiteral("\r\n") + _("Show other log file?"),
      mdtConfirm, {_("Select"), _("Default")});
  QString other;
  // A negative result skips both branches and the file check, so other stays empty and nothing is
  // shown.
  if (a.Result == 0 && selectOther) other = selectOther();
  if (a.Result == 1) other = defaultLog;
  if (a.Result >= 0 && !other.isEmpty() && !PathIsFile(other)) {
    prompts.Info(_("No log available!"));
    return QString();
  }
  return other;
}

bool AskEnableLogging(int &mode, IUserPrompts &prompts) {
  if ((mode & kLogLevelMask) != 0) return false;
  if (!prompts.Confirm(_("Logging is disabled for opened task!\r\nChange settings?"))) return false;
  mode = 1;
  return true;
}

bool DeleteTaskLog(QString &lastLog, const QString &defaultLog, IUserPrompts &prompts) {
  // lastLog itself is not touched yet: a refused question or a failed deletion leaves the caller's
  // name as it was.
  const QString name = PathIsFile(lastLog) ? lastLog : defaultLog;
  if (!PathIsFile(name)) {
    prompts.Error(_("No log available!"));
    return false;
  }
  if (!prompts.Confirm(SafeFormat(_("Delete log file \"%s\"?"), {FileNameOfPath(name)}))) return false;
  if (DeleteFileChecked(name, true) != 0) {
    prompts.Error(SafeFormat(_("Error deleting file \"%s\"!"), {name}));
    return false;
  }
  // The default log is looked for after the deletion, so lastLog becomes empty when the default
  // log was the file just deleted.
  lastLog = PathIsFile(defaultLog) ? defaultLog : QString();
  return true;
}

}  // namespace arcavel
