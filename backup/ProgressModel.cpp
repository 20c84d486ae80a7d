#include "backup/ProgressModel.h"

#include "backup/EngineText.h"
#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

QString ProgressActionText(int action) {
  switch (action) {
    case paCopy: return _("is being copied");
    case paCompress: return _("is being compressed");
    case paUnCompress: return _("is being decompressed");
    case paEncrypt: return _("is being encrypted");
    case paDecrypt: return _("is being decrypted");
    case paVerify:
    case paZipVerify: return _("is being verified");
    case paFtpWrite: return _("is being written via FTP");
    case paFtpRead: return _("is being read via FTP");
    case paScan: return _("is being scanned");
    case paZipCopy:
    case paSegmentCopy: return _("is being added to zip archive");
    case paPrepare: return _("is being prepared");
    default: return QString();
  }
}

int ActionToStatusResult(int action) {
  switch (action) {
    case 1: return srShutdown;
    case 2: return srLogOff;
    case 3: return srStandby;
    case 4: return srHibernate;
    default: return srNoAction;
  }
}

int FinalStatusResult(TResultStatus mode, int selectedAction, bool repeat, bool showLog) {
  int r = repeat ? srRepeat : mode == psCancel ? srCancelled : ActionToStatusResult(selectedAction);
  return showLog ? r | srShowLog : r;
}

void TProgressModel::ResetLocked() {
  s_.View = TUpdateStatus{};
  s_.Source = ssNoSrc;
  s_.ActionCode = paNone;
  s_.StepStyle = npsNormal;
  s_.Final = false;
  s_.FinalMode = psOK;
  s_.StatusColor = 0;
  lastTotal_ = 0;
  useFirstStatus_ = true;
}

void TProgressModel::Start(const QString &task, const QString &desc, const QString &dest, int options,
                           int selectedAction, bool swapped) {
  std::lock_guard<std::mutex> l(mutex_);
  ResetLocked();
  s_.Title = task;
  s_.Description = desc + u':';
  s_.Destination = dest;
  s_.Options = options;
  s_.SelectedAction = (options & poAction) ? selectedAction : 0;
  s_.Active = true;
  s_.PauseEnabled = true;
  swapped_ = swapped;
}

void TProgressModel::SetTitle(const QString &s) { std::lock_guard<std::mutex> l(mutex_); s_.Title = s; }
void TProgressModel::SetDescription(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Description = s;
}
void TProgressModel::SetDestination(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Destination = s;
}

static QString SubjectText(TSourceSelection s) {
  switch (s) {
    case ssFile: return _("File") + u' ';
    case ssDir: return _("Directory") + u' ';
    case ssZip: return _("Zip archive") + u' ';
    case ssTempZip: return _("Temporary zip archive") + u' ';
    default: return QString();
  }
}

void TProgressModel::SetSourceType(TSourceSelection s) {
  std::lock_guard<std::mutex> l(mutex_);
  if (s == s_.Source) return;
  s_.Source = s;
  s_.View.Subject = SubjectText(s);
}

void TProgressModel::SetAction(int action) {
  std::lock_guard<std::mutex> l(mutex_);
  if (action == s_.ActionCode) return;
  if (action == paAddVerify) {
    if (!s_.View.Action.endsWith(_(" and verified"))) s_.View.Action += _(" and verified");
  } else {
    s_.View.Action = ProgressActionText(action);
  }
  s_.ActionCode = action;
}

void TProgressModel::SetActionHint(const QString &hint) {
  std::lock_guard<std::mutex> l(mutex_);
  if (hint.isEmpty()) return;
  s_.View.Action = hint;
  s_.ActionCode = paNone;
}

void TProgressModel::SetPrompt(const QString &s) { std::lock_guard<std::mutex> l(mutex_); s_.View.Hinweis = s; }
void TProgressModel::SetSpeed(const QString &s) { std::lock_guard<std::mutex> l(mutex_); s_.View.Speed = s; }
void TProgressModel::SetElapsed(int64_t ms) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.View.ElapsedTime = ElapsedText(ms);
}
void TProgressModel::SetStepProgress(int percent) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.View.Single = std::clamp(percent, 0, 100);
}
void TProgressModel::SetStepAmount(int64_t amount) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.View.FSize = amount;
}
void TProgressModel::SetStepStyle(TStepStyle style) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.StepStyle = style;
}

void TProgressModel::SetTotalProgress(int percent) {
  std::lock_guard<std::mutex> l(mutex_);
  // The bar never shows 100 before the final status.
  if (percent > 98) percent = 99;
  lastTotal_ = percent;
  s_.View.Total = std::clamp(percent, 0, 100);
}

void TProgressModel::SetTempTotalProgress(int percent) {
  std::lock_guard<std::mutex> l(mutex_);
  int v = lastTotal_ + percent;
  if (v > 98) v = 99;
  s_.View.Total = std::clamp(v, 0, 100);
}

void TProgressModel::UpdateTotalProgress(int value) {
  std::lock_guard<std::mutex> l(mutex_);
  lastTotal_ += value;
  s_.View.Total = lastTotal_;
}

void TProgressModel::SetTotalAmount(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.View.TotAmount = s;
}

void TProgressModel::SetPauseEnabled(bool on) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.PauseEnabled = on;
}

void TProgressModel::UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt,
                                  int64_t size) {
  SetSourceType(source);
  std::lock_guard<std::mutex> l(mutex_);
  if (!hint.isEmpty()) {
    s_.ActionCode = paNone;
    s_.View.Action = hint;
  }
  s_.View.FSize = size;
  s_.View.Hinweis = prompt;
}

void TProgressModel::WriteStatus(int index, const QString &text) {
  std::lock_guard<std::mutex> l(mutex_);
  const int first = swapped_ ? 2 : 1;
  if (index == first) {
    s_.View.Status1 = text;
    useFirstStatus_ = false;
  } else if (useFirstStatus_) {
    s_.View.Status1 = text;
  } else {
    s_.View.Status2 = text;
  }
}

void TProgressModel::SelectAction(int index) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.SelectedAction = index;
}

void TProgressModel::ShowFinal(TResultStatus mode, const QString &hint, const QString &status1,
                               const QString &status2, uint32_t color) {
  std::lock_guard<std::mutex> l(mutex_);
  if (mode != psCancel) s_.View.Total = 100;
  s_.Source = ssNoSrc;
  s_.View.Subject.clear();
  s_.ActionCode = paNone;
  s_.View.Action = hint;
  s_.View.Status1 = status1;
  if (!status2.isEmpty()) s_.View.Status2 = status2;
  s_.View.Single = 0;
  s_.StatusColor = color;
  s_.Final = true;
  s_.FinalMode = mode;
  useFirstStatus_ = true;
}

void TProgressModel::Finish() {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Active = false;
}

TProgressSnapshot TProgressModel::Snapshot() const {
  std::lock_guard<std::mutex> l(mutex_);
  return s_;
}

int TProgressModel::LastTotal() const {
  std::lock_guard<std::mutex> l(mutex_);
  return lastTotal_;
}

}  // namespace arcavel
