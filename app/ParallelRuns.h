#pragma once
// Several backup tasks at once: one child process of the program per task, started and watched
// by a worker thread. The children's exit codes are collected into one code for the parent.

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QProcess;

namespace arcavel {

class TRunTasks {
 public:
  // Reports a child that could not be started (text ready for the user or the log).
  using ErrorSink = std::function<void(const QString &)>;

  // program and baseArgs: the child command line without the per-task part. The worker is
  // created paused, so tasks added right after creation all take part in the first pass.
  TRunTasks(QString program, QStringList baseArgs, ErrorSink onError = {});
  ~TRunTasks();  // cancels running children and waits for the worker
  TRunTasks(const TRunTasks &) = delete;
  TRunTasks &operator=(const TRunTasks &) = delete;

  // Adds a task file unless the list holds it already (file names compare exactly).
  void AddTask(const QString &taskFile);
  void SetPaused(bool paused);

  // Ends every running child (SIGTERM, the children cancel their runs) and stops starting more.
  void Cancel();

  // True when the list became empty and the worker ended.
  bool Finished() const;
  // Waits at most timeoutMs for the worker to end (-1 without limit).
  bool WaitFinished(int timeoutMs = -1);

  // The combined exit code of all children that ended: every failure replaces the code,
  // "ended with errors" (4) only while it is 0; a child that could not start or died by a
  // signal counts as 4.
  int ExitCode() const;

 private:
  struct Entry {
    QString task;
    QProcess *process = nullptr;
  };
  void Run();
  void Record(int code);

  QString program_;
  QStringList baseArgs_;
  ErrorSink onError_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Entry> tasks_;  // shared with the worker; guarded by mutex_
  std::vector<QString> added_;
  int started_ = 0;
  bool paused_ = true;
  bool cancel_ = false;
  bool finished_ = false;
  int exitCode_ = 0;
  std::thread worker_;
};

}  // namespace arcavel
