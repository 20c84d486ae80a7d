#pragma once
// What every job run (verify, restore, cleanup) does around its own work: a task file that is
// missing or cannot be read is a failed start with a log of its own, a readable one gets the
// task's log, and an exception that escapes the run becomes a failed outcome instead of
// ending the program.

#include "backup/ExitCodes.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Translate.h"

#include <QFileInfo>
#include <QString>

#include <exception>

namespace arcavel {

// Runs Work; an exception that escapes it gives an outcome with exit code 4 whose status,
// "<FailText>: <message>", is logged.
template <class TOutcome, class TWork>
TOutcome RunCatching(TTaskLog &log, const QString &failText, TWork work) {
  const auto fail = [&](const QString &message) {
    TOutcome out;
    out.ExitCode = ecRunErrors;
    out.StatusText = failText + QStringLiteral(": ") + message;
    log.WriteToLog(1, QStringLiteral("  *** ") + out.StatusText);
    return out;
  };
  try {
    return work();
  } catch (const Exception &e) {
    return fail(e.Message());
  } catch (const std::exception &e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
}

// One task file run as a job. Load(request, &error) reads request.Task from request.TaskPath;
// a missing file (exit code 1) or one that cannot be read (3) is logged under Title and
// TaskLabel ("Verify task") and ends the job. Otherwise the task's log is opened (keeping the
// temporary copy a report mail takes along when MailLog(request) says so) and Run(request,
// log) runs the job.
template <class TOutcome, class TRequest, class TLoad, class TMailLog, class TRun>
TOutcome RunJobFile(const QString &taskPath, TInteraction interAct, const TTaskLogSettings &logSettings,
                    const QString &title, const QString &taskLabel, TLoad load, TMailLog mailLog, TRun run) {
  TTaskLog log(logSettings);
  const bool prompt = interAct == iaPrompt || interAct == iaErrorPrompt;
  TRequest req;
  req.TaskPath = taskPath;
  req.InterAct = interAct;
  QString error;
  const bool missing = !QFileInfo(taskPath).isFile();
  if (missing || !load(req, &error)) {
    TOutcome out;
    out.ExitCode = missing ? ecTaskMissing : ecSourceFailed;
    out.StatusText = missing ? _("File not found") + QStringLiteral(": ") + taskPath : error;
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(title);
    log.BeginLog(Clock().NowLocal(), taskLabel + QStringLiteral(": ") + QFileInfo(taskPath).fileName());
    log.WriteToLog(1, QStringLiteral("  *** ") + out.StatusText);
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    return out;
  }
  log.CheckLogError(
      log.OpenLogFile(req.Task.ProtMode, MakeJobLogFileName(req.Task.LogName, taskPath), mailLog(req)),
      prompt);
  log.InitLog(title);
  TOutcome out = run(req, log);
  out.LogFile = log.LastLogFile();
  log.CloseLogFile(true, out.ExitCode);
  return out;
}

}  // namespace arcavel
