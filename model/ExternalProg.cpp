#include "model/ExternalProg.h"

#include "model/StoredPassword.h"

namespace arcavel {

void ResetExternalProg(TExternalProg &prog, int32_t errorLevel) {
  prog.Command.clear();
  prog.Wait = 0;
  prog.ErrorLevel = errorLevel;
}

TExitCodeVerdict PreProgramExitVerdict(const TExternalProg &pre, int exitCode) {
  if (exitCode == 0) return ecSuccess;
  // A level below 1 would make success an error; 1 is the smallest the dialog offers.
  const int level = pre.ErrorLevel < 1 ? 1 : pre.ErrorLevel;
  return (exitCode > 0 && exitCode < level) ? ecAccepted : ecError;
}

TExitCodeVerdict PostProgramExitVerdict(const TExternalProg &post, int exitCode) {
  if (exitCode == 0) return ecSuccess;
  return (post.ErrorLevel & epIgnoreExitCode) ? ecAccepted : ecError;
}

bool PostProgramRuns(const TExternalProg &post, bool cancelledByUser, bool hadErrors, bool nothingCopied) {
  if (!IsExternalProgEnabled(post)) return false;
  if (cancelledByUser && (post.ErrorLevel & epSkipIfCancelled)) return false;
  if (hadErrors && (post.ErrorLevel & epSkipIfErrors)) return false;
  if (nothingCopied && (post.ErrorLevel & epSkipIfNothingCopied)) return false;
  return true;
}

namespace {

QString ReadCommand(const TMemIniFile &ini, const QString &section, const QString &key, bool enciphered) {
  const QString stored = ini.ReadString(section, key, QString());
  if (enciphered) return DecryptStoredCommand(stored);
  QString command = stored;
  return command.replace(u'#', u'"');
}

void WriteCommand(TMemIniFile &ini, const QString &section, const QString &key, const QString &command,
                  bool enciphered) {
  if (enciphered) {
    ini.WriteString(section, key, EncryptStoredCommand(command));
    return;
  }
  QString stored = command;
  ini.WriteString(section, key, stored.replace(u'"', u'#'));
}

}  // namespace

void ReadExternalPrograms(const TMemIniFile &ini, const QString &section, TExternalProg &pre, TExternalProg &post,
                          int32_t &encryptCommands) {
  encryptCommands = ini.ReadInteger(section, QStringLiteral("EncryptCommands"), 0);
  const bool enc = encryptCommands == 1;
  pre.Command = ReadCommand(ini, section, QStringLiteral("PreCommand"), enc);
  pre.Wait = ini.ReadInteger(section, QStringLiteral("PreWait"), 0);
  pre.ErrorLevel = ini.ReadInteger(section, QStringLiteral("PreErrorLevel"), 1);
  post.Command = ReadCommand(ini, section, QStringLiteral("PostCommand"), enc);
  post.Wait = ini.ReadInteger(section, QStringLiteral("PostWait"), 0);
  post.ErrorLevel = ini.ReadInteger(section, QStringLiteral("PostConditions"), 1);
}

void WriteExternalPrograms(TMemIniFile &ini, const QString &section, const TExternalProg &pre,
                           const TExternalProg &post, int32_t encryptCommands) {
  const bool enc = encryptCommands == 1;
  ini.WriteInteger(section, QStringLiteral("EncryptCommands"), encryptCommands);
  WriteCommand(ini, section, QStringLiteral("PreCommand"), pre.Command, enc);
  ini.WriteInteger(section, QStringLiteral("PreWait"), pre.Wait);
  ini.WriteInteger(section, QStringLiteral("PreErrorLevel"), pre.ErrorLevel);
  WriteCommand(ini, section, QStringLiteral("PostCommand"), post.Command, enc);
  ini.WriteInteger(section, QStringLiteral("PostWait"), post.Wait);
  ini.WriteInteger(section, QStringLiteral("PostConditions"), post.ErrorLevel);
}

}  // namespace arcavel
