/*
 * Checks a task's settings without changing them and turns the first broken rule into a translated
 * message, duplicate folder names before delete-and-synchronise.
 */
#include "model/TaskRules.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

bool HasDuplicateLastDirs(const TBackupTask &task) {
  if (!(task.DestMode == bmRootFolders || (task.DestMode == bmZipPerSource && task.Dirs.size() >= 2))) return false;
  for (size_t i = 0; i < task.Dirs.size(); ++i) {
    const QString a = ExtractLastDir(task.Dirs[i].SPath);
    // Paths that yield no last folder name are never counted as duplicates, even of each other;
    // otherwise "Photos" and "photos" clash, as case is ignored.
    if (a.isEmpty()) continue;
    for (size_t k = i + 1; k < task.Dirs.size(); ++k)
      if (a.compare(ExtractLastDir(task.Dirs[k].SPath), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool DeletesSourceAndSynchronises(const TBackupTask &task) { return task.DeleteFile && task.SyncMode > 0; }

QString TaskRuleError(const TBackupTask &task) {
  // The line break is replaced only after translation, because the lookup text contains it and
  // callers expect one line.
  if (HasDuplicateLastDirs(task))
    return SafeFormat(_("The selected method \"%s\" requires\r\nunique names of the last subdirectory of each selected path!"),
                      {_("Separated by root directory")})
        .replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  if (DeletesSourceAndSynchronises(task)) return _("Deleting of files at source and synchronization are incompatible!");
  return QString();
}

}  // namespace arcavel
