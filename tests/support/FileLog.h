#pragma once
// A task log written to a file as a run of a task writes it (error summary included), for
// engine tests that check the run's lines; its text once closed.

#include "backup/TaskLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QString>

namespace arcavel::test {

struct FileLog {
  explicit FileLog(const QString &dir) : log(Settings(dir)), dir_(dir) {
    log.OpenLogFile(3 | lmErrorSummary, QStringLiteral("run.log"), false);
    log.InitLog(QStringLiteral("Run"));
  }
  static TTaskLogSettings Settings(const QString &dir) {
    QDir().mkpath(dir);
    TTaskLogSettings s;
    s.LogDir = s.TempDir = dir;
    return s;
  }
  QString Text() {
    log.CloseLogFile(false, 0);
    return QString::fromUtf8(ReadFile(dir_ + "/run.log"));
  }
  TTaskLog log;
  QString dir_;
};

}  // namespace arcavel::test
