#pragma once
// The parts that the task files of verify, restore and cleanup jobs share: the name filter,
// the FTP server, the report mail and the account of a network folder, and the head of a
// written file. A task type has the members FilterRegular, FilterMode, Filter, FtpBackup,
// FtpPar, MailData, MailMode, UserAccount and UserPwd.

#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "model/StoredPasswords.h"
#include "net/FtpParams.h"
#include "net/MailData.h"
#include "platform/Exception.h"

#include <QString>

#include <algorithm>

namespace arcavel {

template <class TTask>
bool MakeJobFilter(const TTask &t, TTextFilter &filter) {
  filter.Reset();
  try {
    filter.SetRegular(t.FilterRegular);
    filter.SetFilter(t.Filter);
    filter.SetMode(t.FilterMode);
    return true;
  } catch (const Exception &) {
    filter.Reset();
    return false;
  }
}

// Keys "Regular", "FilterMode", "Filter" of Section: a filter that cannot be used leaves the
// task's filter as it was.
template <class TTask>
void ReadJobFilter(const TUnicodeIniFile &ini, const QString &section, TTask &t) {
  const bool regular = ini.ReadBool(section, QStringLiteral("Regular"), false);
  const int mode = std::clamp(ini.ReadInteger(section, QStringLiteral("FilterMode"), 0), 0, 2);
  const QString text =
      ini.ReadString(section, QStringLiteral("Filter"), regular ? QStringLiteral(".") : QStringLiteral("*"));
  TTask trial;
  trial.FilterRegular = regular;
  trial.FilterMode = TFilterMode(mode);
  trial.Filter = text;
  TTextFilter probe(true, true);
  if (!MakeJobFilter(trial, probe)) return;
  t.FilterRegular = regular;
  t.FilterMode = TFilterMode(mode);
  t.Filter = text;
}

template <class TTask>
void WriteJobFilter(TUnicodeIniFile &ini, const QString &section, const TTask &t) {
  ini.WriteBool(section, QStringLiteral("Regular"), t.FilterRegular);
  ini.WriteInteger(section, QStringLiteral("FilterMode"), int(t.FilterMode));
  ini.WriteString(section, QStringLiteral("Filter"), t.Filter);
}

// "FtpBackup" and "SendMail" of Section, the sections [Ftp], [Mail] and [User]. A report mail
// without a server or recipients is no mail.
template <class TTask>
void ReadJobConnections(const TUnicodeIniFile &ini, const QString &section, TTask &t) {
  t.FtpBackup = ini.ReadBool(section, QStringLiteral("FtpBackup"), false);
  ReadFtpParams(ini, QStringLiteral("Ftp"), t.FtpPar);
  ReadMailData(ini, QStringLiteral("Mail"), t.MailData);
  const int mail = ini.ReadInteger(section, QStringLiteral("SendMail"), 0);
  t.MailMode = mail >= 1 && mail <= 2 && !t.MailData.SMTP.isEmpty() && !t.MailData.Recipients.isEmpty()
                   ? TMailMode(mail)
                   : mmNone;
  t.UserAccount = ini.ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString());
  t.UserPwd = t.UserAccount.isEmpty() ? QString()
                                      : DecryptStoredPassword(ini.ReadString(
                                            QStringLiteral("User"), QStringLiteral("Password"), QString()));
}

template <class TTask>
void WriteJobConnections(TUnicodeIniFile &ini, const QString &section, const TTask &t) {
  ini.WriteBool(section, QStringLiteral("FtpBackup"), t.FtpBackup);
  WriteFtpParams(ini, QStringLiteral("Ftp"), t.FtpPar);
  ini.WriteInteger(section, QStringLiteral("SendMail"), int(t.MailMode));
  WriteMailData(ini, QStringLiteral("Mail"), t.MailData);
  ini.WriteString(QStringLiteral("User"), QStringLiteral("Username"), t.UserAccount);
  ini.WriteString(QStringLiteral("User"), QStringLiteral("Password"),
                  t.UserPwd.isEmpty() ? QString() : EncryptStoredPassword(t.UserPwd));
}

// The head of a task file being written: its program information, Section emptied.
inline void BeginJobTaskFile(TUnicodeIniFile &ini, const QString &version, const QString &section) {
  ini.EraseSection(QStringLiteral("Global"));
  ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
  ini.WriteProgramInfo(QStringLiteral("Version"), version);
  ini.EraseSection(section);
}

}  // namespace arcavel
