#pragma once
// The one way a file is written for the user: a new file under a temporary name in the
// destination's folder, written, flushed to disk (fdatasync), then renamed over the final
// name. Until the rename the old file stays untouched; a failed or abandoned write removes
// the temporary file, so a truncated file never appears under a final name.

#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/types.h>

namespace arcavel {

enum TReplaceMode { rmReplace, rmNoReplace };

// The process's umask, read once (the first call should come before threads create files).
mode_t ProcessUmask();

class TSafeFileWriter {
 public:
  TSafeFileWriter() = default;
  // Removes the temporary file unless Commit succeeded.
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter &) = delete;
  TSafeFileWriter &operator=(const TSafeFileWriter &) = delete;

  // Creates the temporary file beside finalPath with the given permission bits (the umask
  // applies). 0 or an error code.
  uint32_t Open(const QString &finalPath, uint32_t mode = 0666);
  int Handle() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  const QString &FinalPath() const { return finalPath_; }
  QString TempPath() const;

  // Writes all bytes; 0, ERROR_DISK_FULL (112) or another error code.
  uint32_t Write(const void *data, int64_t count);
  // fdatasync of what was written (Commit does it too); 0 or an error code.
  uint32_t Flush();
  // fdatasync, close, rename onto the final name (rmNoReplace: fail with ERROR_FILE_EXISTS
  // (80) when the final name exists). 0 or an error code; on failure the temporary file is
  // removed and the final name is as it was. When the temporary's name no longer names the
  // file written (somebody who can write the folder put another file or a link there), that
  // is left alone, the final name too, and the result is ERROR_FILE_INVALID.
  uint32_t Commit(TReplaceMode replace = rmReplace);
  // Closes and removes the temporary file.
  void Abort();

 private:
  int fd_ = -1;
  QString finalPath_;
  QByteArray finalBytes_;
  QByteArray tempBytes_;
};

// Renames without replacing an existing destination (renameat2 RENAME_NOREPLACE; where the
// file system lacks it, link and unlink). 0, ERROR_FILE_EXISTS or an error code.
uint32_t RenameNoReplace(const QByteArray &from, const QByteArray &to);
// The same, names relative to folder handles (or AT_FDCWD).
uint32_t RenameNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to);

// A stream over a TSafeFileWriter: write, then Commit. Destroyed without Commit, nothing
// appears under the final name.
class TSafeFileStream : public THandleStream {
 public:
  // Raises EFileStreamError ("Cannot create file ...") when the temporary file cannot be made.
  explicit TSafeFileStream(const QString &finalPath, uint32_t mode = 0666);
  ~TSafeFileStream() override;
  uint32_t Commit(TReplaceMode replace = rmReplace);
  void Abort() { writer_.Abort(), fd_ = -1; }
  TSafeFileWriter &Writer() { return writer_; }

 private:
  TSafeFileWriter writer_;
};

}  // namespace arcavel
