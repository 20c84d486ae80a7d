/*
 * Converts start options between their text form and a struct, composes the arguments that start
 * one task or several, and writes the desktop launcher carrying them. The parser and the builder
 * share one vocabulary, so the text of one can go through the other. MultiTaskArguments only
 * decides that a response file is needed and fills in its path and items. WriteTaskShortcut puts
 * that file on disk, before the launcher whose arguments name it.
 */
#include "editor/DesktopShortcuts.h"

#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/ProcessExec.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "base/UserPrompts.h"
#include "model/TaskTexts.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"
#include "platform/ErrorCodes.h"
#include "platform/PathQueries.h"


namespace arcavel {

namespace {

constexpr int kMaxArguments = 1024;

// Returns 0 or the first error code. A failed Open or Write returns before Commit, so partial data
// is not committed.
uint32_t WriteWhole(const QString &path, const QByteArray &data) {
  TSafeFileWriter w;
  if (const uint32_t e = w.Open(path, 0644)) return e;
  if (const uint32_t e = w.Write(data.constData(), data.size())) return e;
  return w.Commit();
}

}  // namespace

TShortcutOptions ParseShortcutOptions(const QString &options) {
  TShortcutOptions o;
  for (const QString &item : SplitCommandLine(options)) {
    // Items without a leading "/" or "-" are dropped; they do not reach Other.
    if (!item.startsWith(u'/') && !item.startsWith(u'-')) continue;
    const QString name = item.mid(1);
    if (name.isEmpty()) continue;
    QString value = name;
    // The value variable goes in as the whole option and is read afterwards as the part behind the
    // keyword. Each later branch therefore sets it back to name before its own test.
    if (MatchesKeywordValue(value, QStringLiteral("end"))) {
      const QString v = value.toLower();
      // "end" and "suspend" write the same field, so the later of the two options wins. An
      // unlisted word leaves Action as it was.
      if (v == u"logoff" || v == u"restart" || v == u"shutdown" || v == u"lockdown" || v == u"hybrid") o.Action = v;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("suspend"))) {
      const QString v = value.toLower();
      if (v == u"standby" || v == u"hibernate") o.Action = v;
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("prompt"))) {
      const QString v = value.toLower();
      const QStringList known = {QStringLiteral("quiet"), QStringLiteral("delay"), QStringLiteral("wait"),
                                 QStringLiteral("error"), QStringLiteral("silent")};
      // The position in the list is the Status number ("wait" gives 2), so the order must stay the
      // same as in the prompts array of BuildShortcutOptions.
      if (known.contains(v)) o.Status = int(known.indexOf(v));
    } else if (value = name; MatchesKeywordValue(value, QStringLiteral("erractions"))) {
      // Text that is not a number gives 0, which BuildShortcutOptions leaves out.
      o.ErrorActions = value.toInt();
    } else if (MatchesKeyword(name, QStringLiteral("hide"))) {
      o.NoSplash = true;
    } else if (MatchesKeyword(name, QStringLiteral("parallel"))) {
      o.Parallel = true;
    } else if (MatchesKeyword(name, QStringLiteral("noaction"))) {
      o.ActionChangeable = false;
    } else {
      // Each unknown option gets a blank in front and "-" as its prefix, so "/x" is kept as " -x"
      // and the builder can append Other unchanged.
      o.Other += u' ' + QuoteArgument(u'-' + name);
    }
  }
  return o;
}

QString BuildShortcutOptions(const TShortcutOptions &o) {
  static const char *const prompts[] = {"quiet", "delay", "wait", "error", "silent"};
  // A Status outside 0 to 4 falls back to index 1, "delay", which keeps the array access in range.
  QString s = CmdStringOption(QStringLiteral("prompt"),
                              QString::fromLatin1(prompts[o.Status >= 0 && o.Status <= 4 ? o.Status : 1]));
  if (o.Parallel) s += CmdSwitch(QStringLiteral("parallel"));
  if (o.NoSplash) s += CmdSwitch(QStringLiteral("hide"));
  // Parallel suppresses this switch, so a false ActionChangeable is not carried in the text
  // together with it.
  if (!o.ActionChangeable && !o.Parallel) s += CmdSwitch(QStringLiteral("noaction"));
  if (o.Action == u"standby" || o.Action == u"hibernate")
    s += CmdStringOption(QStringLiteral("suspend"), o.Action);
  else if (!o.Action.isEmpty())
    s += CmdStringOption(QStringLiteral("end"), o.Action);
  if (o.ErrorActions > 0) s += CmdIntOption(QStringLiteral("erractions"), o.ErrorActions);
  return s + o.Other;
}

QString TaskShortcutName(const QString &taskFile) {
  return QStringLiteral("Arcavel-Bu-") + BaseNameOfPath(taskFile);
}

QString TaskShortcutDescription(const QStringList &taskFiles) {
  QStringList names;
  for (const QString &f : taskFiles) names << BaseNameOfPath(f);
  return _("Backup: ") + names.join(QStringLiteral(", "));
}

QString ShortcutFile(const QString &folder, const QString &name, const QString &ext) {
  // The extension always goes on: a name such as "Daily.Docs" must still be a launcher.
  QString file = name.endsWith(u'.' + ext, Qt::CaseInsensitive) ? name : name + u'.' + ext;
  return IsAbsolutePath(file) ? file : AddPath(folder, file);
}

QString SingleTaskArguments(const QString &taskFile, int schedule, const QString &options) {
  // A schedule of 0 or more replaces the task file: 3 gives "#3", and -1 gives the quoted path.
  const QString target = schedule < 0 ? QuoteArgument(taskFile) : u'#' + QString::number(schedule);
  return target + CmdSwitch(QStringLiteral("force")) + options;
}

TMultiArguments MultiTaskArguments(const QStringList &taskFiles, const QString &options, const QString &taskFolder,
                                   const QString &name) {
  TMultiArguments r;
  QStringList quoted;
  for (const QString &f : taskFiles) quoted << QuoteArgument(f);
  r.Arguments = quoted.join(u' ') + CmdSwitch(QStringLiteral("force")) + options;
  // The limit counts the whole argument text after quoting: 1023 characters stay inline, 1024 move
  // to the response file.
  if (r.Arguments.size() < kMaxArguments) return r;
  r.ResponseItems = taskFiles;
  // Task files go in unquoted and the options are split again, because each item gets a line of
  // its own.
  r.ResponseItems << QStringLiteral("-force") << SplitCommandLine(options);
  r.ResponseFile = ShortcutFile(taskFolder, name, QStringLiteral("scopt"));
  // The "@" is put on before quoting, so a path with blanks remains one argument.
  r.Arguments = QuoteArgument(u'@' + r.ResponseFile);
  return r;
}

QByteArray ResponseFileText(const QStringList &items) {
  QByteArray text("\xEF\xBB\xBF");
  // The last item ends with CR LF too; an empty list gives just the byte-order mark.
  for (const QString &i : items) text += i.toUtf8() + "\r\n";
  return text;
}

// Of the choice, only Description and RunAsAdmin are used here; the name and options must already
// be worked into linkFile and args. Declining the replacement returns false without an error
// message, before anything is created.
bool WriteTaskShortcut(const QString &linkFile, const QString &program, const QString &workDir,
                       const TShortcutChoice &choice, const TMultiArguments &args, IUserPrompts &prompts) {
  if (EntryExists(linkFile) &&
      !prompts.Confirm(SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {BaseNameOfPath(linkFile)})))
    return false;
  // A fresh account may have no desktop folder yet: it is the user's, made where it is missing.
  const QString folder = FolderOfPath(linkFile);
  if (!folder.isEmpty() && !PathIsFolder(folder) && !ForceDirectories(folder)) {
    prompts.Error(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(LastError()) +
                  QStringLiteral("\r\n") + folder);
    return false;
  }
  // Written before the link, so that a failure here does not leave a new launcher pointing to a
  // response file that was not written.
  if (!args.ResponseFile.isEmpty()) {
    if (const uint32_t e = WriteWhole(args.ResponseFile, ResponseFileText(args.ResponseItems)); e != 0) {
      prompts.Error(SafeFormat(_("Error creating file \"%s\"!"), {args.ResponseFile}) + QStringLiteral("\r\n") +
                    SystemErrorText(e));
      return false;
    }
  }
  const int32_t r =
      CreateShellLink(linkFile, program, program, args.Arguments, workDir, choice.Description, 0, choice.RunAsAdmin);
  if (r != 0) {
    // Only the low 16 bits are looked up as a system error: 0x80070005 becomes 5.
    prompts.Error(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") + SystemErrorText(uint32_t(r & 0xFFFF)));
    return false;
  }
  RefreshDesktop();
  return true;
}

}  // namespace arcavel
