/*
 * Runs one child process per task side by side and folds their exit codes into one. Callers add
 * tasks, then lift the pause; the worker takes over the whole list, starts it, polls the children
 * and repeats until nothing waits or runs, when it ends for good. The mutex guards the shared
 * state and is not held while a child is started or waited for.
 */
#include "app/ParallelRuns.h"

#include "app/ExitCode.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QProcess>

#include <chrono>

namespace arcavel {

TRunTasks::TRunTasks(QString program, QStringList baseArgs, ErrorSink onError)
    : program_(std::move(program)), baseArgs_(std::move(baseArgs)), onError_(std::move(onError)) {
  // Started in the body, when every member is initialised, because Run uses them at once.
  worker_ = std::thread([this] { Run(); });
}

TRunTasks::~TRunTasks() {
  // Also wakes a worker that is still paused, without which the join would never return.
  Cancel();
  if (worker_.joinable()) worker_.join();
}

void TRunTasks::AddTask(const QString &taskFile) {
  std::lock_guard lock(mutex_);
  for (const QString &t : added_)
    if (t == taskFile) return;
  // Names stay here after the worker has taken the task, so one that already ran is not started
  // again.
  added_.push_back(taskFile);
  tasks_.push_back(Entry{taskFile, nullptr});
}

void TRunTasks::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  cv_.notify_all();
}

void TRunTasks::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancel_ = true;
  }
  cv_.notify_all();
}

bool TRunTasks::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool TRunTasks::WaitFinished(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (timeoutMs < 0) {
    cv_.wait(lock, [this] { return finished_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
}

int TRunTasks::ExitCode() const {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

// Codes 4, 3, 4 in this order give 3: the second 4 finds a code other than 0 and is dropped.
void TRunTasks::Record(int code) {
  std::lock_guard lock(mutex_);
  if (code == ecSuccess) return;
  if (code == ecRunErrors) {
    if (exitCode_ == ecSuccess) exitCode_ = ecRunErrors;
    return;
  }
  exitCode_ = code;
}

void TRunTasks::Run() {
  // QProcess objects live and die in this thread; their blocking waits need no event loop.
  std::vector<Entry> running;
  for (;;) {
    std::vector<Entry> toStart;
    bool cancel;
    {
      std::unique_lock lock(mutex_);
      // A pause holds the whole loop: children already started run on, but their codes are
      // collected only afterwards.
      cv_.wait(lock, [this] { return !paused_ || cancel_; });
      cancel = cancel_;
      if (!cancel) {
        for (Entry &e : tasks_)
          if (!e.process) toStart.push_back(e);
        tasks_.clear();
      }
      if (toStart.empty() && running.empty()) {
        finished_ = true;
        lock.unlock();
        cv_.notify_all();
        return;
      }
    }
    for (Entry &e : toStart) {
      auto *p = new QProcess;
      QStringList args = baseArgs_;
      // Numbers count from 1 and are not reused; a failed start uses one up too.
      args << QStringLiteral("-xinst:%1").arg(++started_) << e.task;
      p->setProgram(program_);
      p->setArguments(args);
      p->setProcessChannelMode(QProcess::ForwardedChannels);
      p->setInputChannelMode(QProcess::ForwardedInputChannel);
      p->start();
      if (!p->waitForStarted(30000)) {
        if (onError_)
          onError_(SafeFormat(_("Error on starting Arcavel: %s"), {p->errorString()}));
        delete p;
        Record(ecRunErrors);
        continue;
      }
      e.process = p;
      running.push_back(e);
    }
    if (cancel)
      for (Entry &e : running) e.process->terminate();
    for (auto it = running.begin(); it != running.end();) {
      QProcess *p = it->process;
      // The state is tested first because waitForFinished returns false for a process that has
      // already ended, which would keep its entry in the list forever.
      if (p->state() != QProcess::NotRunning && !p->waitForFinished(100)) {
        ++it;
        continue;
      }
      const bool normal = p->exitStatus() == QProcess::NormalExit;
      int code = normal ? p->exitCode() : ecRunErrors;
      if (code < ecSuccess || code > ecInvalidTask) code = ecRunErrors;  // not one of ours: a failure
      Record(code);
      delete p;
      it = running.erase(it);
    }
    if (cancel && running.empty()) {
      std::lock_guard lock(mutex_);
      tasks_.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace arcavel
