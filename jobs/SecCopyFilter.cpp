/*
 * Turns the copy settings of backup and synchronisation into suffix templates and folder masks
 * once, in the constructor; the name tests then only read them. File names are tested against the
 * backup templates first, then the synchronisation's suffix. A kind that is not selected leaves
 * its list, flag or mask empty, which switches its test off. The dated folder test at the end
 * stands apart and uses no filter state.
 */
#include "jobs/SecCopyFilter.h"

#include "base/FileMask.h"
#include "model/HistorySuffix.h"
#include "model/SecCopyNames.h"

namespace arcavel {

TSecCopyFilter::TSecCopyFilter(const TSecSettings &bakSec, const TSecSettings &syncSec) {
  if (bakSec.Selection.Contains(ssFiles)) {
    // A template that names no recognisable copy ("#" alone) recognises nothing rather than
    // every file (IsSecCopyName).
    // A suffix as the backup task stores it ("bak-#3/4/2") carries its history counts: only
    // the template names the copies.
    for (const QString &item : bakSec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
      QString suffix = item.trimmed();
      int32_t maxHist = 1, minHist = 1, ageInWeeks = 0;
      SplitHistorySuffix(suffix, maxHist, minHist, ageInWeeks);
      bakSuffixes_ << suffix;
      // The template stays in the list all the same, so that IsCopyFileOf can still match it
      // against a known original.
      if (FixedSuffixPart(suffix).isEmpty()) shapeless_ = true;
    }
  }
  if (syncSec.Selection.Contains(ssFiles) && !syncSec.FileSuffix.isEmpty()) {
    syncFiles_ = true;
    syncSuffix_ = syncSec.FileSuffix;
  }
  if (bakSec.Selection.Contains(ssDirs) && !bakSec.DirPrefix.isEmpty())
    bakDirMask_ = SecCopyMatchMask(bakSec.DirPrefix) + u'*';
  if (syncSec.Selection.Contains(ssDirs) && !syncSec.DirPrefix.isEmpty())
    syncDirMask_ = SecCopyMatchMask(syncSec.DirPrefix) + u'*';
}

bool TSecCopyFilter::IsCopyFile(const QString &name) const {
  for (const QString &s : bakSuffixes_)
    if (IsSecCopyName(name, s)) return true;
  if (syncFiles_) {
    const QString lower = name.toLower();
    const bool zip = lower.endsWith(QStringLiteral(".zip"));
    const bool gz = lower.endsWith(QStringLiteral(".gz")) || lower.endsWith(QStringLiteral(".gze"));
    const bool enc = lower.endsWith(QStringLiteral(".enc"));
    // The test answers the opposite question, hence the negation.
    if (!IsNoSyncSecCopy(name, syncSuffix_, zip, gz, enc)) return true;
  }
  return false;
}

bool TSecCopyFilter::IsCopyFileOf(const QString &name, const QString &of) const {
  for (const QString &s : bakSuffixes_)
    if (SecCopyMatches(name, of, s)) return true;
  return false;
}

bool TSecCopyFilter::IsCopyDir(const QString &name) const {
  return (!bakDirMask_.isEmpty() && MatchesMask(name, bakDirMask_)) ||
         (!syncDirMask_.isEmpty() && MatchesMask(name, syncDirMask_));
}

bool IsVersionsFolderName(const QString &dirPrefix, const QString &name, Qt::CaseSensitivity cs, TTextChange change,
                          bool *dated) {
  if (dated) *dated = false;
  for (const QString &plain : {dirPrefix + DefaultBakSuffix(), dirPrefix}) {
    // Without a prefix the first pass would take a plain "bak" folder for one of old versions.
    if (dirPrefix.isEmpty()) break;
    const QString b = ChangeTextCase(plain, change);
    if (name.compare(b, cs) == 0) return true;
    double date = 0;
    // Eleven is the hyphen plus ten characters of date: "~bak-2024-03-01" has 15, "~bak" 4, and
    // the date is read from index 5.
    if (name.size() == b.size() + 11 && name.startsWith(b + u'-', cs) && ParseSecCopyDate(name, b.size() + 1, date)) {
      if (dated) *dated = true;
      return true;
    }
  }
  return false;
}

}  // namespace arcavel
