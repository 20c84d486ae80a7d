#pragma once
// Export and import of the preferences file with every task file in one archive
// ("ArcavelSave.zip"): the preferences file as the first entry under its own name, then each
// task file of the task folder (not of its subfolders) as "Tasks/" + its name. The window asks
// the questions and shows the results; this part decides what goes in and what comes out.
// The archive itself is reached through the two small interfaces below, which the ZIP writer
// and reader serve.

#include "model/PreferencesFile.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace arcavel {

inline const QString kSettingsArchiveName = QStringLiteral("ArcavelSave.zip");
// Backup, restore, verify, cleanup and device-backup tasks.
inline const QString kTaskFileMasks = QStringLiteral("*.buj;*.rsj;*.vfj;*.cuj;*.dbj");

// A failure of the archive; Message is its text for the user. FileOnly: only the file being
// added failed, the archive can go on.
class ESettingsArchiveError : public std::runtime_error {
 public:
  explicit ESettingsArchiveError(const QString &message, bool fileOnly = false)
      : std::runtime_error(message.toStdString()), message_(message), fileOnly_(fileOnly) {}
  const QString &Message() const { return message_; }
  bool FileOnly() const { return fileOnly_; }

 private:
  QString message_;
  bool fileOnly_;
};

class ISettingsArchiveWriter {
 public:
  virtual ~ISettingsArchiveWriter() = default;
  // Adds a file under EntryName. Throws ESettingsArchiveError; a failure of this file alone is
  // thrown with FileOnly (the archive goes on), any other ends the archive.
  virtual void AddFile(const QString &fileName, const QString &entryName) = 0;
  // Writes the central directory and closes the archive (written under a temporary name and
  // renamed, so no partial archive is left). Throws ESettingsArchiveError.
  virtual void Finish() = 0;
};

class ISettingsArchiveReader {
 public:
  virtual ~ISettingsArchiveReader() = default;
  // The entry names in archive order. Throws ESettingsArchiveError.
  virtual QStringList EntryNames() = 0;
  // Writes entry Index to DestFile (replacing it through a temporary name). Throws
  // ESettingsArchiveError.
  virtual void Extract(int index, const QString &destFile) = 0;
};

// The task files of Folder (matching kTaskFileMasks, without subfolders), sorted by name.
QStringList SettingsExportFiles(const QString &taskFolder);

struct TSettingsExportResult {
  int Exported = 0;           // task files added
  QStringList FailedFiles;    // error texts of single files that could not be added
  QString ArchiveError;       // a failure of the archive as a whole (empty when none)
};

// Writes the preferences (Prefs.SaveToIni, its errors pass to the caller), then the archive:
// the preferences file first, then the task files of the task folder in effect.
TSettingsExportResult ExportSettings(TPreferences &prefs, ISettingsArchiveWriter &archive);

struct TSettingsImportResult {
  bool PrefsMissing = false;  // preferences were asked for and the first entry is none: nothing done
  bool PrefsImported = false;
  int Imported = 0;           // task files extracted
  QString ArchiveError;       // the first archive error (the entries after it are not extracted)
};

// The file name an archive entry is extracted under: the part after the last "/" or "\";
// empty for names that cannot be a file here ("", ".", "..").
QString SettingsEntryFileName(const QString &entryName);

// Extracts an exported archive. With WithPrefs the first entry must be a preferences file
// (extension "ini"); it replaces the preferences file and the preferences are read again. Then
// every later entry whose name begins with "Tasks" is extracted into the task folder under its
// file name, replacing a task of that name.
TSettingsImportResult ImportSettings(TPreferences &prefs, ISettingsArchiveReader &archive, bool withPrefs);

}  // namespace arcavel
