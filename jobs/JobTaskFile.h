#pragma once
// The parts that the task files of verify, restore and cleanup jobs share: the name filter,
// the FTP server, the report mail and the account of a network folder as entries of a task's
// key table, and the reading and writing of a whole file. A task type has the members
// FilterRegular, FilterMode, Filter, FtpBackup, FtpPar, MailData, MailMode, UserAccount and
// UserPwd. Errors: the load and save functions return false with the reason in Error.

#include "base/TextFilter.h"
#include "base/UnicodeIniFile.h"
#include "model/IniKeyTable.h"
#include "model/StoredPasswords.h"
#include "net/FtpParams.h"
#include "model/BuConsts.h"
#include "net/MailData.h"
#include "platform/Exception.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDate>
#include <QString>

namespace arcavel {

// A new task: today's date, the network defaults and the built-in names of security copies.
template <class TTask>
void InitJobTask(TTask &t) {
  t.Date = QDate::currentDate();
  InitFtpParams(t.FtpPar);
  InitMailData(t.MailData);
  t.BakSec.DirPrefix = QStringLiteral("~");
  t.BakSec.FileSuffix = QStringLiteral("bak");
  t.SyncSec.DirPrefix = QStringLiteral("_");
  t.SyncSec.FileSuffix = QStringLiteral("sync");
}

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

// Keys "Regular", "FilterMode", "Filter" of the table's current section. A filter read that
// cannot be used leaves the task's filter as it was (LoadJobTaskFile sees to it).
template <class TTask>
void AddJobFilterKeys(TIniKeyTable<TTask> &table) {
  table.Bool(u"Regular", &TTask::FilterRegular, false)
      .Int(u"FilterMode", &TTask::FilterMode, fmOff, Clamped(fmOff, fmExclude))
      .Text(u"Filter", &TTask::Filter,
            [](const TTask &t) { return t.FilterRegular ? QStringLiteral(".") : QStringLiteral("*"); });
}

// One kind of a security-copy setting's selection as a stored flag; Inverted: the flag is set
// when the kind is not selected.
template <class TTask>
auto SelectionFlag(TSecSettings TTask::*sec, TSecSelection kind, bool inverted) {
  return GetSet([=](const TTask &t) { return (t.*sec).Selection.Contains(kind) != inverted; },
                [=](TTask &t, bool on) {
                  if (on != inverted)
                    (t.*sec).Selection.Include(kind);
                  else
                    (t.*sec).Selection.Exclude(kind);
                });
}

// The fixed password of encrypted copies: enciphered, and only written when there is one.
template <class TTask>
void AddJobPasswordKey(TIniKeyTable<TTask> &table) {
  table.Text(u"Password", &TTask::Password, QString(), {EncryptStoredPassword, DecryptStoredPassword})
      .WrittenIf([](const TTask &t) { return !t.Password.isEmpty(); });
}

// A drive identifier always holds the "?" that stands for the drive name.
// The layout of a verify or restore task: the ZIP layouts (Separate < mode <= LastZip) need an
// archive as the location; anything else is the layout of separate copies.
inline void CheckZipLayout(int &mode, int separate, int lastZip, const QString &source) {
  if (mode < separate || mode > lastZip || !source.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
    mode = separate;
}

inline void CompleteDriveIdent(QString &ident) {
  if (!ident.contains(u'?')) ident += u'?';
}

inline QString EncryptedPasswordOrEmpty(const QString &plain) {
  return plain.isEmpty() ? QString() : EncryptStoredPassword(plain);
}

// "FtpBackup" and "SendMail" of the table's current section, the sections [Ftp], [Mail] and
// [User]. A report mail without a server or recipients is no mail.
template <class TTask>
void AddJobConnectionKeys(TIniKeyTable<TTask> &table, const QString &section) {
  const QString ftp = QStringLiteral("Ftp"), mail = QString::fromLatin1(kMailSection);
  table.Bool(u"FtpBackup", &TTask::FtpBackup, false)
      .In(ftp)
      .Custom(
          u"", [](const TUnicodeIniFile &ini, const QString &s, const QString &, TTask &t) { ReadFtpParams(ini, s, t.FtpPar); },
          [](TUnicodeIniFile &ini, const QString &s, const QString &, const TTask &t) { WriteFtpParams(ini, s, t.FtpPar); })
      .In(section)
      .Int(u"SendMail", &TTask::MailMode, mmNone, InRange(mmAlways, mmError))
      .In(mail)
      .Custom(
          u"",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &, TTask &t) {
            ReadMailData(ini, s, t.MailData);
            if (t.MailData.SMTP.isEmpty() || t.MailData.Recipients.isEmpty()) t.MailMode = mmNone;
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &, const TTask &t) { WriteMailData(ini, s, t.MailData); })
      .In(QStringLiteral("User"))
      .Text(u"Username", &TTask::UserAccount, QString())
      .Custom(
          u"Password",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &k, TTask &t) {
            t.UserPwd = t.UserAccount.isEmpty() ? QString() : DecryptStoredPassword(ini.ReadString(s, k, QString()));
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &k, const TTask &t) {
            ini.WriteString(s, k, EncryptedPasswordOrEmpty(t.UserPwd));
          })
      .In(section);
}

// Reads a task file through its table; Check then mends what the values read together rule
// out. False (with a reason) when the file does not exist or cannot be read.
template <class TTask, class TCheck>
bool LoadJobTaskFile(const QString &fileName, const TIniKeyTable<TTask> &table, TTask &t, QString *error,
                     TCheck check) {
  if (!PathIsFile(fileName)) {
    if (error) *error = _("File not found") + QStringLiteral(": ") + fileName;
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    const bool regular = t.FilterRegular;
    const TFilterMode mode = t.FilterMode;
    const QString filter = t.Filter;
    table.Read(ini, t);
    TTextFilter probe(true, true);
    if (!MakeJobFilter(t, probe)) {
      t.FilterRegular = regular;
      t.FilterMode = mode;
      t.Filter = filter;
    }
    check(t);
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

// Writes a task file through its table: its program information, [Global] and Section emptied
// first (other sections of an existing file stay). False with the reason when it cannot be
// written, the file then unchanged.
template <class TTask>
bool SaveJobTaskFile(const QString &fileName, const QString &version, const QString &section,
                     const TIniKeyTable<TTask> &table, const TTask &t, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    ini.EraseSection(QStringLiteral("Global"));
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
    ini.WriteProgramInfo(QStringLiteral("Version"), version);
    ini.EraseSection(section);
    table.Write(ini, t);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
