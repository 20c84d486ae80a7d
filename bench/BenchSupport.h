#pragma once
// Set-up shared by the benchmarks that run whole backups: per-user state below the benchmark's
// own folder, a task of one source folder, and a headless run of it.

#include "backup/BackupEngine.h"
#include "platform/ArchiveState.h"

#include <QString>

#include <cstdlib>

namespace arcavel::bench {

// The archive-state store goes below root (the benchmark's temporary folder).
inline void UseStateBelow(const QString &root) {
  setenv("XDG_STATE_HOME", (root + QStringLiteral("/state")).toUtf8().constData(), 1);
  TArchiveStateStore::ReopenDefault();
}

// A task that backs up the folder src into dest in the given destination mode.
inline TBackupTask OneFolderTask(const QString &src, const QString &dest, int destMode) {
  TBackupTask task;
  task.Destination = dest;
  task.DestMode = TBackupMethod(destMode);
  TExtensionList dir;
  dir.SPath = dir.VPath = src;
  task.Dirs.push_back(dir);
  return task;
}

// Runs a task without prompts; its logs, temporary files and task path are below root.
inline TBackupOutcome RunTask(const TBackupTask &task, const QString &root) {
  TProgressModel progress;
  TRunControl control;
  THeadlessPrompts prompts;
  TBackupHost host;
  host.Progress = &progress;
  host.Control = &control;
  host.Prompts = &prompts;
  host.Settings.Log.LogDir = root + QStringLiteral("/logs");
  host.Settings.Log.TempDir = root + QStringLiteral("/tmp");
  TTaskLog log(host.Settings.Log);
  log.OpenLogFile(1, QStringLiteral("bench.log"), false);
  TBackupRequest req;
  req.TaskPath = root + QStringLiteral("/Bench.buj");
  TBackupOutcome o = RunBackupTask(task, req, host, log);
  log.CloseLogFile(false, o.ExitCode);
  return o;
}

}  // namespace arcavel::bench
