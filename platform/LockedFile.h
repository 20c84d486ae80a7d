#pragma once
// A small file that marks work in progress: created atomically with its content, its first
// bytes locked for as long as the creating process keeps it open. The lock is an
// open-file-description lock (F_OFD_SETLK): it belongs to the open file, not to the process, so
// it is released when the file is closed or the process dies in any way, and it conflicts with
// every other opening of the file, in other processes and in this one. Whether such a file is
// stale is decided by its lock, never by its existence.
//
// The descriptor is opened close-on-exec: a program started while the file is held must not
// keep the lock alive after its starter has ended.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace arcavel {

class TLockedFile {
 public:
  TLockedFile() = default;
  ~TLockedFile();  // closes the file (which releases the lock); never deletes it
  TLockedFile(TLockedFile &&other) noexcept;
  TLockedFile &operator=(TLockedFile &&other) noexcept;
  TLockedFile(const TLockedFile &) = delete;
  TLockedFile &operator=(const TLockedFile &) = delete;

  // Creates Path holding Content, with bytes 0 .. LockLength-1 locked, so that the file never
  // appears under its name unlocked or without its content. Result 0 with Out holding the file;
  // ERROR_FILE_EXISTS when a file of that name exists (it is left alone); another system error
  // code when the file cannot be made.
  static uint32_t CreateNew(const QString &path, const QByteArray &content, int64_t lockLength,
                            TLockedFile &out);

  // Opens an existing file and takes its lock without waiting. Result 0 with Out holding the
  // file; ERROR_LOCK_VIOLATION when another opening holds the lock; ERROR_FILE_NOT_FOUND when
  // there is no such file (also when it was removed while being opened); another code otherwise.
  static uint32_t OpenAndLock(const QString &path, int64_t lockLength, TLockedFile &out);

  // True when a file of that name exists and another opening holds its lock.
  static bool IsHeld(const QString &path, int64_t lockLength);

  bool IsOpen() const { return fd_ >= 0; }
  const QString &Path() const { return path_; }

  // The whole content; false on a read error.
  bool ReadAll(QByteArray &data) const;
  // Last-write time of the open file (UTC); invalid when not open.
  QDateTime LastWriteTimeUtc() const;

  // Deletes the file when its name still refers to this file (a file that another process put
  // there in the meantime is left alone), then closes it. The lock lasts until the name is gone.
  void RemoveAndClose();
  void Close();

 private:
  int fd_ = -1;
  QString path_;
};

}  // namespace arcavel
