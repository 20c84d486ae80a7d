#include "jobs/CleanupTask.h"

#include "base/NumUtils.h"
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

const QString kCleanup = QStringLiteral("Cleanup");

QDate FromDays(double day) { return QDate(1899, 12, 30).addDays(qint64(day)); }
double ToDays(const QDate &d) { return double(QDate(1899, 12, 30).daysTo(d)); }

void ReadSec(const TUnicodeIniFile &ini, const QString &kind, const QString &defPrefix, const QString &defSuffix,
             TSecSettings &s) {
  s.Selection = {};
  if (ini.ReadBool(kCleanup, kind + QStringLiteral("Dirs"), false)) s.Selection.Include(ssDirs);
  if (ini.ReadBool(kCleanup, kind + QStringLiteral("Files"), false)) s.Selection.Include(ssFiles);
  s.DirPrefix = ini.ReadString(kCleanup, kind + QStringLiteral("Prefix"), defPrefix);
  s.FileSuffix = ini.ReadString(kCleanup, kind + QStringLiteral("Suffix"), defSuffix);
  s.SetBDateSeparator();
}

void WriteSec(TUnicodeIniFile &ini, const QString &kind, const TSecSettings &s) {
  ini.WriteBool(kCleanup, kind + QStringLiteral("Dirs"), s.Selection.Contains(ssDirs));
  ini.WriteBool(kCleanup, kind + QStringLiteral("Files"), s.Selection.Contains(ssFiles));
  ini.WriteString(kCleanup, kind + QStringLiteral("Prefix"), s.DirPrefix);
  ini.WriteString(kCleanup, kind + QStringLiteral("Suffix"), s.FileSuffix);
}

}  // namespace

TCleanupTask::TCleanupTask() {
  Date = QDate::currentDate();
  InitFtpParams(FtpPar);
  InitMailData(MailData);
  BakSec.DirPrefix = QStringLiteral("~");
  BakSec.FileSuffix = QStringLiteral("bak");
  SyncSec.DirPrefix = QStringLiteral("_");
  SyncSec.FileSuffix = QStringLiteral("sync");
}

bool TCleanupTask::MakeFilter(TTextFilter &filter) const { return MakeJobFilter(*this, filter); }

int MakeSecOptions(bool on, int unit, int count) {
  return (on ? 0x10000 : 0) | ((std::clamp(unit, 0, 2) & 0xF) << 12) | (std::clamp(count, 1, 999) & 0xFFF);
}

int64_t SpaceSizeFromText(const QString &text) {
  int64_t size = 0;
  return TryStrToSize(text.trimmed(), size) && size > 0 ? size : kDefaultSpaceSize;
}

bool LoadCleanupTask(const QString &fileName, TCleanupTask &t, const TCleanupDefaults &d, QString *error) {
  if (!QFileInfo(fileName).isFile()) {
    if (error) *error = _("File not found") + QStringLiteral(": ") + fileName;
    return false;
  }
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    // An empty value stays empty: a run must never clean a folder the file does not name.
    t.Directory = ini.ReadString(kCleanup, QStringLiteral("Directory"), QString());
    const int count = ini.ReadInteger(kCleanup, QStringLiteral("TimeCount"), 0);
    int mode = ini.ReadInteger(kCleanup, QStringLiteral("Mode"), 2);
    if (mode < 0 || mode > 6) mode = 0;
    if (count != 0) {
      t.AgeMode = mode;
      t.TimeCount = std::clamp(count, 1, 999);
    } else {
      // Files of older versions counted the age in fixed steps.
      switch (mode) {
        case 1: t.AgeMode = 2; t.TimeCount = 1; break;
        case 2: t.AgeMode = 2; t.TimeCount = 4; break;
        case 3: t.AgeMode = 3; t.TimeCount = 6; break;
        case 4: t.AgeMode = 4; t.TimeCount = 1; break;
        default: t.AgeMode = mode; t.TimeCount = 1; break;
      }
    }
    double day = 0;
    const QString date = ini.ReadString(kCleanup, QStringLiteral("Date"), QString());
    t.Date = !date.isEmpty() && ReadDateText(date, day) ? FromDays(day) : QDate::currentDate();
    t.DriveIdent = ini.ReadString(kCleanup, QStringLiteral("DriveId"), d.DriveId);
    if (t.DriveIdent.isEmpty()) t.DriveIdent = d.DriveId;
    if (!t.DriveIdent.contains(u'?')) t.DriveIdent += u'?';
    t.SyncMode = ini.ReadInteger(kCleanup, QStringLiteral("Sync"), 0);
    if (t.SyncMode != csyOrigin && t.SyncMode != csySelect) t.SyncMode = csyNone;
    t.SyncDir = ini.ReadString(kCleanup, QStringLiteral("SyncDir"), QString());
    t.Subject = ini.ReadInteger(kCleanup, QStringLiteral("Subject"), 0);
    if (t.Subject < csFiles || t.Subject > csSecCopies) t.Subject = csFiles;
    ReadSec(ini, QStringLiteral("Bak"), d.BakPrefix, d.BakSuffix, t.BakSec);
    ReadSec(ini, QStringLiteral("Sync"), d.SyncPrefix, d.SyncSuffix, t.SyncSec);
    const int sec = ini.ReadInteger(kCleanup, QStringLiteral("SecOptions"), kDefaultSecOptions);
    t.SecOptions = MakeSecOptions((sec & 0x10000) != 0, ((sec >> 12) & 0xF) == 1 ? 1 : ((sec >> 12) & 0xF) == 2 ? 2 : 0,
                                  sec & 0xFFF);
    t.ProtMode = ini.ReadInteger(kCleanup, QStringLiteral("LogFile"), d.ProtMode & 7);
    t.LogName = ini.ReadString(kCleanup, QStringLiteral("LogName"), QString());
    t.UseRecycler = ini.ReadBool(kCleanup, QStringLiteral("UseRecycler"), false);
    t.EmptyDirs = ini.ReadBool(kCleanup, QStringLiteral("EmptyDirs"), true);
    t.EmptyRoot = ini.ReadBool(kCleanup, QStringLiteral("EmptyRoot"), true);
    t.Compressed = ini.ReadBool(kCleanup, QStringLiteral("Compressed"), true);
    t.IgnoreEnc = ini.ReadBool(kCleanup, QStringLiteral("IgnoreEnc"), true);
    t.FreeSpace = ini.ReadBool(kCleanup, QStringLiteral("FreeSpace"), false);
    t.SpaceSize = ini.ReadInt64(kCleanup, QStringLiteral("SpaceSize"), kDefaultSpaceSize);
    const int types = ini.ReadInteger(kCleanup, QStringLiteral("Types"), 0);
    t.TypesMode = types == 1 || types == 2 ? types : 0;
    t.TypeList = ini.ReadString(kCleanup, QStringLiteral("TypeList"), QString());
    ReadJobFilter(ini, kCleanup, t);
    ReadJobConnections(ini, kCleanup, t);
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

bool SaveCleanupTask(const QString &fileName, const TCleanupTask &t, const QString &version, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    BeginJobTaskFile(ini, version, kCleanup);
    ini.WriteString(kCleanup, QStringLiteral("Directory"), t.Directory);
    ini.WriteInteger(kCleanup, QStringLiteral("Mode"), t.AgeMode);
    ini.WriteInteger(kCleanup, QStringLiteral("TimeCount"), t.TimeCount);
    ini.WriteString(kCleanup, QStringLiteral("Date"), IsoDateText(ToDays(t.Date)));
    ini.WriteInteger(kCleanup, QStringLiteral("Types"), t.TypesMode);
    ini.WriteInteger(kCleanup, QStringLiteral("Subject"), t.Subject);
    ini.WriteBool(kCleanup, QStringLiteral("Compressed"), t.Compressed);
    ini.WriteBool(kCleanup, QStringLiteral("IgnoreEnc"), t.IgnoreEnc);
    ini.WriteBool(kCleanup, QStringLiteral("FreeSpace"), t.FreeSpace);
    ini.WriteInt64(kCleanup, QStringLiteral("SpaceSize"), t.SpaceSize > 0 ? t.SpaceSize : kDefaultSpaceSize);
    ini.WriteString(kCleanup, QStringLiteral("TypeList"), t.TypeList);
    ini.WriteString(kCleanup, QStringLiteral("DriveId"), t.DriveIdent);
    ini.WriteInteger(kCleanup, QStringLiteral("Sync"), t.SyncMode);
    ini.WriteString(kCleanup, QStringLiteral("SyncDir"), t.SyncDir);
    ini.WriteBool(kCleanup, QStringLiteral("UseRecycler"), t.UseRecycler);
    ini.WriteBool(kCleanup, QStringLiteral("EmptyDirs"), t.EmptyDirs);
    ini.WriteBool(kCleanup, QStringLiteral("EmptyRoot"), t.EmptyRoot);
    WriteSec(ini, QStringLiteral("Bak"), t.BakSec);
    WriteSec(ini, QStringLiteral("Sync"), t.SyncSec);
    ini.WriteInteger(kCleanup, QStringLiteral("SecOptions"), t.SecOptions);
    WriteJobFilter(ini, kCleanup, t);
    ini.WriteInteger(kCleanup, QStringLiteral("LogFile"), t.ProtMode);
    ini.WriteString(kCleanup, QStringLiteral("LogName"), t.LogName);
    WriteJobConnections(ini, kCleanup, t);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
