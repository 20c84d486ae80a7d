#pragma once
// Start-up of arcavel: the pre-scan, elevation, language, the command line,
// the preferences, and the start dispatcher's decision. Returns the process exit code.
//
// Errors in app/: a run's outcome becomes the process exit code; the windows show errors and
// ask through IUserPrompts only.

#include "app/CmdOptions.h"
#include "backup/RunStarter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace arcavel {

class TPreferences;

// What a start with the program window hands to the window side.
struct TProgramStart {
  uint8_t StartFlags = 0;
  TCmdLineOptions Cmd;
  QString IniName;         // the preferences file
  QString SettingsFolder;  // where the preferences file lies by default
  TPreferences *Prefs = nullptr;
};

// The preferences file that a start uses: the settings folder + "Arcavel.ini", or what "ini"
// (or "portable") named: a bare name is a file in the settings folder (".ini" added when it has
// no dot), a path ending in "/" is a folder, and ".ini" is added unless the name has it.
QString ResolveIniName(const QString &given, const QString &settingsFolder);

// Reads the preferences of a start into prefs: the built-in defaults first, so that a key the
// file lacks (a first start, a file of an older version) has its documented value and one the
// user set keeps it; then the update settings of the shared configuration file in the settings
// folder, then the preferences file iniName. The folders of the command line come from cmd.
// Result: the preferences file that was read exists.
bool LoadStartPreferences(TPreferences &prefs, const TCmdLineOptions &cmd, const QString &settingsFolder,
                          const QString &iniName);

// True when no display can be reached (no window can be shown).
bool NoDisplay();

// How the runs of a batch of the command line show with a display.
struct TBatchDisplayOptions {
  bool ShowActions = false;  // the final status offers the after-run actions
  // The after-run action each final status starts with (a TBuResult: brOK none, brShutdown,
  // brLogOff, brStandby, brHibernate): the command line's.
  int Preselected = 0;
  int AutoWaitTime = 0;      // seconds a finished run's final status counts down
  bool Hide = false;         // a run stays in the notification icon until its result
  uint8_t StartFlags = 0;    // told by a click on the icon while no run shows ("Startoptions")
  bool EndActionDue = false;  // the command line's end action follows the batch
};

// The window side of a start with a display (made by the program's entry, which links the
// windows; the start-up itself stays free of them).
class IWindowHost {
 public:
  virtual ~IWindowHost() = default;
  // Prompts that ask in windows: a question from a run's thread waits for the GUI thread.
  virtual std::shared_ptr<IUserPrompts> MakePrompts(TInteraction mode) = 0;
  // The display of a batch's runs; showActions offers the after-run actions.
  virtual IRunDisplay *Display(bool showActions, int autoWaitTime) = 0;
  // The display of a batch of the command line: the progress window of Display, with the
  // notification icon following its runs. prefs: the icon's style and balloons.
  virtual IRunDisplay *BatchDisplay(const TBatchDisplayOptions &options, const TPreferences & /*prefs*/) {
    return Display(options.ShowActions, options.AutoWaitTime);
  }
  // Printing and the live error list of the runs' logs.
  virtual TTaskLogHooks LogHooks() = 0;
  // Runs work on a thread of its own while the GUI thread turns its event loop; returns once
  // the work has ended. The GUI thread never waits for a run.
  virtual void RunBeside(const std::function<void()> &work) = 0;
  // A cancel signal: the question open now and every later one are answered as if nobody were
  // there, so a run waiting for an answer goes on to its end; no final status waits for "Done".
  // Safe from any thread.
  virtual void EndQuestions() {}
  // An interactive start: the program window, the instance check, the start timer and the
  // event loop. Returns the exit code; -1 when this host has no program window.
  virtual int RunProgram(const TProgramStart &) { return -1; }
};

// True when a start with these arguments shows windows: a display exists and the interaction
// mode is not a quiet one.
bool WantsWindows(const QStringList &args);

// The whole program run after the application object exists. Args: the command line without
// the program name; windows: the window side when the start shows windows, else null.
int RunArcavel(const QStringList &args, IWindowHost *windows = nullptr);

}  // namespace arcavel
