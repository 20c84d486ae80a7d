#include "model/TaskFile.h"

#include "base/CommaText.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"
#include "model/Destinations.h"
#include "model/HistorySuffix.h"
#include "model/Placeholders.h"
#include "model/StoredPasswords.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace arcavel {

namespace {

const QString kGlobal = QStringLiteral("Global");
const QString kUser = QStringLiteral("User");
const QString kDirFilter = QStringLiteral("DirFilter");
const QString kFtp = QStringLiteral("Ftp");
const QString kProxy = QStringLiteral("Proxy");
const QString kMail = QStringLiteral("Mail");

QString DirSection(int i) { return QStringLiteral("Dir") + QString::number(i).rightJustified(3, u'0'); }
QString NumberedKey(const char *key, int i) {
  return QString::fromLatin1(key) + QString::number(i).rightJustified(3, u'0');
}

// A value in double quotes (inner quotes doubled) loses them.
QString Unquote(const QString &value) {
  const QString v = value.trimmed();
  if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) {
    QString inner = v.mid(1, v.size() - 2);
    inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return inner;
  }
  return value;
}

TIniValues ReadValues(const TMemIniFile &ini, const QString &section) {
  TIniValues out;
  for (const QString &key : ini.ReadSection(section)) out.emplace_back(key, ini.ReadString(section, key, QString()));
  return out;
}

void WriteValues(TMemIniFile &ini, const QString &section, const TIniValues &values) {
  for (const auto &[key, value] : values) ini.WriteString(section, key, value);
}

QString NoteToStored(const QString &note) {
  if (note.isEmpty()) return {};
  QString n = note;
  n.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return EncodeHashQuotes(ListToCommaText(n.split(u'\n')));
}

QString NoteFromStored(const QString &stored) {
  if (stored.isEmpty()) return {};
  return CommaTextToList(DecodeHashQuotes(stored)).join(u'\n');
}

QString CommandToStored(const QString &command, bool enciphered) {
  return enciphered ? EncryptStoredCommand(command) : EncodeHashQuotes(command);
}

QString CommandFromStored(const QString &stored, bool enciphered) {
  return enciphered ? DecryptStoredCommand(stored) : DecodeHashQuotes(stored);
}

int64_t ReadSizeValue(const TMemIniFile &ini, const QString &section, const QString &key, int64_t def) {
  // The number before a "|" (older files kept a display text behind it).
  const QString text = ini.ReadString(section, key, QString());
  if (text.isEmpty()) return def;
  bool ok = false;
  const int64_t v = CopyToCharTrimmed(text, u'|').toLongLong(&ok);
  return ok ? v : def;
}

// The filter of a source folder from its keys; a text the filter rejects leaves it at its
// match-all text.
void ReadFilter(const TMemIniFile &ini, const QString &section, TTextFilter &filter, const char *regularKey,
                const char *modeKey, const char *textKey, int defaultMode, bool starSwitchesOff) {
  const bool regular = ini.ReadBool(section, QString::fromLatin1(regularKey), false);
  filter.SetRegular(regular);
  int mode = ini.ReadInteger(section, QString::fromLatin1(modeKey), defaultMode);
  if (mode < 0) mode = fmInclude;
  if (mode > fmExclude) mode = fmOff;
  QString text = ini.ReadString(section, QString::fromLatin1(textKey), filter.MatchAll());
  if (text == u"*.*") text = filter.MatchAll();
  try {
    filter.SetFilter(text);
  } catch (const EFilterError &) {
    // The filter reset itself to its match-all text.
  }
  filter.SetMode(TFilterMode(mode));
  if (starSwitchesOff && !regular && text == u"*") filter.SetMode(fmOff);
}

void WriteFilter(TMemIniFile &ini, const QString &section, const TTextFilter &filter, const char *regularKey,
                 const char *modeKey, const char *textKey) {
  ini.WriteBool(section, QString::fromLatin1(regularKey), filter.Regular());
  ini.WriteInteger(section, QString::fromLatin1(modeKey), int(filter.Mode()));
  ini.WriteString(section, QString::fromLatin1(textKey), filter.Filter());
}

QString DateValueText(double value) { return value == 0 ? QString() : IsoDateText(value); }

// The source folder's other keys (after its path and volume).
void ReadDirKeys(const TMemIniFile &ini, const QString &sec, TExtensionList &dir, bool &stale) {
  dir.Selected = ini.ReadBool(sec, QStringLiteral("Enabled"), true);
  ReadFilter(ini, sec, dir.FFilter, "Regular", "FilterMode", "Filter", -1, true);
  ReadFilter(ini, sec, dir.EFilter, "ExtRegular", "ExtFilterMode", "ExtFilter", 0, false);
  int timeMode = ini.ReadInteger(sec, QStringLiteral("TimeMode"), 0);
  if (timeMode < 0 || timeMode > 7) timeMode = 0;
  dir.TmPeriod.Mode = TTimeMode(timeMode);
  const int ref = ini.ReadInteger(sec, QStringLiteral("UseCreationTime"), 0);
  dir.TmPeriod.TmRef = ref >= 0 && ref <= 2 ? TTimeRef(ref) : trModify;
  dir.TmPeriod.Days = ini.ReadInteger(sec, QStringLiteral("Days"), 1);
  bool dateError = false;
  const QString dayTime = ini.ReadString(sec, QStringLiteral("DayTime"), QString());
  double v = 0;
  if (dayTime.isEmpty())
    dir.TmPeriod.DayTime = 0.25;  // 06:00
  else if (ReadTimeText(dayTime, v))
    dir.TmPeriod.DayTime = v;
  else
    dateError = true;
  for (auto [key, field] : {std::pair{"DateFrom", &dir.TmPeriod.Dat1}, std::pair{"DateTo", &dir.TmPeriod.Dat2}}) {
    const QString text = ini.ReadString(sec, QString::fromLatin1(key), QString());
    if (text.isEmpty()) continue;
    if (ReadDateText(text, v))
      *field = v;
    else
      dateError = true;
  }
  if (dateError) dir.TmPeriod.Mode = tmAll;
  const int sizeMode = ini.ReadInteger(sec, QStringLiteral("SizeMode"), 0);
  dir.SizeLimits.Mode = sizeMode >= 0 && sizeMode <= 3 ? TSizeMode(sizeMode) : szAll;
  dir.SizeLimits.MinSize = ReadSizeValue(ini, sec, QStringLiteral("MinSize"), 0);
  dir.SizeLimits.MaxSize = ReadSizeValue(ini, sec, QStringLiteral("MaxSize"), kDefaultMaxSize);
  dir.Attributes = TAttributes::FromBits(ini.ReadInteger(sec, QStringLiteral("Attributes"), 0));
  dir.ICount = ini.ReadInteger(sec, QStringLiteral("FileCount"), -1);
  const uint32_t high = uint32_t(ini.ReadInteger(sec, QStringLiteral("ByteCountH"), -1));
  const uint32_t low = uint32_t(ini.ReadInteger(sec, QStringLiteral("ByteCountL"), -1));
  dir.IBytes = int64_t((uint64_t(high) << 32) | uint64_t(low));
  dir.SyncCount = uint32_t(ini.ReadInteger(sec, QStringLiteral("SyncCount"), 0));
  dir.InclMode = (ini.ReadInteger(sec, QStringLiteral("BackupMode"), 0) & 1) ? buExclude : buInclude;
  dir.Include.Clear();
  dir.Exclude.Clear();
  for (const QString &key : CommaTextToList(ini.ReadString(sec, QStringLiteral("Include"), QString())))
    if (!key.isEmpty() && dir.Include.IndexOf(key) < 0) dir.Include.Add(key);
  for (const QString &key : CommaTextToList(ini.ReadString(sec, QStringLiteral("Exclude"), QString())))
    if (!key.isEmpty() && dir.Exclude.IndexOf(key) < 0 && dir.Include.IndexOf(key) < 0) dir.Exclude.Add(key);
  dir.DirMask = CommaTextToList(ini.ReadString(sec, QStringLiteral("DirFilter"), QString()));
  dir.DirMask.removeAll(QString());
  dir.IncludeDirs = ini.ReadBool(sec, QStringLiteral("IncludeDirs"), false);
  const int subCount = ini.ReadInteger(sec, QStringLiteral("SubCount"), 0);
  if (subCount > 0) {
    dir.SubDirList.Clear();
    for (int i = 0; i < subCount; ++i) {
      QString rel = Unquote(ini.ReadString(sec, NumberedKey("SubDir", i), QString()));
      if (rel.isEmpty() || IsAbsolutePath(rel) || rel.contains(u':')) continue;
      // Folders of tasks made on Windows use "\".
      if (!rel.contains(u'/')) rel.replace(u'\\', u'/');
      dir.SubDirList.Add(AddPathDelimiter(AddPath(dir.SPath, rel)));
    }
  }
  if (dir.ICount < 0 || dir.IBytes < 0) stale = true;
}

void WriteDirKeys(TMemIniFile &ini, const QString &sec, const TExtensionList &dir) {
  ini.WriteBool(sec, QStringLiteral("Enabled"), dir.Selected);
  ini.WriteString(sec, QStringLiteral("Source"), dir.VPath);
  ini.WriteString(sec, QStringLiteral("Volume"), dir.VName);
  ini.WriteInteger(sec, QStringLiteral("FileMode"), int(dir.SubDirMode));
  WriteFilter(ini, sec, dir.FFilter, "Regular", "FilterMode", "Filter");
  WriteFilter(ini, sec, dir.EFilter, "ExtRegular", "ExtFilterMode", "ExtFilter");
  ini.WriteInteger(sec, QStringLiteral("TimeMode"), int(dir.TmPeriod.Mode));
  ini.WriteInteger(sec, QStringLiteral("UseCreationTime"), int(dir.TmPeriod.TmRef));
  ini.WriteInteger(sec, QStringLiteral("Days"), dir.TmPeriod.Days);
  ini.WriteString(sec, QStringLiteral("DayTime"), IsoTimeText(dir.TmPeriod.DayTime));
  ini.WriteString(sec, QStringLiteral("DateFrom"), DateValueText(dir.TmPeriod.Dat1));
  ini.WriteString(sec, QStringLiteral("DateTo"), DateValueText(dir.TmPeriod.Dat2));
  ini.WriteInteger(sec, QStringLiteral("SizeMode"), int(dir.SizeLimits.Mode));
  ini.WriteString(sec, QStringLiteral("MinSize"), QString::number(dir.SizeLimits.MinSize));
  ini.WriteString(sec, QStringLiteral("MaxSize"), QString::number(dir.SizeLimits.MaxSize));
  ini.WriteInteger(sec, QStringLiteral("Attributes"), dir.Attributes.ToBits());
  ini.WriteInteger(sec, QStringLiteral("FileCount"), dir.ICount);
  ini.WriteInteger(sec, QStringLiteral("ByteCountH"), int32_t(uint64_t(dir.IBytes) >> 32));
  ini.WriteInteger(sec, QStringLiteral("ByteCountL"), int32_t(uint32_t(uint64_t(dir.IBytes) & 0xFFFFFFFFu)));
  ini.WriteInteger(sec, QStringLiteral("SyncCount"), int32_t(dir.SyncCount));
  ini.WriteInteger(sec, QStringLiteral("BackupMode"), dir.InclMode == buExclude ? 1 : 0);
  if (dir.InclMode == buInclude)
    ini.WriteString(sec, QStringLiteral("Include"), ListToCommaText(dir.Include.Keys()));
  else
    ini.WriteString(sec, QStringLiteral("Exclude"), ListToCommaText(dir.Exclude.Keys()));
  ini.WriteString(sec, QStringLiteral("DirFilter"), ListToCommaText(dir.DirMask));
  ini.WriteBool(sec, QStringLiteral("IncludeDirs"), dir.IncludeDirs);
  // Only folders chosen by hand that still exist, relative to the source folder.
  const QString base = AddPathDelimiter(dir.SPath);
  int n = 0;
  for (const QString &path : dir.SubDirList.HandChosen()) {
    if (!path.startsWith(base) || path.size() <= base.size() || !QFileInfo(path).isDir()) continue;
    ini.WriteString(sec, NumberedKey("SubDir", n++), QuoteIfNeeded(path.mid(base.size())));
  }
  ini.WriteInteger(sec, QStringLiteral("SubCount"), n);
}

// The task's log file as the reader finds it (placeholders of the name expanded).
QString TaskLogFileOf(const TBackupTask &task, const QString &fileName, const QString &firstVolume) {
  if (task.TaskLogName.isEmpty()) return DefaultLogFile;
  QString name = ReplaceNamePlaceholders(task.TaskLogName, firstVolume, task.BackupCount);
  name = ReplaceLogPlaceholders(name, ExpandVolumePath(task.Destination, false));
  name = ReplaceText(name, QStringLiteral("%taskname%"), QFileInfo(fileName).completeBaseName());
  return IsAbsolutePath(name) ? name : GetLogDir() + name;
}

void ReadGlobal(const TUnicodeIniFile &ini, TBackupTask &t, const TTaskLoadOptions &o, const QString &fileName) {
  const TTaskDefaults &d = o.Defaults;
  t.BuFtp = ini.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false);
  t.Destination = ini.ReadString(kGlobal, QStringLiteral("Destination"), QString());
  t.TaskNote = NoteFromStored(ini.ReadString(kGlobal, QStringLiteral("Note"), QString()));
  t.TaskPwd = DecryptStoredPassword(ini.ReadString(kGlobal, QStringLiteral("TaskPwd"), QString()));
  t.DriveId = ini.ReadString(kGlobal, QStringLiteral("DriveId"), d.DefDriveId);
  t.Ftp = ReadValues(ini, kFtp);
  t.Proxy = ReadValues(ini, kProxy);
  // The speed limit moved from [Ftp] to [Global]; the old key goes on the next write.
  t.MaxRate = ini.ReadInteger(kGlobal, QStringLiteral("Speed"), 0);
  if (t.MaxRate <= 0) {
    bool ok = false;
    const int ftpSpeed = IniValue(t.Ftp, QStringLiteral("Speed")).toInt(&ok);
    t.MaxRate = ok && ftpSpeed > 0 ? ftpSpeed : 0;
  }
  std::erase_if(t.Ftp, [](const auto &kv) { return kv.first.compare(u"Speed", Qt::CaseInsensitive) == 0; });
  t.TaskPriority = ini.ReadInteger(kGlobal, QStringLiteral("Priority"), 3);
  t.FullSpeed = ini.ReadBool(kGlobal, QStringLiteral("MaxLoad"), true);
  t.Mail = ReadValues(ini, kMail);
  t.MailMode = ini.ReadInteger(kGlobal, QStringLiteral("SendMail"), 0);
  if (IniValue(t.Mail, QStringLiteral("SMTP")).isEmpty() || IniValue(t.Mail, QStringLiteral("Recipients")).isEmpty())
    t.MailMode = 0;
  t.DeleteFile = ini.ReadBool(kGlobal, QStringLiteral("DeleteFile"), false);
  t.DelSourceDelDir = ini.ReadInteger(kGlobal, QStringLiteral("DeleteDirs"), 0);
  t.Verify = ini.ReadBool(kGlobal, QStringLiteral("Verify"), false);
  t.NoArchive = ini.ReadBool(kGlobal, QStringLiteral("NoArchive"), false);
  t.UseVss = ini.ReadBool(kGlobal, QStringLiteral("UseVss"), false);
  t.Compress = ini.ReadBool(kGlobal, QStringLiteral("Compress"), d.CompMode != 0);
  t.CompressAsZip = t.Compress && ini.ReadBool(kGlobal, QStringLiteral("CompressAsZip"), false);
  const QString noComp = ini.ReadString(kGlobal, QStringLiteral("NoCompTypes"), QString());
  if (noComp == u"#")
    t.AktNoComp.clear();
  else
    t.AktNoComp = CommaTextToList(noComp.isEmpty() ? d.NoCompress : noComp);
  t.AktNoComp.removeAll(QString());
  t.Encrypt = ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0);
  const QString oldEncNames = QStringLiteral("EncrypFilenames");
  t.EncryptFilenames = ini.ValueExists(kGlobal, oldEncNames)
                           ? ini.ReadBool(kGlobal, oldEncNames, false)
                           : ini.ReadBool(kGlobal, QStringLiteral("EncryptFilenames"), false);
  t.EncChg = ini.ReadBool(kGlobal, QStringLiteral("ChangedEnc"), false);
  t.FixPassword = ini.ReadBool(kGlobal, QStringLiteral("FixPassword"), false);
  t.CryptPwd = DecryptStoredPassword(ini.ReadString(kGlobal, QStringLiteral("Password"), QString()));
  // An empty fixed password is asked for at run time; without encryption none is kept.
  if (t.FixPassword && t.CryptPwd.isEmpty()) t.FixPassword = false;
  if (t.Encrypt == 0) {
    t.FixPassword = false;
    t.CryptPwd.clear();
    t.EncryptFilenames = false;
  }
  t.LastCrypt = t.Encrypt != 0;
  t.FnMode = ini.ReadInteger(kGlobal, QStringLiteral("ChangeNames"), 0);
  t.TaskBufferSize = ini.ReadInteger(kGlobal, QStringLiteral("BufferSize"), t.BuFtp ? d.FTPBufferSize : d.BufferSize);
  t.CopyTimeout = ini.ReadInteger(kGlobal, QStringLiteral("Timeout"), 60);
  t.TimeOutMax = ini.ReadInteger(kGlobal, QStringLiteral("TimeoutMax"), 5);
  t.TaskProtMode = ini.ReadInteger(kGlobal, QStringLiteral("LogFile"), d.LogMode & 0x47);
  t.TaskLogName = ini.ReadString(kGlobal, QStringLiteral("LogName"), QString());
  t.DeltaTime = ini.ReadInteger(kGlobal, QStringLiteral("Timespan"), 2);
  t.DstIgnore = ini.ReadInteger(kGlobal, QStringLiteral("IgnoreDst"), 2);
  if (ini.ValueExists(kGlobal, QStringLiteral("CompareMode"))) {
    t.CompareMode = ini.ReadInteger(kGlobal, QStringLiteral("CompareMode"), 0);
  } else if (!ini.ReadBool(kGlobal, QStringLiteral("CompareExact"), false)) {
    t.CompareMode = 0;
  } else {
    t.CompareMode = ini.ReadBool(kGlobal, QStringLiteral("CompareSize"), false) ? 2 : 1;
  }
  t.IgnoreJunctions = ini.ReadBool(kGlobal, QStringLiteral("IgnoreJunctions"), true);
  t.UseJunctions = !t.IgnoreJunctions && ini.ReadBool(kGlobal, QStringLiteral("AllowJunctions"), false);
  t.FollowJunctions = !t.IgnoreJunctions && ini.ReadBool(kGlobal, QStringLiteral("FollowJunctions"), false);
  t.ScanDirs = ini.ReadBool(kGlobal, QStringLiteral("ScanDirectories"), false);
  t.NoWriteCache = ini.ReadBool(kGlobal, QStringLiteral("NoWriteCache"), false);
  t.WriteTsFile = ini.ReadBool(kGlobal, QStringLiteral("TimestampFile"), false);
  t.SkipDir = ini.ReadBool(kGlobal, QStringLiteral("SkipUnavailDir"), false);
  t.DisplayOff = ini.ReadBool(kGlobal, QStringLiteral("AllowDisplayOff"), false);
  t.NoVolCheck = ini.ReadBool(kGlobal, QStringLiteral("NoVolumeCheck"), false);
  t.ReplMode = ini.ReadInteger(kGlobal, QStringLiteral("ReplMode"), 0) == 1 ? cpSimple : cpNot;
  const int replChar = ini.ReadInteger(kGlobal, QStringLiteral("ReplChar"), 126);
  t.ReplChar = replChar > 0 && replChar < 0x10000 ? QChar(char16_t(replChar)) : QChar(u'~');
  if (!o.CommandLineAccount) {
    const QString user = ini.ReadString(kUser, QStringLiteral("Username"), QString());
    if (!user.isEmpty()) {
      t.UserAccount = user;
      t.UserPwd = DecryptStoredPassword(ini.ReadString(kUser, QStringLiteral("Password"), QString()));
    }
  }
  t.DestMode = ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0);
  if (t.DestMode < 4) t.EncryptFilenames = false;
  t.ZipDefault = ini.ReadString(kGlobal, QStringLiteral("ZipDefault"), kDefaultZipName);
  t.UserZipName = ini.ReadString(kGlobal, QStringLiteral("ZipName"), QString());
  if (t.DestMode == 5)
    t.UserZipName = StoredZipName(5, t.UserZipName);
  else if (t.UserZipName.isEmpty())
    t.UserZipName = t.ZipDefault;
  t.MaxZipSize = ini.ReadInt64(kGlobal, QStringLiteral("ZipSize"), 0);
  t.SyncMode = ini.ReadInteger(kGlobal, QStringLiteral("SyncMode"), 0);
  t.SyncBefore = ini.ReadBool(kGlobal, QStringLiteral("SyncBefore"), false);
  t.UseRecycler = ini.ReadBool(kGlobal, QStringLiteral("UseRecycler"), false);
  t.BakFiles = ini.ReadBool(kGlobal, QStringLiteral("BakFiles"), false);
  t.BakSec.DirMode = TSecDirMode(std::clamp(ini.ReadInteger(kGlobal, QStringLiteral("BakSecMode"), 0), 0, 5));
  t.BakSec.DirPrefix = ini.ReadString(kGlobal, QStringLiteral("BakPrefix"), d.BakSec.DirPrefix);
  QString bakSuffix = ini.ReadString(
      kGlobal, QStringLiteral("BakSuffix"),
      JoinHistorySuffix(d.BakSec.FileSuffix, d.BakSec.MaxHist, d.BakSec.MinHist, d.BakSec.AgeInWeeks));
  SplitHistorySuffix(bakSuffix, t.BakSec.MaxHist, t.BakSec.MinHist, t.BakSec.AgeInWeeks);
  t.BakSec.FileSuffix = bakSuffix;
  t.BakSec.SetBDateSeparator();
  t.SyncFiles = ini.ReadBool(kGlobal, QStringLiteral("SyncFiles"), false);
  t.SyncSec.DirMode = TSecDirMode(std::clamp(ini.ReadInteger(kGlobal, QStringLiteral("SyncSecMode"), 0), 0, 5));
  t.SyncSec.DirPrefix = ini.ReadString(kGlobal, QStringLiteral("SyncPrefix"), d.SyncSec.DirPrefix);
  // The default of the folder suffix is the preferences' prefix, as the system has it.
  t.SyncSec.DirSuffix = ini.ReadString(kGlobal, QStringLiteral("DirSuffix"), d.SyncSec.DirPrefix);
  t.SyncSec.FileSuffix = ini.ReadString(kGlobal, QStringLiteral("SyncSuffix"), d.SyncSec.FileSuffix);
  if (t.SyncSec.DirMode == sdNone && t.SyncSec.FileSuffix.isEmpty()) t.SyncSec.FileSuffix = d.SyncSec.FileSuffix;
  t.SyncSec.SetBDateSeparator();
  t.CopySummary = ini.ReadBool(kGlobal, QStringLiteral("CopySummary"), false);
  t.CopyAltStreams = ini.ReadBool(kGlobal, QStringLiteral("CopyAltStreams"), false);
  t.CopyPermissions = ini.ReadBool(kGlobal, QStringLiteral("CopyPermissions"), false);
  t.CreationTime = ini.ReadBool(kGlobal, QStringLiteral("CreationTime"), true);
  t.CopyNoAttributes = ini.ReadBool(kGlobal, QStringLiteral("CopyNoAttributes"), false);
  t.EmptyDirs = ini.ReadBool(kGlobal, QStringLiteral("EmptyDirs"), false);
  t.CmdEnc = ini.ReadInteger(kGlobal, QStringLiteral("EncryptCommands"), 0);
  const bool enc = t.CmdEnc == 1;
  t.BuPreCmd.Command = CommandFromStored(ini.ReadString(kGlobal, QStringLiteral("PreCommand"), QString()), enc);
  t.BuPreCmd.Wait = ini.ReadInteger(kGlobal, QStringLiteral("PreWait"), 0);
  t.BuPreCmd.ErrorLevel = ini.ReadInteger(kGlobal, QStringLiteral("PreErrorLevel"), 1);
  t.BuPostCmd.Command = CommandFromStored(ini.ReadString(kGlobal, QStringLiteral("PostCommand"), QString()), enc);
  t.BuPostCmd.Wait = ini.ReadInteger(kGlobal, QStringLiteral("PostWait"), 0);
  t.BuPostCmd.ErrorLevel = ini.ReadInteger(kGlobal, QStringLiteral("PostConditions"), 1);
  t.ClearDest = ini.ReadBool(kGlobal, QStringLiteral("ClearDest"), false);
  t.ArchBit = ini.ReadBool(kGlobal, QStringLiteral("ArchBit"), false);
  t.UseArch = ini.ReadBool(kGlobal, QStringLiteral("UseArch"), false);
  t.OnlyArch = ini.ReadBool(kGlobal, QStringLiteral("OnlyArch"), false);
  if (!t.ClearDest && !t.UseArch) {
    if (t.DestMode <= 3) t.ArchBit = false;
    t.OnlyArch = false;
  }
  // The log name uses the run counter held before BackupCount is read.
  t.LastLogFile = TaskLogFileOf(t, fileName, t.Dirs.empty() ? QString() : t.Dirs.front().VName);
  t.BackupCount = ini.ReadInteger(kGlobal, QStringLiteral("BackupCount"), 1);
  double last = 0;
  t.LastBackupTime = ReadDateTimeText(ini.ReadString(kGlobal, QStringLiteral("LastBackup"), QString()), last) ? last : 0;
  t.MaskExprs.clear();
  const int masks = ini.ReadInteger(kDirFilter, QStringLiteral("Count"), 0);
  for (int i = 0; i < masks; ++i) {
    QString mask = Unquote(ini.ReadString(kDirFilter, NumberedKey("Mask", i), QString()));
    // Older files kept a description before the mask.
    const qsizetype bar = mask.indexOf(u'|');
    if (bar >= 0 && bar + 1 < mask.size()) mask = mask.mid(bar + 1);
    if (!mask.isEmpty()) t.MaskExprs << mask;
  }
}

void WriteGlobal(TUnicodeIniFile &ini, TBackupTask &t, const TTaskSaveOptions &o) {
  ini.WriteBool(kGlobal, QStringLiteral("FtpBackup"), t.BuFtp);
  ini.WriteString(kGlobal, QStringLiteral("Destination"), t.Destination);
  ini.WriteString(kGlobal, QStringLiteral("Note"), NoteToStored(t.TaskNote));
  ini.WriteString(kGlobal, QStringLiteral("TaskPwd"), EncryptStoredPassword(t.TaskPwd));
  ini.WriteString(kGlobal, QStringLiteral("DriveId"), t.DriveId);
  WriteValues(ini, kFtp, t.Ftp);
  WriteValues(ini, kProxy, t.Proxy);
  ini.WriteInteger(kGlobal, QStringLiteral("Speed"), t.MaxRate);
  ini.WriteBool(kGlobal, QStringLiteral("MaxLoad"), t.FullSpeed);
  ini.WriteInteger(kGlobal, QStringLiteral("Priority"), t.TaskPriority);
  ini.WriteInteger(kGlobal, QStringLiteral("SendMail"), t.MailMode);
  WriteValues(ini, kMail, t.Mail);
  ini.WriteBool(kGlobal, QStringLiteral("DeleteFile"), t.DeleteFile);
  ini.WriteInteger(kGlobal, QStringLiteral("DeleteDirs"), t.DelSourceDelDir);
  ini.WriteBool(kGlobal, QStringLiteral("Verify"), t.Verify);
  ini.WriteBool(kGlobal, QStringLiteral("NoArchive"), t.NoArchive);
  ini.WriteBool(kGlobal, QStringLiteral("UseVss"), t.UseVss);
  ini.WriteBool(kGlobal, QStringLiteral("Compress"), t.Compress);
  ini.WriteBool(kGlobal, QStringLiteral("CompressAsZip"), t.Compress && t.CompressAsZip);
  ini.WriteString(kGlobal, QStringLiteral("NoCompTypes"),
                  t.AktNoComp.isEmpty() ? QStringLiteral("#") : ListToCommaText(t.AktNoComp));
  ini.WriteInteger(kGlobal, QStringLiteral("Encrypt"), t.Encrypt);
  ini.WriteBool(kGlobal, QStringLiteral("EncryptFilenames"), t.EncryptFilenames && t.Encrypt != 0 && t.DestMode >= 4);
  ini.WriteBool(kGlobal, QStringLiteral("ChangedEnc"), t.EncChg || (t.Encrypt != 0) != t.LastCrypt);
  const bool fix = t.FixPassword && t.Encrypt != 0;
  ini.WriteBool(kGlobal, QStringLiteral("FixPassword"), fix);
  ini.WriteString(kGlobal, QStringLiteral("Password"), fix ? EncryptStoredPassword(t.CryptPwd) : QString());
  ini.WriteInteger(kGlobal, QStringLiteral("ChangeNames"), t.FnMode);
  ini.WriteInteger(kGlobal, QStringLiteral("BufferSize"), t.TaskBufferSize);
  ini.WriteInteger(kGlobal, QStringLiteral("Timeout"), t.CopyTimeout);
  ini.WriteInteger(kGlobal, QStringLiteral("TimeoutMax"), t.TimeOutMax);
  ini.WriteInteger(kGlobal, QStringLiteral("LogFile"), t.TaskProtMode);
  ini.WriteString(kGlobal, QStringLiteral("LogName"), t.TaskLogName);
  ini.WriteInteger(kGlobal, QStringLiteral("Timespan"), t.DeltaTime);
  ini.WriteInteger(kGlobal, QStringLiteral("IgnoreDst"), t.DstIgnore);
  ini.WriteInteger(kGlobal, QStringLiteral("CompareMode"), t.CompareMode);
  ini.WriteBool(kGlobal, QStringLiteral("IgnoreJunctions"), t.IgnoreJunctions);
  ini.WriteBool(kGlobal, QStringLiteral("AllowJunctions"), t.UseJunctions);
  ini.WriteBool(kGlobal, QStringLiteral("FollowJunctions"), t.FollowJunctions);
  ini.WriteBool(kGlobal, QStringLiteral("ScanDirectories"), t.ScanDirs);
  ini.WriteBool(kGlobal, QStringLiteral("NoWriteCache"), t.NoWriteCache);
  ini.WriteBool(kGlobal, QStringLiteral("TimestampFile"), t.WriteTsFile);
  ini.WriteBool(kGlobal, QStringLiteral("SkipUnavailDir"), t.SkipDir);
  ini.WriteBool(kGlobal, QStringLiteral("AllowDisplayOff"), t.DisplayOff);
  ini.WriteBool(kGlobal, QStringLiteral("NoVolumeCheck"), t.NoVolCheck);
  ini.WriteInteger(kGlobal, QStringLiteral("ReplMode"), int(t.ReplMode));
  ini.WriteInteger(kGlobal, QStringLiteral("ReplChar"), int(t.ReplChar.unicode()));
  if (!o.CommandLineAccount) {
    ini.WriteString(kUser, QStringLiteral("Username"), t.UserAccount);
    ini.WriteString(kUser, QStringLiteral("Password"), EncryptStoredPassword(t.UserPwd));
  }
  ini.WriteInteger(kGlobal, QStringLiteral("DestMode"), t.DestMode);
  ini.WriteString(kGlobal, QStringLiteral("ZipDefault"), t.ZipDefault);
  ini.WriteString(kGlobal, QStringLiteral("ZipName"), StoredZipName(t.DestMode, t.UserZipName));
  ini.WriteInt64(kGlobal, QStringLiteral("ZipSize"), t.MaxZipSize);
  if (t.ClearDest) t.SyncMode = 0;
  ini.WriteInteger(kGlobal, QStringLiteral("SyncMode"), t.SyncMode);
  ini.WriteBool(kGlobal, QStringLiteral("SyncBefore"), t.SyncBefore);
  ini.WriteBool(kGlobal, QStringLiteral("UseRecycler"), t.UseRecycler);
  ini.WriteBool(kGlobal, QStringLiteral("BakFiles"), t.BakFiles);
  ini.WriteInteger(kGlobal, QStringLiteral("BakSecMode"), int(t.BakSec.DirMode));
  ini.WriteString(kGlobal, QStringLiteral("BakPrefix"), t.BakSec.DirPrefix);
  ini.WriteString(kGlobal, QStringLiteral("BakSuffix"),
                  JoinHistorySuffix(t.BakSec.FileSuffix, t.BakSec.MaxHist, t.BakSec.MinHist, t.BakSec.AgeInWeeks));
  ini.WriteBool(kGlobal, QStringLiteral("SyncFiles"), t.SyncFiles);
  ini.WriteInteger(kGlobal, QStringLiteral("SyncSecMode"), int(t.SyncSec.DirMode));
  ini.WriteString(kGlobal, QStringLiteral("SyncPrefix"), t.SyncSec.DirPrefix);
  ini.WriteString(kGlobal, QStringLiteral("DirSuffix"), t.SyncSec.DirSuffix);
  ini.WriteString(kGlobal, QStringLiteral("SyncSuffix"), t.SyncSec.FileSuffix);
  ini.WriteBool(kGlobal, QStringLiteral("CopySummary"), t.CopySummary);
  ini.WriteBool(kGlobal, QStringLiteral("CopyAltStreams"), t.CopyAltStreams);
  ini.WriteBool(kGlobal, QStringLiteral("CopyPermissions"), t.CopyPermissions);
  ini.WriteBool(kGlobal, QStringLiteral("CreationTime"), t.CreationTime);
  ini.WriteBool(kGlobal, QStringLiteral("CopyNoAttributes"), t.CopyNoAttributes);
  ini.WriteBool(kGlobal, QStringLiteral("EmptyDirs"), t.EmptyDirs);
  const bool enc = t.CmdEnc == 1;
  ini.WriteInteger(kGlobal, QStringLiteral("EncryptCommands"), t.CmdEnc);
  ini.WriteString(kGlobal, QStringLiteral("PreCommand"), CommandToStored(t.BuPreCmd.Command, enc));
  ini.WriteInteger(kGlobal, QStringLiteral("PreWait"), t.BuPreCmd.Wait);
  ini.WriteInteger(kGlobal, QStringLiteral("PreErrorLevel"), t.BuPreCmd.ErrorLevel);
  ini.WriteString(kGlobal, QStringLiteral("PostCommand"), CommandToStored(t.BuPostCmd.Command, enc));
  ini.WriteInteger(kGlobal, QStringLiteral("PostWait"), t.BuPostCmd.Wait);
  ini.WriteInteger(kGlobal, QStringLiteral("PostConditions"), t.BuPostCmd.ErrorLevel);
  ini.WriteBool(kGlobal, QStringLiteral("ClearDest"), t.ClearDest);
  ini.WriteBool(kGlobal, QStringLiteral("ArchBit"), t.ArchBit);
  ini.WriteBool(kGlobal, QStringLiteral("UseArch"), t.UseArch);
  ini.WriteBool(kGlobal, QStringLiteral("OnlyArch"), t.OnlyArch);
  ini.WriteInteger(kGlobal, QStringLiteral("BackupCount"), t.BackupCount);
  ini.WriteString(kGlobal, QStringLiteral("LastBackup"), t.LastBackupTime > 0 ? IsoDateTimeText(t.LastBackupTime) : QString());
  int n = 0;
  for (const QString &mask : t.MaskExprs)
    if (!mask.isEmpty()) ini.WriteString(kDirFilter, NumberedKey("Mask", n++), QuoteIfNeeded(mask));
  ini.WriteInteger(kDirFilter, QStringLiteral("Count"), n);
}

}  // namespace

QString EncodeHashQuotes(const QString &text) {
  QString s = text;
  for (QChar &c : s) {
    if (c == u'"')
      c = u'#';
    else if (c == u'#')
      c = u'"';
  }
  return s;
}

QString DecodeHashQuotes(const QString &stored) { return EncodeHashQuotes(stored); }

QString ZipNameDisplayText(const TBackupTask &task) {
  if (task.DestMode == 5) return _("<root directory>") + task.UserZipName;
  return task.UserZipName;
}

QString StoredZipName(int32_t destMode, const QString &shown) {
  if (destMode != 5) return shown;
  const qsizetype dash = shown.indexOf(u'-');
  return dash < 0 ? QString() : shown.mid(dash);
}

int CheckSourceVolume(const QString &path, const QString &volumeName, bool interactive, bool noVolumeCheck,
                      bool skipUnavailable, IUserPrompts *prompts, QString &resolvedPath) {
  resolvedPath = path;
  if (!volumeName.isEmpty() && !noVolumeCheck) {
    while (true) {
      const QString root = FindDriveByLabel(volumeName);
      if (!root.isEmpty()) {
        if (!IsSubPath(root, path)) {
          // The volume is mounted elsewhere now: the part of the path after the folder that
          // carries the label's name moves along.
          const QString marker = u'/' + volumeName + u'/';
          const qsizetype at = path.indexOf(marker, 0, Qt::CaseInsensitive);
          if (at >= 0) resolvedPath = AddPath(root, path.mid(at + marker.size()));
        }
        return kVolumeOk;
      }
      if (!interactive || skipUnavailable || !prompts) return kVolumeMissing;
      const QString text = SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + volumeName + u'"'});
      const int choice = prompts->SelectButton(_("Backup of ") + path, text, mdtWarning, {_("Skip"), _("Retry")}).Result;
      if (choice < 0) return kVolumeCancelled;
      if (choice == 0) return kVolumeSkipped;
    }
  }
  if (IsAbsolutePath(path) && GetDriveKind(path) == dkUnknown) return kVolumeMissing;
  return kVolumeOk;
}

std::vector<int> DirSectionNumbers(const TMemIniFile &ini) {
  std::vector<int> numbers;
  for (const QString &name : ini.ReadSections()) {
    if (name.size() < 6 || !name.startsWith(QLatin1String("Dir"), Qt::CaseInsensitive)) continue;
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    // Only the name the number is written as: "Dir7" or "Dir+07" are no folder sections.
    if (ok && n >= 0 && DirSection(n).compare(name, Qt::CaseInsensitive) == 0) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

TTaskLoadResult LoadTaskFile(const QString &fileName, TBackupTask &task, const TTaskLoadOptions &options,
                             QString *error) {
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return tlMissing;
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = std::make_unique<TUnicodeIniFile>(fileName, true, false);
  } catch (const EIniError &e) {
    if (error) *error = e.Message();
    return tlOpenError;
  }
  if (options.Full) {
    task = NewBackupTask(options.Defaults);
    ReadGlobal(*ini, task, options, fileName);
  }
  const int dirCount = ini->ReadInteger(kGlobal, QStringLiteral("DirCount"), 0);
  if (options.Full && (task.DestMode > 3 || (task.DestMode == 2 && dirCount > 1))) task.ClearDest = false;
  if (options.Full && task.DestMode <= 3 && task.ClearDest) {
    // The backup mode: "update" is no mode of its own with ClearDest; the other modes rule out
    // synchronisation.
    if (!task.UseArch && !task.ArchBit)
      task.ClearDest = false;
    else
      task.SyncMode = 0;
  }
  const bool replace = !options.ReplSourceDir.isEmpty();
  const bool interactive = ShowsErrors(options.Interaction);
  bool stale = false;
  bool cancelled = false;
  // Read every section up to the count (the file's sections may have gaps), and every further
  // consecutive section, so a hand-edited count loses nothing. Only sections that exist are
  // visited: a count far beyond them costs nothing.
  const std::vector<int> numbers = DirSectionNumbers(*ini);
  int next = std::max(dirCount, 0);  // the consecutive section expected beyond the count
  for (const int i : numbers) {
    if (cancelled) break;
    if (i >= dirCount) {
      if (i != next) break;
      ++next;
    }
    const QString sec = DirSection(i);
    const QString source = ini->ReadString(sec, QStringLiteral("Source"), QString());
    if (source.isEmpty()) continue;
    TExtensionList dir(options.Defaults.NewPeriod,
                       TSubDirMode(std::clamp(ini->ReadInteger(sec, QStringLiteral("FileMode"), 0), 0, 2)));
    // Imported folders belong to another file: their statistics have no section here yet.
    dir.Section = options.Full ? i : -1;
    dir.VPath = replace ? options.ReplSourceDir : source;
    dir.VName = replace ? QString() : ini->ReadString(sec, QStringLiteral("Volume"), QString());
    dir.SPath = ReplacePathPlaceholders(dir.VPath);
    if (!dir.VName.isEmpty() && dir.SPath.startsWith(u'/') && !IsRemovableOrNoRootDrive(dir.SPath)) dir.VName.clear();
    QString resolved;
    const int code = options.CheckVolumePresent
                         ? options.CheckVolumePresent(dir.SPath, dir.VName, interactive, resolved)
                         : CheckSourceVolume(dir.SPath, dir.VName, interactive, task.NoVolCheck, task.SkipDir,
                                             options.Prompts, resolved);
    if (code == kVolumeCancelled || code == kVolumeSkipped) {
      cancelled = true;
    } else {
      if (code == kVolumeOk && !resolved.isEmpty()) dir.SPath = resolved;
      const QFileInfo fi(dir.SPath);
      dir.IsAvailable = code == kVolumeOk && fi.isDir() && fi.isReadable();
      ReadDirKeys(*ini, sec, dir, stale);
    }
    dir.DoUpdate = stale || replace;
    task.Dirs.push_back(std::move(dir));
    if (replace) break;
  }
  if (cancelled) return tlCancelled;
  if (options.ApplySubDirFilter)
    for (TExtensionList &dir : task.Dirs)
      if (dir.Selected && !dir.DirMask.isEmpty()) options.ApplySubDirFilter(dir);
  return tlOK;
}

bool SaveTaskFile(const QString &fileName, TBackupTask &task, const TTaskSaveOptions &options, QString *error) {
  try {
    TUnicodeIniFile ini(fileName, false, true);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
    ini.WriteProgramInfo(QStringLiteral("Version"), options.ProgramVersion);
    if (task.Dirs.empty()) {
      ini.WriteString(kGlobal, QStringLiteral("Destination"), task.Destination);
      ini.WriteBool(kGlobal, QStringLiteral("Compress"), task.Compress);
      ini.WriteBool(kGlobal, QStringLiteral("CompressAsZip"), task.Compress && task.CompressAsZip);
      ini.WriteString(kGlobal, QStringLiteral("NoCompTypes"), ListToCommaText(task.AktNoComp));
      ini.WriteInteger(kGlobal, QStringLiteral("DestMode"), task.DestMode);
      ini.WriteString(kGlobal, QStringLiteral("ZipDefault"), task.ZipDefault);
      ini.WriteString(kGlobal, QStringLiteral("ZipName"), StoredZipName(task.DestMode, task.UserZipName));
      ini.WriteString(kGlobal, QStringLiteral("LastBackup"),
                      task.LastBackupTime > 0 ? IsoDateTimeText(task.LastBackupTime) : QString());
      ini.WriteInteger(kGlobal, QStringLiteral("DirCount"), 0);
    } else {
      WriteGlobal(ini, task, options);
      std::vector<int> order = options.Order;
      if (order.empty())
        for (int i = 0; i < int(task.Dirs.size()); ++i) order.push_back(i);
      std::erase_if(order, [&](int i) { return i < 0 || i >= int(task.Dirs.size()); });
      ini.WriteInteger(kGlobal, QStringLiteral("DirCount"), int(order.size()));
      for (int n = 0; n < int(order.size()); ++n) {
        WriteDirKeys(ini, DirSection(n), task.Dirs[size_t(order[size_t(n)])]);
        // Run statistics now go to the section the folder was written to.
        if (options.Order.empty()) task.Dirs[size_t(order[size_t(n)])].Section = n;
      }
    }
    ini.UpdateFile();
  } catch (const EIniError &e) {
    if (error) *error = SafeFormat(_("Error saving task \"%s\"!"), {fileName}) + u' ' + e.Message();
    return false;
  }
  return true;
}

void UpdateTaskFile(const QString &fileName, TBackupTask &task, double startTime,
                    const std::function<void(const QString &)> &log, const QString &programVersion) {
  const QString failure = QStringLiteral("  *** ") + SafeFormat(_("Could not update task file: \"%s\""), {fileName});
  auto report = [&](const QString &line) {
    if (log) log(line);
  };
  QFileInfo info(fileName);
  if (!info.isFile()) {
    if (!fileName.isEmpty()) report(failure);
    return;
  }
  // A read-only task file is updated all the same and stays read-only.
  const QByteArray path = FileNameToBytes(fileName);
  struct stat st {};
  const bool haveMode = ::stat(path.constData(), &st) == 0;
  if (haveMode) ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR);
  try {
    TUnicodeIniFile ini(fileName, false, false);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
    ini.WriteProgramInfo(QStringLiteral("Version"), programVersion);
    ini.DeleteKey(kGlobal, QStringLiteral("Program"));
    ini.DeleteKey(kGlobal, QStringLiteral("Version"));
    task.EncChg = false;
    task.LastCrypt = task.Encrypt != 0;
    ini.WriteBool(kGlobal, QStringLiteral("ChangedEnc"), false);
    ++task.BackupCount;
    ini.WriteInteger(kGlobal, QStringLiteral("BackupCount"), task.BackupCount);
    ini.WriteString(kGlobal, QStringLiteral("LastBackup"), IsoDateTimeText(startTime));
    for (const TExtensionList &dir : task.Dirs) {
      if (dir.Section < 0) continue;
      const QString sec = DirSection(dir.Section);
      // Only the section the folder came from, and only while it still names the folder.
      if (!ini.SectionExists(sec) || ini.ReadString(sec, QStringLiteral("Source"), QString()) != dir.VPath) continue;
      ini.WriteInteger(sec, QStringLiteral("FileCount"), dir.ICount);
      ini.WriteInteger(sec, QStringLiteral("ByteCountH"), int32_t(uint64_t(dir.IBytes) >> 32));
      ini.WriteInteger(sec, QStringLiteral("ByteCountL"), int32_t(uint32_t(uint64_t(dir.IBytes) & 0xFFFFFFFFu)));
      ini.WriteInteger(sec, QStringLiteral("SyncCount"), int32_t(dir.SyncCount));
    }
    ini.UpdateFile();
  } catch (const EWriteError &) {
    report(failure);
  } catch (const EIniError &e) {
    report(failure + u' ' + e.Message());
  }
  if (haveMode) ::chmod(path.constData(), st.st_mode & 07777);
}

}  // namespace arcavel
