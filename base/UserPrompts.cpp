#include "base/UserPrompts.h"

namespace arcavel {

void SplitCaption(const QString &text, QString &caption, QString &message) {
  const qsizetype bar = text.indexOf(u'|');
  if (bar < 0) {
    caption.clear();
    message = text;
  } else {
    caption = text.left(bar);
    message = text.mid(bar + 1);
  }
}

namespace {

// The answer that changes nothing for each message type.
int PassiveResult(TMsgDialogType type) {
  switch (type) {
    case mdtConfirm:
    case mdtConfirmYesNo: return type == mdtConfirm ? mrNo : mrCancel;
    default: return mrCancel;
  }
}

TAskedQuestion MessageQuestion(TMsgDialogType type, const QString &text) {
  TAskedQuestion q{QStringLiteral("message"), type, {}, {}};
  SplitCaption(text, q.Title, q.Text);
  return q;
}

}  // namespace

// ---- THeadlessPrompts

THeadlessPrompts::THeadlessPrompts(TInteraction mode, Sink sink) : mode_(mode), sink_(std::move(sink)) {}

void THeadlessPrompts::Record(TAskedQuestion q) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(q);
    sink = sink_;
  }
  if (sink) sink(q);
}

std::vector<TAskedQuestion> THeadlessPrompts::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

int THeadlessPrompts::ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn, int) {
  Record(MessageQuestion(type, text));
  return PassiveResult(type);
}

int THeadlessPrompts::InputPassword(const QString &title, const QString &prompt, bool, QString &) {
  Record({QStringLiteral("password"), 0, title, prompt});
  return mrCancel;
}

int THeadlessPrompts::InputLogon(const QString &title, const QString &hint, bool, QString &, QString &) {
  Record({QStringLiteral("logon"), 0, title, hint});
  return mrCancel;
}

bool THeadlessPrompts::SelectTimeSlot(TTimePeriod &) {
  Record({QStringLiteral("timeslot"), 0, {}, {}});
  return false;
}

int THeadlessPrompts::SelectButton(const QString &title, const QString &caption, TMsgDlgType type,
                                   const QStringList &, const QString &, int, const QString &) {
  Record({QStringLiteral("select"), type, title, caption});
  return -1;
}

void THeadlessPrompts::StatusMessage(const QString &text) {
  Record({QStringLiteral("status"), 0, {}, text});
}

// ---- TScriptedPrompts

void TScriptedPrompts::Push(Answer a) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(a));
}

bool TScriptedPrompts::Pop(Answer &a) {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return false;
  a = std::move(answers_.front());
  answers_.pop_front();
  return true;
}

void TScriptedPrompts::Record(TAskedQuestion q) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(q));
}

std::vector<TAskedQuestion> TScriptedPrompts::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

size_t TScriptedPrompts::Pending() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

int TScriptedPrompts::ShowMessage(TMsgDialogType type, const QString &text, TMsgDlgBtn, int) {
  Record(MessageQuestion(type, text));
  Answer a;
  return Pop(a) ? a.Result : PassiveResult(type);
}

int TScriptedPrompts::InputPassword(const QString &title, const QString &prompt, bool, QString &pwd) {
  Record({QStringLiteral("password"), 0, title, prompt});
  Answer a;
  if (!Pop(a)) return mrCancel;
  if (a.Result == mrOk) pwd = a.Text;
  return a.Result;
}

int TScriptedPrompts::InputLogon(const QString &title, const QString &hint, bool, QString &user,
                                 QString &pwd) {
  Record({QStringLiteral("logon"), 0, title, hint});
  Answer a;
  if (!Pop(a)) return mrCancel;
  if (a.Result == mrOk) {
    user = a.Text;
    pwd = a.Text2;
  }
  return a.Result;
}

bool TScriptedPrompts::SelectTimeSlot(TTimePeriod &period) {
  Record({QStringLiteral("timeslot"), 0, {}, {}});
  Answer a;
  if (!Pop(a) || a.Result == 0 || a.Result == mrCancel) return false;
  period = a.Period;
  return true;
}

int TScriptedPrompts::SelectButton(const QString &title, const QString &caption, TMsgDlgType type,
                                   const QStringList &, const QString &, int, const QString &) {
  Record({QStringLiteral("select"), type, title, caption});
  Answer a;
  return Pop(a) ? a.Result : -1;
}

void TScriptedPrompts::StatusMessage(const QString &text) {
  Record({QStringLiteral("status"), 0, {}, text});
}

}  // namespace arcavel
