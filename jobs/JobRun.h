#pragma once
// What every job run (verify, restore, cleanup) does around its own work: a task file that is
// missing or cannot be read is a failed start with a log of its own, a readable one gets the
// task's log, and an exception that escapes the run becomes a failed outcome instead of
// ending the program.
//
// Errors (every job engine): a run ends with its outcome (ExitCode, StatusText); task files
// read with bool Load...(..., QString *error); nothing throws across the run boundary.

#include "backup/ExitCodes.h"
#include "backup/ExternalProgram.h"
#include "backup/ReportMail.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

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
    log.WriteToLog(llShort, QStringLiteral("  *** ") + out.StatusText);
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

// Runs Work as a job whose report mail the task asks for: the mail starts with the run (Title,
// TaskText), takes the errors of the log and the outcome's status, and goes out when the run
// has ended ("<Subject><start time>"), failed or not; it never asks and never changes the
// outcome.
template <class TOutcome, class TTask, class TWork>
TOutcome RunReported(TTaskLog &log, const TTask &task, const TReportMailSettings &settings, TProgressModel *progress,
                     const QString &taskPath, TInteraction interAct, const QString &title, const QString &taskText,
                     const QString &subject, TWork work) {
  TReportMail mail(ReportMailMode(task.MailMode, task.MailData), task.MailData, settings);
  mail.Progress = progress;
  const QDateTime start = Clock().NowLocal();
  mail.InitMail(start, title, taskText, log.Settings());
  TOutcome out = work();
  constexpr bool kOwnLines = requires { out.MailHead; };
  if constexpr (kOwnLines)
    for (const QString &line : out.MailHead) mail.AddToMail(line);
  // The numbered errors of the log; a log that numbers none (level 1) still names them.
  QStringList errors = log.ErrorList();
  if constexpr (kOwnLines)
    if (errors.isEmpty()) errors = log.Failures();
  for (qsizetype i = 0; i < errors.size() && i < 100; ++i) mail.AddToMail(QStringLiteral("  *** ") + errors[i]);
  if constexpr (kOwnLines)
    for (const QString &line : out.MailTail) mail.AddToMail(line);
  TReportRun run;
  run.Start = start;
  run.End = Clock().NowLocal();
  run.Task = taskPath;
  run.Subject = subject;
  run.Text = QStringLiteral("  ") + _("Status: ") + out.StatusText;
  if constexpr (kOwnLines)
    if (!out.MailStatusLine.isEmpty()) run.Text = out.MailStatusLine;
  run.Status = out.StatusText;
  run.Error = out.ExitCode != ecSuccess;
  run.InterAct = interAct;
  mail.SendMail(log, run);
  return out;
}

// One task file run as a job. Load(request, &error) reads request.Task from request.TaskPath;
// a missing file (exit code 1), one that cannot be read (3) or, as root, one that another user
// can change (6) is logged under Title and
// TaskLabel ("Verify task") and ends the job. Otherwise the task's log is opened (keeping the
// temporary copy that the task's report mail takes along) and Run(request, log) runs the job.
template <class TOutcome, class TRequest, class TLoad, class TRun>
TOutcome RunJobFile(const QString &taskPath, TInteraction interAct, const TTaskLogSettings &logSettings,
                    const QString &title, const QString &taskLabel, TLoad load, TRun run) {
  TTaskLog log(logSettings);
  const bool prompt = RunMayAsk(interAct);
  TRequest req;
  req.TaskPath = taskPath;
  req.InterAct = interAct;
  QString error;
  const bool missing = !PathIsFile(taskPath);
  // As root, a task file that another user can change is not run: it would choose what root
  // reads, writes and deletes.
  const QString refusal = missing ? QString() : RootTaskFileRefusal(taskPath);
  if (missing || !refusal.isEmpty() || !load(req, &error)) {
    TOutcome out;
    out.ExitCode = missing ? ecTaskMissing : !refusal.isEmpty() ? ecInvalidTask : ecSourceFailed;
    out.StatusText = missing ? _("File not found") + QStringLiteral(": ") + taskPath : !refusal.isEmpty() ? refusal : error;
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(title);
    log.BeginLog(Clock().NowLocal(), taskLabel + QStringLiteral(": ") + FileNameOfPath(taskPath));
    log.WriteToLog(llShort, QStringLiteral("  *** ") + out.StatusText);
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode, out.StatusText);
    log.ApplyWriteError(out.ExitCode, out.StatusText);
    return out;
  }
  const bool mailLog = ReportNeedsLog(ReportMailMode(req.Task.MailMode, req.Task.MailData), req.Task.MailData);
  log.CheckLogError(log.OpenLogFile(req.Task.ProtMode, MakeJobLogFileName(req.Task.LogName, taskPath), mailLog),
                    prompt);
  log.InitLog(title);
  TOutcome out = run(req, log);
  out.LogFile = log.LastLogFile();
  out.Failures = log.Failures();
  log.CloseLogFile(true, out.ExitCode, out.StatusText);
  log.ApplyWriteError(out.ExitCode, out.StatusText);
  return out;
}

}  // namespace arcavel
