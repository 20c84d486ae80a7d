#pragma once
// How files and folders become source entries of a task: chosen files stored as masks that
// select exactly them, files dropped from several folders split into one entry per folder, the
// split size of zip archives, and whether removing an entry may offer to delete its backup.

#include "model/BackupTask.h"
#include "net/FtpParams.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace arcavel {

class IUserPrompts;

// The mask that selects exactly the file Name in the name filter of an individual-files entry
// (which adds no extension rule): "*", "?" and "[" become "[*]", "[?]" and "[[]", a leading "+"
// "[+]". False for a name the mask list cannot hold ("|" or a leading "!").
bool FileNameMask(const QString &name, QString &mask);
// The names back from an individual-files filter (masks made by FileNameMask).
QStringList FileNamesOfMasks(const QString &maskText);

// Files grouped by their folder, in the order the folders first appear.
std::vector<std::pair<QString, QStringList>> GroupFilesByFolder(const QStringList &files);

// A new entry of individual files: the folder with an include filter of exactly Names. False
// (with Error naming the file) when a name cannot be held.
bool MakeFilesEntry(const QString &folder, const QStringList &names, const TTimePeriod &period, TExtensionList &entry,
                    QString *error = nullptr);

// Reads the text of the split-size field: "unlimited" (any case) or empty gives 0; a size of
// at least 65536 bytes is taken; anything else is refused (false, size 0).
bool SplitSizeFromText(const QString &text, const QString &unlimited, int64_t &size);

// Removing entry Index may offer to delete its backup at the destination: only for methods
// that give each source folder a folder of its own at the destination (not zip archives, not
// "One directory without full path", where the whole destination would go), not while the
// destination is cleared before each run, and not when the source lies inside the destination.
bool OffersBackupDeletion(const TBackupTask &task, const QString &expandedDest, int index);

// The backup folder of entry Index, when removing the entry offers to delete it; empty
// otherwise. Base receives the expanded destination: the folder, or for an FTP destination the
// remote folder of the task's server (the backup folder then with "/").
QString BackupDirToOffer(const TBackupTask &task, int index, QString *base = nullptr);

// Deletes the backup of Source on the FTP server of Par (its passwords filled in): connects as a
// backup run does, enters Base (made when missing) and deletes the folder the method gives
// Source there, with everything below it. Message is the text to show, as DeleteBackupDir's;
// false when the connection, the folder or the deletion failed. Prompts serves a certificate
// question.
bool DeleteFtpBackupDir(TFtpParams par, const QString &base, int destMode, const QString &driveId, const QString &source,
                        IUserPrompts &prompts, QString &message);

// Deletes a backup folder with everything below it (symbolic links are removed, never
// followed). Message is the text to show: the folder and the count of files deleted, or the
// error. False when the folder or the destination was missing or something stayed.
bool DeleteBackupDir(const QString &base, const QString &dir, QString &message);

}  // namespace arcavel

namespace arcavel {

// A new source entry for Dir as the folder list adds one: placeholders expanded into SPath,
// the volume label of a removable drive, available when its drive is there.
TExtensionList NewSourceEntry(const QString &dir, TSubDirMode mode, const TTimePeriod &period);

// Tests an entry's volume (without asking) and folder again: available when the volume is
// there and the folder can be read. True when the availability changed.
bool UpdateEntryAvailability(TExtensionList &entry, bool noVolumeCheck);

}  // namespace arcavel
