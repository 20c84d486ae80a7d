#include "app/ui/WindowHost.h"

#include "app/ui/BatchDisplay.h"
#include "app/ui/TrayIcon.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/StatusDialogs.h"
#include "controls/TextPrint.h"
#include "model/PreferencesFile.h"
#include "model/ui/HelpWindow.h"
#include "net/ui/ConfirmCertDialog.h"

#include <QApplication>
#include <QMetaObject>

#include <atomic>
#include <thread>

namespace arcavel {

namespace {

// Runs fn on the GUI thread later; the caller does not wait (a log line must not hold a run).
void Post(std::function<void()> fn) {
  if (QCoreApplication *app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The questions of a run, with the run's progress window inert while one is open (lock 1), so
// that a click on its buttons cannot pause or cancel behind the question's back.
class TLockingPrompts : public IUserPrompts {
 public:
  TLockingPrompts(std::shared_ptr<IUserPrompts> inner, std::function<std::shared_ptr<TRunControl>()> control)
      : inner_(std::move(inner)), control_(std::move(control)) {}
  TPromptAnswer Ask(const TPromptRequest &request) override {
    const std::shared_ptr<TRunControl> c = request.Kind == TPromptKind::Status ? nullptr : control_();
    const int before = c ? c->LockStatus() : 0;
    if (c) c->SetLockStatus(1);
    TPromptAnswer answer = inner_->Ask(request);
    if (c) c->SetLockStatus(before);
    return answer;
  }

 private:
  std::shared_ptr<IUserPrompts> inner_;
  std::function<std::shared_ptr<TRunControl>()> control_;
};

}  // namespace

// F1 of every dialog opens its page of the manual; a run's certificate question shows the
// certificate.
TWindowHost::TWindowHost(int instance) : instance_(instance) {
  InstallHelp();
  InstallCertificateDialog();
}
TWindowHost::~TWindowHost() = default;

std::shared_ptr<IUserPrompts> TWindowHost::MakePrompts(TInteraction mode) {
  if (!prompts_) {
    windowPrompts_ = std::shared_ptr<TQtPrompts>(InstallWindowPrompts(mode).release());
    prompts_ = std::make_shared<TLockingPrompts>(windowPrompts_, [this] {
      return display_ ? display_->CurrentControl() : std::shared_ptr<TRunControl>();
    });
  }
  return prompts_;
}

IRunDisplay *TWindowHost::Display(bool showActions, int autoWaitTime) {
  if (!display_) display_ = std::make_unique<TProgressDisplay>(showActions, autoWaitTime, instance_);
  return display_.get();
}

IRunDisplay *TWindowHost::BatchDisplay(const TBatchDisplayOptions &options, const TPreferences &prefs) {
  if (batch_) return batch_.get();
  auto *progress = static_cast<TProgressDisplay *>(Display(options.ShowActions, options.AutoWaitTime));
  progress->SetPreselectedAction(options.Preselected);
  trayPrefs_ = std::make_unique<TPreferences>(prefs);
  trayWindow_ = std::make_unique<TProgressWindowControl>(progress->Window());
  tray_ = std::make_unique<TTrayIcon>(*trayWindow_, *trayPrefs_);
  tray_->Prompts = prompts_;
  tray_->StartFlags = options.StartFlags;
  tray_->EndActionDue = options.EndActionDue;
  // Without a notification area nothing but the window could show the run.
  const bool area = HasNotificationArea ? HasNotificationArea() : tray_->Visible();
  batch_ = std::make_unique<TBatchDisplay>(*progress, *tray_, options.Hide && area);
  return batch_.get();
}

TTaskLogHooks TWindowHost::LogHooks() {
  TTaskLogHooks hooks;
  hooks.Print = [](const QString &fileName) {
    // Printing needs no window; it runs on the run's thread like the rest of its log.
    PrintTextFile(fileName, TPrinterSettings{}, 0);
  };
  // A log that cannot be opened: told in a message box; the run goes on without waiting.
  hooks.ShowError = [](const QString &message) { Post([message] { ErrorDialog(message); }); };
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
  std::atomic<bool> done{false};
  std::thread controller([&work, &done] {
    work();
    done.store(true);
    Post([] { QCoreApplication::exit(0); });
  });
  QCoreApplication::exec();
  // A loop that ended before the work (the session's quit) still serves the work's calls to
  // this thread until it ends: joining at once could wait for a run that waits for us.
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  controller.join();
}

void TWindowHost::EndQuestions() {
  if (windowPrompts_) windowPrompts_->Shutdown();
  if (display_) display_->EndWaiting();
}

int TWindowHost::RunProgram(const TProgramStart &start) {
  return ProgramWindow ? ProgramWindow(start) : IWindowHost::RunProgram(start);
}

}  // namespace arcavel
