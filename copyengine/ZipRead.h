#pragma once
// The archive reader: opens an archive (split or not, with or without a comment), reads its
// central directory into the entry list, and extracts entries into files or streams or
// compares them with files.
//
// Entry names that would reach outside the folder they are extracted into ("..", absolute
// names) stay in the list for display but are refused by every extraction. A restored file is
// written under a temporary name beside its destination and renamed only after its CRC or
// authentication code checked out: a wrong password or damaged data leaves an existing file
// untouched.

#include "copyengine/ZipBase.h"
#include "copyengine/ZipDirectory.h"

namespace arcavel {

class TZipRead : public TZip {
 public:
  // Raises EZipError 258 "Error opening" when the archive cannot be opened.
  TZipRead(const QString &zipName, const QString &password = QString(), int keyMode = 0, int bufSize = 0);
  ~TZipRead() override;

  // Called per entry with its index and name while the directory is read.
  std::function<void(int index, const QString &name)> OnReadDirStatus;
  int64_t DirectoryOffset() const { return bod; }

  void ReadDirectory(const std::function<void(int index, const QString &name)> &callback = nullptr);
  void ClearFileList() { FileList.clear(); }
  // Name of an entry, empty outside the list.
  QString Filename(int index) const;
  bool IsEncrypted(int index) const;

  void ExtractToFile(const TPkHeader &header, const QString &destFilename, bool resetArchiveBit);
  void ExtractToFile(int index, const QString &destFilename, bool resetArchiveBit);
  // False when the entry is not in the list.
  bool ExtractToStream(int index, TStream &dest);
  bool ExtractToStream(const QString &filename, TStream &dest);
  void CompareToFile(const TPkHeader &header, const QString &refFilename);
  void CompareToFile(int index, const QString &refFilename);
  void Cancel();

 private:
  // Finds an entry's data: src is positioned on it (a segment file, or the data gathered from
  // several segments). 0 or a copy-engine index code, message in msg.
  int OpenEntryData(const TPkHeader &header, std::unique_ptr<TStream> &holder, TStream *&src,
                    TZipFileInfo &info, QString &msg);
  [[noreturn]] void Refuse(const QString &text, const TPkHeader &header);
  int64_t bod = 0;
};

}  // namespace arcavel
