#pragma once
// What a run of any kind (backup, verify, restore, cleanup, a device copy, a watch pass) reaches
// the outside through: where it shows its progress, the one control that pauses and cancels it,
// the one way it asks the user, and where its log lines go. A kind that needs more derives its
// host from this one (TBackupHost, TJobHost, TDeviceRunHost); a launched run (RunLauncher.h)
// gives the host its progress and control through Follow, so that whoever holds the launched
// run (a window, the tray, a signal handler) pauses and cancels it there and nowhere else.
//
// Every member may be empty: a run without progress shows none, without a control it is never
// cancelled, without prompts it asks nobody (as a quiet run), without Log its lines go nowhere.
// All of them are used on the run's thread. Follow and Stopped live in RunLauncher.cpp.

#include <QString>

#include <functional>

namespace arcavel {

class IUserPrompts;
class TLaunchedRun;
class TProgressModel;
class TRunControl;

struct TRunHost {
  TProgressModel *Progress = nullptr;
  TRunControl *Control = nullptr;
  IUserPrompts *Prompts = nullptr;
  // A line of the run's log as it is shown: indent blanks, then the text. Backup and job runs
  // write their task log (backup/TaskLog.h, given beside the host) and leave this empty.
  std::function<void(const QString &text, int indent)> Log;

  // The launched run's progress and control become the host's (the run must outlive the host's use).
  void Follow(TLaunchedRun &run);
  // True once the run is to end: its control was cancelled or the run stopped itself.
  bool Stopped() const;
  void LogLine(const QString &text, int indent = 0) const {
    if (Log) Log(text, indent);
  }
};

}  // namespace arcavel
