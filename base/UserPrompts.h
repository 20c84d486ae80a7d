#pragma once
// The one way non-window code asks the user anything. Engines hold an IUserPrompts and never
// touch a widget: the window implementation marshals to the GUI thread, the headless one answers
// from the run's interaction mode without blocking, the scripted one serves tests.

#include "base/TimePeriod.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace arcavel {

// How much a run may ask the user (stored as ordinals in task files).
enum TInteraction : uint8_t { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };

// True for the modes that ask nothing.
inline bool IsQuietMode(TInteraction mode) { return mode == iaQuiet || mode == iaQuietError; }
// True for the modes that show error messages.
inline bool ShowsErrors(TInteraction mode) {
  return mode == iaPrompt || mode == iaErrorPrompt || mode == iaQuietError;
}

// The program's message types.
enum TMsgDialogType : uint8_t {
  mdtInformation, mdtWarning, mdtError, mdtConfirm, mdtConfirmError, mdtConfirmRetry,
  mdtConfirmCancel, mdtConfirmYesNo, mdtCustom
};

// The standard message types of the button choice.
enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// Modal results.
enum : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

class IUserPrompts {
 public:
  virtual ~IUserPrompts() = default;

  // A message or question. Text may begin with a caption followed by "|". DelaySeconds > 0
  // closes the message by itself. Returns the modal result (see the message types).
  virtual int ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn defaultButton = mbYes,
                          int delaySeconds = 0) = 0;

  // A password: mrOk (Pwd set), mrYes (skipped; only offered with ShowSkip), mrCancel.
  virtual int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &pwd) = 0;

  // User name and password: mrOk (both set), mrIgnore (skipped), mrCancel.
  virtual int InputLogon(const QString &title, const QString &hint, bool showSkip, QString &user,
                         QString &pwd) = 0;

  // A time slot for a run; false when the user cancelled.
  virtual bool SelectTimeSlot(TTimePeriod &period) = 0;

  // One of several answers: the 0-based index, plus 256 when the option box was ticked;
  // -1 when cancelled. PreSelection: low byte = focused answer, bit 8 = option ticked.
  virtual int SelectButton(const QString &title, const QString &caption, TMsgDlgType type,
                           const QStringList &buttons, const QString &option = QString(),
                           int preSelection = 0, const QString &cancelCaption = QString()) = 0;

  // A passing status note (shown where there is a window, logged otherwise).
  virtual void StatusMessage(const QString &text) = 0;

  // Convenience wrappers with the results the callers test.
  bool Confirm(const QString &text, TMsgDlgBtn def = mbYes) {
    return ShowMessage(mdtConfirm, text, def) == mrYes;
  }
  bool ConfirmRetry(const QString &text) { return ShowMessage(mdtConfirmRetry, text, mbYes) == mrRetry; }
  void Error(const QString &text, int delaySeconds = 0) { ShowMessage(mdtError, text, mbYes, delaySeconds); }
  void Info(const QString &text, int delaySeconds = 0) {
    ShowMessage(mdtInformation, text, mbYes, delaySeconds);
  }
};

// One question as the non-interactive implementations record it.
struct TAskedQuestion {
  QString Kind;  // "message", "password", "logon", "timeslot", "select", "status"
  int Type = 0;  // message or dialog type where there is one
  QString Title;
  QString Text;
};

// Answers without a user: never blocks. Messages are closed (mrCancel), confirmations get
// the answer that changes nothing (mrNo, or mrCancel where there is no "No"), passwords and
// logons are cancelled, choices cancelled. Every question is recorded and passed to the sink
// (the run's log), so an unattended run shows what it would have asked.
class THeadlessPrompts : public IUserPrompts {
 public:
  using Sink = std::function<void(const TAskedQuestion &)>;
  explicit THeadlessPrompts(TInteraction mode = iaQuiet, Sink sink = {});

  int ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn defaultButton = mbYes,
                  int delaySeconds = 0) override;
  int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &pwd) override;
  int InputLogon(const QString &title, const QString &hint, bool showSkip, QString &user,
                 QString &pwd) override;
  bool SelectTimeSlot(TTimePeriod &period) override;
  int SelectButton(const QString &title, const QString &caption, TMsgDlgType type,
                   const QStringList &buttons, const QString &option = QString(), int preSelection = 0,
                   const QString &cancelCaption = QString()) override;
  void StatusMessage(const QString &text) override;

  TInteraction Mode() const { return mode_; }
  std::vector<TAskedQuestion> Asked() const;

 private:
  void Record(TAskedQuestion q);
  TInteraction mode_;
  Sink sink_;
  mutable std::mutex mutex_;
  std::vector<TAskedQuestion> asked_;
};

// For tests: answers come from a queue in order; every question is recorded. When the queue is
// empty the answer is the headless one (cancel), so a test never hangs.
class TScriptedPrompts : public IUserPrompts {
 public:
  struct Answer {
    int Result = mrCancel;  // modal result, button index, or 1/0 for a time slot
    QString Text;           // password, or user name for a logon
    QString Text2;          // password of a logon
    TTimePeriod Period;     // for a time slot
  };

  void Push(Answer a);
  void PushResult(int result) { Push(Answer{result, {}, {}, {}}); }
  void PushPassword(const QString &pwd) { Push(Answer{mrOk, pwd, {}, {}}); }

  int ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn defaultButton = mbYes,
                  int delaySeconds = 0) override;
  int InputPassword(const QString &title, const QString &prompt, bool showSkip, QString &pwd) override;
  int InputLogon(const QString &title, const QString &hint, bool showSkip, QString &user,
                 QString &pwd) override;
  bool SelectTimeSlot(TTimePeriod &period) override;
  int SelectButton(const QString &title, const QString &caption, TMsgDlgType type,
                   const QStringList &buttons, const QString &option = QString(), int preSelection = 0,
                   const QString &cancelCaption = QString()) override;
  void StatusMessage(const QString &text) override;

  std::vector<TAskedQuestion> Asked() const;
  size_t Pending() const;

 private:
  bool Pop(Answer &a);
  void Record(TAskedQuestion q);
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<TAskedQuestion> asked_;
};

// Splits "caption|message" at the first "|"; without "|" the caption is empty.
void SplitCaption(const QString &text, QString &caption, QString &message);

}  // namespace arcavel
