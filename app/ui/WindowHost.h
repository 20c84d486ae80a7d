#pragma once
// The window side of a start with a display: prompts in windows, the progress window of the
// batch's runs, printing and the live error list of the runs' logs, and the controller thread
// that drives the batch while the GUI thread turns its event loop.

#include "app/StartUp.h"

namespace arcavel {

class TBatchDisplay;
class TPreferences;
class TProgressDisplay;
class TProgressWindowControl;
class TQtPrompts;
class TTrayIcon;

class TWindowHost : public IWindowHost {
 public:
  // instance: the parallel-instance number of a child run (0: none), which tiles its window.
  explicit TWindowHost(int instance = 0);
  ~TWindowHost() override;

  std::shared_ptr<IUserPrompts> MakePrompts(TInteraction mode) override;
  IRunDisplay *Display(bool showActions, int autoWaitTime) override;
  IRunDisplay *BatchDisplay(const TBatchDisplayOptions &options, const TPreferences &prefs) override;
  TTaskLogHooks LogHooks() override;
  void RunBeside(const std::function<void()> &work) override;
  void EndQuestions() override;
  int RunProgram(const TProgramStart &start) override;

  // The notification icon of a batch (null before its display exists).
  TTrayIcon *Tray() const { return tray_.get(); }
  // Whether an icon shows in a notification area (default: the icon's own answer); a seam for
  // displays without one.
  std::function<bool()> HasNotificationArea;
  // The interactive start that RunProgram hands on to (the program window's, set by the
  // program's main; none: this host has no program window). The program window runs its own
  // tasks through a host of this kind, so the host cannot name it.
  std::function<int(const TProgramStart &start)> ProgramWindow;

 private:
  std::shared_ptr<TQtPrompts> windowPrompts_;
  std::shared_ptr<IUserPrompts> prompts_;
  std::unique_ptr<TProgressDisplay> display_;
  // The notification icon of a batch, and what it holds (destroyed in reverse order).
  std::unique_ptr<TPreferences> trayPrefs_;
  std::unique_ptr<TProgressWindowControl> trayWindow_;
  std::unique_ptr<TTrayIcon> tray_;
  std::unique_ptr<TBatchDisplay> batch_;
  int instance_;
};

}  // namespace arcavel
