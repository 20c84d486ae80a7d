#pragma once
// Old versions of the files a backup replaces: where they are kept (security folders), the
// names of numbered and dated copies, and the pruning of copies past their number or age.
// The name logic is pure; TOldVersions applies it to the destination.

#include "backup/DestinationFiles.h"
#include "backup/TaskLog.h"
#include "model/BuConsts.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace arcavel {

// The folder below which the copy folders of the root modes lie for the source whose
// destination folder is destRoot: the base folder + the first folder of destRoot below it (the
// drive folder), or the base folder itself when destRoot is the base folder.
QString SecurityDriveRoot(const QString &destRoot, const QString &baseDir);
// The name of the copy folder of the day of a run for the dated root mode ("~bak-2024-05-17").
QString DatedSecurityFolderName(const TSecSettings &sec, const QDate &day);
// Name, in destination folder Parent, is where the old versions go (a copy folder of the mode,
// a dated one by its shape): a source folder of that name would meet them there. DestRoot: the
// destination folder of the source folder; BaseDir: the run's destination root.
bool IsSecurityFolderName(const TSecSettings &sec, const QString &parent, const QString &destRoot,
                          const QString &baseDir, const QString &name);

// The folder that keeps the old versions of the files of destination folder dDir (destRoot:
// the destination folder of the source folder; baseDir: the run's destination root; runDate:
// the day of the run, for the dated root folder).
QString SecurityFolderOf(const TSecSettings &sec, const QString &dDir, const QString &destRoot, const QString &baseDir,
                         const QDate &runDate);

// The name of version number i with w digits in folder: the suffix ("#" stands for the number)
// goes before the extension of the plain name n, the compression or encryption extension x
// after it.
QString VersionName(const QString &folder, const QString &n, const QString &suffix, int i, int w, const QString &x);

// The first name the old versions of plain name n would take (any number of a history; suffix
// and x as for VersionName) that is in taken, a source entry's own in the folder; empty when
// none is. Versions kept in a folder of their own meet no source name.
QString TakenVersionNameOf(const TSecSettings &sec, const QSet<QString> *taken, const QString &n,
                           const QString &suffix, const QString &x);

// The compression or encryption extension of the copy eName of plain name dName ("" for none).
QString CopyExtension(const QString &eName, const QString &dName);

// The replacement name of a file whose old version could not be moved away: "-dup" before
// the plain name's extension and after it the compression or encryption extension
// (a.txt.gz becomes a-dup.txt.gz).
QString DupName(const QString &eName, const QString &dName);

// One file whose old version is kept or pruned.
struct TVersionedFile {
  QString PlainName;     // the plain destination name
  QString FinalName;     // the name of the copy (with its compression or encryption extension)
  QString DDir;      // its folder
  QString DestRoot;  // the destination folder of its source folder
  uint64_t OldWriteTime = 0;  // the old version's modification time (FILETIME)
  // The source entries' own names in DDir: no version takes one, none is deleted as a version.
  const QSet<QString> *Taken = nullptr;
};

class TOldVersions {
 public:
  TOldVersions(const TSecSettings &sec, TDestinationFiles &files, TTaskLog &log, int &errorTotal)
      : sec_(sec), files_(files), log_(log), errors_(errorTotal) {}
  void SetRunStart(const QDateTime &start) { start_ = start; }
  QString Folder(const QString &dDir, const QString &destRoot) const;
  // The old version (in the open folder dirFd) gets its version name before the new copy
  // replaces it. False when it could not be kept.
  bool KeepOldVersion(const TVersionedFile &f, int dirFd);
  // The name f's old version takes where keeping it needs no more than a second link beside
  // it (one version, in the file's own folder, none deleted for its age); else empty. Reads
  // only the settings: another thread may then make the link.
  QString LinkedVersionName(const TVersionedFile &f) const;
  // The log line of an old version kept under secName.
  void ReportKept(const TVersionedFile &f, const QString &secName);
  // Deletes the old versions of a file that is up to date once they are past their age.
  void PruneOldVersions(const TVersionedFile &f);
  // Called with the versions' folder once it is open, before anything in it is renamed or
  // deleted (a seam for tests that change the folder at that moment).
  void SetOnFolderOpen(std::function<void(const QString &folder)> onOpen) { folderOpen_ = std::move(onOpen); }

 private:
  QString TakenVersionName(const TVersionedFile &f, const QString &n, const QString &suffix, const QString &x) const;
  QString ExistingVersion(int secFd, const QString &folder, const QString &n, const QString &suffix, int i,
                          const QString &x) const;
  QString RotateNumbered(int secFd, const QString &folder, const QString &n, const QString &suffix, const QString &x);
  // The versions' folder reached from the root now is the one held (device and inode); else
  // logged and counted.
  bool StillInPlace(const QString &folder, uint64_t dev, uint64_t ino);
  bool LinkOldVersion(const TVersionedFile &f, int dirFd, int secFd, const QString &secName);
  double AgeLimit() const;
  const TSecSettings &sec_;
  TDestinationFiles &files_;
  TTaskLog &log_;
  int &errors_;
  QDateTime start_;
  std::function<void(const QString &folder)> folderOpen_;
};

}  // namespace arcavel
