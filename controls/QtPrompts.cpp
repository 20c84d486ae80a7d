/*
 * Carries questions from any thread to dialogs on the GUI thread and brings the answers back. Ask
 * decides between the headless answer, a direct dialog and a queued call; ShowPrompt maps a
 * request to its dialog and the result to an answer. Waiting threads share one mutex, one
 * condition variable and a shutdown flag that is never cleared, so after shutdown Ask goes
 * headless. The install functions also route text output and language changes to the GUI thread.
 */
#include "controls/QtPrompts.h"

#include "base/Language.h"
#include "base/ProcessExec.h"
#include "controls/LogonDialog.h"
#include "controls/MessageBox.h"
#include "controls/WindowPlacement.h"
#include "controls/OutputWindow.h"
#include "controls/PasswordDialog.h"
#include "controls/SelectDialog.h"
#include "controls/TimeSlotDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QEvent>
#include <QLayout>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace arcavel {

namespace {

bool OnGuiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A plain QCoreApplication, as in a console program, fails the cast, and Ask then answers
// headless.
bool HaveWindows() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

}  // namespace

bool InvokeOnGuiThread(const std::function<void()> &fn) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return false;
  if (OnGuiThread()) {
    fn();
    return true;
  }
  // Set only by the functor itself, so it stays false when the queued call is dropped unrun.
  // Capturing by reference works because this thread blocks until then.
  bool ran = false;
  QMetaObject::invokeMethod(app, [&] { fn(), ran = true; }, Qt::BlockingQueuedConnection);
  return ran;
}

// Held by shared_ptr, so a queued call or a waiting thread can still use the mutex after the
// TQtPrompts object is gone. The mutex also guards the fields of every TPending.
struct TQtPrompts::TShared {
  std::mutex mutex;
  std::condition_variable cv;
  bool shutDown = false;
};

namespace {
// One per queued question, owned jointly by the asking thread and the queued call, because the
// asker may leave at shutdown while the call is still queued or its dialog open.
struct TPending {
  bool done = false;
  TPromptAnswer answer;
};
}  // namespace

TQtPrompts::TQtPrompts(TInteraction mode, THeadlessPrompts::Sink sink)
    : shared_(std::make_shared<TShared>()), headless_(mode, std::move(sink)) {
  if (QCoreApplication *app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &TQtPrompts::Shutdown);
    app->installEventFilter(this);
  }
}

bool TQtPrompts::eventFilter(QObject *watched, QEvent *event) {
  // Quitting closes the open dialogs; their answers must not pass for the user's.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) Shutdown();
  return QObject::eventFilter(watched, event);
}

TQtPrompts::~TQtPrompts() { Shutdown(); }

// The flag changes under the mutex, so a thread about to wait cannot miss the wake-up. All waiters
// share the condition variable, hence notify_all. Repeated calls do no harm: the quit event,
// aboutToQuit and the destructor each make one.
void TQtPrompts::Shutdown() {
  std::lock_guard lock(shared_->mutex);
  shared_->shutDown = true;
  shared_->cv.notify_all();
}

bool TQtPrompts::IsShutDown() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->shutDown;
}

TPromptAnswer TQtPrompts::Ask(const TPromptRequest &request) {
  if (IsShutDown() || !HaveWindows()) return headless_.Ask(request);
  auto show = [this](const TPromptRequest &r) { return Show ? Show(r) : ShowPrompt(r, headless_); };
  if (OnGuiThread()) return show(request);
  if (request.Kind == TPromptKind::Status) {
    // A passing note: shown when the GUI thread gets to it; the runner does not wait.
    QMetaObject::invokeMethod(this, [request, show] { show(request); }, Qt::QueuedConnection);
    return PassiveAnswer(request);
  }
  auto pending = std::make_shared<TPending>();
  auto shared = shared_;
  // With this object as context, Qt drops the call if the object is destroyed first. The functor
  // checks the shutdown flag before it opens anything.
  QMetaObject::invokeMethod(
      this,
      [shared, pending, request, show] {
        {
          std::lock_guard lock(shared->mutex);
          if (shared->shutDown) return;
        }
        // The dialog runs without the mutex. Holding it here would block Shutdown, and every other
        // asking thread, for as long as the dialog is open.
        TPromptAnswer answer = show(request);
        std::lock_guard lock(shared->mutex);
        pending->answer = std::move(answer);
        pending->done = true;
        shared->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(shared->mutex);
  // The predicate is needed because another question's answer, or a spurious wake-up, also ends a
  // wait.
  shared->cv.wait(lock, [&] { return pending->done || shared->shutDown; });
  // Shutdown wins even when an answer has arrived, since quitting may have closed the dialog that
  // gave it. The mutex is released before the headless answer is worked out.
  if (shared->shutDown) {
    lock.unlock();
    return headless_.Ask(request);
  }
  return pending->answer;
}

namespace {
std::mutex gCertificateMutex;
std::function<bool(const TCertificateInfo &)> gCertificateDialog;
}  // namespace

void SetCertificateDialog(std::function<bool(const TCertificateInfo &)> dialog) {
  std::lock_guard lock(gCertificateMutex);
  gCertificateDialog = std::move(dialog);
}

// Dialogs with a plain result leave through the end of the function, where mrNone becomes the
// headless answer. The status, choice and certificate cases return on their own.
TPromptAnswer ShowPrompt(const TPromptRequest &r, THeadlessPrompts &headless) {
  TPromptAnswer answer;
  int result = mrNone;
  switch (r.Kind) {
    case TPromptKind::Message: {
      if (r.Text.isEmpty()) return headless.Ask(r);
      TMessageBox box(QuestionParent());
      box.Setup(r.Caption, r.Text, r.DelaySeconds, r.Type, r.DefaultButton);
      result = box.exec();
      break;
    }
    case TPromptKind::Password: {
      TPasswordDialog dlg(QuestionParent());
      dlg.Setup(r.Caption, r.Text, r.OfferSkip);
      result = dlg.exec();
      if (result == mrOk) answer.Password = dlg.Password();
      break;
    }
    case TPromptKind::NewPassword: {
      // The run's new password: typed twice, with its quality, refused when too short or too
      // long to store.
      TNewPwdDialog dlg(QuestionParent());
      dlg.Setup(kCentreOnMainWindow, r.Caption, QString(), true, false, r.MinLength, r.Text);
      result = dlg.exec();
      if (result == mrOk) answer.Password = dlg.PasswordEdit()->text();
      break;
    }
    case TPromptKind::Logon: {
      TLogonDialog dlg(QuestionParent());
      dlg.Setup(r.Caption, r.Text, r.OfferSkip, r.User);
      result = dlg.exec();
      // The requested user name stays in the answer unless the dialog is confirmed.
      answer.User = r.User;
      if (result == mrOk) {
        answer.User = dlg.NameBox()->currentText();
        answer.Password = dlg.PasswordEdit()->text();
      }
      break;
    }
    case TPromptKind::Status: {
      // Allocated on the heap because the note outlives this call: it is shown without waiting and
      // deletes itself when closed.
      auto *note = new TMessageBox(QuestionParent());
      note->setAttribute(Qt::WA_DeleteOnClose);
      note->Setup(r.Caption, r.Text, 0, mdtCustom, mbYes);
      note->show();
      return PassiveAnswer(r);
    }
    case TPromptKind::Choice: {
      TSelectDialog dlg(QuestionParent());
      // Packs the focused index into the low byte and adds the tick flag. A negative Focused gives
      // plain -1 and drops the tick, as PreselectionTicks expects.
      const int pre = (r.Focused < 0 ? -1 : r.Focused & 0xFF) | (r.Focused >= 0 && r.OptionTicked ? kOptionTicked : 0);
      dlg.Setup(kCentreOnMainWindow, r.Caption, r.Text, r.Type, false, r.Buttons, r.Option, 0, pre, r.CancelCaption);
      if (dlg.exec() == mrNone) return headless.Ask(r);
      return ChoiceAnswer(dlg.Selection());
    }
    case TPromptKind::Certificate: {
      std::function<bool(const TCertificateInfo &)> dialog;
      {
        // The function is copied out under the lock and called after it, so an open certificate
        // window does not block SetCertificateDialog.
        std::lock_guard lock(gCertificateMutex);
        dialog = gCertificateDialog;
      }
      if (!dialog) return headless.Ask(r);
      answer.Result = dialog(r.Certificate) ? mrYes : mrNo;
      return answer;
    }
    case TPromptKind::TimeSlot: {
      TTimeSlotDialog dlg(QuestionParent());
      dlg.Load(r.Period);
      result = dlg.exec();
      // Only mrOk takes over the edited period; any other result keeps the requested one with its
      // mode set to tmOff.
      answer.Period = r.Period;
      if (result == mrOk) answer.Period = dlg.Result(r.Period);
      else answer.Period.Mode = tmOff;
      break;
    }
  }
  // A dialog that ended without an answer was closed by the application quitting.
  if (result == mrNone) return headless.Ask(r);
  answer.Result = result;
  return answer;
}

// The caller owns the returned object. The handlers set here capture nothing, so they do not
// depend on its lifetime.
std::unique_ptr<TQtPrompts> InstallWindowPrompts(TInteraction mode) {
  auto prompts = std::make_unique<TQtPrompts>(mode);
  SetShowTextHandler([](const QString &title, const QString &text) {
    // The texts can be captured by reference because InvokeOnGuiThread returns only after the call
    // has run or been dropped.
    InvokeOnGuiThread([&] { ShowTextWindow(title, text, 0); });
  });
  InstallWindowRetranslation();
  return prompts;
}

void InstallWindowRetranslation() {
  SetLanguageChangedHandler([] {
    InvokeOnGuiThread([] {
      const QWidgetList windows = QApplication::topLevelWidgets();
      for (QWidget *w : windows) {
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers at once, so the windows have handled the change before the layouts
        // below are measured; a posted event would come too late.
        QApplication::sendEvent(w, &change);
      }
      // The new texts of pages not shown reach their window's size now, not when a page is shown.
      for (QWidget *w : windows)
        if (w->isVisible()) RefreshLayouts(w);
    });
  });
}

// Order matters: widgets report changed size hints, layouts drop their cached sizes, and only then
// is the top layout activated. The window() tests leave out dialogs that are children of this
// window but windows of their own.
void RefreshLayouts(QWidget *window) {
  for (QWidget *w : window->findChildren<QWidget *>())
    if (w->window() == window) w->updateGeometry();
  for (QLayout *l : window->findChildren<QLayout *>())
    if (l->parentWidget() && l->parentWidget()->window() == window) l->invalidate();
  if (QLayout *l = window->layout()) l->activate();
}

}  // namespace arcavel
