/*
 * Holds the state a progress window shows for a run, together with the functions that turn action,
 * status and wait codes into texts, results and window decisions. The setters take mutex_, change
 * the snapshot s_ and report through Changed() or TotalChanged() while they hold the lock;
 * Snapshot() hands out a copy. Start() resets the state for a new run, ShowFinal() puts the result
 * in place and Finish() marks the run as ended. Beside the snapshot, lastTotal_ is the base that
 * partial progress is added to, and useFirstStatus_ steers which status line a text reaches.
 */
#include "backup/ProgressModel.h"

#include "base/UserPrompts.h"
#include "model/BuConsts.h"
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

// Repeat wins over a cancelled run, and that wins over the selected action: repeat with psCancel
// still gives srRepeat. The log request is a flag on top of the result, so compare the code only
// after masking, as StatusResultToBuResult does.
int FinalStatusResult(TResultStatus mode, int selectedAction, bool repeat, bool showLog) {
  int r = repeat ? srRepeat : mode == psCancel ? srCancelled : ActionToStatusResult(selectedAction);
  return showLog ? r | srShowLog : r;
}

QString ProgressSubjectText(TSourceSelection s) {
  switch (s) {
    case ssFile: return _("File") + u' ';
    case ssDir: return _("Directory") + u' ';
    case ssZip: return _("Zip archive") + u' ';
    case ssTempZip: return _("Temporary zip archive") + u' ';
    default: return QString();
  }
}

// A hint replaces the text of the action code; the verified suffix is added to either.
QString ProgressActionLine(const TProgressItem &item) {
  QString text = item.Hint.isEmpty() ? ProgressActionText(item.ActionCode) : item.Hint;
  if (item.Verified) text += _(" and verified");
  return text;
}

// The caller holds mutex_. Change is carried over so that a reset does not set it back to its
// initial value; the three heading texts also survive, everything else in the snapshot returns to
// its defaults.
void TProgressModel::ResetLocked() {
  const uint64_t change = s_.Change;
  const TProgressSnapshot kept = s_;
  s_ = TProgressSnapshot{};
  s_.Change = change;
  s_.Title = kept.Title;
  s_.Description = kept.Description;
  s_.Destination = kept.Destination;
  lastTotal_ = 0;
  useFirstStatus_ = true;
}

void TProgressModel::Start(const QString &task, const QString &desc, const QString &dest, int options,
                           int selectedAction, bool swapped) {
  std::lock_guard<std::mutex> l(mutex_);
  ResetLocked();
  s_.Phase = TRunPhase::Preparing;
  s_.Title = task;
  s_.Description = desc + u':';
  s_.Destination = dest;
  s_.Options = options;
  // A preselected action counts only when the options contain poAction.
  s_.SelectedAction = (options & poAction) ? selectedAction : 0;
  s_.Active = true;
  s_.PauseEnabled = true;
  swapped_ = swapped;
  Changed();
}

void TProgressModel::SetTitle(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Title = s;
  Changed();
}
void TProgressModel::SetDescription(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Description = s;
  Changed();
}
void TProgressModel::SetDestination(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Destination = s;
  Changed();
}

void TProgressModel::SetSourceType(TSourceSelection s) {
  std::lock_guard<std::mutex> l(mutex_);
  if (s == s_.Item.Source) return;
  s_.Item.Source = s;
  Changed();
}

// paAddVerify is no action of its own: it marks the current one as verified and keeps its code and
// hint. Another code starts afresh, without mark or hint.
void TProgressModel::SetAction(int action) {
  std::lock_guard<std::mutex> l(mutex_);
  if (action == paAddVerify) {
    if (s_.Item.Verified) return;
    s_.Item.Verified = true;
  } else {
    // A repeated code is no change. Once verified, the same code passes, because it then takes the
    // mark away again.
    if (action == s_.Item.ActionCode && !s_.Item.Verified) return;
    s_.Item.ActionCode = action;
    s_.Item.Verified = false;
    s_.Item.Hint.clear();
  }
  // Only Preparing moves on, so a late call does not take a final or ended run back to Copying.
  if (s_.Phase == TRunPhase::Preparing) s_.Phase = TRunPhase::Copying;
  Changed();
}

void TProgressModel::SetActionHint(const QString &hint) {
  std::lock_guard<std::mutex> l(mutex_);
  if (hint.isEmpty()) return;
  s_.Item.Hint = hint;
  // Without this, the action that was current before the hint would look like a repeat in
  // SetAction, and the hint would stay on display.
  s_.Item.ActionCode = paNone;
  s_.Item.Verified = false;
  Changed();
}

void TProgressModel::SetPrompt(const QString &s) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Item.Name = s;
  Changed();
}
void TProgressModel::SetSpeed(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.BytesPerSecond = bytesPerSecond;
  Changed();
}
void TProgressModel::SetElapsed(int64_t ms) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.ElapsedMs = ms;
  Changed();
}
void TProgressModel::SetStepProgress(int percent) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Item.Percent = std::clamp(percent, 0, 100);
  Changed();
}
void TProgressModel::SetStepAmount(int64_t amount) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Item.Size = amount;
  Changed();
}
void TProgressModel::SetStepStyle(TStepStyle style) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Item.Style = style;
  Changed();
}

void TProgressModel::SetTotalProgress(int percent) {
  std::unique_lock<std::mutex> l(mutex_);
  // The bar never shows 100 before the final status.
  if (percent > 98) percent = 99;
  lastTotal_ = percent;
  s_.TotalPercent = std::clamp(percent, 0, 100);
  TotalChanged(l);
}

// Shows the base plus percent but leaves lastTotal_ alone, so successive calls replace each other:
// with a base of 40, calls with 5 and then 10 show 45 and then 50.
void TProgressModel::SetTempTotalProgress(int percent) {
  std::unique_lock<std::mutex> l(mutex_);
  int v = lastTotal_ + percent;
  if (v > 98) v = 99;
  s_.TotalPercent = std::clamp(v, 0, 100);
  TotalChanged(l);
}

// Moves the base itself: 40 and a value of 5 leave 45 for later calls of SetTempTotalProgress.
void TProgressModel::UpdateTotalProgress(int value) {
  std::unique_lock<std::mutex> l(mutex_);
  lastTotal_ += value;
  s_.TotalPercent = lastTotal_;
  TotalChanged(l);
}

void TProgressModel::SetPauseEnabled(bool on) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.PauseEnabled = on;
  Changed();
}

void TProgressModel::UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt,
                                  int64_t size) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Item.Source = source;
  // An empty hint leaves the current action, its mark and its hint as they are.
  if (!hint.isEmpty()) {
    s_.Item.ActionCode = paNone;
    s_.Item.Verified = false;
    s_.Item.Hint = hint;
  }
  s_.Item.Size = size;
  s_.Item.Name = prompt;
  if (s_.Phase == TRunPhase::Preparing) s_.Phase = TRunPhase::Copying;
  Changed();
}

void TProgressModel::SetCounts(const TProgressCounts &counts) {
  std::lock_guard<std::mutex> l(mutex_);
  if (counts == s_.Counts) return;
  s_.Counts = counts;
  Changed();
}

// Until the first line's own index has written, texts for the other index also go to Status1. Not
// swapped, index 2 first shows in Status1, index 1 then overwrites it, and from there on index 2
// goes to Status2.
void TProgressModel::WriteStatus(int index, const QString &text) {
  std::lock_guard<std::mutex> l(mutex_);
  const int first = swapped_ ? 2 : 1;
  if (index == first) {
    s_.Status1 = text;
    useFirstStatus_ = false;
  } else if (useFirstStatus_) {
    s_.Status1 = text;
  } else {
    s_.Status2 = text;
  }
  Changed();
}

void TProgressModel::SelectAction(int index) {
  std::lock_guard<std::mutex> l(mutex_);
  s_.SelectedAction = index;
  Changed();
}

void TProgressModel::ShowFinal(TResultStatus mode, const QString &hint, const QString &status1,
                               const QString &status2) {
  std::lock_guard<std::mutex> l(mutex_);
  // A cancelled run keeps the percentage it had reached.
  if (mode != psCancel) s_.TotalPercent = 100;
  s_.Item.Source = ssNoSrc;
  s_.Item.ActionCode = paNone;
  s_.Item.Verified = false;
  s_.Item.Hint = hint;
  s_.Item.Percent = 0;
  s_.Status1 = status1;
  // An empty second text keeps the line the run wrote last.
  if (!status2.isEmpty()) s_.Status2 = status2;
  s_.Final = true;
  s_.FinalMode = mode;
  s_.Phase = TRunPhase::Final;
  useFirstStatus_ = true;
  Changed();
}

void TProgressModel::SetTotalAmount(const QString &text) {
  std::lock_guard<std::mutex> l(mutex_);
  if (s_.TotalAmount == text) return;
  s_.TotalAmount = text;
  Changed();
}

void TProgressModel::Finish() {
  std::lock_guard<std::mutex> l(mutex_);
  s_.Active = false;
  s_.Phase = TRunPhase::Ended;
  Changed();
}

TProgressSnapshot TProgressModel::Snapshot() const {
  std::lock_guard<std::mutex> l(mutex_);
  return s_;
}

int TProgressModel::LastTotal() const {
  std::lock_guard<std::mutex> l(mutex_);
  return lastTotal_;
}

// Only the low byte selects the result, so flags above it do not matter. Codes without a case,
// such as srNoAction, count as brOK.
int StatusResultToBuResult(int code) {
  switch (code & 0xFF) {
    case srCancelled: return brError;
    case srShutdown: return brShutdown;
    case srLogOff: return brLogOff;
    case srStandby: return brStandby;
    case srHibernate: return brHibernate;
    case srRepeat: return brRepeat;
    default: return brOK;
  }
}

// The value is read by DecideFinalStatus: -1 shows no window, -2 shows one only after a cancel or
// an error, 0 waits for the user, and a positive value counts down. 0x1000 is a flag for waiting
// on failure: a time of 30 becomes 4126, so the time itself must stay below 0x1000.
int FinalWaitValue(int interAct, int autoWaitTime) {
  switch (interAct) {
    case iaDelay: return autoWaitTime;
    case iaQuiet: return -1;
    case iaErrorPrompt: return autoWaitTime + 0x1000;
    case iaQuietError: return -2;
    default: return 0;
  }
}

// With a wait of 4126, psOK gives a countdown of 30, while psError skips the countdown and the
// window waits.
TFinalStatusDecision DecideFinalStatus(TResultStatus mode, int wait, bool actionVisible, int selectedItem,
                                       int preselected, int autoWaitTime) {
  TFinalStatusDecision d;
  // An action the user picked during the run counts down with the preferences' time, so that
  // the computer is not left waiting for a "Done" nobody will press.
  if (mode != psCancel && wait >= 0 && actionVisible && selectedItem > 0 && preselected == 0) wait = autoWaitTime;
  const bool failed = mode == psCancel || mode == psError;
  if (wait < 0) {
    if (!failed || wait == -1) return d;
    d.Show = true;
  } else if (wait == 0 || (failed && (wait & 0x1000))) {
    d.Show = true;
  } else {
    d.Show = true;
    d.Countdown = wait & 0xFFF;
    // 4096 alone: nothing to count down, the window waits.
  }
  // A window that stays open offers the log, and a repeat unless all went well; one that counts
  // down offers neither.
  if (d.Countdown == 0) {
    d.ShowLog = true;
    d.ShowRepeat = mode != psOK;
  }
  return d;
}

// Windows fill a column from top to bottom, then the next one to the right, 10 apart. With a work
// area 1000 high and windows of 300 by 190 there are 5 rows, so instance 7 lands in the second
// column and second row, at 320, 210. Instances below 1 are placed like the first.
TTilePoint TiledWindowPosition(int instance, int windowWidth, int windowHeight, int workAreaHeight) {
  const int n = std::max(1, instance);
  // A window taller than the work area still takes a row; no division by zero.
  const int rows = std::max(1, workAreaHeight / (windowHeight + 10));
  return {((n - 1) / rows) * (windowWidth + 10) + 10, ((n - 1) % rows) * (windowHeight + 10) + 10};
}

}  // namespace arcavel
