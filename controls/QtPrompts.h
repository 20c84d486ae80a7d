#pragma once
// The window implementation of IUserPrompts. A question from a runner thread is handed to the
// GUI thread and the runner waits for the answer; a question on the GUI thread is shown
// directly (a blocking hand-over to itself would never return). Once the application quits,
// every open and every later question gets the headless answer, so no runner waits forever.
//
// Errors in controls/: windows report and ask through IUserPrompts (this file); toolkit
// helpers that can fail return bool with `QString *error`.

#include "base/UserPrompts.h"

#include <QObject>

class QWidget;

#include <functional>
#include <memory>

namespace arcavel {

// Runs Fn on the GUI thread and waits for it; on the GUI thread it runs at once. False when the
// application is gone or quits before Fn ran (Fn then never runs).
bool InvokeOnGuiThread(const std::function<void()> &fn);

class TQtPrompts : public QObject, public IUserPrompts {
  Q_OBJECT
 public:
  // Mode and Sink give the headless answers after quit (and log the questions).
  explicit TQtPrompts(TInteraction mode = iaQuiet, THeadlessPrompts::Sink sink = {});
  ~TQtPrompts() override;

  TPromptAnswer Ask(const TPromptRequest &request) override;
  // What the window shows for a request (GUI thread). Replaceable for tests of the hand-over.
  std::function<TPromptAnswer(const TPromptRequest &)> Show;
  // Answers every waiting and later question headless (called when the application quits).
  void Shutdown();
  bool IsShutDown() const;

 protected:
  // Sees the application's quit request before its windows close.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct TShared;
  std::shared_ptr<TShared> shared_;
  THeadlessPrompts headless_;
};

// What the windows show for one request (GUI thread): the message box, the password or logon
// dialog, a passing note, the choice dialog and the time-slot dialog.
TPromptAnswer ShowPrompt(const TPromptRequest &request, THeadlessPrompts &headless);

// The window that shows a server's certificate for a certificate question (the network dialogs
// set it; this layer knows no certificate window). Without one such a question gets the
// headless answer, No.
void SetCertificateDialog(std::function<bool(const TCertificateInfo &)> dialog);

// Makes the windows the user's interface of the engines: prompts (the result must outlive every
// runner), the output window of started programs, retranslation on a change of language.
std::unique_ptr<TQtPrompts> InstallWindowPrompts(TInteraction mode = iaPrompt);
// Only the retranslation: a change of language sends LanguageChange to every open window.
void InstallWindowRetranslation();
// Pages not shown (of a tab or a stack) keep the sizes their layouts had when their texts or
// controls changed while hidden; a window would then grow the first time such a page is shown.
// Recomputes every layout of Window, so that it takes the room its largest page needs at once.
void RefreshLayouts(QWidget *window);

}  // namespace arcavel
