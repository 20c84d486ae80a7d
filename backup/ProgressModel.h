#pragma once
// What the progress window of a run shows, kept apart from any window: the engine writes counts,
// bytes, the phase, the current item and the status lines here from its thread; a window (or a
// test, or a command-line printer) takes a consistent snapshot whenever the change counter
// moved, and formats it. All members are mutex-protected.

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

namespace arcavel {

// Kind of the current item.
enum TSourceSelection : uint8_t { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };
// Final state of a run.
enum TResultStatus : uint8_t { psOK, psCancel, psError, psWarning };
// Options of a run's progress display (bits of TProgressOptions).
enum TProgressOption : uint8_t { poBackup = 1, poAction = 2, poMinimize = 4, poPause = 8, poAutoTask = 16 };
// Style of the item bar.
enum class TStepStyle : uint8_t { Normal, Reverse, Continuous };

// Result codes of the final status.
enum : int {
  srNoAction = 1, srCancelled = 7, srShutdown = 9, srLogOff = 10, srStandby = 11, srHibernate = 12,
  srRepeat = 13, srShowLog = 256
};

// Progress actions as the copy workers report them (ordinals as the copy engine numbers them).
enum TProgressAction : uint8_t {
  paNone, paCopy, paCompress, paUnCompress, paEncrypt, paDecrypt, paVerify, paZipVerify, paAddVerify,
  paFtpWrite, paFtpRead, paScan, paZipCopy, paSegmentCopy, paPrepare
};

// Where a run stands.
enum class TRunPhase : uint8_t { Idle, Preparing, Copying, Final, Ended };

// What the run works on now.
struct TProgressItem {
  TSourceSelection Source = ssNoSrc;
  int ActionCode = paNone;  // a TProgressAction
  bool Verified = false;    // the action is followed by a verification
  QString Hint;             // the engine's own action ("is being deleted"); replaces ActionCode
  QString Name;             // the file or folder, or a passing note
  int64_t Size = 0;         // bytes of the item
  int Percent = 0;          // of the item
  TStepStyle Style = TStepStyle::Normal;
};

// The run's counts so far.
struct TProgressCounts {
  int Examined = 0, Copied = 0, Errors = 0, Warnings = 0, Deleted = 0;
  int64_t ExaminedBytes = 0, CopiedBytes = 0, FailedBytes = 0;
  bool operator==(const TProgressCounts &) const = default;
};

// One consistent view of a run. Data only: a window or printer formats it (see the text
// functions below) and picks its colours from the phase and the final mode.
struct TProgressSnapshot {
  uint64_t Change = 0;  // grows with every change: nothing to redraw while it stays
  TRunPhase Phase = TRunPhase::Idle;
  QString Title, Description, Destination;
  TProgressItem Item;
  TProgressCounts Counts;
  int TotalPercent = 0;
  QString TotalAmount;         // "120 MB", "5 files": shown after the total percentage when set
  int64_t ElapsedMs = 0;
  int64_t BytesPerSecond = 0;  // 0: not known
  QString Status1, Status2;    // the status lines (one line each)
  int Options = 0;
  int SelectedAction = 0;
  bool Active = false;         // a run uses the display
  bool Final = false;          // the final status is shown
  TResultStatus FinalMode = psOK;
  bool PauseEnabled = true;
};

class TProgressModel {
 public:
  // Prepares the display for a run.
  void Start(const QString &task, const QString &desc, const QString &dest, int options,
             int selectedAction, bool swapped);

  void SetTitle(const QString &s);
  void SetDescription(const QString &s);
  void SetDestination(const QString &s);
  void SetSourceType(TSourceSelection s);
  void SetAction(int action);
  void SetActionHint(const QString &hint);
  void SetPrompt(const QString &s);
  void SetSpeed(int64_t bytesPerSecond);
  void SetElapsed(int64_t ms);
  void SetStepProgress(int percent);
  void SetStepAmount(int64_t amount);
  void SetStepStyle(TStepStyle style);
  void SetTotalProgress(int percent);
  void SetTempTotalProgress(int percent);
  void UpdateTotalProgress(int value);
  void SetPauseEnabled(bool on);
  void SetTotalAmount(const QString &text);
  void UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt, int64_t size);
  void SetCounts(const TProgressCounts &counts);
  // Status line 1 or 2 (see the swapped rule of Start).
  void WriteStatus(int index, const QString &text);
  // The after-run action chosen during the run (0 none .. 4 hibernate).
  void SelectAction(int index);

  // Enters the final status: the total reaches 100 unless cancelled, the lines are set.
  void ShowFinal(TResultStatus mode, const QString &hint, const QString &status1, const QString &status2);
  // Ends the run's use of the display.
  void Finish();

  TProgressSnapshot Snapshot() const;
  int LastTotal() const;
  // Told every total percentage the run sets, on the run's thread and in its order: a display
  // refreshes on its own clock and may pass over a step, an observer that must see each one
  // (a test of how the total rises) does not. Set before the run starts.
  void SetTotalObserver(std::function<void(int percent)> observer) { totalObserver_ = std::move(observer); }

 private:
  void ResetLocked();
  void Changed() { ++s_.Change; }
  // Counts the change and tells the observer, outside the lock (it may take a snapshot).
  void TotalChanged(std::unique_lock<std::mutex> &l) {
    Changed();
    const int percent = s_.TotalPercent;
    l.unlock();
    if (totalObserver_) totalObserver_(percent);
  }
  mutable std::mutex mutex_;
  TProgressSnapshot s_;
  int lastTotal_ = 0;
  bool swapped_ = false;
  bool useFirstStatus_ = true;
  std::function<void(int)> totalObserver_;
};

// Text of a progress action ("is being copied" ...); empty for none.
QString ProgressActionText(int action);
// "File ", "Directory " ... before the item; empty for none.
QString ProgressSubjectText(TSourceSelection source);
// The action line of an item: its hint, else the action's text (with " and verified").
QString ProgressActionLine(const TProgressItem &item);
// Result code of an after-run action index: 9..12 for 1..4, else 1.
int ActionToStatusResult(int action);
// Result code of the final status: 13 with repeat, 7 when cancelled, else the action's code;
// plus 256 when the user asked for the log.
int FinalStatusResult(TResultStatus mode, int selectedAction, bool repeat, bool showLog);
// The run's result of a result code (bit 256 ignored): 7 error, 9..12 the after-run actions,
// 13 repeat, anything else OK. Values are those of TBuResult (model/BuConsts.h).
int StatusResultToBuResult(int code);

// The wait value of a run's final status from its interaction mode: iaDelay counts down
// AutoWaitTime seconds, iaQuiet shows nothing (-1), iaErrorPrompt counts down unless the run
// failed (+4096), iaQuietError shows only a cancel or failure (-2), else the window waits (0).
int FinalWaitValue(int interAct, int autoWaitTime);

// How the final status shows.
struct TFinalStatusDecision {
  bool Show = false;      // the window shows and waits (else the result is returned at once)
  int Countdown = 0;      // seconds until it closes by itself; 0: it waits for "Done"
  bool ShowLog = false;   // the "Log" button
  bool ShowRepeat = false;  // the "Repeat" box
  bool operator==(const TFinalStatusDecision &) const = default;
};
// The final status of a run with mode, wait value, the after-run choice visible, the item the
// user selected and the one the caller preselected.
TFinalStatusDecision DecideFinalStatus(TResultStatus mode, int wait, bool actionVisible, int selectedItem,
                                       int preselected, int autoWaitTime);

// Top-left corner of the progress window of parallel instance n (n >= 1): tiled in columns of
// as many rows as the work area holds, at least one.
struct TTilePoint {
  int X = 0, Y = 0;
  bool operator==(const TTilePoint &) const = default;
};
TTilePoint TiledWindowPosition(int instance, int windowWidth, int windowHeight, int workAreaHeight);

}  // namespace arcavel
