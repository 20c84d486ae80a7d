#include "app/StartUp.h"

#include "app/BatchRun.h"
#include "app/CmdOptions.h"
#include "app/ExitCode.h"
#include "app/SignalCancel.h"
#include "base/Language.h"
#include "base/ProcessExec.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/SysVersion.h"
#include "model/Placeholders.h"
#include "model/PreferencesFile.h"
#include "model/StoredPassword.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
  QString caption, message;
  SplitCaption(text, caption, message);
  std::fputs(("arcavel: " + QString(message).replace(QStringLiteral("\r\n"), QStringLiteral(" "))).toLocal8Bit().constData(),
             stderr);
  std::fputc('\n', stderr);
}

// Prompts of a run without a window: every question is answered without waiting and shown on
// the error stream, so a script's log tells what the run would have asked.
class TConsolePrompts : public THeadlessPrompts {
 public:
  explicit TConsolePrompts(TInteraction mode)
      : THeadlessPrompts(mode, [](const TAskedQuestion &q) {
          if (q.Kind == QStringLiteral("status")) return;
          PrintError(q.Title.isEmpty() ? q.Text : q.Title + QStringLiteral(": ") + q.Text);
        }) {}
};

QString WithIniExtension(const QString &name) {
  return QFileInfo(name).suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0
             ? name
             : name + QStringLiteral(".ini");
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

bool NoDisplay() {
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int RunArcavel(const QStringList &args) {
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
  TConsolePrompts prompts(mode);
  for (const QString &missing : cmd.MissingResponseFiles)
    prompts.Error(SafeFormat(QStringLiteral("Arcavel|") + _("File\r\n\"%s\"\r\nnot found!"), {missing}));

  const QString iniName = ResolveIniName(cmd.IniName, settingsFolder);
  ProgramExitCode().Set(ecSuccess);
  InstallStoredPasswordCipher();

  // The preferences: task folder, log folder, engine settings and the automatic tasks.
  TPreferences prefs;
  prefs.Env.ProgramDir = ProgramFolder();
  prefs.Env.DefaultTaskDir = DefaultTaskFolder();
  prefs.Env.DefaultTempDir = GetTempDir();
  prefs.Env.DocumentsDir = GetDocumentsPath();
  prefs.Env.CmdTaskDir = cmd.DirName.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.DirName);
  prefs.Env.CmdLogDir = cmd.LDir.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.LDir);
  prefs.Env.CmdTempDir = cmd.TDir.isEmpty() ? QString() : ReplacePathPlaceholders(cmd.TDir);
  prefs.Env.IniLoc = cmd.IniName.isEmpty() ? ilNormal : ilCommand;
  prefs.Env.Version = QStringLiteral(ARCAVEL_VERSION);
  prefs.LoadSettings(iniName);

  if (cmd.ForceTask || cmd.DownTask) {
    TRunControl control;
    SetCancelHandler([&control] { control.Cancel(true); });
    TBatchContext ctx;
    ctx.Cmd = cmd;
    ctx.Cmd.InterActiveMode = mode;
    ctx.Program = QCoreApplication::applicationFilePath();
    ctx.IniName = iniName;
    ctx.TaskFolder = prefs.TaskFolder.isEmpty() ? DefaultTaskFolder() : prefs.TaskFolder;
    ctx.Prompts = &prompts;
    ctx.Control = &control;
    ctx.Engine.MaxWaitTime = prefs.Settings.OtherSettings.MaxWaitTime;
    ctx.Engine.DecimalSizes = prefs.Settings.LogSettings.DecimalSizes;
    TTaskLogSettings &log = ctx.Engine.Log;
    if (prefs.Settings.LogSettings.LogSize > 0) log.LogSize = prefs.Settings.LogSettings.LogSize;
    log.DecimalSizes = prefs.Settings.LogSettings.DecimalSizes;
    if (!prefs.Settings.LogSettings.MailLogPrefix.isEmpty())
      log.MailLogPrefix = prefs.Settings.LogSettings.MailLogPrefix;
    log.LogDir = GetLogDir();
    log.DefaultLogFile = prefs.DefaultLogFile;
    log.TempDir = GetTempDir();
    log.VersionText = GetProgramVersionText(4, QStringLiteral(ARCAVEL_VERSION));
    log.SystemText = GetWindowsVersionText();
    log.Portable = cmd.IsPortable;
    log.CmdProtMode = cmd.Pm;
    ctx.Loader = TaskFileLoader(&prompts);
    ctx.ResolveSchedules = [&prefs](const QString &ref) { return ResolveScheduleReference(prefs, ref); };
    ctx.Print = PrintLine;
    RunBackupBatch(ctx);
    SetCancelHandler({});
    if (CancelSignalled()) ProgramExitCode().Record(ecCancelled);
    return ProgramExitCode().Code();
  }
  if (cmd.VerifyTask || cmd.CleanTask || cmd.RestTask || cmd.ProtTask) {
    PrintError(_("Restore, verify and cleanup tasks and the log display are not available in this version."));
    return ecInvalidTask;
  }
  PrintError(_("The program window is not available in this version. Run a backup task with: "
               "arcavel <task> -force"));
  return ecSuccess;
}

}  // namespace arcavel
