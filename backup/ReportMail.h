#pragma once
// The report mail of a run (backup, verify, restore, cleanup): the run collects a short digest
// of lines while it goes on, and at its end the report decides whether a mail is due, picks the
// recipients, builds subject and sender, attaches the run's temporary log (as text, zipped, or
// zipped and encrypted) and the task's further files, delivers the mail and writes the outcome
// into the task log. It runs on the run's own thread and never asks the user anything: a failed
// delivery is logged, and the run's result stays as it was.

#include "backup/ProgressModel.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "net/MailData.h"
#include "net/Mailer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

// What the report needs of the program and its surroundings.
struct TReportMailSettings {
  QString UserName;      // the logged-on user; empty: the account the process runs as
  QString ComputerName;  // empty: the host name
  QString LogDir;        // folder of the protocol log "ArcavelSmtp.log"
  bool SmtpLog = false;  // preference: write the protocol log
  QString TempDir;       // staging folder of the ZIP writer; empty: the per-user default
  QString UserAgent;     // "Arcavel - 64-bit (1.2.3)"; empty: the program's own
  // Folders of "arcavelroot.pem" and the time-out of each wait (tests point these elsewhere).
  QStringList TlsFolders = DefaultTlsFileFolders();
  int TimeoutMs = 30000;
};

// The values of a run the subject's placeholders stand for.
struct TReportSubjectValues {
  QString Task;  // the task file
  QString UserName, ComputerName;
  QDateTime Start, End;
  QString Status;
};

// "%taskname%", "%username%", "%computername%", "%start%", "%end%", "%duration%", "%status%",
// "%computer%" replaced (names compared without regard to case).
QString ReportSubject(const QString &subject, const TReportSubjectValues &values);
// The length of a run as "h:nn:ss"; the hours go on past a day (25 h is "25:00:00").
QString ReportDurationText(const QDateTime &start, const QDateTime &end);
// The addresses that get the mail: disabled ("*") entries and, after a run without errors,
// error-only ("#") ones dropped; "%username%" replaced. Joined by ",".
QString ReportRecipients(const QString &recipients, bool error, const QString &userName);

// The mail mode of a task's "SendMail" value: none unless the settings name a server and
// recipients (a mail without either can only fail).
TMailMode ReportMailMode(int sendMail, const TMailData &data);
// The log is attached to a mail of this task: the run must keep its temporary log.
bool ReportNeedsLog(TMailMode mode, const TMailData &data);

// The end of a run as the report is given it.
struct TReportRun {
  QDateTime Start, End;
  QString Task;     // the task file
  QString Subject;  // the default subject's words before the start time ("Backup on ")
  QString Text;     // closing line(s) of the mail text; empty for none
  QString Status;   // the run's status text ("OK", "2 errors during backup" ...)
  bool Error = false;
  TInteraction InterAct = iaQuiet;
};

class TReportMail {
 public:
  TReportMail(TMailMode mode, const TMailData &data, TReportMailSettings settings = {});

  bool Active() const { return mode_ != mmNone; }
  // Starts the mail text of a run: the program line (with " - " + action) and the start line.
  void InitMail(const QDateTime &start, const QString &action, const QString &text,
                const TTaskLogSettings &program = {});
  // One line of the digest.
  void AddToMail(const QString &line);
  const QStringList &Body() const { return mailer_.Body; }

  // Closes the run's temporary log, and when a mail is due builds and delivers it and writes the
  // outcome into the log. True when a mail went out. Raises nothing.
  bool SendMail(TTaskLog &log, const TReportRun &run);

  // "Sending mail" and its progress, shown only when the run is not quiet.
  TProgressModel *Progress = nullptr;

 private:
  bool Send(TTaskLog &log, const TReportRun &run);
  QString ZipLog(TTaskLog &log, const QString &tempLog);

  TMailMode mode_;
  TMailData data_;
  TReportMailSettings settings_;
  TmMailer mailer_;
  int64_t size_ = 0;
};

}  // namespace arcavel
