#include "app/StartUp.h"

#include "app/BatchRun.h"
#include "app/CmdOptions.h"
#include "platform/DisplayProbe.h"
#include "app/EndActions.h"
#include "app/ExitCode.h"
#include "app/JobBatch.h"
#include "app/InstanceManager.h"
#include "platform/SignalCancel.h"
#include "base/Language.h"
#include "base/Power.h"
#include "base/ProcessExec.h"
#include "base/SystemFunctions.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/SysVersion.h"
#include "model/BackupTask.h"
#include "model/Placeholders.h"
#include "model/PreferencesFile.h"
#include "model/StoredPassword.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "schedule/ScheduleGuard.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace arcavel {

namespace {

constexpr const char *kIniFile = "Arcavel.ini";

void PrintLine(const QString &text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(const QString &text) {
  std::fputs(("arcavel: " + QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))).toLocal8Bit().constData(),
             stderr);
  std::fputc('\n', stderr);
}

// Prompts of a run without a window: every question is answered without waiting and shown on
// the error stream, so a script's log tells what the run would have asked.
class TConsolePrompts : public THeadlessPrompts {
 public:
  explicit TConsolePrompts(TInteraction mode)
      : THeadlessPrompts(mode, [](const TPromptRequest &q) {
          if (q.Kind == TPromptKind::Status) return;
          if (q.Kind == TPromptKind::TimeSlot) {
            PrintError(_("No time slot selected!") + u' ' + _("The time slot can only be chosen in the program window."));
            return;
          }
          PrintError(q.Caption.isEmpty() ? q.Text : q.Caption + QStringLiteral(": ") + q.Text);
        }) {}
};

QString WithIniExtension(const QString &name) {
  return ExtractExt(name).compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0
             ? name
             : name + QStringLiteral(".ini");
}

// What a cancel signal does to the runs of a command line: they are cancelled, and with windows
// a question open or asked later is answered as if nobody were there, so that a run waiting for
// an answer ends as well.
std::function<void()> CancelRuns(std::shared_ptr<TRunControl> control, IWindowHost *windows) {
  return [control = std::move(control), windows] {
    control->Cancel(true);
    if (windows) windows->EndQuestions();
  };
}

// A refused end action: on the error stream and in the system log.
void EndReport(const QString &text) {
  PrintError(text);
  WriteSyslog(QStringLiteral("Arcavel"), TSyslogLevel::Error, 0xC0000012u, {text});
}

// Verify, restore and cleanup runs from the command line share their set-up: the named tasks,
// the task folder, the interaction, the defaults of security copies and drive names, and the
// cancel signal. ProtBit picks the job's log mode. With windows the batch runs beside the event
// loop, as a backup batch does: its questions are windows the user answers.
template <class TContext, class TRunBatch>
int RunJobBatch(TContext &ctx, TCmdLineOptions &cmd, uint8_t startFlags, const TPreferences &prefs, TInteraction mode,
                IUserPrompts *prompts, const TEngineSettings &engine, int protBit, IWindowHost *windows,
                TRunBatch runBatch) {
  ctx.Tasks = cmd.CmdTasks;
  ctx.TaskFolder = prefs.TaskFolder.isEmpty() ? DefaultTaskFolder() : prefs.TaskFolder;
  // Without a window nobody gives an answer: a run that may ask waits for nobody instead.
  ctx.InterAct = windows || !RunMayAsk(mode) ? mode : iaDelay;
  ctx.Prompts = prompts;
  ctx.Control = std::make_shared<TRunControl>();
  ctx.Log = engine.Log;
  FillJobDefaults(ctx.Defaults, prefs, protBit);
  ctx.Print = PrintLine;
  // The end action of the command line goes to the runs; restart and hybrid shutdown stay as
  // given (the runs' result knows only shut down and log off).
  const bool allow = cmd.AllowAction && cmd.LogOffMode != dmRestart && cmd.LogOffMode != dmHybrid;
  const TBuResult endAction = allow ? GetEndAction(cmd) : brOK;
  const bool idleOff = cmd.LogOffMode == dmIdleOff;
  if (windows) {
    // The progress window and the notification icon of a backup batch; "hide" keeps a run in
    // the icon until its result.
    ctx.AutoWaitTime = prefs.Settings.ViewSettings.AutoWaitTime;
    TBatchDisplayOptions show;
    show.ShowActions = cmd.AllowAction;
    show.Preselected = endAction;
    show.AutoWaitTime = ctx.AutoWaitTime;
    show.Hide = cmd.HideRun;
    show.StartFlags = startFlags;
    show.EndActionDue = cmd.DownTask;
    ctx.Display = windows->BatchDisplay(show, prefs);
  }
  SetCancelHandler(CancelRuns(ctx.Control, windows));
  if (windows)
    windows->RunBeside([&ctx, &runBatch] { runBatch(ctx); });
  else
    runBatch(ctx);
  SetCancelHandler({});
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  SetBatchEndAction(cmd, allow, endAction, ctx.ActionAsked, ctx.ChosenAction, ctx.Exit.Code(), idleOff, EndReport);
  return ctx.Exit.Code();
}

}  // namespace

QString ResolveIniName(const QString &given, const QString &settingsFolder) {
  const QString folder = QDir::cleanPath(settingsFolder) + u'/';
  if (given.isEmpty()) return folder + QString::fromLatin1(kIniFile);
  const QString name = ReplacePathPlaceholders(given);
  if (!name.contains(u'/')) return folder + (name.contains(u'.') ? name : name + QStringLiteral(".ini"));
  if (name.endsWith(u'/')) {
    const QString dir = name.startsWith(u'/') ? name : QDir::current().absoluteFilePath(name) + u'/';
    return QDir::cleanPath(dir) + u'/' + QString::fromLatin1(kIniFile);
  }
  const QString path = name.startsWith(u'/') ? name : QDir::current().absoluteFilePath(name);
  return QDir::cleanPath(WithIniExtension(path));
}

bool NoDisplay() { return !DisplayReachable(); }

bool LoadStartPreferences(TPreferences &prefs, const TCmdLineOptions &cmd, const QString &settingsFolder,
                          const QString &iniName) {
  prefs.Env.ProgramDir = ProgramFolder();
  prefs.Env.ConfigFileName = AddPath(settingsFolder, kConfigFileName);
  prefs.Env.DefaultTaskDir = DefaultTaskFolder();
  prefs.Env.DefaultTempDir = GetTempDir();
  prefs.Env.DocumentsDir = GetDocumentsPath();
  prefs.Env.DefaultDriveId = TTaskDefaults().DefDriveId;
  prefs.Env.CmdTaskDir = cmd.DirName.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.DirName);
  prefs.Env.CmdLogDir = cmd.LogDir.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.LogDir);
  prefs.Env.CmdTempDir = cmd.TDir.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.TDir);
  prefs.Env.IniLoc = cmd.IniName.isEmpty() ? ilNormal : ilCommand;
  prefs.Env.Version = QStringLiteral(ARCAVEL_VERSION);
  // The reader takes the record's values for the keys the file lacks: without the defaults
  // there they would be 0 (no delay after resume, no update check, no log for new tasks).
  SetDefaultSettings(prefs.Settings, prefs.Env.DefaultTaskDir, prefs.Env.DefaultDriveId);
  prefs.LoadUpdateSettings();
  const bool loaded = prefs.LoadSettings(iniName);
  // The naming of old versions and the summaries read the program-wide record: restore,
  // cleanup and verify must look for the copy folders the backups of these preferences write.
  // Set here, before any run starts.
  ArcavelSettings = prefs.Settings;
  return loaded;
}

bool WantsWindows(const QStringList &args) {
  if (NoDisplay()) return false;
  const QString settingsFolder = GetIniPathFromRegistry(DefaultSettingsFolder());
  const TPreScan pre = ScanCmdLine(args, settingsFolder);
  return !IsQuietMode(ReadCmdOptions(pre.Args, settingsFolder).InterActiveMode);
}

int RunArcavel(const QStringList &args, IWindowHost *windows) {
  // The check of a scheduled task's unit before its run: no settings, no windows.
  if (args.value(0) == QStringLiteral("-schedcheck")) return RunScheduleGuard(args.value(1));
  // The settings folder: the one the preferences dialog chose, else the default.
  const QString settingsFolder = GetIniPathFromRegistry(DefaultSettingsFolder());
  const TPreScan pre = ScanCmdLine(args, settingsFolder);

  if (pre.StartFlags & sfElevate) {
    // Elevated restart with every other argument; this process ends when it started.
    QStringList quoted;
    for (const QString &a : pre.Args) quoted << (a.contains(u' ') ? u'"' + a + u'"' : a);
    if (RunElevatedInCurrentDir(QCoreApplication::applicationFilePath(), quoted.join(u' '))) return 0;
  }

  InitLanguage(settingsFolder, QStringLiteral("Arcavel.cfg"), {}, args);

  TCmdLineOptions cmd = ReadCmdOptions(pre.Args, settingsFolder);
  TInteraction mode = cmd.InterActiveMode;
  // Without a window nobody can answer: a run that may wait for the user asks nothing instead.
  if (mode == iaNone || mode == iaPrompt || mode == iaDelay || mode == iaErrorPrompt)
    mode = NoDisplay() ? iaQuiet : (mode == iaNone ? iaDelay : mode);
  if (IsQuietMode(mode)) windows = nullptr;
  const std::shared_ptr<IUserPrompts> prompts =
      windows ? windows->MakePrompts(mode) : std::shared_ptr<IUserPrompts>(std::make_shared<TConsolePrompts>(mode));
  for (const QString &missing : cmd.MissingResponseFiles)
    prompts->Error(MissingResponseFileText(missing), 0, QStringLiteral("Arcavel"));

  const QString iniName = ResolveIniName(cmd.IniName, settingsFolder);
  InstallStoredPasswordCipher();

  // The preferences: task folder, log folder, engine settings and the automatic tasks.
  TPreferences prefs;
  LoadStartPreferences(prefs, cmd, settingsFolder, iniName);

  // An "end" start closes a running interactive instance: it saves its preferences and ends as
  // with "Quit program" (the instance stays reachable until then).
  if (pre.StartFlags & sfEndAction) {
    TInstanceManager instance;
    if (instance.OtherInstanceRuns()) instance.HandOver(hoQuit, QString(), 5000);
  }

  // The dispatcher's order: a log to show, then verify, restore and cleanup tasks, then backups
  // (an end action alone, "end", runs the default backup).
  if ((cmd.ForceTask || cmd.DownTask) && !cmd.ProtTask && !cmd.VerifyTask && !cmd.RestTask && !cmd.CleanTask) {
    TRunEnvironment env;
    env.Engine = EngineSettingsFromPreferences(prefs, iniName, cmd.IsPortable, cmd.CmdLogMode);
    env.Prompts = prompts;
    if (windows) env.LogHooks = windows->LogHooks();
    TRunStarter starter(env);
    const auto control = std::make_shared<TRunControl>();
    SetCancelHandler(CancelRuns(control, windows));
    TBatchContext ctx;
    ctx.Cmd = cmd;
    ctx.Cmd.InterActiveMode = mode;
    ctx.Program = QCoreApplication::applicationFilePath();
    ctx.IniName = iniName;
    ctx.TaskFolder = prefs.TaskFolder.isEmpty() ? DefaultTaskFolder() : prefs.TaskFolder;
    ctx.Prompts = prompts.get();
    ctx.Starter = &starter;
    ctx.Control = control;
    ctx.Prefs = &prefs;
    ctx.Print = PrintLine;
    const bool idleOff = cmd.LogOffMode == dmIdleOff;
    // Automatic tasks ("#") and restarts keep the command line's end action as it stands;
    // otherwise the end action follows the runs and "erractions" may cancel it.
    const bool fromSchedules = cmd.CmdTasks.isEmpty() || cmd.CmdTasks.first().startsWith(u'#');
    const bool allow = cmd.AllowAction && !fromSchedules && cmd.LogOffMode != dmRestart &&
                       cmd.LogOffMode != dmHybrid;
    const TBuResult endAction = allow ? GetEndAction(cmd) : brOK;
    if (windows) {
      // Each final status starts with the command line's end action, which the user may change.
      TBatchDisplayOptions show;
      show.ShowActions = cmd.AllowAction;
      show.Preselected = endAction;
      show.AutoWaitTime = prefs.Settings.ViewSettings.AutoWaitTime;
      show.StartFlags = pre.StartFlags;
      show.EndActionDue = cmd.DownTask;
      ctx.Display = windows->BatchDisplay(show, prefs);
      ctx.AutoWaitTime = prefs.Settings.ViewSettings.AutoWaitTime;
    }
    if (cmd.LockDown) LockWorkstation();
    // With a window the batch runs beside the event loop: the GUI thread never waits for it.
    if (windows) windows->RunBeside([&ctx] { RunBackupBatch(ctx); });
    else RunBackupBatch(ctx);
    SetCancelHandler({});
    if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
    SetBatchEndAction(cmd, allow, endAction, ctx.ActionAsked, ctx.ChosenAction, ctx.Exit.Code(), idleOff, EndReport);
    return ctx.Exit.Code();
  }
  if (cmd.VerifyTask || cmd.RestTask || cmd.CleanTask) {
    const TEngineSettings engine = EngineSettingsFromPreferences(prefs, iniName, cmd.IsPortable, cmd.CmdLogMode);
    const uint32_t bufferSize = uint32_t(std::max(0, prefs.Settings.CopySettings.BufferSize));
    if (cmd.VerifyTask) {
      TVerifyBatchContext ctx;
      ctx.Mail = engine.Mail;
      ctx.BufferSize = bufferSize;
      ctx.FtpBufferSize = uint32_t(std::max(0, prefs.Settings.CopySettings.FTPBufferSize));
      return RunJobBatch(ctx, cmd, pre.StartFlags, prefs, mode, prompts.get(), engine, 8, windows, RunVerifyBatch);
    }
    if (cmd.RestTask) {
      TRestoreBatchContext ctx;
      ctx.Mail = engine.Mail;
      ctx.BufferSize = bufferSize;
      return RunJobBatch(ctx, cmd, pre.StartFlags, prefs, mode, prompts.get(), engine, 16, windows, RunRestoreBatch);
    }
    TCleanupBatchContext ctx;
    ctx.Mail = engine.Mail;
    return RunJobBatch(ctx, cmd, pre.StartFlags, prefs, mode, prompts.get(), engine, 32, windows, RunCleanupBatch);
  }
  if (windows) {
    TProgramStart start;
    start.StartFlags = pre.StartFlags;
    start.Cmd = cmd;
    start.IniName = iniName;
    start.SettingsFolder = settingsFolder;
    start.Prefs = &prefs;
    const int code = windows->RunProgram(start);
    if (code >= 0) return code;
  }
  if (cmd.ProtTask) {
    PrintError(_("The log is shown in a window: that needs a display."));
    return ecInvalidTask;
  }
  // Only a start without a display gets here: the window branch took every other.
  PrintError(_("The program window needs a display. Run a backup task with: arcavel <task> -force"));
  // Nothing of what was asked was done: a script must not take this for success.
  return ecInvalidTask;
}

}  // namespace arcavel
