#pragma once
// The rules of the three security-copy dialogs without their widgets: what each dialog shows
// of a TSecSettings record when it opens, which controls are visible and enabled for what it
// shows, what a user's choice changes elsewhere in it, and the record that OK makes of it. The
// dialogs in model/ui bind their controls to these views.

#include "base/MemIniFile.h"
#include "model/BuConsts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// What the destination of a backup task does with old versions.
enum TBakOptions : uint8_t {
  boDefault,  // files are copied
  boFTP,      // the destination is an FTP server
  boZip,      // files are packed into ZIP archives
};

// The location choices of the backup and synchronisation dialogs.
enum TSecLocation : uint8_t {
  slOriginal,  // "Leave in original directory"
  slSubDir,    // "Move to subdirectory"
  slSepDir,    // "Move to separate directory"
  slRootDir,   // "Move to subdirectory in root"
};

// True when a suffix template holds one of the placeholders "%fdate%", "%bdate%", "%btime%"
// (any case).
bool HasSecPlaceholder(const QString &suffix);

// ---- backups ------------------------------------------------------------------------------

// What the dialog "Security copies during backups" shows.
struct TBakSecView {
  TSecLocation Location = slOriginal;
  bool ByDate = false;   // "Separated by backup date"
  bool ByDrive = false;  // "Separated by drive"
  QString Suffix;        // the file-suffix text (a history without its "-#")
  QString Prefix;
  QString DirSuffix;  // shown read-only
  int MaxHist = 1, MinHist = 1, AgeInWeeks = 0;
  bool operator==(const TBakSecView &) const = default;
};

// Visibility and enabled states of its controls.
struct TBakSecStates {
  bool AgeGroupVisible = true;
  bool AgeCaptionOfBackup = false;  // "Maximum age of backup" instead of "... of older versions"
  bool SepDirVisible = true, RootDirVisible = true;
  bool PrefixVisible = false;  // the prefix edit and the read-only folder suffix
  bool ByDateVisible = false, ByDriveVisible = false, ByDriveEnabled = false;
  bool SuffixGroupVisible = true, HistoryGroupVisible = true;
  bool PlaceholdersVisible = true, PlaceholdersEnabled = true, FDateEnabled = true;
  bool MaxEnabled = true, MinEnabled = false;
  int MinLimit = 1;  // the upper limit of the minimum counter
  bool operator==(const TBakSecStates &) const = default;
};

// The view of a record on opening. With FTP, or for ZIP archives (where any folder mode is a
// subfolder), a mode beyond sdSubDir opens as sdSubDir; without SepDrives sdRootDrive opens as
// sdRootDir. A history shows its suffix without the trailing "#" and "-".
TBakSecView OpenBakSecView(TBakOptions options, bool sepDrives, const TSecSettings &settings);
TBakSecStates BakSecStates(TBakOptions options, bool sepDrives, const TBakSecView &view);

// The user chose a location: "Separated by backup date" is cleared, "Separated by drive" too
// unless it can show, and an empty suffix gets the default backup suffix.
void ChooseBakLocation(TBakSecView &view, TSecLocation location, bool sepDrives);
// "Separated by backup date": on clears the suffix and checks "Separated by drive" (where it can
// show); off gives an empty suffix the default backup suffix.
void SetBakByDate(TBakSecView &view, bool on, bool sepDrives);
// The suffix text: one with a placeholder keeps a single copy (the counters show 1).
void SetBakSuffix(TBakSecView &view, const QString &suffix);
// The maximum number of copies: above 1 an empty suffix gets the default backup suffix; the
// minimum follows it down.
void SetBakMaxHist(TBakSecView &view, int maxHist);

// The suffix OK refuses ("Invalid suffix for backup copies!"): empty while the copies stay in
// the original folder, or holding a character no file name may hold.
bool BakSecSuffixRefused(const TBakSecView &view);
// The folder prefix OK refuses: a character no file name may hold while copies go to a folder.
bool BakSecPrefixRefused(const TBakSecView &view);
// The record OK makes of the view on top of Settings (DirSuffix is never changed). A history
// stores its suffix without leading "." and with "-#" ("#" alone for an empty one); a suffix
// with a placeholder keeps one copy; copies separated by date keep no suffix and no history.
TSecSettings BakSecResult(const TBakSecView &view, const TSecSettings &settings);

// ---- synchronisation ------------------------------------------------------------------------

// What the dialog "Security copies during synchronization" shows.
struct TSyncSecView {
  TSecLocation Location = slOriginal;
  bool ByDrive = false;
  QString Prefix;  // both prefix edits show it
  QString DirSuffix;
  QString FileSuffix;
  bool operator==(const TSyncSecView &) const = default;
};

struct TSyncSecStates {
  bool SepDirVisible = true, RootDirVisible = true;
  bool FDateEnabled = true;       // the two "%fdate%" buttons
  bool DirPrefixVisible = true;   // "Prefix" of renamed directories (copies left in place)
  bool LocationPrefixVisible = false;  // the location's prefix edit and the read-only folder suffix
  bool ByDriveVisible = false;
  bool operator==(const TSyncSecStates &) const = default;
};

// With FTP a mode beyond sdSubDir opens as sdSubDir; without SepDrives sdRootDrive opens as
// sdRootDir; sdNone and modes not offered here leave the copies in place.
TSyncSecView OpenSyncSecView(bool isFtp, bool sepDrives, const TSecSettings &settings);
TSyncSecStates SyncSecStates(bool isFtp, bool sepDrives, const TSyncSecView &view);
// The user chose a location: "Separated by drive" is cleared; copies left in place give an
// empty file suffix the default synchronisation suffix.
void ChooseSyncLocation(TSyncSecView &view, TSecLocation location);
// The first of the view's names OK refuses (a character no file name may hold): 1 file suffix,
// 2 directory suffix, 3 prefix; 0 none.
int SyncSecRefusedField(const TSyncSecView &view);
// The record OK makes: the file suffix without leading "." (the default one for an empty suffix
// left in place), the prefix (the default one when empty), the directory suffix as entered.
TSecSettings SyncSecResult(const TSyncSecView &view, const TSecSettings &settings);

// ---- restore, verify and cleanup -----------------------------------------------------------

// What the dialog of the security copies a restore, verify or cleanup respects shows of one
// record (the copies of backups, or those of synchronisation).
struct TRestoreSecView {
  bool IncludeDirs = false, IncludeFiles = false;
  QString Prefix, Suffix;
  bool operator==(const TRestoreSecView &) const = default;
};

TRestoreSecView OpenRestoreSecView(const TSecSettings &settings);
// The record OK makes: the selection from the two choices, prefix and suffix as entered.
TSecSettings RestoreSecResult(const TRestoreSecView &view, const TSecSettings &settings);
// The names an import from an open backup task file puts into the views (the choices stay).
void ImportRestoreSecNames(const TMemIniFile &ini, TRestoreSecView &bak, TRestoreSecView &sync);
// The hint line of the dialog for the action.
QString RestoreSecHint(TAction action);

}  // namespace arcavel
