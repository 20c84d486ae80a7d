#include "app/ui/WindowHost.h"

#include "backup/ui/ProgressDisplay.h"
#include "controls/QtPrompts.h"
#include "controls/StatusDialogs.h"
#include "controls/TextPrint.h"

#include <QApplication>
#include <QMetaObject>

#include <thread>

namespace arcavel {

namespace {

// Runs fn on the GUI thread later; the caller does not wait (a log line must not hold a run).
void Post(std::function<void()> fn) {
  if (QCoreApplication *app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

TWindowHost::TWindowHost() = default;
TWindowHost::~TWindowHost() = default;

std::shared_ptr<IUserPrompts> TWindowHost::MakePrompts(TInteraction mode) {
  if (!prompts_) prompts_ = std::shared_ptr<TQtPrompts>(InstallWindowPrompts(mode).release());
  return prompts_;
}

IRunDisplay *TWindowHost::Display(bool showActions, int autoWaitTime) {
  if (!display_) display_ = std::make_unique<TProgressDisplay>(showActions, autoWaitTime);
  return display_.get();
}

TTaskLogHooks TWindowHost::LogHooks() {
  TTaskLogHooks hooks;
  hooks.Print = [](const QString &fileName) {
    // Printing needs no window; it runs on the run's thread like the rest of its log.
    PrintTextFile(fileName, TPrinterSettings{}, 0);
  };
  auto opened = std::make_shared<std::atomic<bool>>(false);
  hooks.ErrorListItem = [opened](const QString &title, const QString &line) {
    if (!opened->exchange(true)) Post([title] { OpenStatusList(spTopRight, title, QString()); });
    // Queued after the open above, so the line lands in the open list.
    Post([line] { AddStatusListItem(line); });
  };
  hooks.CloseErrorList = [opened] {
    if (opened->exchange(false)) Post([] { CloseStatusList(); });
  };
  return hooks;
}

void TWindowHost::RunBeside(const std::function<void()> &work) {
  // The event loop ends only when the work has ended, never with a closed window.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  std::thread controller([&work] {
    work();
    Post([] { QCoreApplication::exit(0); });
  });
  QCoreApplication::exec();
  controller.join();
}

}  // namespace arcavel
