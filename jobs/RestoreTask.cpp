#include "jobs/RestoreTask.h"

#include "base/UnicodeIniFile.h"
#include "jobs/JobTaskFile.h"
#include "model/DateTimeText.h"
#include "model/StoredPasswords.h"
#include "platform/Exception.h"
#include "platform/Translate.h"

#include <QFileInfo>

#include <algorithm>

namespace arcavel {

namespace {

const QString kRestore = QStringLiteral("Restore");

// The files store the selection inverted: "BakDirs" is false exactly when the folders are taken.
void ReadSelection(const TUnicodeIniFile &ini, const QString &dirs, const QString &files, TSecSettings &s) {
  s.Selection = {};
  if (!ini.ReadBool(kRestore, dirs, true)) s.Selection.Include(ssDirs);
  if (!ini.ReadBool(kRestore, files, true)) s.Selection.Include(ssFiles);
  s.DirMode = sdNone;
}

}  // namespace

TRestoreTask::TRestoreTask() {
  Date = QDate::currentDate();
  InitFtpParams(FtpPar);
  InitMailData(MailData);
  BakSec.DirPrefix = QStringLiteral("~");
  BakSec.FileSuffix = QStringLiteral("bak");
  SyncSec.DirPrefix = QStringLiteral("_");
  SyncSec.FileSuffix = QStringLiteral("sync");
}

bool TRestoreTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

bool LoadRestoreTask(const QString &fileName, TRestoreTask &t, const TRestoreDefaults &d, QString *error) {
  if (!QFileInfo(fileName).isFile()) {
    if (error) *error = _("File not found") + QStringLiteral(": ") + fileName;
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    t.Source = ini.ReadString(kRestore, QStringLiteral("Source"), QString());
    if (t.Source.isEmpty()) t.Source = ini.ReadString(kRestore, QStringLiteral("SourceDir"), QString());
    // A destination without a location is not read, unless the backup lies on a server.
    if (!t.Source.isEmpty() || ini.ReadBool(kRestore, QStringLiteral("FtpBackup"), false))
      t.DestDir = ini.ReadString(kRestore, QStringLiteral("DestDir"), QString());
    t.Origin = ini.ReadBool(kRestore, QStringLiteral("Origin"), false);
    t.Overwrite = std::clamp(ini.ReadInteger(kRestore, QStringLiteral("Overwrite"), owNone), 0, 2);
    t.AgeMode = ini.ReadInteger(kRestore, QStringLiteral("Mode"), 0);
    if (t.AgeMode < 0 || t.AgeMode > 11) t.AgeMode = 0;
    t.TimeCount = std::clamp(ini.ReadInteger(kRestore, QStringLiteral("TimeCount"), 0), 1, 999);
    double day = 0;
    const QString date = ini.ReadString(kRestore, QStringLiteral("Date"), QString());
    t.Date = !date.isEmpty() && ReadDateText(date, day) ? QDate(1899, 12, 30).addDays(qint64(day))
                                                        : QDate::currentDate();
    t.RestoreMode = ini.ReadInteger(kRestore, QStringLiteral("RestoreMode"), 0);
    // The ZIP layouts need an archive as the location.
    if (t.RestoreMode < rmSeparate || t.RestoreMode > rmSingleZip ||
        !t.Source.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
      t.RestoreMode = rmSeparate;
    t.ProtMode = ini.ReadInteger(kRestore, QStringLiteral("LogFile"), d.ProtMode & 7);
    t.LogName = ini.ReadString(kRestore, QStringLiteral("LogName"), QString());
    t.CreationTime = ini.ReadBool(kRestore, QStringLiteral("CreationTime"), true);
    t.CopyPermissions = ini.ReadBool(kRestore, QStringLiteral("CopyPermissions"), false);
    t.AllowJunctions = ini.ReadBool(kRestore, QStringLiteral("AllowJunctions"), false);
    t.CopySummary = ini.ReadBool(kRestore, QStringLiteral("CopySummary"), false);
    t.CopyAltStreams = ini.ReadBool(kRestore, QStringLiteral("CopyAltStreams"), false);
    t.EmptyDirs = ini.ReadBool(kRestore, QStringLiteral("EmptyDirs"), false);
    t.ArchBit = ini.ReadBool(kRestore, QStringLiteral("ArchBit"), false);
    t.SyncMode = ini.ReadBool(kRestore, QStringLiteral("SyncMode"), false);
    t.UnCompress = ini.ReadInteger(kRestore, QStringLiteral("UnCompress"), 1) & 3;
    t.NoDecrypt = ini.ReadBool(kRestore, QStringLiteral("NoDecrypt"), false);
    t.Password = DecryptStoredPassword(ini.ReadString(kRestore, QStringLiteral("Password"), QString()));
    t.SecurityCopies = ini.ReadBool(kRestore, QStringLiteral("SecurityCopies"), false);
    ReadSelection(ini, QStringLiteral("BakDirs"), QStringLiteral("BakFiles"), t.BakSec);
    t.BakSec.DirPrefix = ini.ReadString(kRestore, QStringLiteral("BakPrefix"), d.BakPrefix);
    t.BakSec.FileSuffix = ini.ReadString(kRestore, QStringLiteral("BakSuffix"), d.BakSuffix);
    ReadSelection(ini, QStringLiteral("SyncDirs"), QStringLiteral("SyncFiles"), t.SyncSec);
    t.SyncSec.DirPrefix = ini.ReadString(kRestore, QStringLiteral("SyncPrefix"), d.SyncPrefix);
    t.SyncSec.FileSuffix = ini.ReadString(kRestore, QStringLiteral("SyncSuffix"), d.SyncSuffix);
    ReadJobFilter(ini, kRestore, t);
    t.DriveIdent = ini.ReadString(kRestore, QStringLiteral("DriveId"), d.DriveId);
    if (!t.DriveIdent.contains(u'?')) t.DriveIdent += u'?';
    t.DeltaTime = ini.ReadInteger(kRestore, QStringLiteral("Timespan"), 2);
    if (t.DeltaTime < 1) t.DeltaTime = 2;
    t.DstIgnore = ini.ReadBool(kRestore, QStringLiteral("IgnoreDst"), false);
    ReadJobConnections(ini, kRestore, t);
    t.ClearDest = ini.ReadBool(kRestore, QStringLiteral("ClearDest"), false);
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

bool SaveRestoreTask(const QString &fileName, const TRestoreTask &t, const QString &version, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    BeginJobTaskFile(ini, version, kRestore);
    ini.WriteString(kRestore, QStringLiteral("Source"), t.Source);
    ini.WriteString(kRestore, QStringLiteral("DestDir"), t.DestDir);
    ini.WriteBool(kRestore, QStringLiteral("Origin"), t.Origin);
    ini.WriteInteger(kRestore, QStringLiteral("Overwrite"), t.Overwrite);
    ini.WriteInteger(kRestore, QStringLiteral("Mode"), t.AgeMode);
    ini.WriteInteger(kRestore, QStringLiteral("TimeCount"), t.TimeCount);
    ini.WriteString(kRestore, QStringLiteral("Date"), IsoDateText(double(QDate(1899, 12, 30).daysTo(t.Date))));
    ini.WriteInteger(kRestore, QStringLiteral("RestoreMode"), t.RestoreMode);
    ini.WriteInteger(kRestore, QStringLiteral("LogFile"), t.ProtMode);
    ini.WriteString(kRestore, QStringLiteral("LogName"), t.LogName);
    ini.WriteBool(kRestore, QStringLiteral("CreationTime"), t.CreationTime);
    ini.WriteBool(kRestore, QStringLiteral("CopyPermissions"), t.CopyPermissions);
    ini.WriteBool(kRestore, QStringLiteral("AllowJunctions"), t.AllowJunctions);
    ini.WriteBool(kRestore, QStringLiteral("CopySummary"), t.CopySummary);
    ini.WriteBool(kRestore, QStringLiteral("CopyAltStreams"), t.CopyAltStreams);
    ini.WriteBool(kRestore, QStringLiteral("EmptyDirs"), t.EmptyDirs);
    ini.WriteBool(kRestore, QStringLiteral("ArchBit"), t.ArchBit);
    ini.WriteBool(kRestore, QStringLiteral("SyncMode"), t.SyncMode);
    ini.WriteInteger(kRestore, QStringLiteral("UnCompress"), t.UnCompress);
    ini.WriteBool(kRestore, QStringLiteral("NoDecrypt"), t.NoDecrypt);
    if (!t.Password.isEmpty()) ini.WriteString(kRestore, QStringLiteral("Password"), EncryptStoredPassword(t.Password));
    ini.WriteBool(kRestore, QStringLiteral("SecurityCopies"), t.SecurityCopies);
    ini.WriteBool(kRestore, QStringLiteral("BakDirs"), !t.BakSec.Selection.Contains(ssDirs));
    ini.WriteBool(kRestore, QStringLiteral("BakFiles"), !t.BakSec.Selection.Contains(ssFiles));
    ini.WriteString(kRestore, QStringLiteral("BakPrefix"), t.BakSec.DirPrefix);
    ini.WriteString(kRestore, QStringLiteral("BakSuffix"), t.BakSec.FileSuffix);
    ini.WriteBool(kRestore, QStringLiteral("SyncDirs"), !t.SyncSec.Selection.Contains(ssDirs));
    ini.WriteBool(kRestore, QStringLiteral("SyncFiles"), !t.SyncSec.Selection.Contains(ssFiles));
    ini.WriteString(kRestore, QStringLiteral("SyncPrefix"), t.SyncSec.DirPrefix);
    ini.WriteString(kRestore, QStringLiteral("SyncSuffix"), t.SyncSec.FileSuffix);
    WriteJobFilter(ini, kRestore, t);
    ini.WriteString(kRestore, QStringLiteral("DriveId"), t.DriveIdent);
    ini.WriteInteger(kRestore, QStringLiteral("Timespan"), t.DeltaTime);
    ini.WriteBool(kRestore, QStringLiteral("IgnoreDst"), t.DstIgnore);
    WriteJobConnections(ini, kRestore, t);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
