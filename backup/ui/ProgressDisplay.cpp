/*
 * Carries a batch's runs to one progress window, from a thread other than the GUI's. Begin
 * publishes the run's control and attaches its model to the window; End shows the final status and
 * blocks until the window hands back a result code, then opens the log if that code asks for it.
 * The flag set by EndWaiting is shared between threads and makes later End calls pass without
 * waiting.
 */
#include "backup/ui/ProgressDisplay.h"

#include "platform/PathQueries.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/QtPrompts.h"
#include "model/ui/TextViewer.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QGuiApplication>
#include <QScreen>

#include <future>

namespace arcavel {

void ShowRunLog(const TRunEnd &end) {
  if (!end.LogFile.isEmpty() && PathIsFile(end.LogFile)) {
    ShowTextFile(_("Log"), end.LogFile, QPoint(-1, -1), stModal, kAllShowDlgButtons, TPrinterSettings{}, true, 0);
    return;
  }
  // Two failures give the status text, a blank line, then "(1) ..." and "(2) ...".
  QStringList lines{end.StatusText, QString()};
  for (qsizetype i = 0; i < end.Failures.size(); ++i)
    lines << u'(' + QString::number(i + 1) + QStringLiteral(") ") + end.Failures[i];
  if (end.Failures.isEmpty()) lines << _("No log file was written for this run.");
  // The viewer shows files: a temporary one, gone when the viewer has closed.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/arcavel-result-XXXXXX.txt"));
  if (!file.open()) return;
  file.write("\xEF\xBB\xBF");
  file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
  // Closing flushes the text before the viewer opens it by name; the file itself stays until the
  // object is destroyed.
  file.close();
  ShowTextFile(_("Log"), file.fileName(), QPoint(-1, -1), stModal,
               ShowDlgButton(sbPrint) | ShowDlgButton(sbSearch) | ShowDlgButton(sbFont), TPrinterSettings{}, false, 0);
}

TProgressDisplay::TProgressDisplay(bool showActions, int autoWaitTime, int instance)
    : window_(new TProgressWindow), showActions_(showActions), instance_(instance) {
  window_->AutoWaitTime = autoWaitTime;
  // The same window serves run after run, so closing must only hide it.
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  ShowLog = [](const TRunEnd &end) { ShowRunLog(end); };
}

// If a final status still waits, the window's destructor answers it, which releases a blocked End.
TProgressDisplay::~TProgressDisplay() { delete window_.data(); }

TProgressWindow *TProgressDisplay::Window() const { return window_.data(); }

std::shared_ptr<TRunControl> TProgressDisplay::CurrentControl() const {
  std::lock_guard<std::mutex> l(mutex_);
  return current_;
}

void TProgressDisplay::Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) {
  // The window holds the run's model and control through the run itself, so that they live as
  // long as it looks at them.
  std::shared_ptr<TProgressModel> model = run->SharedProgress(run);
  std::shared_ptr<TRunControl> control = run->SharedControl();
  {
    // The lock ends before the GUI call, so CurrentControl on the GUI thread cannot block against
    // it.
    std::lock_guard<std::mutex> l(mutex_);
    current_ = control;
  }
  InvokeOnGuiThread([&] {
    if (!window_) return;
    // The tile is known before the window shows: it takes it as it shows.
    if (instance_ > 0)
      if (QScreen *screen = QGuiApplication::primaryScreen())
        window_->PlaceForInstance(instance_, screen->availableGeometry());
    window_->Attach(model, control, showActions_, taskName, preselected_);
  });
}

void TProgressDisplay::EndWaiting() {
  ended_.store(true);
  // The queued call holds the guarded pointer, not this, as it may run after the display is gone.
  QPointer<TProgressWindow> window = window_;
  if (QCoreApplication *app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [window] {
      // Outside the final status, close() would ask the cancel question instead.
      if (window && window->InFinalStatus()) window->close();
    }, Qt::QueuedConnection);
}

int TProgressDisplay::End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &outcome, int wait) {
  const TProgressSnapshot s = run->Progress().Snapshot();
  // A run that ended before its final status (a task that could not be read) still shows one.
  const TResultStatus mode = s.Final ? s.FinalMode
                             : outcome.ExitCode == ecCancelled ? psCancel
                             : outcome.Result == brError     ? psError
                                                             : psOK;
  // An empty line leaves the model's own first status line standing.
  const QString line = s.Final ? QString() : outcome.StatusText;
  if (ended_.load()) wait = -1;  // nobody answers: nothing waits for "Done"
  // Shared, because the window keeps the callback beyond this lambda. The GUI thread fulfils it,
  // so End must not be called there.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> code = result->get_future();
  const bool shown = InvokeOnGuiThread([&] {
    if (!window_) {
      result->set_value(FinalStatusResult(mode, 0, false, false));
      return;
    }
    window_->ShowFinal(mode, line, wait, [result](int c) { result->set_value(c); });
  });
  // The promise was never handed over here, so get() would block forever.
  if (!shown) return FinalStatusResult(mode, 0, false, false);
  const int c = code.get();
  if ((c & srShowLog) && ShowLog) InvokeOnGuiThread([&] { ShowLog(outcome); });
  return c;
}

}  // namespace arcavel
