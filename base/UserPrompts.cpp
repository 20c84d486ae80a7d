/*
 * Turns the shorthand calls of IUserPrompts into typed requests and supplies two implementations
 * that need no user. A shorthand fills a TPromptRequest, passes it to the virtual Ask and, where
 * needed, tidies the answer before the caller sees it. PassiveAnswer holds the declining defaults:
 * the headless prompts give them every time, the scripted ones when their queue is empty. Both
 * record requests under a mutex, so several threads may ask at once.
 */
#include "base/UserPrompts.h"

namespace arcavel {

// ---- IUserPrompts shorthands

namespace {

TPromptRequest Request(TPromptKind kind, const QString &caption, const QString &text) {
  TPromptRequest r;
  r.Kind = kind;
  r.Caption = caption;
  r.Text = text;
  return r;
}

}  // namespace

int IUserPrompts::ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn defaultButton, int delaySeconds,
                              const QString &caption) {
  TPromptRequest r = Request(TPromptKind::Message, caption, text);
  r.Type = type;
  r.DefaultButton = defaultButton;
  r.DelaySeconds = delaySeconds;
  return Ask(r).Result;
}

namespace {

// A password only with OK, and then always one (empty when the prompt gave none).
TPromptAnswer PasswordAnswer(TPromptAnswer a) {
  if (a.Result != mrOk) a.Password.reset();
  else if (!a.Password) a.Password = QString();
  return a;
}

}  // namespace

TPromptAnswer IUserPrompts::InputPassword(const QString &caption, const QString &text, bool offerSkip) {
  TPromptRequest r = Request(TPromptKind::Password, caption, text);
  r.OfferSkip = offerSkip;
  return PasswordAnswer(Ask(r));
}

TPromptAnswer IUserPrompts::InputNewPassword(const QString &caption, const QString &text, int minLength) {
  TPromptRequest r = Request(TPromptKind::NewPassword, caption, text);
  r.MinLength = minLength;
  return PasswordAnswer(Ask(r));
}

TPromptAnswer IUserPrompts::InputLogon(const QString &caption, const QString &text, const QString &user,
                                       bool offerSkip) {
  TPromptRequest r = Request(TPromptKind::Logon, caption, text);
  r.User = user;
  r.OfferSkip = offerSkip;
  TPromptAnswer a = Ask(r);
  // A skipped or cancelled logon loses its password; the user name stays in the answer.
  if (a.Result != mrOk) a.Password.reset();
  return a;
}

std::optional<TTimePeriod> IUserPrompts::SelectTimeSlot(const TTimePeriod &current) {
  TPromptRequest r = Request(TPromptKind::TimeSlot, QString(), QString());
  r.Period = current;
  const TPromptAnswer a = Ask(r);
  // Period has a value in every answer (tmOff by default), so only the result tells whether a slot
  // was chosen.
  if (a.Result != mrOk) return std::nullopt;
  return a.Period;
}

TPromptAnswer IUserPrompts::SelectButton(const QString &caption, const QString &text, TMsgDialogType type,
                                         const QStringList &buttons) {
  TPromptRequest r = Request(TPromptKind::Choice, caption, text);
  r.Type = type;
  r.Buttons = buttons;
  TPromptAnswer a = Ask(r);
  // With three buttons, 0..2 pass and 3 becomes -1, so a caller can index its list after one test
  // for -1.
  if (a.Result < 0 || a.Result >= buttons.size()) a.Result = -1;
  return a;
}

void IUserPrompts::StatusMessage(const QString &text) {
  Ask(Request(TPromptKind::Status, QString(), text));
}

bool IUserPrompts::ConfirmCertificate(const TCertificateInfo &info, const QString &text) {
  TPromptRequest r = Request(TPromptKind::Certificate, QString(), text);
  r.Certificate = info;
  // Any result but mrYes refuses the certificate, mrCancel included.
  return Ask(r).Result == mrYes;
}

TPromptAnswer PassiveAnswer(const TPromptRequest &request) {
  TPromptAnswer a;
  switch (request.Kind) {
    case TPromptKind::Message: a.Result = request.Type == mdtConfirm ? mrNo : mrCancel; break;
    // Not mrCancel: its value 2 would pass the range test in SelectButton as the third button.
    case TPromptKind::Choice: a.Result = -1; break;
    case TPromptKind::Status: a.Result = mrOk; break;
    case TPromptKind::Certificate: a.Result = mrNo; break;
    default: a.Result = mrCancel; break;
  }
  return a;
}

// ---- THeadlessPrompts

THeadlessPrompts::THeadlessPrompts(TInteraction mode, Sink sink) : mode_(mode), sink_(std::move(sink)) {}

TPromptAnswer THeadlessPrompts::Ask(const TPromptRequest &request) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(request);
    // Copied under the lock but called outside it: the mutex is not recursive, so a sink that
    // calls Asked() or Ask() would otherwise deadlock. The sink can therefore run on several
    // threads at once.
    sink = sink_;
  }
  if (sink) sink(request);
  return PassiveAnswer(request);
}

std::vector<TPromptRequest> THeadlessPrompts::Asked() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so the caller can walk it while other threads
  // ask.
  return asked_;
}

// ---- TScriptedPrompts

void TScriptedPrompts::Push(Answer a) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(a));
}

TPromptAnswer TScriptedPrompts::Ask(const TPromptRequest &request) {
  std::lock_guard lock(mutex_);
  asked_.push_back(request);
  // A status note takes no answer from the queue.
  if (request.Kind == TPromptKind::Status || answers_.empty()) return PassiveAnswer(request);
  TPromptAnswer a;
  // Swapping takes the answer without copying its strings; the default one left in its place goes
  // with pop_front.
  std::swap(a, answers_.front());
  answers_.pop_front();
  return a;
}

std::vector<TPromptRequest> TScriptedPrompts::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// Zero means that every pushed answer has been taken; status requests do not lower the count.
size_t TScriptedPrompts::Pending() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

}  // namespace arcavel
