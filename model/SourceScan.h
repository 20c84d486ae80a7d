#pragma once
// The statistics scan of source folders: walks a folder tree with the folder's sub-folder
// selection, file filters and type lists, counts what would be backed up, and files new file
// types into the include or exclude list. Headless: progress goes to callbacks, a flag cancels.

#include "model/BackupTask.h"

#include <QString>

#include <atomic>
#include <functional>

namespace arcavel {

struct TFindData;

struct TScanHost {
  // The job engine's test whether a found file is selected (name filter, attributes, size,
  // time). Without one, the folder's name filter and size limits decide.
  std::function<bool(const TFindData &file, const TExtensionList &entry)> FileMatches;
  // The task's AllowJunctions: linked folders are walked.
  bool IncludeLinks = false;
  // Progress: the folder being scanned, and the running total ("Found: ...").
  std::function<void(const QString &folder)> OnStatus;
  std::function<void(const QString &info)> OnInfo;
  // Set by the user's Cancel; checked after every file.
  const std::atomic<bool> *Cancel = nullptr;
  // Decimal units in the totals text.
  bool DecimalSizes = false;
};

// Scans Root + Rel into Entry. False when cancelled.
bool ScanDirectory(const QString &root, const QString &rel, const TScanHost &host, TExtensionList &entry);
// Rescans one folder; all or nothing: false (and the folder as before) when the folder does
// not exist or the scan was cancelled.
bool UpdateDirStatistics(TExtensionList &entry, const TScanHost &host);
// Rescans every folder whose DoUpdate is set, with ScanSelected also every selected folder;
// stops at the first that fails (false). A rescanned folder gets SyncCount 0.
bool UpdateAllDirStatistics(TBackupTask &task, bool scanSelected, const TScanHost &host);

// "No files", "1 file totaling %s" or "%u files totaling %s".
QString FilesTotalText(int32_t count, int64_t bytes, bool decimalSizes = false);
// Count and bytes of the selected folders, and their text.
struct TSelectionTotals {
  int32_t Count = 0;
  int64_t Bytes = 0;
  QString Text;
};
TSelectionTotals SelectionTotals(const TBackupTask &task, bool decimalSizes = false);

}  // namespace arcavel
