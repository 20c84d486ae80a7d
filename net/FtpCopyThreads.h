#pragma once
// Copy workers between the local disk and an FTP server, in the copy engine's forms (gzip
// variant, encrypted file, one-entry ZIP). They borrow the client for their run; the client
// stays connected and in its folder. Staging goes through the copy engine's anonymous or
// uniquely named staging files, so parallel runs never share a file.
//
// CancelThread ends the transfer under way at once (the client's wait is cancelled) and the
// worker reports 128; the client must then get ResetCancel() before it is used again.

#include "copyengine/CopyThreads.h"
#include "net/ExtFtp.h"

#include <memory>

namespace arcavel {

inline constexpr int64_t kFtpMemoryStaging = 50 * 1024 * 1024;   // encoded forms, downloads of encrypted files
inline constexpr int64_t kFtpVerifyStaging = 1024 * 1024;        // verification downloads

class TWriteFtpThread : public TFileCopyThread {
 public:
  // DestName: a name in the client's current remote folder DestDir. Options: coCompress,
  // coZipCompress and coVerify (others ignored).
  TWriteFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destDir, const QString &destName,
                  TEncryption *encryption, TCopyOptions options, uint32_t bufSize);
  ~TWriteFtpThread() override;
  int64_t DestSize() const { return FFileSize; }
  // True when the encoded form was staged in a file rather than in memory.
  bool StagedInFile() const { return stagedInFile_; }
  void CancelThread() override;

 protected:
  int32_t Execute() override;
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override;

 private:
  friend class TFtpStagingDest;
  TExtFtp &FFtp;
  QString FDestDir, FRemoteName;
  int64_t FFileSize = 0;
  std::unique_ptr<TStream> staged_;
  bool stagedInFile_ = false;
  int32_t Upload(TStream &data);
  int32_t VerifyUpload(TStream &uploaded);
};

class TReadFtpThread : public TGUnZipThread {
 public:
  // SourceName: a name in the client's current remote folder; DestName: the local file.
  TReadFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destName, int64_t fileSize,
                 TEncryption *encryption, bool compress, bool zipCompress, uint32_t bufSize);
  ~TReadFtpThread() override;
  void CancelThread() override;

 protected:
  int32_t Execute() override;
  // Downloads the remote file into a staging file of its own, which becomes the source of the
  // local decoding steps. 0 or a code.
  int32_t Download();
  // Unpacks the downloaded copy into the destination: a single-file ZIP copy or a gzip file.
  int32_t UnpackDownloaded();
  TExtFtp &FFtp;
  QString FRemoteName;
  int64_t FFileSize;
  bool FZipCompress;
  QString stagingPath_;
};

class TCompareFtpThread : public TReadFtpThread {
 public:
  // DestName: the local file the remote one is compared with.
  using TReadFtpThread::TReadFtpThread;
  int64_t DestSize() const { return FFileSize; }

 protected:
  int32_t Execute() override;
};

}  // namespace arcavel
