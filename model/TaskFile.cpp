#include "model/TaskFile.h"

#include "base/CommaText.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"
#include "model/Destinations.h"
#include "model/HistorySuffix.h"
#include "model/IniKeyTable.h"
#include "model/Placeholders.h"
#include "model/SecCopyNames.h"
#include "model/StoredPasswords.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "platform/FileName.h"
#include "platform/PathQueries.h"
#include "platform/MountTable.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace arcavel {

namespace {

const QString kUser = QStringLiteral("User");
const QString kDirFilter = QStringLiteral("DirFilter");
const QString kFtp = QStringLiteral("Ftp");
const QString kProxy = QStringLiteral("Proxy");
const QString kMail = QStringLiteral("Mail");
const QString kDirCount = QStringLiteral("DirCount");

// Marks of entries that are read or written alone.
enum : unsigned {
  kgShort = 1,       // the keys of a task without source folders
  kgStatistics = 2,  // the run statistics, written after each run
  kgLocation = 4,    // where a source folder lies, read before its volume is checked
};

QString DirSection(int i) { return QStringLiteral("Dir") + QString::number(i).rightJustified(3, u'0'); }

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

constexpr TTextConv kStoredPassword{EncryptStoredPassword, DecryptStoredPassword};

using TTaskKeys = TIniKeyTable<TBackupTask>;
using TDirKeys = TIniKeyTable<TExtensionList>;

// A whole section kept as its keys and values ([Ftp], [Proxy], [Mail]).
void AddValuesSection(TTaskKeys &table, const QString &section, TIniValues TBackupTask::*values,
                      std::function<void(TBackupTask &)> afterRead = {}) {
  table.In(section).Custom(
      u"",
      [values, afterRead](const TUnicodeIniFile &ini, const QString &s, const QString &, TBackupTask &t) {
        TIniValues &out = t.*values;
        out.clear();
        for (const QString &key : ini.ReadSection(s)) out.emplace_back(key, ini.ReadString(s, key, QString()));
        if (afterRead) afterRead(t);
      },
      [values](TUnicodeIniFile &ini, const QString &s, const QString &, const TBackupTask &t) {
        for (const auto &[key, value] : t.*values) ini.WriteString(s, key, value);
      });
  table.In(kGlobalSection);
}

// A command and its stored form, enciphered when the task says so (EncryptCommands is read first).
auto StoredCommand(TExternalProg TBackupTask::*prog) {
  return GetSet([prog](const TBackupTask &t) { return CommandToStored((t.*prog).Command, t.CmdEnc == 1); },
                [prog](TBackupTask &t, const QString &v) { (t.*prog).Command = CommandFromStored(v, t.CmdEnc == 1); });
}

// The keys of [Global], [Ftp], [Proxy], [Mail], [User] and [DirFilter], in their order in the file.
TTaskKeys TaskKeys(const TTaskDefaults &d, bool withAccount) {
  using T = TBackupTask;
  TTaskKeys table(kGlobalSection);
  table.Bool(u"FtpBackup", &T::BuFtp, false)
      .Text(u"Destination", &T::Destination, QString())
      .InGroups(kgShort)
      .Text(u"Note", &T::TaskNote, QString(), {NoteToStored, NoteFromStored})
      .Text(u"TaskPwd", &T::TaskPwd, QString(), kStoredPassword)
      .Text(u"DriveId", &T::DriveId, d.DefDriveId);
  AddValuesSection(table, kFtp, &T::Ftp);
  AddValuesSection(table, kProxy, &T::Proxy);
  table.Custom(
      u"Speed",
      [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
        // The speed limit moved from [Ftp] to [Global]; the old key goes on the next write.
        t.MaxRate = ini.ReadInteger(s, k, 0);
        if (t.MaxRate <= 0) {
          bool ok = false;
          const int ftpSpeed = IniValue(t.Ftp, k).toInt(&ok);
          t.MaxRate = ok && ftpSpeed > 0 ? ftpSpeed : 0;
        }
        std::erase_if(t.Ftp, [&k](const auto &kv) { return kv.first.compare(k, Qt::CaseInsensitive) == 0; });
      },
      [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) { ini.WriteInteger(s, k, t.MaxRate); });
  table.Bool(u"MaxLoad", &T::FullSpeed, true)
      .Int(u"Priority", &T::TaskPriority, 3)
      .Int(u"SendMail", &T::MailMode, 0);
  // A report mail without a server or recipients is no mail.
  AddValuesSection(table, kMail, &T::Mail, [](T &t) {
    if (IniValue(t.Mail, QStringLiteral("SMTP")).isEmpty() || IniValue(t.Mail, QStringLiteral("Recipients")).isEmpty())
      t.MailMode = 0;
  });
  table.Bool(u"DeleteFile", &T::DeleteFile, false)
      .Int(u"DeleteDirs", &T::DelSourceDelDir, 0)
      .Bool(u"Verify", &T::Verify, false)
      .Bool(u"NoArchive", &T::NoArchive, false)
      .Bool(u"UseVss", &T::UseVss, false)
      .Bool(u"Compress", &T::Compress, d.CompMode != 0)
      .InGroups(kgShort)
      .Bool(u"CompressAsZip",
            GetSet([](const T &t) { return t.Compress && t.CompressAsZip; },
                   [](T &t, bool v) { t.CompressAsZip = t.Compress && v; }),
            false)
      .InGroups(kgShort)
      // "#" stands for an empty list, an empty value for the preferences' list (a task without
      // folders has always stored an empty list as empty).
      .Text(u"NoCompTypes",
            GetSet(
                [](const T &t) {
                  return t.NoCompTypes.isEmpty() && !t.Dirs.empty() ? QStringLiteral("#") : ListToCommaText(t.NoCompTypes);
                },
                [noCompress = d.NoCompress](T &t, const QString &v) {
                  if (v == u"#")
                    t.NoCompTypes.clear();
                  else
                    t.NoCompTypes = CommaTextToList(v.isEmpty() ? noCompress : v);
                  t.NoCompTypes.removeAll(QString());
                }),
            QString())
      .InGroups(kgShort)
      .Int(u"Encrypt", &T::Encrypt, 0)
      .Custom(
          u"EncryptFilenames",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
            // The misspelt key of older versions wins where it is.
            const QString old = QStringLiteral("EncrypFilenames");
            t.EncryptFilenames = ini.ValueExists(s, old) ? ini.ReadBool(s, old, false) : ini.ReadBool(s, k, false);
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) {
            ini.WriteBool(s, k, t.EncryptFilenames && t.Encrypt != 0 && IsZipMethod(t.DestMode));
          })
      .Bool(u"ChangedEnc",
            GetSet([](const T &t) { return t.EncChg || (t.Encrypt != 0) != t.LastCrypt; },
                   [](T &t, bool v) { t.EncChg = v; }),
            false)
      .InGroups(kgStatistics)
      .Bool(u"FixPassword",
            GetSet([](const T &t) { return t.FixPassword && t.Encrypt != 0; }, [](T &t, bool v) { t.FixPassword = v; }),
            false)
      .Text(u"Password",
            GetSet([](const T &t) { return t.FixPassword && t.Encrypt != 0 ? EncryptStoredPassword(t.CryptPwd) : QString(); },
                   [](T &t, const QString &v) { t.CryptPwd = DecryptStoredPassword(v); }),
            QString())
      .Int(u"ChangeNames", &T::FnMode, 0)
      .Int(u"BufferSize", &T::TaskBufferSize,
           [d](const T &t) { return t.BuFtp ? d.FTPBufferSize : d.BufferSize; })
      .Int(u"Timeout", &T::CopyTimeout, 60)
      .Int(u"TimeoutMax", &T::TimeOutMax, 5)
      .Int(u"LogFile", &T::TaskProtMode, d.LogMode & 0x47)
      .Text(u"LogName", &T::TaskLogName, QString())
      .Int(u"Timespan", &T::DeltaTime, 2)
      .Int(u"IgnoreDst", &T::DstIgnore, 2)
      .Custom(
          u"CompareMode",
          [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
            if (ini.ValueExists(s, k))
              t.CompareMode = ini.ReadInteger(s, k, 0);
            else if (!ini.ReadBool(s, QStringLiteral("CompareExact"), false))  // the keys of older versions
              t.CompareMode = 0;
            else
              t.CompareMode = ini.ReadBool(s, QStringLiteral("CompareSize"), false) ? 2 : 1;
          },
          [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) { ini.WriteInteger(s, k, t.CompareMode); })
      .Bool(u"IgnoreJunctions", &T::IgnoreJunctions, true)
      .Bool(u"AllowJunctions", &T::UseJunctions, false)
      .Bool(u"FollowJunctions", &T::FollowJunctions, false)
      .Bool(u"ScanDirectories", &T::ScanDirs, false)
      .Bool(u"NoWriteCache", &T::NoWriteCache, false)
      .Bool(u"TimestampFile", &T::WriteTsFile, false)
      .Bool(u"SkipUnavailDir", &T::SkipDir, false)
      .Bool(u"AllowDisplayOff", &T::DisplayOff, false)
      .Bool(u"NoVolumeCheck", &T::NoVolCheck, false)
      .Int(u"ReplMode", &T::ReplMode, cpNot, InRange(cpNot, cpSimple))
      .Int(u"ReplChar",
           GetSet([](const T &t) { return int(t.ReplChar.unicode()); },
                  [](T &t, int v) { t.ReplChar = v > 0 && v < 0x10000 ? QChar(char16_t(v)) : QChar(u'~'); }),
           126);
  if (withAccount) {
    // A file without a user name leaves the account as it is.
    table.In(kUser)
        .Custom(
            u"Username",
            [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
              const QString user = ini.ReadString(s, k, QString());
              if (!user.isEmpty()) t.UserAccount = user;
            },
            [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) { ini.WriteString(s, k, t.UserAccount); })
        .Custom(
            u"Password",
            [](const TUnicodeIniFile &ini, const QString &s, const QString &k, T &t) {
              if (!t.UserAccount.isEmpty()) t.UserPwd = DecryptStoredPassword(ini.ReadString(s, k, QString()));
            },
            [](TUnicodeIniFile &ini, const QString &s, const QString &k, const T &t) {
              ini.WriteString(s, k, EncryptStoredPassword(t.UserPwd));
            })
        .In(kGlobalSection);
  }
  table.Int(u"DestMode", &T::DestMode, bmDriveFolders)
      .InGroups(kgShort)
      .Text(u"ZipDefault", &T::ZipDefault, kDefaultZipName)
      .InGroups(kgShort)
      .Text(u"ZipName",
            GetSet([](const T &t) { return StoredZipName(t.DestMode, t.UserZipName); },
                   [](T &t, const QString &v) {
                     t.UserZipName = t.DestMode == bmZipPerSource ? StoredZipName(bmZipPerSource, v)
                                     : v.isEmpty()                  ? t.ZipDefault
                                                                    : v;
                   }),
            QString())
      .InGroups(kgShort)
      .Int64(u"ZipSize", &T::MaxZipSize, 0)
      .Int(u"SyncMode", &T::SyncMode, 0)
      .Bool(u"SyncBefore", &T::SyncBefore, false)
      .Bool(u"UseRecycler", &T::UseRecycler, false)
      .Bool(u"BakFiles", &T::BakFiles, false)
      .Int(u"BakSecMode", [](auto &t) -> auto & { return t.BakSec.DirMode; }, sdNone, Clamped(sdNone, sdRootDrive))
      .Text(u"BakPrefix", [](auto &t) -> auto & { return t.BakSec.DirPrefix; }, d.BakSec.DirPrefix)
      // The suffix carries the history counts ("bak-#5/4/2").
      .Text(u"BakSuffix",
            GetSet(
                [](const T &t) {
                  return JoinHistorySuffix(t.BakSec.FileSuffix, t.BakSec.MaxHist, t.BakSec.MinHist, t.BakSec.AgeInWeeks);
                },
                [](T &t, QString v) {
                  SplitHistorySuffix(v, t.BakSec.MaxHist, t.BakSec.MinHist, t.BakSec.AgeInWeeks);
                  t.BakSec.FileSuffix = v;
                }),
            JoinHistorySuffix(d.BakSec.FileSuffix, d.BakSec.MaxHist, d.BakSec.MinHist, d.BakSec.AgeInWeeks))
      .Bool(u"SyncFiles", &T::SyncFiles, false)
      .Int(u"SyncSecMode", [](auto &t) -> auto & { return t.SyncSec.DirMode; }, sdNone, Clamped(sdNone, sdRootDrive))
      .Text(u"SyncPrefix", [](auto &t) -> auto & { return t.SyncSec.DirPrefix; }, d.SyncSec.DirPrefix)
      // The default of the folder suffix is the preferences' prefix, as the system has it.
      .Text(u"DirSuffix", [](auto &t) -> auto & { return t.SyncSec.DirSuffix; }, d.SyncSec.DirPrefix)
      .Text(u"SyncSuffix", [](auto &t) -> auto & { return t.SyncSec.FileSuffix; }, d.SyncSec.FileSuffix)
      .Bool(u"CopySummary", &T::CopySummary, false)
      .Bool(u"CopyAltStreams", &T::CopyAltStreams, false)
      .Bool(u"CopyPermissions", &T::CopyPermissions, false)
      .Bool(u"CreationTime", &T::CreationTime, true)
      .Bool(u"CopyNoAttributes", &T::CopyNoAttributes, false)
      .Bool(u"EmptyDirs", &T::EmptyDirs, false)
      .Int(u"EncryptCommands", &T::CmdEnc, 0)
      .Text(u"PreCommand", StoredCommand(&T::BuPreCmd), QString())
      .Int(u"PreWait", [](auto &t) -> auto & { return t.BuPreCmd.Wait; }, 0)
      .Int(u"PreErrorLevel", [](auto &t) -> auto & { return t.BuPreCmd.ErrorLevel; }, 1)
      .Text(u"PostCommand", StoredCommand(&T::BuPostCmd), QString())
      .Int(u"PostWait", [](auto &t) -> auto & { return t.BuPostCmd.Wait; }, 0)
      .Int(u"PostConditions", [](auto &t) -> auto & { return t.BuPostCmd.ErrorLevel; }, 1)
      .Bool(u"ClearDest", &T::ClearDest, false)
      .Bool(u"ArchBit", &T::ArchBit, false)
      .Bool(u"UseArch", &T::UseArch, false)
      .Bool(u"OnlyArch", &T::OnlyArch, false)
      .Int(u"BackupCount", &T::BackupCount, 1)
      .InGroups(kgStatistics)
      .Days(u"LastBackup", &T::LastBackupTime, dfDateTime, 0.0)
      .InGroups(kgShort | kgStatistics)
      .In(kDirFilter)
      .List(u"Count", u"Mask", TListForm{3, false},
            [](const T &t) {
              QStringList stored;
              for (const QString &mask : t.MaskExprs)
                if (!mask.isEmpty()) stored << QuoteIfNeeded(mask);
              return stored;
            },
            [](T &t, const QStringList &stored) {
              t.MaskExprs.clear();
              for (const QString &value : stored) {
                QString mask = Unquote(value);
                // Older files kept a description before the mask.
                const qsizetype bar = mask.indexOf(u'|');
                if (bar >= 0 && bar + 1 < mask.size()) mask = mask.mid(bar + 1);
                if (!mask.isEmpty()) t.MaskExprs << mask;
              }
            });
  return table;
}

// The three keys of a source folder's filter. A text the filter rejects leaves it at its
// match-all text; StarSwitchesOff: a plain "*" switches the filter off.
void AddFilterKeys(TDirKeys &table, TTextFilter TExtensionList::*filter, QStringView regularKey, QStringView modeKey,
                   QStringView textKey, int defaultMode, bool starSwitchesOff) {
  using D = TExtensionList;
  table.Bool(regularKey,
             GetSet([filter](const D &d) { return (d.*filter).Regular(); },
                    [filter](D &d, bool v) { (d.*filter).SetRegular(v); }),
             false)
      .Int(modeKey,
           GetSet([filter](const D &d) { return int((d.*filter).Mode()); },
                  [filter](D &d, int mode) {
                    if (mode < 0) mode = fmInclude;
                    if (mode > fmExclude) mode = fmOff;
                    (d.*filter).SetMode(TFilterMode(mode));
                  }),
           defaultMode)
      .Custom(
          textKey,
          [filter, starSwitchesOff](const TUnicodeIniFile &ini, const QString &s, const QString &k, D &d) {
            TTextFilter &f = d.*filter;
            QString text = ini.ReadString(s, k, f.MatchAll());
            if (text == u"*.*") text = f.MatchAll();
            try {
              f.SetFilter(text);
            } catch (const EFilterError &e) {
              // The filter reset itself to its match-all text; the run says why.
              d.FilterErrors << e.Message() + QStringLiteral(": \"") + text + u'"';
            }
            if (starSwitchesOff && !f.Regular() && text == u"*") f.SetMode(fmOff);
          },
          [filter](TUnicodeIniFile &ini, const QString &s, const QString &k, const D &d) {
            ini.WriteString(s, k, (d.*filter).Filter());
          });
}

// The number before a "|" (older files kept a display text behind it); Default when none.
auto SizeValue(int64_t TSizeLimits::*member, int64_t def) {
  return GetSet([member](const TExtensionList &d) { return QString::number(d.SizeLimits.*member); },
                [member, def](TExtensionList &d, const QString &text) {
                  bool ok = false;
                  const int64_t v = CopyToCharTrimmed(text, u'|').toLongLong(&ok);
                  d.SizeLimits.*member = !text.isEmpty() && ok ? v : def;
                });
}

// A list of file types as comma text: empty keys and doubles (and, with Other, keys of that
// list) are left out.
auto TypeList(TTypeList TExtensionList::*list, TTypeList TExtensionList::*other) {
  return GetSet([list](const TExtensionList &d) { return ListToCommaText((d.*list).Keys()); },
                [list, other](TExtensionList &d, const QString &v) {
                  TTypeList &l = d.*list;
                  l.Clear();
                  for (const QString &key : CommaTextToList(v))
                    if (!key.isEmpty() && l.IndexOf(key) < 0 && (!other || (d.*other).IndexOf(key) < 0)) l.Add(key);
                });
}

// The keys of a [Dir<nnn>] section, in their order in the file.
const TDirKeys &DirKeys() {
  static const TDirKeys table = [] {
    using D = TExtensionList;
    TDirKeys t;
    t.Bool(u"Enabled", &D::Selected, true)
        .Text(u"Source", &D::VPath, QString())
        .InGroups(kgLocation)
        .Text(u"Volume", &D::VName, QString())
        .InGroups(kgLocation)
        .Int(u"FileMode", &D::SubDirMode, sdmNormal, Clamped(0, 2))
        .InGroups(kgLocation);
    AddFilterKeys(t, &D::FFilter, u"Regular", u"FilterMode", u"Filter", -1, true);
    AddFilterKeys(t, &D::EFilter, u"ExtRegular", u"ExtFilterMode", u"ExtFilter", 0, false);
    // A date or time that cannot be read makes the folder take files of any time.
    const auto anyTime = [](D &d) { d.TmPeriod.Mode = tmAll; };
    t.Int(u"TimeMode", [](auto &d) -> auto & { return d.TmPeriod.Mode; }, tmAll, InRange(0, 7))
        .Int(u"UseCreationTime", [](auto &d) -> auto & { return d.TmPeriod.TmRef; }, trModify, InRange(0, 2))
        .Int(u"Days", [](auto &d) -> auto & { return d.TmPeriod.Days; }, 1)
        .Days(u"DayTime", [](auto &d) -> auto & { return d.TmPeriod.DayTime; }, dfTime, 0.25, anyTime)
        // A slot whose bound is not given (an empty or missing date) has no day 0 as its bound:
        // the folder takes files of any time, as for a date that cannot be read.
        .Days(u"DateFrom", [](auto &d) -> auto & { return d.TmPeriod.Dat1; }, dfDate,
              [](const D &d) { return d.TmPeriod.Dat1; }, anyTime,
              [](D &d) {
                if (d.TmPeriod.Mode == tmNewer || d.TmPeriod.Mode == tmSpan) d.TmPeriod.Mode = tmAll;
              })
        .Days(u"DateTo", [](auto &d) -> auto & { return d.TmPeriod.Dat2; }, dfDate,
              [](const D &d) { return d.TmPeriod.Dat2; }, anyTime,
              [](D &d) {
                if (d.TmPeriod.Mode == tmOlder || d.TmPeriod.Mode == tmSpan) d.TmPeriod.Mode = tmAll;
              })
        .Int(u"SizeMode", [](auto &d) -> auto & { return d.SizeLimits.Mode; }, szAll, InRange(0, 3))
        .Text(u"MinSize", SizeValue(&TSizeLimits::MinSize, 0), QString())
        .Text(u"MaxSize", SizeValue(&TSizeLimits::MaxSize, kDefaultMaxSize), QString())
        .Int(u"Attributes",
             GetSet([](const D &d) { return d.Attributes.ToBits(); },
                    [](D &d, int v) { d.Attributes = TAttributes::FromBits(v); }),
             0)
        .Int(u"FileCount", &D::ICount, -1)
        .InGroups(kgStatistics)
        // The byte count as two 32-bit halves.
        .Int(u"ByteCountH",
             GetSet([](const D &d) { return int32_t(uint64_t(d.IBytes) >> 32); },
                    [](D &d, int32_t v) {
                      d.IBytes = int64_t((uint64_t(uint32_t(v)) << 32) | (uint64_t(d.IBytes) & 0xFFFFFFFFu));
                    }),
             -1)
        .InGroups(kgStatistics)
        .Int(u"ByteCountL",
             GetSet([](const D &d) { return int32_t(uint32_t(uint64_t(d.IBytes) & 0xFFFFFFFFu)); },
                    [](D &d, int32_t v) {
                      d.IBytes = int64_t((uint64_t(d.IBytes) & ~uint64_t(0xFFFFFFFFu)) | uint64_t(uint32_t(v)));
                    }),
             -1)
        .InGroups(kgStatistics)
        .Int(u"SyncCount", &D::SyncCount, 0)
        .InGroups(kgStatistics)
        .Text(u"MountPoint", &D::MountPoint, QString())
        .InGroups(kgStatistics)
        // Only a folder a run has seen on a volume has one: other files stay as they were.
        .WrittenIf([](const D &d) { return !d.MountPoint.isEmpty(); })
        .Int(u"BackupMode",
             GetSet([](const D &d) { return d.InclMode == buExclude ? 1 : 0; },
                    [](D &d, int v) { d.InclMode = (v & 1) ? buExclude : buInclude; }),
             0)
        // Only the list the mode uses is written.
        .Text(u"Include", TypeList(&D::Include, nullptr), QString())
        .WrittenIf([](const D &d) { return d.InclMode == buInclude; })
        .Text(u"Exclude", TypeList(&D::Exclude, &D::Include), QString())
        .WrittenIf([](const D &d) { return d.InclMode != buInclude; })
        .Text(u"DirFilter",
              GetSet([](const D &d) { return ListToCommaText(d.DirMask); },
                     [](D &d, const QString &v) {
                       d.DirMask = CommaTextToList(v);
                       d.DirMask.removeAll(QString());
                     }),
              QString())
        .Bool(u"IncludeDirs", &D::IncludeDirs, false)
        .List(u"SubCount", u"SubDir", TListForm{3, false},
              [](const D &d) {
                // Only folders chosen by hand that still exist, relative to the source folder.
                const QString base = AddPathDelimiter(d.SPath);
                QStringList stored;
                for (const QString &path : d.SubDirList.HandChosen())
                  if (path.startsWith(base) && path.size() > base.size() && PathIsFolder(path))
                    stored << QuoteIfNeeded(path.mid(base.size()));
                return stored;
              },
              [](D &d, const QStringList &stored) {
                if (stored.isEmpty()) return;
                d.SubDirList.Clear();
                for (const QString &value : stored) {
                  QString rel = Unquote(value);
                  if (rel.isEmpty() || IsAbsolutePath(rel) || rel.contains(u':')) continue;
                  // Folders of tasks made on Windows use "\".
                  if (!rel.contains(u'/')) rel.replace(u'\\', u'/');
                  d.SubDirList.Add(AddPathDelimiter(AddPath(d.SPath, rel)));
                }
              });
    return t;
  }();
  return table;
}

// The task's log file as the reader finds it (placeholders of the name expanded), with the run
// counter the name is made with.
QString TaskLogFileOf(const TBackupTask &task, const QString &fileName, const QString &firstVolume, int runCount) {
  if (task.TaskLogName.isEmpty()) return DefaultLogFile;
  // The name a run of the task opens.
  const QString name = MakeLogFileName(task.TaskLogName, fileName,
                                       TaskDestinationPath(task.Destination, task.BuFtp, firstVolume, runCount), true);
  return name.isEmpty() ? DefaultLogFile : name;
}

// The sections of the parts of a file that are read.
QStringList PartSections(unsigned parts) {
  QStringList sections;
  if (parts & tpOptions) sections << kGlobalSection;
  if (parts & tpNetwork) sections << kFtp << kProxy << kMail << kUser;
  if (parts & tpMasks) sections << kDirFilter;
  return sections;
}

void ReadGlobal(const TUnicodeIniFile &ini, TBackupTask &t, const TTaskLoadOptions &o, const QString &fileName) {
  const TTaskDefaults &d = o.Defaults;
  // The log name uses the run counter held before BackupCount is read.
  const int runCount = t.BackupCount;
  const QStringList sections = PartSections(o.Parts);
  if (sections.isEmpty()) return;
  TaskKeys(d, !o.CommandLineAccount).Read(ini, t, sections);
  // An empty fixed password is asked for at run time; without encryption none is kept.
  if (t.FixPassword && t.CryptPwd.isEmpty()) t.FixPassword = false;
  if (t.Encrypt == 0) {
    t.FixPassword = false;
    t.CryptPwd.clear();
    t.EncryptFilenames = false;
  }
  t.LastCrypt = t.Encrypt != 0;
  if (t.IgnoreJunctions) t.UseJunctions = t.FollowJunctions = false;
  if (!IsZipMethod(t.DestMode)) t.EncryptFilenames = false;
  // Old versions kept beside their files always carry a suffix: an empty one is the
  // preferences' (the name the backup writes and every reader looks for).
  if (t.BakSec.DirMode == sdNone && t.BakSec.FileSuffix.isEmpty()) t.BakSec.FileSuffix = DefaultBakSuffix();
  t.BakSec.SetBDateSeparator();
  if (t.SyncSec.DirMode == sdNone && t.SyncSec.FileSuffix.isEmpty()) t.SyncSec.FileSuffix = d.SyncSec.FileSuffix;
  t.SyncSec.SetBDateSeparator();
  if (!t.ClearDest && !t.UseArch) {
    if (!IsZipMethod(t.DestMode)) t.ArchBit = false;
    t.OnlyArch = false;
  }
  t.LastLogFile = TaskLogFileOf(t, fileName, t.Dirs.empty() ? QString() : t.Dirs.front().VName, runCount);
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
  if (task.DestMode == bmZipPerSource) return _("<root directory>") + task.UserZipName;
  return task.UserZipName;
}

QString StoredZipName(int32_t destMode, const QString &shown) {
  if (destMode != bmZipPerSource) return shown;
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
      TMountTableSnapshot::Refresh();  // the medium may be mounted now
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
  if (!PathIsFile(fileName)) return tlMissing;
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = std::make_unique<TUnicodeIniFile>(fileName, true, false);
  } catch (const EIniError &e) {
    if (error) *error = e.Message();
    return tlOpenError;
  }
  if (options.Full) {
    task = NewBackupTask(options.Defaults);
    // The FTP defaults of a new task are not a stored task's: its [Ftp] section rules.
    task.Ftp.clear();
    ReadGlobal(*ini, task, options, fileName);
  }
  const int dirCount = ini->ReadInteger(kGlobalSection, kDirCount, 0);
  if (options.Full && (IsZipMethod(task.DestMode) || (task.DestMode == bmOneFolder && dirCount > 1)))
    task.ClearDest = false;
  if (options.Full && !IsZipMethod(task.DestMode) && task.ClearDest) {
    // The backup mode: "update" is no mode of its own with ClearDest; the other modes rule out
    // synchronisation.
    if (!task.UseArch && !task.ArchBit)
      task.ClearDest = false;
    else
      task.SyncMode = 0;
  }
  const bool replace = !options.ReplSourceDir.isEmpty();
  const bool interactive = ShowsErrors(options.Interaction);
  // Every folder asks where its volume is mounted: the tables are read once per load.
  const TMountTableSnapshot mounts;
  bool stale = false;
  bool cancelled = false;
  // Read every section up to the count (the file's sections may have gaps), and every further
  // consecutive section, so a hand-edited count loses nothing. Only sections that exist are
  // visited: a count far beyond them costs nothing.
  const bool folders = !options.Full || (options.Parts & tpFolders) != 0;
  const std::vector<int> numbers = folders ? DirSectionNumbers(*ini) : std::vector<int>();
  const TDirKeys &dirKeys = DirKeys();
  int next = std::max(dirCount, 0);  // the consecutive section expected beyond the count
  for (const int i : numbers) {
    if (cancelled) break;
    if (i >= dirCount) {
      if (i != next) break;
      ++next;
    }
    const QString sec = DirSection(i);
    TExtensionList where;
    dirKeys.ReadIn(*ini, where, sec, kgLocation);
    if (where.VPath.isEmpty()) continue;
    TExtensionList dir(options.Defaults.NewPeriod, where.SubDirMode);
    // Imported folders belong to another file: their statistics have no section here yet.
    dir.Section = options.Full ? i : -1;
    dir.VPath = replace ? options.ReplSourceDir : where.VPath;
    dir.VName = replace ? QString() : where.VName;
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
      dir.IsAvailable = code == kVolumeOk && PathIsReadableFolder(dir.SPath);
      dirKeys.ReadIn(*ini, dir, sec, kgLocation, true);
      if (dir.ICount < 0 || dir.IBytes < 0) stale = true;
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
    if (task.ClearDest && !task.Dirs.empty()) task.SyncMode = 0;
    const TTaskKeys keys = TaskKeys(TTaskDefaults(), !options.CommandLineAccount);
    if (task.Dirs.empty()) {
      keys.Write(ini, task, kgShort);
      ini.WriteInteger(kGlobalSection, kDirCount, 0);
    } else {
      keys.Write(ini, task);
      std::vector<int> order = options.Order;
      if (order.empty())
        for (int i = 0; i < int(task.Dirs.size()); ++i) order.push_back(i);
      std::erase_if(order, [&](int i) { return i < 0 || i >= int(task.Dirs.size()); });
      ini.WriteInteger(kGlobalSection, kDirCount, int(order.size()));
      for (int n = 0; n < int(order.size()); ++n) {
        DirKeys().WriteIn(ini, task.Dirs[size_t(order[size_t(n)])], DirSection(n));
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
  if (!PathIsFile(fileName)) {
    if (!fileName.isEmpty()) report(failure);
    return;
  }
  // A read-only task file is updated all the same and stays read-only.
  const QByteArray path = FileNameToBytes(fileName);
  struct stat st {};
  // A link in the task file's place is not the task file: its target's bits stay as they are.
  const bool haveMode = sys::LStat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
  if (haveMode) sys::ChModNoFollow(path.constData(), (st.st_mode & 07777) | S_IWUSR);
  try {
    TUnicodeIniFile ini(fileName, false, false);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
    ini.WriteProgramInfo(QStringLiteral("Version"), programVersion);
    ini.DeleteKey(kGlobalSection, QStringLiteral("Program"));
    ini.DeleteKey(kGlobalSection, QStringLiteral("Version"));
    task.EncChg = false;
    task.LastCrypt = task.Encrypt != 0;
    ++task.BackupCount;
    // The file gets the start of this run; the task keeps the time it was read with.
    TBackupTask stats;
    stats.EncChg = false;
    stats.Encrypt = task.Encrypt;
    stats.LastCrypt = task.LastCrypt;
    stats.BackupCount = task.BackupCount;
    stats.LastBackupTime = startTime;
    TaskKeys(TTaskDefaults(), false).Write(ini, stats, kgStatistics);
    for (const TExtensionList &dir : task.Dirs) {
      if (dir.Section < 0) continue;
      const QString sec = DirSection(dir.Section);
      // Only the section the folder came from, and only while it still names the folder.
      TExtensionList stored;
      DirKeys().ReadIn(ini, stored, sec, kgLocation);
      if (!ini.SectionExists(sec) || stored.VPath != dir.VPath) continue;
      DirKeys().WriteIn(ini, dir, sec, kgStatistics);
    }
    ini.UpdateFile();
  } catch (const EWriteError &) {
    report(failure);
  } catch (const EIniError &e) {
    report(failure + u' ' + e.Message());
  }
  if (haveMode) sys::ChModNoFollow(path.constData(), st.st_mode & 07777);
}

}  // namespace arcavel
