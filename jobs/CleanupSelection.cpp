#include "jobs/CleanupSelection.h"

#include "base/FileMask.h"
#include "base/SafeFormat.h"
#include "jobs/StoredName.h"
#include "model/SecCopyNames.h"
#include "platform/FileName.h"
#include "platform/ErrorCodes.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QTimeZone>

#include <sys/stat.h>

namespace arcavel {

namespace {

// "yyyy-mm-dd" and "hh-nn-ss" with every digit masked.
QString Masked(int a, int b, int c) {
  return QString(a, u'?') + u'-' + QString(b, u'?') + u'-' + QString(c, u'?');
}
const QString kDateMask = Masked(4, 2, 2);
const QString kTimeMask = Masked(2, 2, 2);

// The cleanup's age modes in the numbering of the shared age filter.
int SharedAgeMode(int mode) {
  switch (mode) {
    case 1: return 3;   // days
    case 2: return 5;   // weeks
    case 3: return 7;   // months
    case 4: return 9;   // years
    case 5: return 1;   // before the date
    case 6: return 2;   // since the date
    default: return 0;
  }
}

uint32_t UtcMidnight(const QDate &d) {
  const qint64 s = QDateTime(d, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
  return s < 0 ? 0u : s > qint64(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}

// A template without fixed text but with date or time placeholders names its copies by the
// shape of what they expand to: its mask stands where the naming rule puts a suffix (before
// the extension, or at the end of a name without one). Templates with fixed text are the
// shared recogniser's (TSecCopyFilter), which also reads the forms earlier versions wrote.
bool HasMaskedSuffix(const QString &name, const QString &tmpl) {
  const QString mask = QStringLiteral("*.") + SecCopyMatchMask(tmpl);
  return MatchesMask(name, mask) || MatchesMask(name, mask + QStringLiteral(".*"));
}

bool PlaceholdersOnly(const QString &tmpl) { return FixedSuffixPart(tmpl).isEmpty() && tmpl.contains(u'%'); }

}  // namespace

QString MaskDigits(const QString &name, int from) {
  QString m = name;
  for (qsizetype i = std::max(from, 1) - 1; i < m.size(); ++i)
    if (m[i] >= u'0' && m[i] <= u'9') m[i] = u'?';
  return m;
}

TCleanupSelection::TCleanupSelection(const TCleanupTask &task, const QDateTime &now) : task_(task) {
  age_ = GetAgeFilter(SharedAgeMode(task.AgeMode), task.TimeCount, task.Date, now);
  const QDate today = now.date();
  const int n = std::max(1, task.SecCount());
  const QDate limit = task.SecUnit() == 1   ? today.addMonths(-n)
                      : task.SecUnit() == 2 ? today.addMonths(-12 * n)
                                            : today.addDays(-7 * qint64(n));
  // The dates in copy names carry no zone: they are compared as dates.
  secLimit_ = UtcMidnight(limit);
  if (!task.MakeFilter(filter_)) filter_.Reset();
  if (task.TypesMode != 0) {
    for (QString t : task.TypeList.split(u',', Qt::SkipEmptyParts)) {
      t = t.trimmed();
      if (t.startsWith(QStringLiteral("*."))) t = t.mid(2);
      if (t.startsWith(u'.')) t = t.mid(1);
      if (!t.isEmpty()) types_.insert(t.toUpper());
    }
  }
  // Copies of backups and of synchronisations are told apart (a copy folder of either kind is
  // walked by its own rule), each by the shared recogniser.
  bak_ = TSecCopyFilter(task.BakSec, TSecSettings());
  sync_ = TSecCopyFilter(TSecSettings(), task.SyncSec);
  if (task.BakSec.Selection.Contains(ssFiles) && !task.BakSec.FileSuffix.isEmpty()) {
    bakFilesOn_ = true;
    // Templates of placeholders only are recognised by the shape of their dates; one of
    // nothing but "#" names no recognisable copy and recognises nothing.
    for (const QString &item : task.BakSec.FileSuffix.split(u';', Qt::SkipEmptyParts))
      if (const QString tmpl = BakCopyTemplate(item); PlaceholdersOnly(tmpl)) bakMaskedTemplates_ << tmpl;
  }
  syncFilesOn_ = task.SyncSec.Selection.Contains(ssFiles) && !task.SyncSec.FileSuffix.isEmpty();
}

QString TCleanupSelection::AgeText() const {
  if (age_.Compare == acmAll) return _("All files");
  return (task_.Subject == csRootDirs ? _("Only root directories ") : _("Only files ")) + age_.Description;
}

QString TCleanupSelection::TypesText() const {
  if (task_.TypesMode == 1) return SafeFormat(_("of type \"%s\""), {task_.TypeList});
  if (task_.TypesMode == 2) return SafeFormat(_("except for types \"%s\""), {task_.TypeList});
  return _("all");
}

QString TCleanupSelection::ReducedName(const QString &stored, bool *compressed) const {
  if (compressed) *compressed = false;
  const TStoredName n = StoredNameOf(stored);
  if (task_.Compressed && n.Compressed()) {
    if (compressed) *compressed = true;
    return n.Inner;
  }
  if (task_.IgnoreEnc && n.Kind == TStoredKind::Encrypted) return n.Inner;
  return stored;
}

bool TCleanupSelection::IsBakCopy(const QString &stored) const {
  if (!bakFilesOn_) return false;
  // A compressed or encrypted copy carries the suffix before its added extension.
  const QString inner = StoredNameOf(stored).Inner;
  if (bak_.IsCopyFile(stored) || (inner != stored && bak_.IsCopyFile(inner))) return true;
  for (const QString &t : bakMaskedTemplates_)
    if (HasMaskedSuffix(stored, t) || (inner != stored && HasMaskedSuffix(inner, t))) return true;
  return false;
}

bool TCleanupSelection::IsSyncCopy(const QString &stored) const { return syncFilesOn_ && sync_.IsCopyFile(stored); }

bool TCleanupSelection::PassesSecTest(const QString &stored, int kind) const {
  const bool files = task_.Subject == csFiles;
  switch (kind) {
    case sfkExpired: return true;
    case sfkBak: return bakFilesOn_ ? IsBakCopy(stored) : !files;
    case sfkSync: return syncFilesOn_ ? IsSyncCopy(stored) : !files;
    default: break;
  }
  const bool bak = bakFilesOn_ && IsBakCopy(stored);
  const bool sync = syncFilesOn_ && IsSyncCopy(stored);
  // Deleting files keeps the security copies chosen to be preserved; the security-copy mode
  // takes only those.
  return files ? !bak && !sync : bak || sync;
}

bool TCleanupSelection::MatchesType(const QString &plain) const {
  if (task_.TypesMode == 0) return true;
  const qsizetype dot = plain.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QString() : plain.mid(dot + 1).toUpper();
  const bool listed = !ext.isEmpty() && types_.contains(ext);
  return task_.TypesMode == 1 ? listed : !listed;
}

bool TCleanupSelection::PassesCommon(const QString &plain, const QString &filterName, uint32_t fileTime) const {
  return MatchesAgeSelection(age_, fileTime) && filter_.MatchesFilter(filterName) && MatchesType(plain);
}

bool TCleanupSelection::RootDirQualifies(const QString &name, uint32_t dirTime) const {
  const qsizetype dot = name.lastIndexOf(u'.');
  return MatchesAgeSelection(age_, dirTime) && filter_.MatchesFilter(dot > 0 ? name.left(dot) : name);
}

int TCleanupSelection::SubFolderKind(int parent, const QString &name) const {
  if (parent == sfkBak || parent == sfkExpired) return parent;
  if (parent == sfkSync) return SecAgeOn() && IsExpiredSecDir(name) ? sfkExpired : sfkSync;
  int kind = sfkNone;
  if (bak_.IsCopyDir(name))
    kind = sfkBak;
  else if (sync_.IsCopyDir(name))
    kind = sfkSync;
  if (kind != sfkNone && SecAgeOn() && IsExpiredSecDir(name)) kind = sfkExpired;
  return kind;
}

bool TCleanupSelection::IsVersionsFolder(const QString &name, bool *dated) const {
  if (dated) *dated = false;
  if (!task_.BakSec.Selection.Contains(ssDirs)) return false;
  return IsVersionsFolderName(task_.BakSec.DirPrefix, name, Qt::CaseSensitive,
                              task_.FtpBackup ? task_.FtpPar.CaseMode : tcNone, dated);
}

bool TCleanupSelection::IsExpiredSecCopy(const QString &name) const {
  for (const TSecSettings *s : {&task_.BakSec, &task_.SyncSec}) {
    if (!s->Selection.Contains(ssFiles)) continue;
    for (const QString &item : s->FileSuffix.split(u';', Qt::SkipEmptyParts)) {
      const qsizetype at = item.indexOf(QStringLiteral("%bdate%"), 0, Qt::CaseInsensitive);
      if (at < 0) continue;
      const QString fixed = item.left(at).trimmed();
      const int p = fixed.isEmpty() ? 0 : int(name.indexOf(fixed, 0, Qt::CaseInsensitive)) + 1;
      const QString m = MaskDigits(name, p);
      qsizetype d = m.indexOf(kDateMask + u'.');
      if (d < 0 && m.endsWith(kDateMask)) d = m.size() - 10;
      if (d < 0) {
        const QChar sep = s->BDateSeparator.isNull() ? QChar(u'-') : s->BDateSeparator;
        d = m.indexOf(kDateMask + sep + kTimeMask + u'.');
      }
      uint32_t t = 0;
      if (d >= 0 && ParseSecCopyUnixDate(name, d, t) && t < secLimit_) return true;
    }
  }
  return false;
}

bool TCleanupSelection::IsExpiredSecDir(const QString &name) const {
  const qsizetype d = MaskDigits(name, 1).indexOf(kDateMask);
  uint32_t t = 0;
  return d >= 0 && ParseSecCopyUnixDate(name, d, t) && t < secLimit_;
}

// ---- comparison with the source ----------------------------------------------------------------

bool TSourceLookup::Listing(const QString &folder, QMultiHash<QString, QString> *&names, bool &gone) {
  auto it = listings_.find(folder);
  if (it != listings_.end()) {
    names = &it.value();
    return true;
  }
  const int f = failed_.value(folder, 0);
  if (f != 0) {
    gone = f == 1;
    return false;
  }
  TFileStat st;
  const uint32_t rc = StatPath(FileNameToBytes(folder), true, st);
  if (rc != 0 || !S_ISDIR(st.mode)) {
    gone = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND || (rc == 0 && !S_ISDIR(st.mode));
    failed_.insert(folder, gone ? 1 : 2);
    return false;
  }
  uint32_t listed = 0;
  const QStringList entries = FolderEntryNames(folder, false, &listed);
  if (listed != 0) {
    gone = false;
    failed_.insert(folder, 2);
    return false;
  }
  QMultiHash<QString, QString> set;
  for (const QString &e : entries) set.insert(ChangeTextCase(e, caseMode_), e);
  names = &*listings_.insert(folder, set);
  return true;
}

int TSourceLookup::Lookup(const QString &folder, const QString &name, QStringList *found) {
  const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
  if (caseMode_ == tcNone) {
    // Names kept as they are: only the same bytes are the same file ("Notes.txt" is not
    // "notes.txt").
    TFileStat st;
    const uint32_t rc = StatPath(FileNameToBytes(path), false, st);
    if (rc == 0) {
      if (found) *found = {name};
      return 0;
    }
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? 1 : 2;
  }
  QMultiHash<QString, QString> *names = nullptr;
  bool gone = false;
  if (!Listing(folder, names, gone)) {
    if (gone) return 1;
    // The folder cannot be listed: the entry under the copy's own name may still be examined.
    TFileStat st;
    const uint32_t rc = StatPath(FileNameToBytes(path), false, st);
    if (rc == 0 && found) *found = {name};
    return rc == 0 ? 0 : 2;
  }
  const QStringList matches = names->values(ChangeTextCase(name, caseMode_));
  if (matches.isEmpty()) {
    // A name the listing cannot give back (too long to examine, say) is no proof either way.
    TFileStat st;
    const uint32_t rc = StatPath(FileNameToBytes(path), false, st);
    if (rc == 0 && found) *found = {name};
    return rc == 0 ? 0 : rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? 1 : 2;
  }
  if (found) *found = matches;
  return 0;
}

int TSourceLookup::Descend(const QString &root, const QString &sub, QStringList &folders) {
  folders = {root};
  for (const QString &part : sub.split(u'/', Qt::SkipEmptyParts)) {
    QStringList next;
    int worst = 1;
    for (const QString &folder : folders) {
      QStringList found;
      const int r = Lookup(folder, part, &found);
      if (r == 1) continue;
      if (r == 2) {
        worst = 2;
        continue;
      }
      for (const QString &e : found) next << (folder.endsWith(u'/') ? folder + e : folder + u'/' + e);
    }
    if (next.isEmpty()) return worst;
    folders = next;
  }
  return 0;
}

bool TSourceLookup::Missing(const QString &root, const QString &sub, const QStringList &names) {
  QStringList folders;
  const int r = Descend(root, sub, folders);
  if (r != 0) return r == 1;
  for (const QString &folder : folders)
    for (const QString &n : names)
      if (Lookup(folder, n) != 1) return false;
  return true;
}

bool TSourceLookup::FolderGone(const QString &root, const QString &sub) {
  QStringList folders;
  const int r = Descend(root, sub, folders);
  if (r != 0) return r == 1;
  bool gone = true;
  for (const QString &folder : folders) {
    TFileStat st;
    const uint32_t rc = StatPath(FileNameToBytes(folder), true, st);
    if (rc == 0 ? S_ISDIR(st.mode) : rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) gone = false;
  }
  return gone;
}

}  // namespace arcavel
