#pragma once
// The one way non-window code asks the user anything. Engines hold an IUserPrompts and never
// touch a widget: the window implementation marshals to the GUI thread, the headless one answers
// from the run's interaction mode without blocking, the scripted one serves tests.
//
// Errors in base/: checks return bool with `QString *error = nullptr`; the file routines
// (FileUtils, FileTimes, FileData) return the system's error code as platform/ does;
// the ini files and conversions raise their Exception subclasses (EIniError, EConvertError,
// ECopyError).

#include "base/TimePeriod.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace arcavel {

// How much a run may ask the user (stored as ordinals in task files).
enum TInteraction : uint8_t { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };

// True for the modes that ask nothing.
inline bool IsQuietMode(TInteraction mode) { return mode == iaQuiet || mode == iaQuietError; }
// True for the modes in which a run may ask the user and wait for the answer: the one test of
// "may this run ask?" (with prompts: and has someone to ask).
inline bool RunMayAsk(TInteraction mode) { return mode == iaPrompt || mode == iaErrorPrompt; }
class IUserPrompts;
inline bool RunMayAsk(TInteraction mode, const IUserPrompts *prompts) { return prompts && RunMayAsk(mode); }
// True for the modes that show error messages.
inline bool ShowsErrors(TInteraction mode) {
  return mode == iaPrompt || mode == iaErrorPrompt || mode == iaQuietError;
}

// The program's message types.
enum TMsgDialogType : uint8_t {
  mdtInformation, mdtWarning, mdtError, mdtConfirm, mdtConfirmError, mdtConfirmRetry,
  mdtConfirmCancel, mdtConfirmYesNo, mdtCustom
};

enum TMsgDlgBtn : uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// Modal results.
enum : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// What is asked.
enum class TPromptKind : uint8_t { Message, Password, Logon, Choice, TimeSlot, Status, NewPassword, Certificate };

// Data of the certificate a server presented (asked about when the user checks certificates).
struct TCertificateInfo {
  int Version = 0;
  int SerialNumber = 0;
  QString Server;
  QString Issuer;
  QString Fingerprint;
  QDateTime ValidUntil;
};

// One question, typed, so that a window shows it without parsing a text.
struct TPromptRequest {
  TPromptKind Kind = TPromptKind::Message;
  TMsgDialogType Type = mdtInformation;  // message type (a choice's icon too)
  QString Caption;                       // window title; empty: the program's name
  QString Text;
  TMsgDlgBtn DefaultButton = mbYes;      // messages
  int DelaySeconds = 0;                  // messages: > 0 closes the message by itself
  bool OfferSkip = false;                // passwords and logons: a "Skip" answer is offered
  QString User;                          // logons: the user name shown first
  QStringList Buttons;                   // choices: the answers in order
  int Focused = 0;                       // choices: the answer that has the focus
  QString Option;                        // choices: text of an option box; empty: none
  bool OptionTicked = false;             // choices: the box's first state
  QString CancelCaption;                 // choices: text of the cancel button; empty: "Cancel"
  TTimePeriod Period{tmOff};             // time slots: the slot shown first
  int MinLength = 0;                     // new passwords: the shortest one accepted (0: any)
  TCertificateInfo Certificate;          // certificates: the one the server presented
};

// The answer to one question.
struct TPromptAnswer {
  // Modal result (mrOk, mrYes as "skipped" for a password, mrIgnore as "skipped" for a logon,
  // mrCancel ...); for a choice the 0-based answer, -1 when cancelled.
  int Result = mrCancel;
  QString User;                     // logons
  std::optional<QString> Password;  // passwords and logons: set when the user gave one
  bool OptionTicked = false;        // choices
  TTimePeriod Period{tmOff};        // time slots
};

class IUserPrompts {
 public:
  virtual ~IUserPrompts() = default;

  // Asks one question. Runner threads call it; a window implementation marshals it to the GUI
  // thread. A status note returns at once.
  virtual TPromptAnswer Ask(const TPromptRequest &request) = 0;

  // Shorthands that build the request. Messages return the modal result.
  int ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn defaultButton = mbYes,
                  int delaySeconds = 0, const QString &caption = QString());
  bool Confirm(const QString &text, TMsgDlgBtn def = mbYes) { return ShowMessage(mdtConfirm, text, def) == mrYes; }
  bool ConfirmRetry(const QString &text) { return ShowMessage(mdtConfirmRetry, text, mbYes) == mrRetry; }
  void Error(const QString &text, int delaySeconds = 0, const QString &caption = QString()) {
    ShowMessage(mdtError, text, mbYes, delaySeconds, caption);
  }
  void Info(const QString &text, int delaySeconds = 0) { ShowMessage(mdtInformation, text, mbYes, delaySeconds); }
  // A password; the answer holds it only when the user confirmed (mrOk).
  TPromptAnswer InputPassword(const QString &caption, const QString &text, bool offerSkip = false);
  // A new password, typed twice: set only on mrOk, then equal in both entries and either empty
  // (no password) or at least minLength characters long.
  TPromptAnswer InputNewPassword(const QString &caption, const QString &text, int minLength);
  // User name and password: mrOk (both set), mrIgnore (skipped), mrCancel.
  TPromptAnswer InputLogon(const QString &caption, const QString &text, const QString &user, bool offerSkip = false);
  // A time slot for a run; none when the user cancelled.
  std::optional<TTimePeriod> SelectTimeSlot(const TTimePeriod &current);
  // One of several answers: the 0-based index (Result, -1 cancelled) and the option box.
  TPromptAnswer SelectButton(const QString &caption, const QString &text, TMsgDialogType type,
                             const QStringList &buttons);
  // Whether to trust the certificate a server presented; Text says the same for a log.
  bool ConfirmCertificate(const TCertificateInfo &info, const QString &text);
  // A passing status note (shown where there is a window, logged otherwise).
  void StatusMessage(const QString &text);
};

// The answer without a user, the one that changes nothing: messages are closed (mrCancel),
// confirmations get "No" (or mrCancel where there is no "No"), passwords, logons, time slots
// and choices are cancelled.
TPromptAnswer PassiveAnswer(const TPromptRequest &request);

// Answers without a user: never blocks. Every question is recorded and passed to the sink (the
// run's log), so an unattended run shows what it would have asked.
class THeadlessPrompts : public IUserPrompts {
 public:
  using Sink = std::function<void(const TPromptRequest &)>;
  explicit THeadlessPrompts(TInteraction mode = iaQuiet, Sink sink = {});

  TPromptAnswer Ask(const TPromptRequest &request) override;

  TInteraction Mode() const { return mode_; }
  std::vector<TPromptRequest> Asked() const;

 private:
  TInteraction mode_;
  Sink sink_;
  mutable std::mutex mutex_;
  std::vector<TPromptRequest> asked_;
};

// For tests: answers come from a queue in order; every question is recorded. When the queue is
// empty the answer is the passive one, so a test never hangs.
class TScriptedPrompts : public IUserPrompts {
 public:
  using Answer = TPromptAnswer;

  void Push(Answer a);
  void PushResult(int result) { Push(Answer{result, {}, {}, false, {}}); }
  void PushPassword(const QString &pwd) { Push(Answer{mrOk, {}, pwd, false, {}}); }

  TPromptAnswer Ask(const TPromptRequest &request) override;

  std::vector<TPromptRequest> Asked() const;
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<TPromptRequest> asked_;
};

}  // namespace arcavel
