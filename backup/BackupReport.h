#pragma once
// The end of a backup run: its end line and the report mail's digest, the program after the
// backup, the result (exit code, status, summary), the final progress and the report mail. The
// run (backup/BackupRun.h) hands it the facts its walk left, once; used on the run's thread.

#include "backup/BackupEngine.h"
#include "backup/ExternalProgram.h"
#include "backup/ReportMail.h"
#include "backup/RunResult.h"
#include "backup/TaskLog.h"

#include <QDateTime>
#include <QString>

namespace arcavel {

class TBackupReport {
 public:
  TBackupReport(const TBackupTask &task, const TBackupRequest &req, TBackupHost &host, TTaskLog &log,
                TReportMail &mail)
      : t_(task), req_(req), host_(host), log_(log), mail_(mail) {}

  // What the end decided: the run's status (a cancel seen at the end counts), exit code and
  // status text.
  struct TEnd {
    TBuStatus Status = bsOK;
    int ExitCode = 0;
    QString StatusText;
  };
  // facts: the run as its walk left it (the elapsed time is measured here); start, runDesc: the
  // run's start and title; postProgram: what the program after the backup is told. Writes out's
  // result, summary and whether its statistics are recorded.
  TEnd Complete(TRunFacts facts, const QDateTime &start, const QString &runDesc,
                const TExternalContext &postProgram, TBackupOutcome &out);

 private:
  void SendReport(const TEnd &result, const QDateTime &start, const QDateTime &end,
                  const TBackupOutcome &out);
  TProgressModel *P() { return host_.Progress; }
  bool CancelSeen() const { return host_.Control && host_.Control->CancelScope() != csNone; }

  const TBackupTask &t_;
  const TBackupRequest &req_;
  TBackupHost &host_;
  TTaskLog &log_;
  TReportMail &mail_;
};

}  // namespace arcavel
