#include "editor/ui/BackgroundScan.h"

#include "base/BackgroundJob.h"
#include "controls/StatusWindow.h"
#include "controls/WindowPlacement.h"

#include <QPointer>
#include <QTimer>

namespace arcavel {

namespace {

std::atomic<int> running{0};

}  // namespace

int BackgroundScansRunning() { return running.load(); }

void RunBackgroundScan(QWidget *owner, const QString &title, const QString &status,
                       std::function<bool(const std::atomic<bool> &)> work, std::function<void(bool)> done) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  ++running;
  TStatusWindow *win = StatusWindow();
  win->ShowStatus(kCentreOnMainWindow, title, status, true, 50);
  // The status window stops nothing itself: its Cancel is looked at while the scan runs. The
  // timer belongs to the status window, so a window that closes mid-scan does not take it along.
  auto *timer = new QTimer(win);
  timer->setInterval(20);
  QPointer<QTimer> timerGuard(timer);
  const auto job = RunBackgroundJob<bool>(
      owner, [work = std::move(work), cancel](const TBackgroundJob &) { return work(*cancel); },
      [cancel, done = std::move(done)](bool ok) { done(ok && !cancel->load()); },
      // Whatever became of the owner, the scan's end closes the status window and counts down.
      [timerGuard, win] {
        if (timerGuard) timerGuard->deleteLater();
        win->hide();
        --running;
      });
  QObject::connect(timer, &QTimer::timeout, timer, [win, cancel, weak = std::weak_ptr<TBackgroundJob>(job)] {
    const auto j = weak.lock();
    // The user's Cancel, or the owner gone: the scan stops early, its result unused.
    if (win->Stopped() || (j && j->Cancelled())) cancel->store(true);
  });
  timer->start();
}

}  // namespace arcavel
