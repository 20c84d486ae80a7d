#include "jobs/VerifyTask.h"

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

const QString kVerify = QStringLiteral("Verify");

void SetSelectionBoth(TSecSettings &s) { s.Selection = {ssDirs, ssFiles}; }

}  // namespace

TVerifyTask::TVerifyTask() {
  Date = QDate::currentDate();
  InitFtpParams(FtpPar);
  InitMailData(MailData);
  BakSec.DirPrefix = QStringLiteral("~");
  BakSec.FileSuffix = QStringLiteral("bak");
  SyncSec.DirPrefix = QStringLiteral("_");
  SyncSec.FileSuffix = QStringLiteral("sync");
  SetSelectionBoth(BakSec);
  SetSelectionBoth(SyncSec);
}

bool TVerifyTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

bool LoadVerifyTask(const QString &fileName, TVerifyTask &t, const TVerifyDefaults &d, QString *error) {
  if (!QFileInfo(fileName).isFile()) {
    if (error) *error = _("File not found") + QStringLiteral(": ") + fileName;
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    t.Source = ini.ReadString(kVerify, QStringLiteral("Source"), QString());
    t.ZipBase = ini.ReadString(kVerify, QStringLiteral("Directory"), QString());
    t.DestDir = ini.ReadString(kVerify, QStringLiteral("DestDir"), QString());
    t.Origin = ini.ReadBool(kVerify, QStringLiteral("Origin"), true);
    t.AgeMode = std::clamp(ini.ReadInteger(kVerify, QStringLiteral("Mode"), 0), 0, 11);
    t.TimeCount = std::clamp(ini.ReadInteger(kVerify, QStringLiteral("TimeCount"), 0), 1, 999);
    double day = 0;
    const QString date = ini.ReadString(kVerify, QStringLiteral("Date"), QString());
    t.Date = !date.isEmpty() && ReadDateText(date, day) ? QDate(1899, 12, 30).addDays(qint64(day))
                                                        : QDate::currentDate();
    t.VerifyMode = ini.ReadInteger(kVerify, QStringLiteral("VerifyMode"), 0);
    t.ProtMode = ini.ReadInteger(kVerify, QStringLiteral("LogFile"), d.ProtMode & 7);
    t.LogName = ini.ReadString(kVerify, QStringLiteral("LogName"), QString());
    // The ZIP modes need an archive as the location.
    if (t.VerifyMode < vmSeparate || t.VerifyMode > vmSingleZip ||
        !t.Source.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
      t.VerifyMode = vmSeparate;
    t.UnCompress = ini.ReadBool(kVerify, QStringLiteral("UnCompress"), true);
    t.NoDecrypt = ini.ReadBool(kVerify, QStringLiteral("NoDecrypt"), false);
    t.Password = DecryptStoredPassword(ini.ReadString(kVerify, QStringLiteral("Password"), QString()));
    t.BakSec.DirPrefix = ini.ReadString(kVerify, QStringLiteral("BakPrefix"), d.BakPrefix);
    t.BakSec.FileSuffix = ini.ReadString(kVerify, QStringLiteral("BakSuffix"), d.BakSuffix);
    t.SyncSec.DirPrefix = ini.ReadString(kVerify, QStringLiteral("SyncPrefix"), d.SyncPrefix);
    t.SyncSec.FileSuffix = ini.ReadString(kVerify, QStringLiteral("SyncSuffix"), d.SyncSuffix);
    SetSelectionBoth(t.BakSec);
    SetSelectionBoth(t.SyncSec);
    ReadJobFilter(ini, kVerify, t);
    t.DriveIdent = ini.ReadString(kVerify, QStringLiteral("DriveId"), t.DriveIdent.isEmpty() ? d.DriveId : t.DriveIdent);
    if (!t.DriveIdent.contains(u'?')) t.DriveIdent += u'?';
    ReadJobConnections(ini, kVerify, t);
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

bool SaveVerifyTask(const QString &fileName, const TVerifyTask &t, const QString &version, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    BeginJobTaskFile(ini, version, kVerify);
    ini.WriteInteger(kVerify, QStringLiteral("VerifyMode"), t.VerifyMode);
    ini.WriteString(kVerify, QStringLiteral("Source"), t.Source);
    ini.WriteString(kVerify, QStringLiteral("Directory"), t.VerifyMode == vmZipPerFolder ? t.ZipBase : QString());
    ini.WriteString(kVerify, QStringLiteral("DestDir"), t.DestDir);
    ini.WriteBool(kVerify, QStringLiteral("Origin"), t.Origin);
    ini.WriteInteger(kVerify, QStringLiteral("Mode"), t.AgeMode);
    ini.WriteInteger(kVerify, QStringLiteral("TimeCount"), t.TimeCount);
    ini.WriteString(kVerify, QStringLiteral("Date"), IsoDateText(double(QDate(1899, 12, 30).daysTo(t.Date))));
    ini.WriteInteger(kVerify, QStringLiteral("LogFile"), t.ProtMode);
    ini.WriteString(kVerify, QStringLiteral("LogName"), t.LogName);
    ini.WriteBool(kVerify, QStringLiteral("UnCompress"), t.UnCompress);
    ini.WriteBool(kVerify, QStringLiteral("NoDecrypt"), t.NoDecrypt);
    if (!t.Password.isEmpty()) ini.WriteString(kVerify, QStringLiteral("Password"), EncryptStoredPassword(t.Password));
    ini.WriteString(kVerify, QStringLiteral("BakPrefix"), t.BakSec.DirPrefix);
    ini.WriteString(kVerify, QStringLiteral("BakSuffix"), t.BakSec.FileSuffix);
    ini.WriteString(kVerify, QStringLiteral("SyncPrefix"), t.SyncSec.DirPrefix);
    ini.WriteString(kVerify, QStringLiteral("SyncSuffix"), t.SyncSec.FileSuffix);
    WriteJobFilter(ini, kVerify, t);
    ini.WriteString(kVerify, QStringLiteral("DriveId"), t.DriveIdent);
    WriteJobConnections(ini, kVerify, t);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
