/*
 * Passes each run's start and end to both the progress window and the tray icon; in between, a
 * timer copies the run's progress into the icon's tip. Begin and End hand their icon work to the
 * GUI thread, and current_ is set only between the two. The window control at the end lets the
 * icon show and hide the progress window in place of a main window.
 */
#include "app/ui/BatchDisplay.h"

#include "app/ProgramStart.h"
#include "app/ui/TrayIcon.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/QtPrompts.h"
#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

namespace {

constexpr int kTipMs = 500;

QString KindText(QChar letter) {
  switch (letter.unicode()) {
    case 'V': return _("Verify task");
    case 'R': return _("Restore task");
    case 'C': return _("Cleanup task");
    default: return _("Backup task");
  }
}

}  // namespace

TBatchDisplay::TBatchDisplay(TProgressDisplay &progress, TTrayIcon &tray, bool keepInTray, QObject *parent)
    : QObject(parent), progress_(progress), tray_(tray) {
  tray_.BatchProcess = true;
  tray_.BatchRunQuiet = keepInTray;
  if (TProgressWindow *w = progress_.Window()) w->StayHidden = keepInTray;
  tip_.setInterval(kTipMs);
  connect(&tip_, &QTimer::timeout, this, &TBatchDisplay::TellProgress);
}

TBatchDisplay::~TBatchDisplay() = default;

QChar TBatchDisplay::KindLetter(TRunKind kind) {
  switch (kind) {
    case TRunKind::Verify: return u'V';
    case TRunKind::Restore: return u'R';
    case TRunKind::Cleanup: return u'C';
    default: return u'B';
  }
}

void TBatchDisplay::Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) {
  progress_.Begin(run, taskName);
  // The lambda captures by reference, so it has to finish before Begin returns; the same holds in
  // End.
  InvokeOnGuiThread([&] {
    current_ = run;
    taskName_ = taskName;
    tray_.BatchRunShown = true;
    const QChar letter = KindLetter(run->Kind());
    if (letter == u'B') tray_.RunStarted(taskName);
    else tray_.JobStarted(letter, KindText(letter), taskName);
    tip_.start();
  });
}

int TBatchDisplay::End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end, int wait) {
  InvokeOnGuiThread([&] {
    // The timer stops and the run is let go before the icon shows the end, so no late tick puts
    // progress over it.
    tip_.stop();
    current_.reset();
    const QChar letter = KindLetter(run->Kind());
    const bool ok = end.ExitCode == ecSuccess;
    if (letter == u'B') tray_.RunEnded(ok, QString());
    else tray_.JobEnded(letter, ok);
  });
  const int code = progress_.End(run, end, wait);
  // The final status is over: until the next run a click on the icon tells the start flags.
  InvokeOnGuiThread([&] { tray_.BatchRunShown = false; });
  return code;
}

void TBatchDisplay::TellProgress() {
  if (!current_) return;
  const TProgressSnapshot s = current_->Progress().Snapshot();
  if (s.Phase == TRunPhase::Idle) return;
  // A negative total reaches the icon unchanged, while the text is built from 0 instead.
  tray_.RunProgress(s.TotalPercent, ProgressInfoText(QString(), s.Title.isEmpty() ? taskName_ : s.Title,
                                                     std::max(0, s.TotalPercent)));
}

// Does nothing once the window is destroyed, as the QPointer is then null. show() alone would
// leave a minimised window minimised.
void TProgressWindowControl::ShowWindow() {
  if (!window_) return;
  if (window_->isMinimized()) window_->showNormal();
  else window_->show();
  window_->raise();
  window_->activateWindow();
}

void TProgressWindowControl::HideWindow() {
  if (window_) window_->hide();
}

bool TProgressWindowControl::AnyWindowVisible() const { return window_ && window_->isVisible(); }

}  // namespace arcavel
