#include "backup/ExternalProgram.h"

#include "backup/ExitCodes.h"
#include "base/PathUtils.h"
#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "platform/PathQueries.h"
#include "model/ExternalProg.h"
#include "model/Placeholders.h"
#include "platform/Translate.h"

#include "platform/ArchiveState.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Security.h"
#include "platform/TrustedPath.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace arcavel {

namespace {

const QString kPasswordPlaceholder = QStringLiteral("%password%");

bool MayAsk(const TExternalContext &c) {
  return RunMayAsk(c.InterAct, c.Prompts);
}

void Log(const TExternalContext &c, TLogLevel level, const QString &line) {
  if (c.Log) c.Log->WriteToLog(level, QStringLiteral("  ### ") + line);
}


QString Resolve(const QString &item, const QString &taskDir) {
  if (item.startsWith(u'/')) return item;
  return AddPath(taskDir, item);
}

}  // namespace

QString ExpandCommandPlaceholders(const QString &command, const QString &status, const TExternalContext &context) {
  QString s = command;
  s = ReplaceText(s, QStringLiteral("%taskname%"), context.TaskName);
  s = ReplaceText(s, QStringLiteral("%dest%"), context.Dest);
  s = ReplaceText(s, QStringLiteral("%zipname%"), context.ZipName);
  s = ReplaceText(s, QStringLiteral("%sysdir%"), QStringLiteral("/usr/bin"));
  s = ReplaceText(s, QStringLiteral("%taskdir%"), RemovePathDelimiters(context.TaskDir));
  s = ReplaceText(s, QStringLiteral("%progpath%"), QCoreApplication::applicationDirPath());
  const TPlaceholderSystem &sys = PlaceholderSystem();
  s = ReplaceText(s, QStringLiteral("%username%"), sys.UserName ? sys.UserName() : QString());
  s = ReplaceText(s, kPasswordPlaceholder, QStringLiteral("<password prompt>"));
  s = ReplaceText(s, QStringLiteral("%logfile%"), context.Log ? context.Log->LastLogFile() : QString());
  s = ReplaceText(s, QStringLiteral("%status%"), status);
  return ReplaceDatePlaceholders(s, 0);
}

bool ExternalProgramCommand(const QString &command, const QString &taskDir, QString &program, int &kind) {
  const QStringList args = SplitCommandLine(command);
  program.clear();
  kind = ekProgram;
  if (args.isEmpty()) return false;
  const QString item = args.front();
  QString ext = ExtractExt(item).toLower();
  if (ext.startsWith(u'.')) ext.remove(0, 1);
  if (ext == u"sh") kind = ekScript;
  else if (ext == u"vbs") kind = ekVbScript;
  else if (ext == u"ps1") kind = ekPowerShell;
  else if (ext == u"desktop") kind = ekShortcut;
  if (kind == ekVbScript) return false;  // no script host for it here
  const QString local = Resolve(item, taskDir);
  if (PathIsNonFolder(local, true)) {
    program = local;
    return kind != ekPowerShell || !QStandardPaths::findExecutable(QStringLiteral("pwsh")).isEmpty();
  }
  // A program name without folder is looked for where the system keeps its programs.
  if (kind == ekProgram && !item.contains(u'/')) {
    program = QStandardPaths::findExecutable(item);
    return !program.isEmpty();
  }
  return false;
}

QString ExternalCommandText(const QString &command, int status, const TExternalContext &context) {
  if (context.HideCommand) return _("Hidden command line");
  if (status < -1) return command;
  return ExpandCommandPlaceholders(command, status >= 0 ? QString::number(status) : QString(), context);
}

bool ExternalProgramEnabled(const TExternalProg &prog) {
  return IsExternalProgEnabled(prog) && !prog.Command.trimmed().isEmpty();
}

bool PostProgramRunsFor(const TExternalProg &post, int status, int copiedCount) {
  if (status == ecSuccess) return PostProgramRuns(post, false, false, copiedCount == 0);
  if (status == ecDestinationUnavailable || status == ecCancelled) return PostProgramRuns(post, true, false, false);
  return PostProgramRuns(post, false, true, false);
}

namespace {

// Starts the resolved program as its kind asks and waits for it (or its time-out, or the run's
// cancel); the execution's result code.
uint32_t LaunchExternal(const TExternalProg &prog, const QString &command, const QString &program, int kind,
                        bool usesLog, const TExternalContext &context) {
  QStringList args = SplitCommandLine(command);
  args.removeFirst();
  const int timeoutMs = int(ExternalProgTimeoutMs(prog));
  if (usesLog && context.Log) context.Log->ReleaseLogFile(llShort);
  // The cancel button of the progress window ends an unlimited wait like a time-out; the
  // question goes to this run's control only. A cancel pressed before the program started
  // counts for it, and is used up once the wait has ended.
  TExecCancel cancel;
  if (context.Control) {
    context.Control->SetLockStatus(2);
    TRunControl *control = context.Control;
    cancel = [control] { return control->ProgramCancelRequested() || control->Stopped(); };
  }
  uint32_t r;
  const bool elevated = (prog.Wait & epRunAsAdmin) != 0;
  if (kind == ekShortcut) {
    r = ShellExecuteAndWait(program, QString(), QString(), elevated, 0, false);
  } else {
    QString exe = program;
    if (kind == ekScript) {
      args.prepend(program);
      exe = QStringLiteral("/bin/sh");
    } else if (kind == ekPowerShell) {
      args = QStringList{QStringLiteral("-Command"),
                         QStringLiteral("& {") + JoinCommandLine(QStringList{program} + args) + u'}'};
      exe = QStandardPaths::findExecutable(QStringLiteral("pwsh"));
    }
    if (elevated) {
      r = ShellExecuteAndWait(exe, JoinCommandLine(args), context.TaskDir, true, timeoutMs, false);
    } else {
      const uint8_t flags = (prog.Wait & epShowConsole) ? uint8_t(eoCaptureOutput | eoShowOutput) : uint8_t(eoCaptureOutput);
      r = ExecuteArgsWithOutput(exe, args, RemovePathDelimiters(context.TaskDir), flags, timeoutMs, false, nullptr,
                                CP_UTF8, cancel);
    }
  }
  if (context.Control) {
    context.Control->ResetProgramCancel();
    context.Control->SetLockStatus(0);
  }
  if (usesLog && context.Log) context.Log->ReopenLogFile(llShort);

  return r;
}

// Judges how the program ended: its exit code against the accepted ones, a time-out, or an
// error of its start; logged and, where the run may ask, shown.
void JudgeExternalEnd(const TExternalProg &prog, uint32_t r, bool after, bool dialogs, const QString &text,
                      const TExternalContext &context, TExternalResult &result) {
  if (r == 0 || (r & EXEC_EXIT_CODE_FLAG)) {
    result.Code = xeAccepted;
    result.ErrorLevel = r & 0xFFFF;
    const TExitCodeVerdict verdict = after ? PostProgramExitVerdict(prog, int(result.ErrorLevel))
                                           : PreProgramExitVerdict(prog, int(result.ErrorLevel));
    if (verdict == TExitCodeVerdict::Success) {
      Log(context, llShort, SafeFormat(_("External program was successful: %s"), {text}));
    } else if (verdict == TExitCodeVerdict::Accepted) {
      Log(context, llShort, SafeFormat(_("External program (%s) returned accepted errorlevel: %u"), {text, result.ErrorLevel}));
    } else {
      result.Code = xeRejected;
      Log(context, llShort, SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), text}) + QStringLiteral(" -> ") +
                          SafeFormat(_("Returned errorlevel = %u"), {result.ErrorLevel}));
      if (dialogs)
        context.Prompts->Error(SafeFormat(_("Error executing:%s%s"), {QStringLiteral("\r\n"), text}) +
                               QStringLiteral("\r\n") + SafeFormat(_("Returned errorlevel = %u"), {result.ErrorLevel}));
    }
  } else if (r == EXEC_WAIT_TIMEOUT) {
    result.Code = xeFailed;
    result.ErrorLevel = r;
    Log(context, llShort, SafeFormat(_("Time out executing external program: %s"), {text}));
    if (prog.Wait & epIgnoreTimeout)
      result.Code = xeAccepted;
    else if (dialogs && context.Prompts->Confirm(SafeFormat(_("Time out executing external program: %s"), {text}) +
                                                 QStringLiteral("\r\n") + _("Continue backup?")))
      result.Code = xeAccepted;
  } else {
    result.Code = xeFailed;
    result.ErrorLevel = r;
    Log(context, llShort, SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), text}) + QStringLiteral(" -> ") + SystemErrorText(r));
    if (dialogs)
      context.Prompts->Error(SafeFormat(_("Error executing:%s%s"), {QStringLiteral("\r\n"), text}) +
                             QStringLiteral("\r\n") + SystemErrorText(r));
  }
}

}  // namespace

TExternalResult RunExternalProgram(const TExternalProg &prog, int status, const TExternalContext &context) {
  TExternalResult result;
  if (!ExternalProgramEnabled(prog)) return result;
  const bool after = status >= 0;
  const QString title = after ? _("External program after backup") : _("External program before backup");
  const QString statusText = after ? QString::number(status) : QString();

  // What is shown: the password as "<password prompt>". What is started: the typed password.
  QString shown = ExpandEnvVars(ExpandCommandPlaceholders(prog.Command, statusText, context));
  QString command = prog.Command;
  if (command.contains(kPasswordPlaceholder, Qt::CaseInsensitive)) {
    const std::optional<QString> pwd =
        context.Prompts
            ? context.Prompts
                  ->InputPassword(title, SafeFormat(_("Executing the external program:\r\n%s\r\nrequires a password!"), {shown}))
                  .Password
            : std::nullopt;
    if (!pwd) {
      result.Code = xeFailed;
      Log(context, llShort, SafeFormat(_("Error executing:%s%s"), {QStringLiteral(" "), context.HideCommand ? _("Hidden command line") : shown}) +
                          QStringLiteral(" -> ") + _("Canceled by user"));
      return result;
    }
    command = ReplaceText(command, kPasswordPlaceholder, *pwd);
  }
  const bool usesLog = command.contains(QStringLiteral("%logfile%"), Qt::CaseInsensitive);
  command = ExpandEnvVars(ExpandCommandPlaceholders(command, statusText, context));
  const QString text = context.HideCommand ? _("Hidden command line") : shown;
  const bool dialogs = MayAsk(context);

  QString program;
  int kind = ekProgram;
  if (!ExternalProgramCommand(command, context.TaskDir, program, kind)) {
    result.Code = xeNotFound;
    Log(context, llShort, SafeFormat(_("External program not found:%s%s"), {QStringLiteral(" "), text}));
    if (dialogs) context.Prompts->Error(SafeFormat(_("External program not found:%s%s"), {QStringLiteral("\r\n"), text}));
    return result;
  }
  Log(context, llVerbose, SafeFormat(_("Starting external program: %s"), {text}));

  const uint32_t r = LaunchExternal(prog, command, program, kind, usesLog, context);
  JudgeExternalEnd(prog, r, after, dialogs, text, context, result);
  return result;
}

namespace {

// The folder holding the task file, or one above it, that a user other than root and this one
// can change so that another task file stands where this one is (entryOwner: the task file's
// owner); empty when there is none. The folders are the ones reached from "/" without following
// another user's link (one is named as the folder that others change), then ".." up from there.
QString FolderOthersCanChange(const QString &taskPath, uid_t entryOwner) {
  const QString folder = FolderOfPath(FileNameFromBytes(AbsolutePathBytes(FileNameToBytes(taskPath))));
  uint32_t error = 0;
  TRefusedLink link;
  int cur = OpenTrustedFolder(folder, error, &link);
  if (cur < 0) return link.IsSet() ? link.Link : QString();
  uid_t owner = entryOwner;
  QString changeable;
  for (int level = 0; level < 4096; ++level) {
    struct stat here {}, parent {};
    if (sys::FStat(cur, &here) != 0) break;
    if (OthersCanReplaceIn(here, owner)) {
      char buf[PATH_MAX];
      const std::string proc = "/proc/self/fd/" + std::to_string(cur);
      const ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
      changeable = n > 0 ? FileNameFromBytes(QByteArray(buf, int(n))) : folder;
      break;
    }
    const int up = sys::OpenAt(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up < 0) break;
    const bool top = sys::FStat(up, &parent) != 0 || (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino);
    sys::Close(cur);
    cur = up;
    if (top) break;
    owner = here.st_uid;
  }
  sys::Close(cur);
  return changeable;
}

// Why a user other than root and this one can change what the task file at taskPath says (the
// end of a sentence that begins with the file's name), empty when nobody can.
QString OthersCanChangeTaskFile(const QString &taskPath) {
  const bool root = ::geteuid() == 0;
  const QByteArray path = FileNameToBytes(taskPath);
  struct stat st {};
  // A link in the task file's place is the file of whoever owns the link.
  if (root && sys::LStat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != 0)
    return _("is a link of another user");
  if (sys::Stat(path.constData(), &st) != 0) return {};
  if (st.st_mode & S_IWOTH) return _("can be written by other users");
  // As root a group's members are other users; a user's own group is the user's business.
  if (root && ((st.st_mode & S_IWGRP) && st.st_gid != 0)) return _("can be written by other users");
  if (root && st.st_uid != 0) return _("belongs to another user");
  // Whoever can change its folder, or one above, can put a task file of theirs in its place.
  if (const QString folder = FolderOthersCanChange(taskPath, st.st_uid); !folder.isEmpty())
    return SafeFormat(_("is in a folder that other users can change: \"%s\""), {folder});
  return {};
}

}  // namespace

QString ExternalProgramsRefusal(const QString &taskPath) {
  const QString why = OthersCanChangeTaskFile(taskPath);
  if (why.isEmpty()) return {};
  return SafeFormat(_("External programs are not run: the task file \"%s\" %s"), {taskPath, why});
}

QString RootTaskFileRefusal(const QString &taskPath) {
  if (::geteuid() != 0) return {};
  const QString why = OthersCanChangeTaskFile(taskPath);
  if (why.isEmpty()) return {};
  return SafeFormat(_("The task is not run as root: the task file \"%s\" %s"), {taskPath, why});
}

}  // namespace arcavel
