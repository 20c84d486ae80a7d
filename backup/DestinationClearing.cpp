/*
 * Empties a folder tree depth first: ClearTree recurses into the subfolders, hands the folder's
 * own files to DeleteFiles, then lets RemoveFolder take the folder if no file was left. Failures
 * travel up as a false result, while the deletion and error counters add up over the whole walk. A
 * stop request is checked between entries and between these steps, and ends the walk without
 * itself counting as a failure.
 */
#include "backup/DestinationClearing.h"

#include "backup/DestinationFolder.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "model/Destinations.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <cmath>

namespace arcavel {

namespace {

const QString kCategory = QStringLiteral("B");

}  // namespace

bool TDestinationClearing::ClearTree(const QString &baseDir, const QString &subDir, bool deleteRoot) {
  bool result = true;
  const QString f = subDir.isEmpty() ? RemovePathDelimiters(baseDir) : AddPath(baseDir, subDir);
  // A path that is not a folder counts as success, since there is nothing to empty.
  if (!PathIsFolder(f, false)) return true;
  // A folder that is or holds a source is never emptied, whatever led here.
  if (checks_.HoldsSource(f)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, kCategory, SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {f}));
    return false;
  }
  std::vector<TFindData> entries;
  const uint32_t rc = ListFolder(f, entries);
  for (const TFindData &e : entries) {
    // A failed subfolder ends the descent into its siblings, but the files of this folder are
    // still deleted below.
    if (Stopped() || !result) break;
    if (e.Stat.IsDir()) result = ClearTree(baseDir, AddPath(subDir, e.FileName), false);
  }
  if (Stopped() || rc != 0) return result && rc == 0;
  int seen = 0, gone = 0;
  if (!DeleteFiles(f, subDir, entries, seen, gone)) result = false;
  // A stop can leave files not yet met, so seen == gone would not prove the folder empty.
  if (Stopped()) return result;
  // With three files met and two deleted the folder stays; the top folder has an empty subDir and
  // goes only with deleteRoot.
  if (seen == gone && (deleteRoot || !subDir.isEmpty()) && !RemoveFolder(f)) result = false;
  return result;
}

// The files of folder f (subDir below the cleared folder); seen: files met, gone: deleted.
bool TDestinationClearing::DeleteFiles(const QString &f, const QString &subDir, const std::vector<TFindData> &entries,
                                       int &seen, int &gone) {
  bool result = true;
  // root_ must have no trailing delimiter, or the lock file would not be recognised.
  const bool atRoot = RemovePathDelimiters(f) == root_;
  for (const TFindData &e : entries) {
    if (e.Stat.IsDir()) continue;
    // Counted before the lock file is skipped, so a folder keeping it has seen above gone and is
    // not removed.
    ++seen;
    // The run's own lock stays while the run holds it.
    if (atRoot && e.FileName == QStringView(kRunLockFileName)) continue;
    const QString path = AddPath(f, e.FileName);
    if (uint32_t code = DeleteFileChecked(path, true)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, kCategory, SafeFormat(_("Error deleting file: \"%s\""), {path}),
                           SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
      result = false;
    } else {
      ++deleted_;
      ++gone;
      if (progress_) {
        progress_->WriteStatus(2, PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                                             shownBefore_ + deleted_, true));
        // With 8 files expected and 2 deleted this gives 25; shownBefore_ enters only the status
        // text.
        if (total_ > 0) progress_->SetStepProgress(int(std::lround(100.0 / total_ * deleted_)));
      }
      log_.WriteToLog(llVerbose, QStringLiteral("     -> ") +
                             SafeFormat(_("File was deleted: \"%s\""), {AddPath(subDir, e.FileName)}));
    }
    if (Stopped()) break;
  }
  return result;
}

bool TDestinationClearing::RemoveFolder(const QString &f) {
  ChangeFileAttr(f, faReadOnly, true, false);
  if (uint32_t code = RemoveEmptyDirectory(f)) {
    log_.WriteErrorToLog(llShort, kCategory, SafeFormat(_("Error deleting directory: \"%s\""), {f}),
                         SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
    return false;
  }
  log_.WriteToLog(llVerbose, QStringLiteral("     -> ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {f}));
  return true;
}

}  // namespace arcavel
