/*
 * Moves one file per worker between the local disk and an FTP server over a borrowed client. An
 * upload sends the source stream directly when it needs no encoding; otherwise the copy engine
 * writes the encoded form into a staging stream, the commit parks it in staged_, and Execute
 * uploads it from there. A download first lands in a staging file that becomes the local source
 * for unpacking, decrypting, copying or comparing. The client holds a progress callback into the
 * worker, so it must outlive the worker, and the destructors stop the thread before they clear the
 * callback.
 */
#include "net/FtpCopyThreads.h"

#include "copyengine/ZipSingleCopy.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFile>

namespace arcavel {

// The encoded form of an upload: the copy engine writes it as its destination, and the
// commit hands the stream to the thread, which uploads it.
class TFtpStagingDest : public TCopyDest {
 public:
  TFtpStagingDest(TWriteFtpThread &thread, std::unique_ptr<TStream> stream)
      : thread_(thread), stream_(std::move(stream)) {}
  TStream &Stream() override { return *stream_; }
  uint32_t Flush() override { return 0; }
  // Success is handed over by this move alone: Execute treats an empty staged_ as a failed write.
  // Stream() must not be called afterwards, since stream_ is then null.
  uint32_t Commit(bool) override {
    thread_.staged_ = std::move(stream_);
    return 0;
  }
  void Abort() override { stream_.reset(); }

 private:
  TWriteFtpThread &thread_;
  std::unique_ptr<TStream> stream_;
};

namespace {

void KeepOnlyTheData(TCopyThread &thread) {
  // Nothing of the local file's dressing applies to a remote copy.
  thread.SetCopyTimeStamp(false);
  thread.SetCopyAttr(false);
  thread.SetCopyStorage(false);
  thread.SetCopyAltStreams(false);
  thread.SetCopyPermissions(false);
  thread.SetOverwrite(true);
}

}  // namespace

// ---------------------------------------------------------------- upload

TWriteFtpThread::TWriteFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destDir,
                                 const QString &destName, TEncryption *encryption, TCopyOptions options,
                                 uint32_t bufSize)
    : TFileCopyThread(sourceName, ftp.ServerName() + AddLeadingFtpDelimiter(JoinFtpPath(RemoveFtpDelimiter(destDir), destName)),
                     encryption,
                     options & (CopyOption(coCompress) | CopyOption(coZipCompress)), bufSize),
      FFtp(ftp),
      FDestDir(destDir),
      FRemoteName(destName) {
  // The base class got the server name plus the remote path as its destination. The trailing "/"
  // is stripped before joining, so "/a/" and "b" give "/a/b", and the root "/" gives "/b".
  KeepOnlyTheData(*this);
  // coVerify was masked out of the options handed to the base class, because the check is made
  // here against the server's copy.
  FVerify = HasCopyOption(options, coVerify);
  if (!ftp.TempDir().isEmpty()) SetTempDir(ftp.TempDir());
  // The bytes of every transfer reach the runner as they go, so its watchdog sees progress.
  ftp.SetOnWork([this](bool sending, int64_t count) { DoProgress(sending ? acFtpWrite : acFtpRead, count, true); });
}

TWriteFtpThread::~TWriteFtpThread() {
  StopWorker();
  FFtp.SetOnWork({});
}

void TWriteFtpThread::CancelThread() {
  // The client is cancelled first so that a transfer waiting on the network returns; Upload and
  // VerifyUpload then report ceUserBreak whatever error the client gave.
  FFtp.Cancel();
  TFileCopyThread::CancelThread();
}

// The name is ignored, since the encoded bytes go to a staging stream. The size limit is applied
// to the source's size, as the encoded size is not known yet: 52428800 bytes leave stagedInFile_
// false, one byte more sets it.
std::unique_ptr<TCopyDest> TWriteFtpThread::CreateDest(const QString &) {
  std::unique_ptr<TStream> stream;
  const int64_t expected = SourceFileData.FileSize;
  if (const uint32_t code = CreateStaging(expected, kFtpMemoryStaging, stream)) {
    throw EInOutError(FSysErrMsg, code);
  }
  stagedInFile_ = expected > kFtpMemoryStaging;
  return std::make_unique<TFtpStagingDest>(*this, std::move(stream));
}

// Returns 0, ceUserBreak or an error code. The size goes out first as a negative progress count;
// the client's callback then reports positive counts as the bytes move.
int32_t TWriteFtpThread::Upload(TStream &data) {
  if (UserBreak()) return ceUserBreak;
  DoProgress(acFtpWrite, -data.Size(), false);
  // A connection lost since the last file is restored into the destination folder.
  if (!FFtp.ReConnect(FDestDir, true, false)) return FFtp.Cancelled() ? ceUserBreak : kFtpConnect;
  const int r = FFtp.Flush(data, FRemoteName);
  if (UserBreak() || r == kFtpUserBreak) return ceUserBreak;
  if (r != 0) FSysErrMsg = FFtp.TakeLastError();
  return r;
}

// Downloads the file just sent into a second staging stream and compares the two. The uploaded
// stream must still be open, so Execute releases it only afterwards.
int32_t TWriteFtpThread::VerifyUpload(TStream &uploaded) {
  DoProgress(acVerify, -uploaded.Size(), false);
  std::unique_ptr<TStream> copy;
  if (CreateStaging(uploaded.Size(), kFtpVerifyStaging, copy) != 0) return ceWrite;
  const int r = FFtp.Fill(FRemoteName, *copy);
  if (r == kFtpUserBreak || UserBreak()) return ceUserBreak;
  if (r != 0) {
    FSysErrMsg = FFtp.TakeLastError();
    return r;
  }
  // The transfers have moved both positions, and the comparison has to start at byte 0 of each.
  uploaded.Seek(0, soBeginning);
  copy->Seek(0, soBeginning);
  return CompareStreams(uploaded, *copy, false);
}

int32_t TWriteFtpThread::Execute() {
  int32_t r = 0;
  if (!FZipCompress && !FCompress && !FCrypting) {
    // The plain form goes straight from the source.
    r = OpenSourceFile();
    if (r == 0) {
      FFileSize = SourceFileData.FileSize;
      r = Upload(*sSource);
      if (r == 0 && FVerify) r = VerifyUpload(*sSource);
    }
    ReleaseStreams();
    return r;
  }
  // The staged form is made at full speed: the limit is the server's, and the upload pays it.
  FLimitPaused = true;
  // ZIP is tested first because it can be combined with FCompress, which is then passed to
  // WriteSingleZip instead of selecting the gzip form.
  if (FZipCompress) {
    r = OpenStreams();
    if (r == 0) r = WriteSingleZip(FCompress);
    if (r != 0) {
      ReleaseStreams();
    } else {
      r = FinalizeDest(false, false, false);
    }
  } else if (FCompress) {
    r = GZipFile();
  } else {
    r = EncryptFile();
  }
  FLimitPaused = false;
  // An encoding step that succeeded without a commit leaves nothing to send; the error code keeps
  // the null pointer from being used below.
  if (r == 0 && !staged_) r = ceWrite;
  if (r == 0) {
    r = Upload(*staged_);
    // The ZIP form reports the source's size, the others what went to the server.
    FFileSize = FZipCompress ? SourceFileData.FileSize : staged_->Size();
    if (r == 0 && FVerify && !FZipCompress) r = VerifyUpload(*staged_);
  }
  staged_.reset();
  return r;
}

// ---------------------------------------------------------------- download and comparison

TReadFtpThread::TReadFtpThread(TExtFtp &ftp, const QString &sourceName, const QString &destName, int64_t fileSize,
                               TEncryption *encryption, bool compress, bool zipCompress, uint32_t bufSize)
    : TGUnZipThread(QString(), destName, encryption, bufSize),
      FFtp(ftp),
      FRemoteName(sourceName),
      FFileSize(fileSize),
      FZipCompress(zipCompress) {
  // The base class was given an empty source name: the local source exists only once Download has
  // set it.
  FCompress = compress;
  KeepOnlyTheData(*this);
  FErrFlag = zipCompress ? eaZip : compress ? eaGunzip : eaCopy;
  if (!ftp.TempDir().isEmpty()) SetTempDir(ftp.TempDir());
  ftp.SetOnWork([this](bool sending, int64_t count) {
    if (!sending) DoProgress(acFtpRead, count, true);
  });
}

TReadFtpThread::~TReadFtpThread() {
  StopWorker();
  FFtp.SetOnWork({});
  // Removal waits for StopWorker because the decoding steps may still be reading the file. The
  // path is empty unless a download succeeded.
  if (!stagingPath_.isEmpty()) QFile::remove(stagingPath_);
}

void TReadFtpThread::CancelThread() {
  FFtp.Cancel();
  TGUnZipThread::CancelThread();
}

int32_t TReadFtpThread::Download() {
  TStagingFile staging;
  const QString base = TempDir().isEmpty() ? StagingFolder() : TempDir();
  if (base.isEmpty() || staging.Create(QStringLiteral("ftp-read")) != 0) {
    FSysErrMsg = _("Cannot create a staging file");
    return ceCreate;
  }
  DoProgress(acFtpRead, -FFileSize, false);
  int r;
  try {
    // The stream lives only inside the try block, so it is closed before the decoding steps open
    // the file by name.
    TFileStream stream(staging.Path(), uint16_t(fmOpenReadWrite | fmShareDenyNone));
    r = FFtp.Fill(FRemoteName, stream);
  } catch (const Exception &e) {
    return Fail(e, ceCreate);
  }
  if (r == kFtpUserBreak || UserBreak()) return ceUserBreak;
  if (r != 0) {
    FSysErrMsg = FFtp.TakeLastError();
    return r;
  }
  stagingPath_ = staging.Path();
  staging.Release();  // removed by the destructor, after the decoding steps read it
  SourceName = SourceNameXL = stagingPath_;
  return 0;
}

int32_t TReadFtpThread::UnpackDownloaded() {
  if (!FZipCompress) return GUnZipFile();
  int32_t r = OpenStreams();
  if (r == 0) r = UnzipStream(FSteps, *sSource, *sDest, FCrypting);
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  return FinalizeDest(false, false, false);
}

// An empty destination is refused before anything is transferred. Compression is tested before
// encryption, so a file with both goes to UnpackDownloaded and DecryptFile gets files that are
// encrypted only.
int32_t TReadFtpThread::Execute() {
  if (DestName.isEmpty()) return ceCreate;
  const int32_t r = Download();
  if (r != 0) return r;
  if (FZipCompress || FCompress) return UnpackDownloaded();
  if (FCrypting) return DecryptFile();
  return PlainCopy();
}

int32_t TCompareFtpThread::Execute() {
  if (!EntryExists(DestName)) return ceNotFound;
  const int32_t r = Download();
  if (r != 0) return r;
  // The comparison of the copy engine: the downloaded copy against the local file.
  TCompareThread compare(SourceName, DestName, FCrypting, FCompress, FZipCompress, FBufSize);
  compare.SetTempDir(TempDir());
  compare.Run();
  FSysErrMsg = compare.SysErrorMsg();
  // Just the low 12 bits of the nested comparison's code are returned, so 0x2005 would become
  // 0x005.
  return compare.ErrorCode() & 0x0FFF;
}

}  // namespace arcavel
