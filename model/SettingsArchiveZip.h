#pragma once
// The settings archive on the ZIP writer and reader. Both open the archive at their first use,
// so a failure to create or open it reaches ExportSettings/ImportSettings as an archive error
// like any other.

#include "model/SettingsArchive.h"

#include <memory>

namespace arcavel {

class TZipWrite;
class TZipRead;

class TSettingsZipWriter : public ISettingsArchiveWriter {
 public:
  explicit TSettingsZipWriter(const QString &zipName);
  // An unfinished archive is removed; an existing archive of the name stays as it was.
  ~TSettingsZipWriter() override;

  // Files are stored compressed. A failure that breaks the archive (write error, full disk)
  // ends it; any other (file missing, unreadable) concerns the file alone.
  void AddFile(const QString &fileName, const QString &entryName) override;
  void Finish() override;

 private:
  TZipWrite &Zip();
  QString zipName_;
  std::unique_ptr<TZipWrite> zip_;
};

class TSettingsZipReader : public ISettingsArchiveReader {
 public:
  explicit TSettingsZipReader(const QString &zipName);
  ~TSettingsZipReader() override;

  // Folder entries end in "/", so they give no file name.
  QStringList EntryNames() override;
  // The destination is chosen by the caller, so an entry is written there whatever its stored
  // path; the reader's refusal of names reaching outside a folder does not apply.
  void Extract(int index, const QString &destFile) override;

 private:
  TZipRead &Zip();
  QString zipName_;
  std::unique_ptr<TZipRead> zip_;
};

}  // namespace arcavel
