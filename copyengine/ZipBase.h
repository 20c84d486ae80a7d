#pragma once
// The common base of the archive reader and writer: the open archive file, the list of
// entries, the archive's encryption, and the settings the worker threads need.

#include "copyengine/CopyErrors.h"
#include "copyengine/ZipStream.h"
#include "copyengine/ZipFormat.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace arcavel {

class TEncryption;
class TRateLimit;
class TZipThread;

// handler under the run's speed limit: a report of the data loops (speedLimit true) waits until
// the bytes moved since the last one fit the limit; an announcement (a negative count) starts
// the count again. One wrapper per thread that reports. cancel (may be null) ends a wait.
TFileProgressEvent RateLimitedProgress(TFileProgressEvent handler, std::shared_ptr<TRateLimit> limit,
                                       const std::atomic<bool> *cancel);

// The failure of an archive operation: the archive-level text, the copy-engine code with the
// Zip action, and the system's or the failing operation's message.
class EZipError : public std::exception {
 public:
  EZipError(QString message, int32_t errCode, QString sysErrMsg = QString());
  const QString &Message() const { return message_; }
  int32_t ZipError() const { return zipError_; }
  int32_t SysError() const { return 0; }
  const QString &SysErrorMsg() const { return sysErrMsg_; }
  const char *what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
  int32_t zipError_;
  QString sysErrMsg_;
};

// One entry of an archive.
struct TPkHeader {
  QString Name;           // relative path as the system uses it ("/" between levels)
  QByteArray FName;       // the name bytes as stored (or the decrypted true name)
  QByteArray EBuffer;     // data of the hidden-name field (writer)
  QByteArray UBuffer;     // the whole Unicode Path field, or empty (writer)
  uint32_t ErrCode = 0;   // reader: 0, or the code that refuses the entry's extraction
  QString Refusal;        // reader: why, with ErrCode (unsafe or shared name, damage, method)
  uint32_t TimeStamp = 0; // MS-DOS date and time
  uint32_t CRC = 0;
  uint16_t PkVersion = 0;
  uint16_t GpFlag = 0;
  uint16_t Attr = 0;
  uint16_t CompMethod = 0;
  uint16_t Tag = 0;
  uint32_t DirLength = 0;
  uint16_t Segment = 0;
  uint16_t EncMode = 0;
  uint16_t EncVers = 0;
  uint16_t EncMeth = 0;
  int64_t Offset = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  bool Folder = false;    // a folder entry (attribute or trailing "/")

  bool IsDir() const { return CSize == 0 && USize == 0; }
  bool Zip64() const { return Offset >= kZip32Max || CSize >= kZip32Max || USize >= kZip32Max; }
  bool IsEncrypted() const { return GpFlag & kZfEncrypted; }
};

// Asked while a worker runs; true stops the wait.
using TTimeOutEvent = std::function<bool()>;

class TZip {
 public:
  virtual ~TZip();
  TZip(const TZip &) = delete;
  TZip &operator=(const TZip &) = delete;

  // Sets (or with an empty password removes) the archive's password. keyMode 1..3 or 0 (from
  // the password's length).
  void InitEncryption(const QString &password, int keyMode);
  bool Encrypted() const { return FEncrypt; }
  int KeyMode() const { return PkExtraCrypt.Mode; }

  void SetOnProgress(TFileProgressEvent handler);
  // The run's speed limit (null: none), for the data the archive reads from its sources.
  void SetRateLimit(std::shared_ptr<TRateLimit> limit);
  const std::shared_ptr<TRateLimit> &RateLimit() const { return FRateLimit; }
  TTimeOutEvent OnTimeout;
  // Hidden names only in an encrypted archive.
  void SetEncryptNames(bool value) { FEncNames = FEncrypt && value; }
  bool EncryptNames() const { return FEncNames; }
  // The given folder when it exists, otherwise the per-user staging folder.
  void SetTempDir(const QString &dir);
  const QString &TempDir() const { return fZipTmpDir; }
  bool IsTemp = false;
  bool ErrorFlag() const { return FErrorFlag; }
  int BufferSize() const { return FBufferSize; }

  int NumberOfSegments() const { return FNumSeg; }
  const std::vector<TPkHeader> &Directory() const { return FileList; }
  bool IsEmpty() const { return FileList.empty(); }
  const QString &ZipName() const { return ZName; }
  // Index of an entry by name (not case-sensitive), -1 when missing.
  int IndexOf(const QString &name) const;

  // Builds and encrypts the hidden-name record of a name (false when the name is empty or the
  // encryption failed).
  bool EncryptName(const QByteArray &name, QByteArray &data);
  // Decrypts a hidden-name record; on failure name stays unchanged.
  bool DecryptName(const QByteArray &data, QByteArray &name);

 protected:
  enum TOpenMode { omReadArchive, omCreateArchive };
  TZip(const QString &zipName, const QString &password, int keyMode, int bufSize, TOpenMode mode);

  void DoProgress(TFileAction action, int64_t count, bool speedLimit);
  // Runs a worker thread and waits for it; the thread is ZipThread meanwhile. Work of up to
  // 1 MiB (workSize) is done on the calling thread.
  void RunThread(TZipThread &thread, int64_t workSize);
  // Opens segment file segment for reading (the current one is FStream); 0 or 36.
  virtual int OpenSegment(int segment, std::unique_ptr<TZipStream> &stream);
  // Copies length bytes between streams, reporting action; 0 or a code, message in sysErrMsg.
  // limited: the copy moves under the speed limit (data not paid for before).
  int CopyStreamData(TStream &source, TStream &dest, int64_t length, TFileAction action, QString &sysErrMsg,
                     bool limited = true);

  int FBufferSize;
  bool FEncrypt = false;
  bool FEncNames = false;
  bool FErrorFlag = false;
  std::unique_ptr<TEncryption> FEncryption;
  TPKExtraEncField PkExtraCrypt;
  TFileProgressEvent FOnProgress;
  TFileProgressEvent userProgress_;
  std::shared_ptr<TRateLimit> FRateLimit;
  std::unique_ptr<TZipStream> FStream;
  QString fZipTmpDir;
  QString ZName;
  int FNumSeg = 1;
  int FCurSeg = 0;
  std::vector<TPkHeader> FileList;
  TZipThread *ZipThread = nullptr;  // guarded by threadMutex_
  std::mutex threadMutex_;
  std::atomic<bool> FCanceled{false};
};

}  // namespace arcavel
