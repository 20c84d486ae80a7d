/*
 * Moves the preferences and task files between disk and an archive reached through the writer and
 * reader interfaces. Export and import both rely on entry 0 being the preferences file and on the
 * "Tasks" prefix of the later entries. Archive errors end in the result's ArchiveError instead of
 * reaching the caller, and the counts then tell how far the run came.
 */
#include "model/SettingsArchive.h"

#include "base/FileMask.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "model/TaskTexts.h"
#include "platform/DirectorySearch.h"
#include "platform/FileName.h"

#include <algorithm>

namespace arcavel {
namespace {

bool IsTaskFileName(const QString &name) {
  for (const QString &mask : kTaskFileMasks.split(u';'))
    if (MatchesMask(name, mask)) return true;
  return false;
}

}  // namespace

QStringList SettingsExportFiles(const QString &taskFolder) {
  QStringList files;
  TSearchRec rec;
  for (uint32_t rc = FindFirst(AddPath(taskFolder, QStringLiteral("*")), faHidden | faSysFile, rec); rc == 0;
       rc = FindNext(rec))
    if (!(rec.Attr & faDirectory) && IsTaskFileName(rec.Name)) files.append(AddPath(taskFolder, rec.Name));
  FindClose(rec);
  std::sort(files.begin(), files.end());
  return files;
}

TSettingsExportResult ExportSettings(TPreferences &prefs, ISettingsArchiveWriter &archive) {
  prefs.SaveToIni();
  TSettingsExportResult r;
  try {
    archive.AddFile(prefs.IniName, prefs.IniName.mid(prefs.IniName.lastIndexOf(u'/') + 1));
    for (const QString &file : SettingsExportFiles(prefs.TaskFolder)) {
      // The inner try keeps one unreadable task file from ending the export: its text is noted and
      // the loop goes on. Any other archive error is rethrown to the outer handler, which skips
      // Finish.
      try {
        archive.AddFile(file, QStringLiteral("Tasks/") + file.mid(file.lastIndexOf(u'/') + 1));
        ++r.Exported;
      } catch (const ESettingsArchiveError &e) {
        if (!e.FileOnly()) throw;
        r.FailedFiles.append(e.Message());
      }
    }
    archive.Finish();
  } catch (const ESettingsArchiveError &e) {
    r.ArchiveError = e.Message();
  }
  return r;
}

QString SettingsEntryFileName(const QString &entryName) {
  const qsizetype cut = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
  const QString name = entryName.mid(cut + 1);
  return IsSafeOutsideName(name) ? name : QString();
}

TSettingsImportResult ImportSettings(TPreferences &prefs, ISettingsArchiveReader &archive, bool withPrefs) {
  TSettingsImportResult r;
  try {
    const QStringList names = archive.EntryNames();
    if (withPrefs) {
      if (names.isEmpty() || ExtractExt(SettingsEntryFileName(names.first())).compare(u"ini", Qt::CaseInsensitive) != 0) {
        r.PrefsMissing = true;
        return r;
      }
      archive.Extract(0, prefs.IniName);
      prefs.LoadSettings(prefs.IniName);
      r.PrefsImported = true;
      // From here on TaskFolder is the one in effect after the load, so the tasks below go there;
      // it may not exist yet on this machine.
      ForceDirectories(prefs.TaskFolder);
    }
    // Entry 0 is skipped even without WithPrefs, because the export puts the preferences there.
    for (int i = 1; i < names.size(); ++i) {
      if (!names[i].startsWith(QStringLiteral("Tasks"), Qt::CaseInsensitive)) continue;
      const QString name = SettingsEntryFileName(names[i]);
      // Only the name part is used: no entry can reach outside the task folder.
      if (name.isEmpty()) continue;
      archive.Extract(i, AddPath(prefs.TaskFolder, name));
      ++r.Imported;
    }
  } catch (const ESettingsArchiveError &e) {
    r.ArchiveError = e.Message();
  }
  return r;
}

}  // namespace arcavel
