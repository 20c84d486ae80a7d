#include "model/SecCopyNames.h"

#include "base/FileMask.h"
#include "base/PathUtils.h"
#include "model/ArcavelSettings.h"
#include "model/HistorySuffix.h"
#include "platform/FileName.h"
#include "platform/Clock.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>


namespace arcavel {

QString DefaultBakSuffix() {
  const QString &s = ArcavelSettings.SecCopySettings.BakSuffix;
  return s.isEmpty() ? kDefaultBakSuffix : s;
}

QString DefaultSyncSuffix() {
  const QString &s = ArcavelSettings.SecCopySettings.SyncSuffix;
  return s.isEmpty() ? kDefaultSyncSuffix : s;
}

QString DefaultBakPrefix() {
  const QString &s = ArcavelSettings.SecCopySettings.BakPrefix;
  return s.isEmpty() ? kDefaultBakPrefix : s;
}

QString DefaultSyncPrefix() {
  const QString &s = ArcavelSettings.SecCopySettings.SyncPrefix;
  return s.isEmpty() ? kDefaultSyncPrefix : s;
}

namespace {

// The longest file name the file systems take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

const QString kFDate = QStringLiteral("%fdate%");
const QString kBDate = QStringLiteral("%bdate%");
const QString kBTime = QStringLiteral("%btime%");

// The UTC time of a FILETIME, or the current time when it cannot be shown.
QDateTime FileTimeUtc(uint64_t fileTime) {
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;  // 1970-01-01 in ticks since 1601
  if (fileTime != 0) {
    const qint64 ms = qint64(fileTime / 10000) - qint64(kEpochTicks / 10000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    if (t.isValid() && t.date().year() >= 1601 && t.date().year() <= 9999) return t;
  }
  return Clock().NowUtc();
}

// Replaces the placeholders that are given (a null text leaves that placeholder).
QString ReplacePlaceholders(QString s, const QString &fdate, const QString &bdate, const QString &btime) {
  if (!fdate.isNull()) s.replace(kFDate, fdate, Qt::CaseInsensitive);
  if (!bdate.isNull()) s.replace(kBDate, bdate, Qt::CaseInsensitive);
  if (!btime.isNull()) s.replace(kBTime, btime, Qt::CaseInsensitive);
  return s;
}

QString FDateText(uint64_t fileTime) {
  return FileTimeUtc(fileTime).toString(QStringLiteral("yyyy-MM-dd-HH-mm"));
}
QString BDateText() { return Clock().NowLocal().toString(QStringLiteral("yyyy-MM-dd")); }
QString BTimeText() { return Clock().NowLocal().toString(QStringLiteral("HH-mm-ss")); }

QString ExpandAll(const QString &tmpl, uint64_t fileTime) {
  return ReplacePlaceholders(tmpl, FDateText(fileTime), BDateText(), BTimeText());
}

QString ToMasks(const QString &tmpl) {
  return ReplacePlaceholders(tmpl, QStringLiteral("?\?\?\?-?\?-?\?-?\?-?\?"), QStringLiteral("?\?\?\?-?\?-?\?"),
                             QStringLiteral("?\?-?\?-?\?"));
}

// The suffix a template produces, as a regular expression: the placeholders stand for the
// digits they expand to, "#" for one or two digits (earlier versions of the program numbered a
// history of fewer than ten copies with one digit, and some wrote the number without the "-"
// in front of it: "a.bak1.txt" for "bak-#"), any other character for itself.
QString SuffixExpression(const QString &tmpl) {
  QString re;
  for (qsizetype i = 0; i < tmpl.size();) {
    if (tmpl.mid(i, 7).compare(kFDate, Qt::CaseInsensitive) == 0) {
      re += QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}");
      i += 7;
    } else if (tmpl.mid(i, 7).compare(kBDate, Qt::CaseInsensitive) == 0) {
      re += QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}");
      i += 7;
    } else if (tmpl.mid(i, 7).compare(kBTime, Qt::CaseInsensitive) == 0) {
      re += QStringLiteral("[0-9]{2}-[0-9]{2}-[0-9]{2}");
      i += 7;
    } else if (tmpl.at(i) == u'#') {
      // A single copy keeps the "#" as written ("a.bak#.txt" for the stored "bak#").
      re += QStringLiteral("(?:[0-9]{1,2}|#)");
      ++i;
    } else if (tmpl.at(i) == u'-' && i + 1 < tmpl.size() && tmpl.at(i + 1) == u'#') {
      re += QStringLiteral("-?");
      ++i;
    } else {
      re += QRegularExpression::escape(QString(tmpl.at(i)));
      ++i;
    }
  }
  return re;
}

// A template that names copies which can be told apart from other files: it has fixed text,
// or (with noFixedPart) at least a date or time placeholder. "#" alone or nothing names none.
bool Recognisable(const QString &tmpl, bool noFixedPart) {
  if (!FixedSuffixPart(tmpl).isEmpty()) return true;
  if (!noFixedPart) return false;
  return tmpl.contains(kFDate, Qt::CaseInsensitive) || tmpl.contains(kBDate, Qt::CaseInsensitive) ||
         tmpl.contains(kBTime, Qt::CaseInsensitive);
}

// Where the suffix of a copy stands in FileName: [from, to) covers "." + suffix. The suffix
// stands where SecCopyFileName puts it: before the extension (name.suffix.ext, also an empty
// one: "b.suffix." is the copy of "b."), before the extension and the compression or
// encryption extension of a stored copy (name.suffix.ext.gz), in front of the one leading dot
// of a name without stem (".suffix.bashrc"), or, unless WithoutExt, at the end (name.suffix,
// the copy of a file without extension).
// AnyTemplate: also a template that names no copy by its shape alone ("#"), for a reader that
// then proves the copy by the name of its file.
bool FindSecCopySuffix(const QString &fileName, const QString &tmpl, bool withoutExt, bool noFixedPart, qsizetype &from,
                       qsizetype &to, bool anyTemplate = false) {
  if (tmpl.isEmpty() || (!anyTemplate && !Recognisable(tmpl, noFixedPart))) return false;
  const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
  QString name = fileName.mid(nameStart);
  // Bytes of a name that are no UTF-8 stand as lone surrogates, which the expressions refuse
  // to read: one stand-in character each keeps every position.
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar ch = name.at(i);
    if (ch.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
      ++i;
    else if (ch.isSurrogate())
      name[i] = QChar(QChar::ReplacementCharacter);
  }
  // Readers test every name of a folder against the same template: its expressions are kept.
  struct TCompiled {
    QString Tmpl;
    QRegularExpression BeforeExt, AtEnd;
  };
  thread_local TCompiled c;
  if (c.Tmpl != tmpl) {
    const QString sfx = SuffixExpression(tmpl);
    // A name may hold a line break: "." takes it, and the end is the end of the whole name.
    const auto opt = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    c.Tmpl = tmpl;
    c.BeforeExt = QRegularExpression(
        QStringLiteral("^(.*)(\\.") + sfx + QStringLiteral(")(\\.[^.]*)(?:\\.(?:gz|gze|enc|zip))?\\z"), opt);
    c.AtEnd = QRegularExpression(QStringLiteral("^(.+)(\\.") + sfx + QStringLiteral(")\\z"), opt);
  }
  QRegularExpressionMatch m = c.BeforeExt.match(name);
  // Without a stem the rest must be a name of its own (".bashrc", not "." alone).
  if (m.hasMatch() && m.capturedLength(1) == 0 && m.capturedLength(3) < 2) m = QRegularExpressionMatch();
  if (!m.hasMatch() && !withoutExt) m = c.AtEnd.match(name);
  if (!m.hasMatch()) return false;
  from = nameStart + m.capturedStart(2);
  to = nameStart + m.capturedEnd(2);
  return true;
}

bool ReadDigits(const QString &s, qsizetype from, qsizetype count, int &value) {
  if (from < 0 || from + count > s.size()) return false;
  value = 0;
  for (qsizetype i = from; i < from + count; ++i) {
    const QChar c = s.at(i);
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c.unicode() - u'0');
  }
  return true;
}

}  // namespace

// ---- backups ----------------------------------------------------------------------------

QString ExpandSecFileSuffix(const QString &tmpl, uint64_t fileTime) {
  if (tmpl.isEmpty()) return DefaultBakSuffix();
  return ExpandAll(tmpl, fileTime);
}

QString ExpandSecDirSuffix(const QString &tmpl) {
  if (tmpl.isEmpty()) return DefaultBakSuffix();
  return ReplacePlaceholders(tmpl, QString(), BDateText(), BTimeText());
}

QString SecCopyMatchMask(const QString &tmpl) { return ToMasks(tmpl); }

QString FixedSuffixPart(const QString &tmpl) {
  qsizetype p = tmpl.indexOf(u'%');
  if (p < 0) p = tmpl.indexOf(u'#');
  return p < 0 ? tmpl : tmpl.left(p);
}

bool HasSecCopySuffix(const QString &fileName, const QString &tmpl, bool withoutExt) {
  qsizetype from = 0, to = 0;
  return FindSecCopySuffix(fileName, tmpl, withoutExt, true, from, to);
}

bool IsSecCopyName(const QString &fileName, const QString &tmpl) {
  qsizetype from = 0, to = 0;
  return FindSecCopySuffix(fileName, tmpl, false, true, from, to);
}

QString RemoveSecCopySuffix(const QString &fileName, const QString &tmpl) {
  qsizetype from = 0, to = 0;
  if (!FindSecCopySuffix(fileName, tmpl, false, true, from, to)) return fileName;
  return fileName.left(from) + fileName.mid(to);
}

bool ParseSecCopyDate(const QString &name, qsizetype index, double &date) {
  date = 0;
  int y = 0, m = 0, d = 0;
  if (!ReadDigits(name, index, 4, y) || !ReadDigits(name, index + 5, 2, m) || !ReadDigits(name, index + 8, 2, d))
    return false;
  const QDate qd(y, m, d);
  if (!qd.isValid()) return false;
  date = double(QDate(1899, 12, 30).daysTo(qd));
  return true;
}

bool ParseSecCopyUnixDate(const QString &name, qsizetype index, uint32_t &unixTime) {
  unixTime = 0;
  double date = 0;
  if (!ParseSecCopyDate(name, index, date)) return false;
  const double secs = (date - 25569.0) * 86400.0;
  unixTime = secs <= 0 ? 0 : secs >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(secs);
  return true;
}

void DefaultBakSecSettings(TSecSettings &s) {
  s.DirMode = sdNone;
  s.DirPrefix = DefaultBakPrefix();
  s.DirSuffix = DefaultBakSuffix();
  s.FileSuffix = DefaultBakSuffix();
  s.MaxHist = 1;
  s.MinHist = 1;
  s.AgeInWeeks = 0;
}

namespace {

// The mark of a cut stem: "~" and the first bytes of a digest of the whole name, so that two
// names that agree in every byte that is kept still get names of their own.
QString CutMark(const QString &wholeName) {
  const QByteArray d = QCryptographicHash::hash(FileNameToBytes(wholeName), QCryptographicHash::Sha256);
  return u'~' + QString::fromLatin1(d.left(6).toHex());
}

// Stem + tail, or where that is longer than a file name may be, the stem cut character by
// character (never inside a pair) with the cut marked, until it fits; empty when not even one
// character of the stem is left. Legacy: the mark earlier versions wrote ("~" alone).
QString FitName(QString stem, const QString &tail, const QString &wholeName, bool legacy = false) {
  QString name = stem + tail;
  if (FileNameToBytes(name).size() <= kMaxFileNameBytes) return name;
  const QString mark = legacy ? QStringLiteral("~") : CutMark(wholeName);
  while (!stem.isEmpty()) {
    stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() && stem.at(stem.size() - 2).isHighSurrogate() ? 2 : 1);
    if (stem.isEmpty()) break;
    name = stem + mark + tail;
    if (FileNameToBytes(name).size() <= kMaxFileNameBytes) return name;
  }
  return QString();
}

QString CopyFileName(const QString &plainName, const QString &dotSuffix, const QString &storedExt, bool legacy) {
  // A leading dot starts no extension; a trailing one is an empty extension and stays.
  const qsizetype dot = plainName.lastIndexOf(u'.');
  const QString stem = dot < 0 ? plainName : plainName.left(dot);
  const QString ext = dot < 0 ? QString() : plainName.mid(dot);
  return FitName(stem, dotSuffix + ext + storedExt, plainName, legacy);
}

bool CopyMatches(const QString &copyName, const QString &plainName, const QString &tmpl, bool legacy) {
  qsizetype from = 0, to = 0;
  if (!FindSecCopySuffix(copyName, tmpl, false, true, from, to, true)) return false;
  const QString sfx = copyName.mid(from, to - from);
  for (const char *x : {"", ".gz", ".gze", ".enc", ".zip"}) {
    const QString storedExt = QString::fromLatin1(x);
    if (!copyName.endsWith(storedExt, Qt::CaseInsensitive)) continue;
    if (CopyFileName(plainName, sfx, copyName.right(storedExt.size()), legacy) == copyName) return true;
  }
  return false;
}

}  // namespace

QString SecCopyFileName(const QString &plainName, const QString &dotSuffix, const QString &storedExt) {
  return CopyFileName(plainName, dotSuffix, storedExt, false);
}

bool SecCopyMatches(const QString &copyName, const QString &plainName, const QString &tmpl) {
  return CopyMatches(copyName, plainName, tmpl, false);
}

bool SecCopyMatchesEarlierCut(const QString &copyName, const QString &plainName, const QString &tmpl) {
  return CopyMatches(copyName, plainName, tmpl, true);
}

bool IsCutStem(const QString &stem) {
  // Read without an expression: a stem may hold bytes that are no UTF-8.
  if (stem.endsWith(u'~')) return true;
  if (stem.size() < 13 || stem.at(stem.size() - 13) != u'~') return false;
  for (qsizetype i = stem.size() - 12; i < stem.size(); ++i) {
    const char16_t c = stem.at(i).unicode();
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

QString SecCopyOwnerName(const QString &copyName, const QString &tmpl) {
  qsizetype from = 0, to = 0;
  if (!FindSecCopySuffix(copyName, tmpl, false, true, from, to, true)) return QString();
  return copyName.left(from) + copyName.mid(to);
}

QString BakCopyTemplate(const QString &stored) {
  QString suffix = stored.trimmed();
  int32_t maxHist = 1, minHist = 1, ageInWeeks = 0;
  SplitHistorySuffix(suffix, maxHist, minHist, ageInWeeks);
  return suffix.isEmpty() ? DefaultBakSuffix() : suffix;
}

QString HistoryCopyName(const QString &fileName, const QString &historySuffix, int number) {
  QString suffix = historySuffix;
  suffix.replace(u'#', QStringLiteral("%1").arg(number, 2, 10, QChar(u'0')));
  return SecCopyFileName(fileName, u'.' + suffix);
}

QString LegacyHistoryCopyName(const QString &fileName, const QString &historySuffix, int number) {
  if (number < 1 || number > 9) return {};
  QString suffix = historySuffix;
  suffix.replace(u'#', QString::number(number));
  return SecCopyFileName(fileName, u'.' + suffix);
}

// ---- synchronisation ----------------------------------------------------------------------

QString ExpandSyncFileSuffix(const QString &tmpl, uint64_t fileTime) {
  return tmpl.isEmpty() ? QString() : u'-' + ExpandAll(tmpl, fileTime);
}

QString ExpandSyncDirSuffix(const QString &tmpl) {
  return tmpl.isEmpty() ? QString() : u'-' + ReplacePlaceholders(tmpl, QString(), BDateText(), BTimeText());
}

QString ExpandSyncNameSuffix(const QString &tmpl, uint64_t fileTime) {
  return tmpl.isEmpty() ? QString() : u'.' + ExpandAll(tmpl, fileTime);
}

QString MakeSyncSecCopyName(const QString &fileName, const QString &tmpl, uint64_t fileTime) {
  if (tmpl.isEmpty()) return fileName;
  if (tmpl.startsWith(u'+')) return fileName + ExpandSyncNameSuffix(tmpl.mid(1), fileTime);
  return AddNameSuffix(fileName, ExpandSyncNameSuffix(tmpl, fileTime));
}

QString SyncCopyFileName(const QString &fileName, const QString &tmpl, uint64_t fileTime, const QString &storedExt) {
  if (tmpl.isEmpty()) return FitName(fileName, storedExt, fileName);
  if (tmpl.startsWith(u'+')) return FitName(fileName, ExpandSyncNameSuffix(tmpl.mid(1), fileTime) + storedExt, fileName);
  // The suffix goes where AddNameSuffix puts it: before the extension.
  const QString ext = ExtractExt(fileName);
  return FitName(RemoveFileExt(fileName),
                 ExpandSyncNameSuffix(tmpl, fileTime) + (ext.isEmpty() ? QString() : u'.' + ext) + storedExt, fileName);
}

QString SyncSecCopyMatchMask(const QString &tmpl) {
  if (tmpl.isEmpty()) return DefaultSyncSuffix();
  return ToMasks(tmpl);
}

bool IsNoSyncSecCopy(const QString &fileName, const QString &tmpl, bool isZip, bool isGz, bool isEnc) {
  if (tmpl.startsWith(u'+')) {
    QString mask = QStringLiteral("*.") + SyncSecCopyMatchMask(tmpl.mid(1));
    if (isZip)
      mask += QStringLiteral(".zip");
    else if (isGz)
      mask += QStringLiteral(".gz*");
    else if (isEnc)
      mask += QStringLiteral(".enc");
    return !MatchesMask(fileName, mask);
  }
  const QString mask = u'.' + SyncSecCopyMatchMask(tmpl);
  const QString ext = ExtractExt(fileName);
  if (!ext.isEmpty() && MatchesMask(u'.' + ext, mask)) return false;  // the suffix ends the name
  return !MatchesMask(fileName, u'*' + mask + QStringLiteral(".*"));
}

void ReadSecSettingsFromTask(const TMemIniFile &ini, TSecSettings &bakSec, TSecSettings &syncSec) {
  const QString global = QStringLiteral("Global");
  bakSec.DirMode = sdNone;
  bakSec.Selection = {};
  bakSec.DirPrefix = ini.ReadString(global, QStringLiteral("BakPrefix"), DefaultBakPrefix()) + DefaultBakSuffix();
  // The template as the backup writes its copies: counts split off, an empty one the default.
  const QString suffix = BakCopyTemplate(ini.ReadString(global, QStringLiteral("BakSuffix"), DefaultBakSuffix()));
  bakSec.FileSuffix = suffix;

  syncSec.DirMode = sdNone;
  syncSec.Selection = {};
  syncSec.DirPrefix =
      ini.ReadString(global, QStringLiteral("SyncPrefix"), DefaultSyncPrefix()) + DefaultSyncSuffix();
  syncSec.FileSuffix = ini.ReadString(global, QStringLiteral("SyncSuffix"), DefaultSyncSuffix());
}

void DefaultSyncSecSettings(TSecSettings &s) {
  s.DirMode = sdNone;
  s.DirPrefix = DefaultSyncPrefix();
  s.DirSuffix.clear();
  s.FileSuffix = DefaultSyncSuffix();
  s.MaxHist = 1;
  s.MinHist = 1;
  s.AgeInWeeks = 0;
}

}  // namespace arcavel
