/*
 * Runs pieces of work on threads of their own and reports how each one ended. Start wraps the work
 * so that an exception becomes a failed TRunEnd, makes the run's future ready and then queues the
 * signal Ended. The mutex guards the list of threads, which Start fills, JoinEnded thins out and
 * the destructor empties.
 */
#include "backup/RunLauncher.h"
#include "platform/Translate.h"

#include "backup/RunHost.h"
#include "base/BackgroundJob.h"
#include "platform/Exception.h"

#include <QPointer>

#include <exception>

namespace arcavel {

// end_ can take its future here because promise_ is declared before it; a promise hands out its
// future once, so the shared form serves every holder.
TLaunchedRun::TLaunchedRun(TRunKind kind, std::shared_ptr<TRunControl> control)
    : kind_(kind),
      control_(control ? std::move(control) : std::make_shared<TRunControl>()),
      end_(promise_.get_future().share()) {}

bool TLaunchedRun::Ended() const { return end_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

void TRunHost::Follow(TLaunchedRun &run) {
  Progress = &run.Progress();
  Control = &run.Control();
}

bool TRunHost::Stopped() const { return Control && Control->Stopped(); }

TRunLauncher::TRunLauncher(QObject *parent) : QObject(parent) {}

TRunLauncher::~TRunLauncher() {
  // The list is taken out under the lock and joined without it, so that work calling Running()
  // while it winds down does not block against this join.
  std::vector<TThread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (TThread &t : threads) {
    if (!t.Run->Ended()) t.Run->Control().Cancel(true);
    if (t.Thread.joinable()) t.Thread.join();
  }
}

std::shared_ptr<TLaunchedRun> TRunLauncher::Prepare(TRunKind kind, std::shared_ptr<TRunControl> control) {
  return std::make_shared<TLaunchedRun>(kind, std::move(control));
}

std::shared_ptr<TLaunchedRun> TRunLauncher::Launch(TRunKind kind, TWork work, std::shared_ptr<TRunControl> control) {
  auto run = Prepare(kind, std::move(control));
  Start(run, std::move(work));
  return run;
}

int TRunLauncher::Running() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const TThread &t : threads_)
    if (!t.Run->Ended()) ++n;
  return n;
}

void TRunLauncher::JoinEnded() {
  // Threads of ended runs are joined when the next run starts; their joins return at once.
  std::vector<TThread> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->Run->Ended()) {
        ended.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (TThread &t : ended)
    if (t.Thread.joinable()) t.Thread.join();
}

void TRunLauncher::Start(const std::shared_ptr<TLaunchedRun> &run, TWork work) {
  // A promise can be set only once, so a second start of the same run is ignored, as is a null
  // one.
  if (!run || run->started_) return;
  run->started_ = true;
  JoinEnded();
  // Held until the new entry is in threads_: work that calls Running() at once waits here and then
  // finds its own run counted.
  std::lock_guard lock(mutex_);
  // The destructor joins this thread before the object goes, so the queued call below always
  // finds it; one still queued when the object goes is dropped with it.
  std::thread thread([this, run, work = std::move(work)] {
    TRunEnd end;
    const auto fail = [&end](const QString &message) {
      // Starting from a fresh TRunEnd leaves Result at brError, with no log file and no failures.
      end = TRunEnd{};
      end.ExitCode = ecRunErrors;
      end.StatusText = message;
    };
    try {
      end = work(*run);
    } catch (const Exception &e) {
      fail(e.Message());
    } catch (const std::exception &e) {
      fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      fail(_("Unknown error"));
    }
    // Set before the signal is queued, so that a slot of Ended finds run->Ended() true and the run
    // no longer counted by Running().
    run->promise_.set_value(end);
    const QPointer<TRunLauncher> self(this);
    PostToReceiver(self, [self, run, end] { emit self->Ended(run, end); });
  });
  threads_.push_back({std::move(thread), run});
}

}  // namespace arcavel
