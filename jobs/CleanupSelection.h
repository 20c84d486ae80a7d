#pragma once
// The selection rules of a cleanup run, shared by the walks over a local folder and over an
// FTP server: age, age of security copies by the date in their names, file types, name filter,
// security-copy recognition and the kinds of security-copy folders. No file access except in
// TSourceLookup, which answers whether the source of a copy is gone.

#include "base/StrUtils.h"
#include "base/TextFilter.h"
#include "jobs/AgeFilter.h"
#include "jobs/CleanupTask.h"
#include "jobs/SecCopyFilter.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

// Security-copy kind of a folder: 0 ordinary, 1 a copy folder of backups, 2 a copy folder of
// synchronisations, 3 a dated copy folder older than the security-copy limit (all taken).
enum TSecFolderKind : int { sfkNone = 0, sfkBak = 1, sfkSync = 2, sfkExpired = 3 };

class TCleanupSelection {
 public:
  // Now is the local moment the run starts (the age limits are counted from its day).
  TCleanupSelection(const TCleanupTask &task, const QDateTime &now);

  const TAgeSelection &Age() const { return age_; }
  // Unix seconds (UTC) of the security-copy limit, comparable with ParseSecCopyUnixDate.
  uint32_t SecLimit() const { return secLimit_; }
  // "Only files older than 2 weeks", "All files", ...
  QString AgeText() const;
  // "all", "of type "doc,txt"", "except for types ...".
  QString TypesText() const;

  bool SecMode() const { return task_.Subject == csSecCopies; }
  bool SecAgeOn() const { return SecMode() && task_.SecOn(); }

  // The name a copy is judged by when only its name is known: without ".gz", ".gze" or ".zip"
  // (Compressed) or ".enc" (IgnoreEnc). Compressed tells which of the first applied.
  QString ReducedName(const QString &stored, bool *compressed = nullptr) const;

  // A stored name is a security copy of a backup / of a synchronisation, by the naming rules
  // (a template of nothing but "#" recognises nothing).
  bool IsBakCopy(const QString &stored) const;
  bool IsSyncCopy(const QString &stored) const;
  bool BakFilesOn() const { return bakFilesOn_; }
  bool SyncFilesOn() const { return syncFilesOn_; }

  // The security-copy test of a file of a folder of the given kind.
  bool PassesSecTest(const QString &stored, int kind) const;
  // Age, types (of Plain) and name filter (on FilterName): the tests every mode shares.
  bool PassesCommon(const QString &plain, const QString &filterName, uint32_t fileTime) const;
  // A top-level folder qualifies in the root-directories mode.
  bool RootDirQualifies(const QString &name, uint32_t dirTime) const;

  // The kind of subfolder Name of a folder of kind Parent by its name's shape, and whether the
  // walk enters it. The shape alone preserves; what is taken as a copy folder must be proved
  // (IsVersionsFolder, or the mark of a folder the synchronisation kept).
  int SubFolderKind(int parent, const QString &name) const;
  // Name is the folder of old versions by its whole name ("~bak", "~bak-2025-01-05"; on a server
  // as the task's case change stores it), with folders of backups chosen; Dated: with a date.
  bool IsVersionsFolder(const QString &name, bool *dated = nullptr) const;
  bool EntersFolder(int kind) const { return kind == sfkNone || SecMode(); }

  // The date in the name of a security copy / copy folder lies before the limit.
  bool IsExpiredSecCopy(const QString &name) const;
  bool IsExpiredSecDir(const QString &name) const;

 private:
  bool MatchesType(const QString &plain) const;

  TCleanupTask task_;
  TAgeSelection age_;
  uint32_t secLimit_ = 0;
  TTextFilter filter_{true, true};
  QSet<QString> types_;  // upper case
  TSecCopyFilter bak_, sync_;         // the shared recogniser, for each kind of copies
  QStringList bakMaskedTemplates_;    // backup templates of placeholders only
  bool bakFilesOn_ = false, syncFilesOn_ = false;
};

// Digits from 1-based position From on replaced by "?" (positions below 1 count as 1).
QString MaskDigits(const QString &name, int from);

// Whether the source of a copy is gone from the comparison folder. Only "no such file" counts:
// an entry that cannot be examined keeps its copy. A name matches as the backup named its copy:
// by its bytes, or, where the backup changed the case of names, by the changed name (a copy
// then stands for every source name that changes to it). Folder listings are kept for the run.
class TSourceLookup {
 public:
  explicit TSourceLookup(TTextChange caseMode = tcNone) : caseMode_(caseMode) {}
  // True when none of the names exists in Root/Sub.
  bool Missing(const QString &root, const QString &sub, const QStringList &names);
  // True when Root/Sub is known not to be a folder (gone, or a file).
  bool FolderGone(const QString &root, const QString &sub);

 private:
  // The folders of the source that Root/Sub stands for (with a case change, every folder whose
  // changed names are those of Sub): 0 found, 1 a part is missing, 2 cannot be told.
  int Descend(const QString &root, const QString &sub, QStringList &folders);
  // 0 exists, 1 missing, 2 cannot be told. Found: the source's name of the entry.
  int Lookup(const QString &folder, const QString &name, QStringList *found = nullptr);
  // The listing of a folder, each name with its changed form; false when it cannot be listed
  // (Gone: it does not exist).
  bool Listing(const QString &folder, QMultiHash<QString, QString> *&names, bool &gone);
  TTextChange caseMode_;
  QHash<QString, QMultiHash<QString, QString>> listings_;  // folder -> changed name -> name
  QHash<QString, int> failed_;  // folder -> 1 gone, 2 unreadable
};

}  // namespace arcavel
