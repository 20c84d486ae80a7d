#pragma once
// A backup task of one source folder into a destination folder, with the host a run needs
// (progress, control, prompts, log settings) in a temporary folder, and a run of it that
// writes its task log to logs/run.log. Tests set the task's own options before Run().

#include "backup/BackupEngine.h"

#include "tests/support/TestSupport.h"

namespace arcavel::test {

template <typename Prompts>
struct TBasicRunFixture {
  TempDir root;
  QString src, dest, logDir, taskPath;
  TBackupTask task;
  TProgressModel progress;
  TRunControl control;
  Prompts prompts;
  TBackupHost host;
  int logMode = 3;

  // The source is root/src unless one is given (nothing is written into it).
  explicit TBasicRunFixture(const QString &source = QString())
      : src(source.isEmpty() ? root.file("src") : source),
        dest(root.file("dest")),
        logDir(root.file("logs")),
        taskPath(root.file("Task.buj")) {
    task.Destination = dest;
    task.DestMode = bmOneFolder;
    TExtensionList dir;
    dir.SPath = dir.VPath = src;
    task.Dirs.push_back(dir);
    host.Progress = &progress;
    host.Control = &control;
    host.Prompts = &prompts;
    host.Settings.Log.LogDir = logDir;
    host.Settings.Log.TempDir = root.file("tmp");
  }
  TBasicRunFixture(const TBasicRunFixture &) = delete;
  TBasicRunFixture &operator=(const TBasicRunFixture &) = delete;

  // Whoever starts a run clears its control; the engine keeps requests made before it starts.
  TBackupOutcome Run(TBackupRequest req = {}) {
    control.Reset();
    if (req.TaskPath.isEmpty()) req.TaskPath = taskPath;
    TTaskLog log(host.Settings.Log);
    log.OpenLogFile(logMode, QStringLiteral("run.log"), false);
    TBackupOutcome o = RunBackupTask(task, req, host, log);
    log.CloseLogFile(true, o.ExitCode);
    return o;
  }
  QString Log() const { return QString::fromUtf8(ReadFile(logDir + "/run.log")); }
};

using TRunFixture = TBasicRunFixture<THeadlessPrompts>;

}  // namespace arcavel::test
