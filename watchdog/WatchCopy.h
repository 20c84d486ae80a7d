#pragma once
// The copy of one task's pending files in one pass, on a runner thread of the launcher. Each
// file is copied by the copy engine into a temporary name beside its copy; the copies of a batch
// are made durable together (one sync per file system), then each older copy moves up one
// version number by rename and the new copy takes the final name by rename. A kill at any moment
// leaves no partial file under a final name and never loses a version: a name whose versions
// cannot be moved keeps its old copy and stays pending.
//
// Both sides are reached through folder handles: the watched folder is opened from "/" (a link
// on its path only of root's or the runner's own, see platform/TrustedPath.h) and must still be
// the folder that was watched; the folders below it and below the destination are opened level
// by level without following links, and a source file is read through its folder's handle. A
// copy takes its final name only when its source did not change while it was copied; else the
// file stays pending. Unchanged means: the same file, size, modification and change times
// (nanoseconds) before and after the copy; and, when those times are not older than the tick the
// copy started in (a rewrite within one tick of the clock or of the file system's time grain
// leaves them as they were), the source read once more holds what was copied (CRC and length). Missing destination folders are made; the first pass that writes in a
// folder removes the temporaries a killed run left there.
//
// Layout as the main program's plain copies: the destination (its "%hour%" replaced), the
// drive's folder when the task has one, the path of the file after its drive; ".gz" for a gzip
// copy, ".zip" for every file of a zip task; versions "name.bak-<k>.ext" + that suffix.

#include "backup/RunHost.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

struct TWatchCopyJob {
  int Id = 0;              // the entry's number (1-based), shown in the log lines
  QString TaskName;        // the task file's name without folder
  QString DestDir;         // the task's destination folder
  QString BaseDir;         // the watched source folder
  int DestMode = 0;        // 0 a folder per drive, 1 the full source path
  QString DrvId;           // drive folder template (DestMode 0)
  QStringList NoComp;      // extensions never compressed
  QStringList Files;       // names relative to BaseDir
  int Compress = 0;        // 0 none, 1 gzip, 2 single-file zip
  int Retain = 0;          // older versions kept
  // The watched folder as it was when watching started (both 0: not known, any folder goes).
  uint64_t BaseDev = 0, BaseIno = 0;
  // Seams for tests: Midway runs on the copying thread once the copy of a file has read its first
  // part (Attempt 0, then 1 for the copy made again at once); TimeGrainNs > 0 makes the file
  // times and the clock as coarse as that, as on a file system whose times tick slowly.
  std::function<void(const QString &name, int attempt)> Midway;
  // Runs once a batch of copies is written and synced, before any takes its final name.
  std::function<void()> BeforePlacing;
  int64_t TimeGrainNs = 0;
};

// The identity of the watched folder Dir, opened as a pass opens it: false with the line to show
// in Error when it cannot be (a link of another user's on its path, or no folder).
bool WatchedFolderIdentity(const QString &dir, uint64_t &dev, uint64_t &ino, QString *error = nullptr);

struct TWatchCopyOutcome {
  QStringList Failed;   // not copied (or changed while being copied): they stay pending
  int Copied = 0;
};

// The copy's final name of the source file S (absolute), at the hour Hour.
QString WatchCopyName(const TWatchCopyJob &job, const QString &source, int hour, QString *suffix = nullptr);
// The same in two steps: the folder that stands for the watched folder at the hour, which asks
// the mount table, once for a pass; then each file's name below it.
QString WatchCopyFolder(const TWatchCopyJob &job, int hour);
QString WatchCopyNameIn(const TWatchCopyJob &job, const QString &folder, const QString &source, QString *suffix = nullptr);
// The name of older version K of Final (whose compression suffix is Suffix).
QString WatchVersionName(const QString &final, const QString &suffix, int k);

// Whether a copy still stands for its source by what a rescan can see without reading either: a
// plain copy (not compressed) has the source's size, and the copy's modification time is the
// source's, which the copy was given to the nanosecond. A file system that keeps coarser times
// stores that time cut to its grain, which the copy's time shows in its trailing zeros (two
// seconds, a second, ... 100 ns): a source time within that grain of the copy's counts as the
// same.
bool CopyLooksCurrent(int64_t sourceSize, int64_t sourceMTimeNs, int64_t copySize, int64_t copyMTimeNs, bool plain);

// Copies the files on the calling thread. The host's Log gets each file's line (indent 0); a
// cancel of its control ends the pass after the current file (the rest stay pending). The pass
// shows no progress and asks nothing.
TWatchCopyOutcome CopyWatchedFiles(const TWatchCopyJob &job, const TRunHost &host);

}  // namespace arcavel
