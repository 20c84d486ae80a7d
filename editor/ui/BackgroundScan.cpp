#include "editor/ui/BackgroundScan.h"

#include "controls/StatusWindow.h"
#include "controls/WindowPlacement.h"

#include <QPointer>
#include <QTimer>

#include <thread>

namespace arcavel {

namespace {

std::atomic<int> running{0};

struct TScanState {
  std::atomic<bool> Cancel{false};
  std::atomic<bool> Finished{false};
  bool Ok = false;
};

}  // namespace

int BackgroundScansRunning() { return running.load(); }

void RunBackgroundScan(QWidget *owner, const QString &title, const QString &status,
                       std::function<bool(const std::atomic<bool> &)> work, std::function<void(bool)> done) {
  auto state = std::make_shared<TScanState>();
  ++running;
  TStatusWindow *win = StatusWindow();
  win->ShowStatus(kCentreOnMainWindow, title, status, true, 50);
  std::thread([state, work = std::move(work)] {
    state->Ok = work(state->Cancel);
    state->Finished.store(true, std::memory_order_release);
  }).detach();
  auto *timer = new QTimer(owner);
  timer->setInterval(20);
  QPointer<QWidget> guard(owner);
  QObject::connect(timer, &QTimer::timeout, timer, [state, timer, win, done = std::move(done), guard] {
    if (win->Stopped()) state->Cancel = true;
    if (!state->Finished.load(std::memory_order_acquire)) return;
    timer->stop();
    timer->deleteLater();
    win->hide();
    --running;
    if (guard) done(state->Ok && !state->Cancel.load());
  });
  timer->start();
}

}  // namespace arcavel
