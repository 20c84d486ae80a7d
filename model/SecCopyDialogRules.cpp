/*
 * Turns a stored security-copy record into what a dialog shows, and the edited view back into a
 * record. In each group an Open function builds the view, and a Result function copies the old
 * record and overwrites the fields the dialog controls. For backups and synchronisation, the
 * Choose and Set functions apply what one choice changes elsewhere in the view, and a States
 * function derives visibility and enabling from the view. The functions keep no state of their
 * own, so States has to be computed again after a change to the view. The Refused checks are
 * separate from the Result functions, which do not call them.
 */
#include "model/SecCopyDialogRules.h"

#include "base/PathUtils.h"
#include "model/SecCopyNames.h"
#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

namespace {

// Strips every leading dot, so "..bak" gives "bak" and a text of dots alone gives an empty string;
// callers must handle the empty case.
QString WithoutLeadingDots(const QString &s) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == u'.') ++i;
  return s.mid(i);
}

// The suffix of a stored history ("bak-#") as the user typed it ("bak").
QString WithoutHistoryMark(QString s) {
  while (!s.isEmpty() && (s.back() == u'#' || s.back() == u'-')) s.chop(1);
  return s;
}

}  // namespace

bool HasSecPlaceholder(const QString &suffix) {
  for (const char *p : {"%fdate%", "%bdate%", "%btime%"})
    if (suffix.contains(QLatin1String(p), Qt::CaseInsensitive)) return true;
  return false;
}

// ---- backups ------------------------------------------------------------------------------

TBakSecView OpenBakSecView(TBakOptions options, bool sepDrives, const TSecSettings &s) {
  TBakSecView v;
  v.Prefix = s.DirPrefix;
  v.DirSuffix = s.DirSuffix;
  TSecDirMode mode = s.DirMode;
  // A choice that is not offered would be selected unseen: ZIP archives know only a subfolder.
  if ((options == boFTP || options == boZip) && mode > sdSubDir) mode = sdSubDir;
  // This works on the local mode only, so the record keeps sdRootDrive until a result is made from
  // the view.
  if (!sepDrives && mode == sdRootDrive) mode = sdRootDir;
  switch (mode) {
    case sdSubDir: v.Location = slSubDir; break;
    case sdSepDir: v.Location = slSepDir; break;
    case sdRootDir: v.Location = slRootDir; break;
    case sdRootDate:
      v.Location = slRootDir;
      v.ByDate = true;
      v.ByDrive = sepDrives;
      break;
    case sdRootDrive:
      v.Location = slRootDir;
      v.ByDrive = true;
      break;
    default: v.Location = slOriginal; break;
  }
  v.MaxHist = std::clamp(int(s.MaxHist), 1, 99);
  // BakSecResult appends "-#" again, so the mark has to go here: "bak-#" with five copies shows
  // "bak", whereas an unstripped text would be stored as "bak-#-#". With a single copy the suffix
  // is shown as stored.
  v.Suffix = v.MaxHist >= 2 ? WithoutHistoryMark(s.FileSuffix) : s.FileSuffix;
  // Needs MaxHist already clamped to at least 1, because std::clamp is undefined when the upper
  // bound lies below the lower one.
  v.MinHist = std::clamp(int(s.MinHist), 1, v.MaxHist);
  v.AgeInWeeks = std::clamp(int(s.AgeInWeeks), 0, 999);
  if (HasSecPlaceholder(v.Suffix)) v.MaxHist = v.MinHist = 1;
  return v;
}

TBakSecStates BakSecStates(TBakOptions options, bool sepDrives, const TBakSecView &v) {
  TBakSecStates st;
  st.AgeGroupVisible = options != boFTP;
  st.AgeCaptionOfBackup = v.ByDate;
  st.SepDirVisible = st.RootDirVisible = st.AgeGroupVisible && options != boZip;
  st.PrefixVisible = v.Location != slOriginal;
  st.ByDateVisible = v.Location == slRootDir;
  st.ByDriveVisible = v.Location == slRootDir && sepDrives;
  st.ByDriveEnabled = !v.ByDate;
  st.SuffixGroupVisible = st.HistoryGroupVisible = !v.ByDate;
  st.PlaceholdersVisible = options != boZip;
  // Placeholders and a history exclude each other: a count above 1 disables the placeholder
  // buttons, and a placeholder in the suffix disables the maximum counter below.
  st.PlaceholdersEnabled = v.MaxHist <= 1;
  st.FDateEnabled = st.PlaceholdersEnabled && st.SepDirVisible;
  st.MaxEnabled = !HasSecPlaceholder(v.Suffix);
  st.MinEnabled = v.MaxHist > 1 && v.AgeInWeeks > 0;
  st.MinLimit = std::max(1, v.MaxHist);
  return st;
}

void ChooseBakLocation(TBakSecView &v, TSecLocation location, bool sepDrives) {
  v.Location = location;
  v.ByDate = false;
  if (location != slRootDir || !sepDrives) v.ByDrive = false;
  // Separation by date empties the suffix, so leaving it through a new location has to fill the
  // suffix again.
  if (v.Suffix.isEmpty()) v.Suffix = DefaultBakSuffix();
}

// Switching off leaves ByDrive as it was: with sepDrives, on and then off ends with drive
// separation checked.
void SetBakByDate(TBakSecView &v, bool on, bool sepDrives) {
  v.ByDate = on;
  if (on) {
    v.Suffix.clear();
    v.ByDrive = sepDrives;
  } else if (v.Suffix.isEmpty()) {
    v.Suffix = DefaultBakSuffix();
  }
}

void SetBakSuffix(TBakSecView &v, const QString &suffix) {
  v.Suffix = suffix;
  if (HasSecPlaceholder(suffix)) v.MaxHist = v.MinHist = 1;
}

void SetBakMaxHist(TBakSecView &v, int maxHist) {
  v.MaxHist = std::clamp(maxHist, 1, 99);
  v.MinHist = std::clamp(v.MinHist, 1, v.MaxHist);
  if (v.MaxHist > 1 && v.Suffix.isEmpty()) v.Suffix = DefaultBakSuffix();
}

bool BakSecSuffixRefused(const TBakSecView &v) {
  // Decided before the character check: an empty suffix is accepted as soon as the copies go to a
  // folder, which also covers separation by date.
  if (v.Suffix.isEmpty()) return v.Location == slOriginal;
  return !IsValidFileName(v.Suffix);
}

bool BakSecPrefixRefused(const TBakSecView &v) { return v.Location != slOriginal && !IsValidFileName(v.Prefix); }

TSecSettings BakSecResult(const TBakSecView &v, const TSecSettings &settings) {
  TSecSettings r = settings;
  // ByDate counts only together with slRootDir, so a flag left set under another location has no
  // effect on the record.
  const bool byDate = v.Location == slRootDir && v.ByDate;
  int maxHist = std::clamp(v.MaxHist, 1, 99);
  // A history needs a fixed suffix, and dated folders keep no suffix: the stored form could
  // not carry a count without one ("5/4/1" would read back as the suffix "5").
  if (HasSecPlaceholder(v.Suffix) || byDate) maxHist = 1;
  r.MaxHist = maxHist;
  // Uses the reduced maximum, not the one in the view: with "%bdate%", a maximum of 5 and a
  // minimum of 3, both are stored as 1.
  r.MinHist = std::clamp(v.MinHist, 1, maxHist);
  if (maxHist == 1) {
    r.FileSuffix = v.Suffix;
  } else {
    // For a history of three, ".bak" is stored as "bak-#", and "." alone as "#".
    const QString text = WithoutLeadingDots(v.Suffix);
    r.FileSuffix = text.isEmpty() ? QStringLiteral("#") : text + QStringLiteral("-#");
  }
  r.AgeInWeeks = std::clamp(v.AgeInWeeks, 0, 999);
  switch (v.Location) {
    case slSubDir: r.DirMode = sdSubDir; break;
    case slSepDir: r.DirMode = sdSepDir; break;
    // Date wins over drive, and the drive choice is not stored with it; OpenBakSecView sets it
    // again from sepDrives.
    case slRootDir: r.DirMode = byDate ? sdRootDate : v.ByDrive ? sdRootDrive : sdRootDir; break;
    default: r.DirMode = sdNone; break;
  }
  if (byDate) r.FileSuffix.clear();
  // For copies left in place the view's prefix is ignored: the record keeps its own, and only an
  // empty one gets the default.
  if (r.DirMode != sdNone)
    r.DirPrefix = v.Prefix;
  else if (r.DirPrefix.isEmpty())
    r.DirPrefix = DefaultBakPrefix();
  r.SetBDateSeparator();
  return r;
}

// ---- synchronisation ------------------------------------------------------------------------

TSyncSecView OpenSyncSecView(bool isFtp, bool sepDrives, const TSecSettings &s) {
  TSyncSecView v;
  v.Prefix = s.DirPrefix;
  v.DirSuffix = s.DirSuffix;
  v.FileSuffix = s.FileSuffix;
  TSecDirMode mode = s.DirMode;
  // sdRootDate is not listed, so it falls to the default case below and opens as slOriginal, with
  // FTP or without.
  if (isFtp && (mode == sdSepDir || mode == sdRootDir || mode == sdRootDrive)) mode = sdSubDir;
  if (!sepDrives && mode == sdRootDrive) mode = sdRootDir;
  switch (mode) {
    case sdSubDir: v.Location = slSubDir; break;
    case sdSepDir: v.Location = slSepDir; break;
    case sdRootDir: v.Location = slRootDir; break;
    case sdRootDrive:
      v.Location = slRootDir;
      v.ByDrive = true;
      break;
    default: v.Location = slOriginal; break;
  }
  return v;
}

TSyncSecStates SyncSecStates(bool isFtp, bool sepDrives, const TSyncSecView &v) {
  TSyncSecStates st;
  st.SepDirVisible = st.RootDirVisible = !isFtp;
  st.FDateEnabled = !isFtp;
  st.DirPrefixVisible = v.Location == slOriginal;
  st.LocationPrefixVisible = v.Location != slOriginal;
  st.ByDriveVisible = v.Location == slRootDir && sepDrives;
  return st;
}

void ChooseSyncLocation(TSyncSecView &v, TSecLocation location) {
  v.Location = location;
  // Cleared even when slRootDir is chosen again, unlike in ChooseBakLocation, which can keep it.
  v.ByDrive = false;
  if (location == slOriginal && v.FileSuffix.isEmpty()) v.FileSuffix = DefaultSyncSuffix();
}

// The order decides what is reported: with both a bad file suffix and a bad prefix the result is
// 1.
int SyncSecRefusedField(const TSyncSecView &v) {
  if (!IsValidFileName(v.FileSuffix)) return 1;
  if (!IsValidFileName(v.DirSuffix)) return 2;
  if (!IsValidFileName(v.Prefix)) return 3;
  return 0;
}

TSecSettings SyncSecResult(const TSyncSecView &v, const TSecSettings &settings) {
  TSecSettings r = settings;
  switch (v.Location) {
    case slSubDir: r.DirMode = sdSubDir; break;
    case slSepDir: r.DirMode = sdSepDir; break;
    case slRootDir: r.DirMode = v.ByDrive ? sdRootDrive : sdRootDir; break;
    default: r.DirMode = sdNone; break;
  }
  r.FileSuffix = WithoutLeadingDots(v.FileSuffix);
  // Tested after the dots are stripped, so "." also gets the default suffix when copies stay in
  // place; in a folder the suffix may stay empty.
  if (r.DirMode == sdNone && r.FileSuffix.isEmpty()) r.FileSuffix = DefaultSyncSuffix();
  r.DirPrefix = v.Prefix.isEmpty() ? DefaultSyncPrefix() : v.Prefix;
  r.DirSuffix = v.DirSuffix;
  r.SetBDateSeparator();
  return r;
}

// ---- restore, verify and cleanup -----------------------------------------------------------

TRestoreSecView OpenRestoreSecView(const TSecSettings &s) {
  TRestoreSecView v;
  v.IncludeDirs = s.Selection.Contains(ssDirs);
  v.IncludeFiles = s.Selection.Contains(ssFiles);
  v.Prefix = s.DirPrefix;
  v.Suffix = s.FileSuffix;
  return v;
}

TSecSettings RestoreSecResult(const TRestoreSecView &v, const TSecSettings &settings) {
  TSecSettings r = settings;
  // Starts from an empty selection, otherwise a choice the user unchecked would survive from the
  // copied record.
  r.Selection = {};
  if (v.IncludeDirs) r.Selection.Include(ssDirs);
  if (v.IncludeFiles) r.Selection.Include(ssFiles);
  r.DirPrefix = v.Prefix;
  r.FileSuffix = v.Suffix;
  r.SetBDateSeparator();
  return r;
}

void ImportRestoreSecNames(const TMemIniFile &ini, TRestoreSecView &bak, TRestoreSecView &sync) {
  TSecSettings b, s;
  // Reads into scratch records because this call also resets their selection; only the names are
  // taken over. The backup suffix arrives with its history counts split off, and each prefix with
  // the default suffix appended.
  ReadSecSettingsFromTask(ini, b, s);
  bak.Prefix = b.DirPrefix;
  bak.Suffix = b.FileSuffix;
  sync.Prefix = s.DirPrefix;
  sync.Suffix = s.FileSuffix;
}

QString RestoreSecHint(TAction action) {
  switch (action) {
    case taVerify: return _("Specify the same settings used for the backup to be verified.");
    case taCleanup: return _("Specify the same settings used for the backup to be cleaned up.");
    default: return _("Specify the same settings used for the backup to be restored.");
  }
}

}  // namespace arcavel
