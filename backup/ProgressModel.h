#pragma once
// What the progress window of a run shows, kept apart from any window: the engine writes texts,
// bar positions and status lines here from its thread; a window (or a test, or a command-line
// printer) takes a consistent snapshot whenever it redraws. All members are mutex-protected.

#include <QString>

#include <cstdint>
#include <mutex>

namespace arcavel {

// Kind of the current item.
enum TSourceSelection : uint8_t { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };
// Final state of a run.
enum TResultStatus : uint8_t { psOK, psCancel, psError, psWarning };
// Options of a run's progress display (bits of TProgressOptions).
enum TProgressOption : uint8_t { poBackup = 1, poAction = 2, poMinimize = 4, poPause = 8, poAutoTask = 16 };
// Style of the item bar.
enum TStepStyle : uint8_t { npsNormal, npsReverse, npsContinuous };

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

// What the next redraw shows.
struct TUpdateStatus {
  QString Subject, Action, Hinweis, Status1, Status2, Speed, ElapsedTime, TotAmount;
  int64_t FSize = 0;
  int Single = 0;
  int Total = 0;
};

struct TProgressSnapshot {
  TUpdateStatus View;
  QString Title, Description, Destination;
  TSourceSelection Source = ssNoSrc;
  int ActionCode = paNone;
  TStepStyle StepStyle = npsNormal;
  int Options = 0;
  int SelectedAction = 0;
  bool Active = false;       // a run uses the display
  bool Final = false;        // the final status is shown
  TResultStatus FinalMode = psOK;
  uint32_t StatusColor = 0;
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
  void SetSpeed(const QString &s);
  void SetElapsed(int64_t ms);
  void SetStepProgress(int percent);
  void SetStepAmount(int64_t amount);
  void SetStepStyle(TStepStyle style);
  void SetTotalProgress(int percent);
  void SetTempTotalProgress(int percent);
  void UpdateTotalProgress(int value);
  void SetTotalAmount(const QString &s);
  void SetPauseEnabled(bool on);
  void UpdatePrompt(TSourceSelection source, const QString &hint, const QString &prompt, int64_t size);
  // Status line 1 or 2 (see the swapped rule of Start).
  void WriteStatus(int index, const QString &text);
  // The after-run action chosen during the run (0 none .. 4 hibernate).
  void SelectAction(int index);

  // Enters the final status: the total reaches 100 unless cancelled, the lines are set.
  void ShowFinal(TResultStatus mode, const QString &hint, const QString &status1,
                 const QString &status2, uint32_t color);
  // Ends the run's use of the display.
  void Finish();

  TProgressSnapshot Snapshot() const;
  int LastTotal() const;

 private:
  void ResetLocked();
  mutable std::mutex mutex_;
  TProgressSnapshot s_;
  int lastTotal_ = 0;
  bool swapped_ = false;
  bool useFirstStatus_ = true;
};

// Text of a progress action ("is being copied" ...); empty for none.
QString ProgressActionText(int action);
// Result code of an after-run action index: 9..12 for 1..4, else 1.
int ActionToStatusResult(int action);
// Result code of the final status: 13 with repeat, 7 when cancelled, else the action's code;
// plus 256 when the user asked for the log.
int FinalStatusResult(TResultStatus mode, int selectedAction, bool repeat, bool showLog);

}  // namespace arcavel
