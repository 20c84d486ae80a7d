#include "copyengine/CopyThread.h"

#include "base/FileSummary.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyHelpers.h"
#include "copyengine/EncryptedFile.h"
#include "copyengine/RateLimit.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileAttributes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Security.h"
#include "platform/SafeWrite.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace arcavel {

namespace {

// A stream over a descriptor it owns (anonymous staging files).
class TOwnedHandleStream : public THandleStream {
 public:
  explicit TOwnedHandleStream(int fd) : THandleStream(fd) {}
  ~TOwnedHandleStream() override {
    if (fd_ >= 0) sys::Close(fd_);
  }
};

// The destination as the platform's safe writer makes it.
class TSafeCopyDest : public TCopyDest {
 public:
  explicit TSafeCopyDest(const QString &finalName) : stream_(finalName) {}
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override { return stream_.Writer().Flush(); }
  void DropCache() override { sys::FAdvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  uint32_t Commit(bool replace) override { return stream_.Commit(replace ? rmReplace : rmNoReplace); }
  void Abort() override { stream_.Abort(); }

 private:
  TSafeFileStream stream_;
};

// The caller's stream as the worker's source: it reads what the stream delivers and reports
// the size the source was listed with, so that a stream ending early is a read error.
class TListedSizeStream : public TStream {
 public:
  TListedSizeStream(std::shared_ptr<TStream> stream, int64_t size) : stream_(std::move(stream)), size_(size) {}
  int64_t Read(void *buffer, int64_t count) override { return stream_->Read(buffer, count); }
  int64_t Write(const void *, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return offset == 0 && origin == soCurrent ? stream_->Seek(0, soCurrent) : -1;
  }
  int64_t Size() override { return size_; }

 private:
  std::shared_ptr<TStream> stream_;
  int64_t size_;
};

}  // namespace

TCopyThread::TCopyThread(const QString &sourceName, const QString &destName, uint32_t bufSize)
    : SourceName(sourceName), DestName(destName), SourceNameXL(sourceName), DestNameXL(destName),
      FBufSize(bufSize >= 4096 ? bufSize : 4096), FWriteMode(fwSequentialScan) {}

TCopyThread::TCopyThread(const TFileData &source, const QString &destName)
    : TCopyThread(source.FullPath, destName, source.StreamData.BufferSize) {
  SourceFileData = source;
  FIStreamSource = true;
  sourceKnown_ = true;
  FCopyAttr = false;
}

TCopyThread::~TCopyThread() {
  StopWorker();
  ReleaseStreams();
  AttachEncryption(nullptr);
}

void TCopyThread::StopWorker() {
  if (frame_.Joinable()) {
    // Callers cancel first; a thread still working is told to stop so that this never hangs on
    // a paused worker.
    if (!Done()) CancelThread();
    frame_.Join();
  }
}

void TCopyThread::Start() { frame_.Start([this] { ThreadBody(); }); }

void TCopyThread::Run() { frame_.Run([this] { ThreadBody(); }); }

void TCopyThread::ThreadBody() {
  int32_t result;
  try {
    result = Execute();
  } catch (const Exception &e) {
    result = Fail(e, ceWrite);
  } catch (const std::exception &e) {
    // Nothing the steps expect (out of memory, a failing progress sink): still a result.
    FSysErrMsg = QString::fromUtf8(e.what());
    result = ceWrite;
  } catch (...) {
    result = ceWrite;
  }
  ReleaseStreams();
  try {
    Finish(result);
  } catch (...) {
    if (FError == 0 && result != 0) FError = FErrFlag | result;
  }
}

bool TCopyThread::WaitFor(std::chrono::milliseconds timeout) { return frame_.WaitFor(timeout); }

void TCopyThread::SetPaused(bool paused) { frame_.SetPaused(paused); }

void TCopyThread::CancelThread() { frame_.Cancel(); }

void TCopyThread::SetOnProgress(TFileProgressEvent handler) {
  userProgress_ = std::move(handler);
  InstallProgress();
}

void TCopyThread::SetRateLimit(std::shared_ptr<TRateLimit> limit) {
  FRateLimit = std::move(limit);
  if (FRateLimit) FSteps.LimitBufSize(uint32_t(std::min<int64_t>(FRateLimit->Piece(), FBufSize)));
  InstallProgress();
}

// Under a speed limit the data loops' reports (speedLimit true) wait until the bytes moved since
// the last one fit the run's limit; the announcement of a phase starts its count again.
void TCopyThread::InstallProgress() {
  if (!FRateLimit) {
    FOnProgress = userProgress_;
  } else {
    FOnProgress = [this](TFileAction action, int64_t count, bool speedLimit) {
      if (userProgress_) userProgress_(action, count, speedLimit);
      if (count < 0) {
        limitedCount_ = 0;
        return;
      }
      if (!speedLimit || count <= limitedCount_) return;
      const int64_t moved = count - limitedCount_;
      limitedCount_ = count;
      if (FLimitPaused) return;
      FRateLimit->Take(moved, [this] { return UserBreak(); }, [this, action, count] {
        if (userProgress_) userProgress_(action, count, false);
      });
    };
  }
  if (FCrypting) FCrypting->OnProgress = FOnProgress;
}

void TCopyThread::AttachEncryption(TEncryption *encryption) {
  if (FCrypting) {
    FCrypting->OnProgress = nullptr;
    FCrypting->SetPauseGate(nullptr);
  }
  FCrypting = encryption;
  if (FCrypting) {
    FCrypting->SetPauseGate(&frame_.Gate());
    if (FOnProgress) FCrypting->OnProgress = FOnProgress;
  }
}

void TCopyThread::SetNoWriteCache(bool v) { FWriteMode = v ? (fwWriteThrough | fwSequentialScan) : fwSequentialScan; }
bool TCopyThread::NoWriteCache() const { return (FWriteMode & fwWriteThrough) != 0; }

void TCopyThread::SetTempDir(const QString &dir) {
  if (!dir.isEmpty() && PathIsFolder(dir)) FSteps.TempDir = dir.endsWith(u'/') ? dir : dir + u'/';
  else FSteps.TempDir.clear();
}

int32_t TCopyThread::Execute() {
  return (FShellCopy & scmCopy) ? ShellCopyFile() : PlainCopy();
}

void TCopyThread::Finish(int32_t error) {
  WaitIfPaused();
  const int64_t plain = FSteps.UTotal, stored = FSteps.CTotal;
  FRatio = (FCompress && plain > 0) ? int32_t((stored * 1000 + plain / 2) / plain) : 1000;
  if (FSysError != 0) FSysErrMsg = FormatSystemError(FSysError);
  if (error != 0) FError = FErrFlag | error;
}

bool TCopyThread::SetSysError(uint32_t code) {
  if (code == 0) return false;
  FSysError = (code & 0x07FF0000) ? code : (0x00070000 | (code & 0xFFFF));
  return true;
}

void TCopyThread::ReleaseStreams() {
  sSource.reset();
  sVerify.reset();
  if (sDestFile) {
    sDestFile->Abort();
    sDestFile.reset();
  }
  sDest = nullptr;
}

std::unique_ptr<TCopyDest> TCopyThread::CreateDest(const QString &finalName) {
  return std::make_unique<TSafeCopyDest>(finalName);
}

uint32_t TCopyThread::CreateStaging(int64_t expected, int64_t memoryLimit, std::unique_ptr<TStream> &staging) {
  if (expected <= memoryLimit) {
    staging = std::make_unique<TMemoryStream>();
    return 0;
  }
  uint32_t code = 0;
  const QString dir = FSteps.TempDir.isEmpty() ? StagingFolder(&code) : FSteps.TempDir;
  if (dir.isEmpty()) {
    FSysErrMsg = FormatSystemError(code ? code : ERROR_PATH_NOT_FOUND);
    return code ? code : ERROR_PATH_NOT_FOUND;
  }
  const int fd = OpenAnonymousFileIn(dir);
  if (fd < 0) {
    code = LastError();
    FSysErrMsg = SafeFormat(_("Cannot create file \"%s\". %s"), {dir, SystemErrorMessage(code)});
    return code;
  }
  staging = std::make_unique<TOwnedHandleStream>(fd);
  return 0;
}

// ---- work steps on files

int32_t TCopyThread::OpenSourceFile() {
  if (FIStreamSource) {
    if (DestName.isEmpty()) return ceCreate;
    if (!SourceFileData.StreamData.FileStream) {
      FSysErrMsg = SystemErrorMessage(ERROR_INVALID_HANDLE);
      return ceRead;
    }
    sSource = std::make_unique<TListedSizeStream>(SourceFileData.StreamData.FileStream, SourceFileData.FileSize);
    return 0;
  }
  if (!sourceKnown_ && !GetFileData(SourceNameXL, SourceFileData)) return ceNotFound;
  if (DestName.isEmpty()) return ceCreate;
  try {
    sSource = std::make_unique<TFileStream>(SourceNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
  } catch (const EFileStreamError &e) {
    // A file that went away since it was listed is not found, as if it had been looked up here.
    const uint32_t code = e.ErrorCode() & 0xFFFF;
    if (sourceKnown_ && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) return ceNotFound;
    // The system's reason, in its words, explains the engine's own text (not the stream's).
    if (SetSysError(code)) return ceOpen;
    return Fail(e, ceOpen);
  } catch (const Exception &e) {
    return Fail(e, ceOpen);
  }
  if (FSourceIno != 0) {
    // Another file under the listed name is read only when it belongs to the listed one's
    // owner (an editor saves by renaming): a link to somebody else's file put in its place
    // since is not.
    struct stat st {};
    const int fd = StreamHandle(*sSource);
    if (fd >= 0 && (sys::FStat(fd, &st) != 0 ||
                    ((uint64_t(st.st_dev) != FSourceDev || uint64_t(st.st_ino) != FSourceIno) && st.st_uid != FSourceUid))) {
      sSource.reset();
      SetSysError(ERROR_CANT_RESOLVE_FILENAME);
      return ceOpen;
    }
  }
  return 0;
}

int32_t TCopyThread::FinishRestore(int32_t r, uint32_t unixTime, uint32_t attr, bool copyAltStreams) {
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  TFileTimestamps stamps = SourceFileData.TimeStamps;
  if (unixTime != 0) {
    stamps.LastWriteTime = UnixTimeToFileTime(unixTime);
    stamps.LastWriteSubTicks = 0;
  }
  return FinalizeDest(false, copyAltStreams, FCopyAcl, stamps, attr);
}

int32_t TCopyThread::OpenStreams() {
  if (const int32_t r = OpenSourceFile()) return r;
  return CreateDestination();
}

int32_t TCopyThread::CreateDestination() {
  if (DestName.isEmpty()) return ceCreate;
  TFileStat st;
  const bool there = DestMayExist() && StatPath(FileNameToBytes(DestNameXL), false, st) == 0;
  const bool isDir = there && st.IsDir();
  if (there && (isDir || !FOverwrite)) {
    FSysErrMsg = SafeFormat(_("Cannot create file \"%s\". %s"),
                            {DestNameXL, SystemErrorMessage(isDir ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS)});
    return ceCreate;
  }
  // An existing destination is not touched here: the copy goes to a temporary file that
  // replaces it only once complete.
  try {
    sDestFile = CreateDest(DestNameXL);
    sDest = &sDestFile->Stream();
  } catch (const EInOutError &e) {
    const uint32_t code = e.ErrorCode() & 0xFFFF;
    if (!SetSysError(code)) return Fail(e, ceCreate);
    // A full volume or a name longer than the file system takes have codes of their own.
    if (code == ERROR_DISK_FULL) return ceDiskFull;
    return code == ERROR_FILENAME_EXCED_RANGE ? ecError | 13 : ceCreate;
  } catch (const Exception &e) {
    return Fail(e, ceCreate);
  }
  return 0;
}

namespace {

std::string HandleName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// The source's values are read through the descriptor the data came from; a source that has
// none (a stream) is opened again for them, without following a link that took its place.
int TCopyThread::SourceValuesFd(int &owned) {
  owned = -1;
  if (sSource) {
    if (const int fd = StreamHandle(*sSource); fd >= 0) return fd;
  }
  // A stream of a file (a folder device's) has its values in that file.
  if (FIStreamSource)
    return SourceFileData.StreamData.FileStream ? StreamHandle(*SourceFileData.StreamData.FileStream) : -1;
  owned = sys::Open(FileNameToBytes(SourceNameXL).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return owned;
}

// Everything a copy gets besides its data goes onto the open copy, before it is closed and
// takes its name: a link that somebody puts in its place is never followed. The first warning
// is the result; the copy is kept with it.
int32_t TCopyThread::DressDest(int destFd, bool copySummary, bool copyAltStreams, bool copyPermissions,
                               const TFileTimestamps &timeStamps, uint32_t attr) {
  if (FOnWritten) FOnWritten(DestNameXL);
  int owned = -1;
  const int srcFd = (copyAltStreams || copySummary || copyPermissions || FCopyMode >= 0 || FNarrowMode)
                        ? SourceValuesFd(owned)
                        : -1;
  struct stat srcSt {};
  const bool srcKnown = srcFd >= 0 && sys::FStat(srcFd, &srcSt) == 0;
  int32_t warning = 0;
  auto warn = [&](uint32_t code, int32_t w) {
    if (warning == 0 && SetSysError(code)) warning = w;
  };
  const std::string dst = HandleName(destFd);
  const QString dstName = QString::fromStdString(dst);
  if (copyAltStreams)
    warn(srcKnown ? CopyAlternateStreamData(QString::fromStdString(HandleName(srcFd)), dstName) : LastError(),
         cwAltStreams);
  if (copySummary && warning == 0) {
    // The summary properties (title, author, ...) live in the files' extended attributes.
    const int32_t hr = srcKnown ? CopyFileSummary(QString::fromStdString(HandleName(srcFd)), dstName)
                                : int32_t(HResultFromError(LastError()));
    if (hr != 0) {
      SetSysError(uint32_t(hr));
      warning = cwSummary;
    }
  }
  if (warning == 0) {
    if (copyPermissions)
      warn(srcKnown ? CopyFileSecurityFd(srcFd, destFd) : LastError(), cwPermissions);
    else if (FCopyMode >= 0 && srcKnown)
      warn(GiveCopyMode(destFd, srcSt, mode_t(FCopyMode)), cwPermissions);
    else if (FNarrowMode && srcKnown && S_ISREG(srcSt.st_mode))
      warn(NarrowCopyMode(destFd, srcSt), cwPermissions);
  }
  if (owned >= 0) sys::Close(owned);
  if (warning == 0 && FCopyTimeStamp)
    warn(SetFileTimestampsFd(destFd, timeStamps, FCheckTime, FCopyCrTm), cwTimeStamp);
  if (warning == 0 && FCopyAttr) {
    uint32_t want = attr;
    if (FResetArchive) want &= ~uint32_t(faArchive);
    warn(FileSetAttributesFd(destFd, DestNameXL, want), cwAttributes);
  }
  return warning;
}

int32_t TCopyThread::FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions,
                                  const TFileTimestamps &timeStamps, uint32_t attr) {
  if (!sDestFile) {
    ReleaseStreams();
    return 0;
  }
  // The data goes to disk, the copy is dressed through its descriptor, and then it takes its
  // name.
  uint32_t code = sDestFile->Flush();
  if (code != 0) {
    SetSysError(code);
    ReleaseStreams();
    return code == ERROR_DISK_FULL ? ceDiskFull : ceWrite;
  }
  if (NoWriteCache()) sDestFile->DropCache();
  const int destFd = StreamHandle(sDestFile->Stream());
  FWritten = IdentityOfFd(destFd);
  const int32_t warning =
      destFd >= 0 ? DressDest(destFd, copySummary, copyAltStreams, copyPermissions, timeStamps, attr) : 0;
  sSource.reset();
  const uint32_t sysError = FSysError;
  const QString sysMsg = FSysErrMsg;
  code = sDestFile->Commit(FOverwrite);
  sDestFile.reset();
  sDest = nullptr;
  if (code != 0) {
    SetSysError(code);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return ceCreate;
    return code == ERROR_DISK_FULL ? ceDiskFull : ceRename;
  }
  ReleaseStreams();
  FSysError = sysError;
  FSysErrMsg = sysMsg;
  return warning;
}

int32_t TCopyThread::FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions) {
  return FinalizeDest(copySummary, copyAltStreams, copyPermissions, SourceFileData.TimeStamps,
                      SourceFileData.FileAttr);
}

int32_t TCopyThread::OpenDestForVerify(const QString &fileName) {
  if (FOnPlaced) FOnPlaced(fileName);
  // A name that now holds a link, a FIFO or another file is not the copy: it fails at once,
  // neither waited for nor retried.
  if (FWritten.Known()) {
    struct stat st {};
    if (sys::LStat(FileNameToBytes(fileName).constData(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || uint64_t(st.st_dev) != FWritten.Dev || uint64_t(st.st_ino) != FWritten.Ino)) {
      SetSysError(ERROR_FILE_INVALID);
      return ceVerifyOpen;
    }
  }
  const uint32_t pause = FMaxWait * 1000 / 25;
  QString message;
  for (int attempt = 0; attempt < 26; ++attempt) {
    try {
      auto opened = std::make_unique<TFileStream>(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
      const int handle = opened->Handle();
      sVerify = std::move(opened);
      // What the name holds now must be the copy written: whoever can write its folder may
      // have put a link to another file there since, which is neither read nor taken for it.
      if (FWritten.Known()) {
        const TFileIdentity now = IdentityOfFd(handle);
        if (now.Dev != FWritten.Dev || now.Ino != FWritten.Ino) {
          sVerify.reset();
          SetSysError(ERROR_FILE_INVALID);
          return ceVerifyOpen;
        }
      }
      sDest = sVerify.get();
      return 0;
    } catch (const Exception &e) {
      message = e.Message();
    }
    for (uint32_t slept = 0; slept < pause; slept += 10) {
      if (UserBreak()) return ceUserBreak;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(10, pause - slept)));
    }
  }
  FSysErrMsg = message + QStringLiteral(" (") + QString::number(pause * 25) + QStringLiteral("ms)");
  return ceVerifyOpen;
}

int32_t TCopyThread::VerifyCopy() {
  int32_t result = OpenDestForVerify(DestNameXL);
  if (result != 0) return result;
  DoProgress(acVerify, -FSteps.UTotal, false);
  uint32_t crc = 0;
  int64_t count = 0;
  result = FSteps.Checksum(*sDest, crc, count, ceVerify);
  if (result == 0 && (crc != FSteps.Crc || count != FSteps.UTotal)) result = ceVerify;
  sVerify.reset();
  sDest = nullptr;
  return result;
}

int32_t TCopyThread::PlainCopy() {
  int32_t result = OpenStreams();
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  const int64_t size = SourceFileData.FileSize;
  DoProgress(acCopy, -size, false);
  const int in = StreamHandle(*sSource);
  const int out = StreamHandle(*sDest);
  bool copied = false;
  if (!FVerify && in >= 0 && out >= 0) {
    // The kernel moves the data (copy_file_range: no trip through this process, reflinks where
    // the file system offers them). Verified copies take the loop, which computes the CRC.
    int64_t remaining = size;
    bool unsupported = false;
    while (remaining > 0 && result == 0) {
      WaitIfPaused();
      // Under a speed limit the kernel moves one short piece at a time.
      const int64_t piece = FRateLimit ? FRateLimit->Piece() : std::max<int64_t>(FBufSize, 8 << 20);
      const size_t chunk = size_t(std::min<int64_t>(remaining, piece));
      const ssize_t n = sys::CopyFileRange(in, nullptr, out, nullptr, chunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (FSteps.UTotal == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                            errno == EBADF || errno == EPERM)) {
          unsupported = true;
          break;
        }
        const uint32_t code = LastError();
        SetSysError(code);
        result = code == ERROR_DISK_FULL ? ceDiskFull : ceWrite;
        break;
      }
      if (n == 0) {
        FSysErrMsg = TStreamSteps::ShrankText();
        result = ceRead;
        break;
      }
      FSteps.UTotal += n;
      remaining -= n;
      DoProgress(acCopy, FSteps.UTotal, true);
      if (UserBreak()) result = ceUserBreak;
    }
    FSteps.CTotal = FSteps.UTotal;
    copied = !unsupported;
  }
  if (!copied && result == 0) result = CopyStreamData(*sSource, sDest, size, true);
  if (result == 0) result = FinalizeDest(FCopyStorage, FCopyAltStreams, FCopyAcl);
  else ReleaseStreams();
  return result;
}

int32_t TCopyThread::ShellCopyFile() {
  if (!GetFileData(SourceName, SourceFileData)) return ceNotFound;
  if (DestName.isEmpty()) return ceCreate;
  const bool quiet = (FShellCopy & scmQuiet) || SourceFileData.FileSize < 1048576;
  DoProgress(acCopy, -1, false);
  // The desktop's copy: complete or not at all under the final name; not interrupted by cancel.
  if (SetSysError(uint32_t(::arcavel::ShellCopyFile(SourceName, DestName, quiet)))) return ceWrite;
  int32_t result = 0;
  if (FVerify) {
    // The CRC of the source, which the verification of the copy compares with.
    FSteps.UTotal = 0;
    FSteps.Crc = 0;
    try {
      TFileStream source(SourceNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
      DoProgress(acVerify, -SourceFileData.FileSize, false);
      result = FSteps.Checksum(source, FSteps.Crc, FSteps.UTotal, ceVerify);
    } catch (const Exception &e) {
      result = Fail(e, ceVerify);
    }
  }
  if (result == 0 && FCopyTimeStamp && FCopyCrTm &&
      SetSysError(SetFileTimestamps(DestNameXL, SourceFileData.TimeStamps, FCheckTime, true, false)))
    result = cwTimeStamp;
  return result;
}

// ---- the encrypted single file

int32_t TCopyThread::ReadEncHeader(TStream &source, TEncPrefix *prefix) {
  TEncPrefix p;
  uint8_t keyMode = 0;
  if (!ReadEncryptedFileHeader(source, keyMode, p)) return ceHeaderRead;
  if (keyMode != 0 && FCrypting) FCrypting->SetKeyMode(keyMode);
  if (prefix) *prefix = p;
  return 0;
}

int32_t TCopyThread::EncryptFile() {
  int32_t r = OpenStreams();
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  DoProgress(acEncrypt, -SourceFileData.FileSize, false);
  uint16_t attr = uint16_t(SourceFileData.FileAttr);
  if (FResetArchive) attr &= uint16_t(~faArchive);
  const QByteArray prefix = BuildEncryptedFilePrefix(
      FCrypting->KeyMode(), ClampUnixTime32(FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime)), attr);
  try {
    WriteAll(*sDest, prefix.constData(), prefix.size());
  } catch (const Exception &e) {
    r = WriteErrorCode(e);
  }
  if (r == 0 && !FCrypting->WriteHeader(*sDest))
    r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceEncrypt;
  if (r == 0) r = FSteps.Encrypt(*sSource, *sDest, *FCrypting);
  if (r == 0 && !FCrypting->WriteTrailer(*sDest))
    r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceEncrypt;
  if (r == 0) {
    try {
      if (sSource->Size() != FSteps.UTotal) {
        FSysErrMsg = _("The file changed while it was read");
        r = ceRead;
      } else {
        FSteps.CTotal = SeekOrThrow(*sDest, 0, soCurrent);
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  return FinalizeDest(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int32_t TCopyThread::VerifyEncrypted() {
  int32_t r = OpenDestForVerify(DestNameXL);
  if (r != 0) return r;
  DoProgress(acVerify, -FSteps.UTotal, false);
  r = ReadEncHeader(*sDest);
  if (r == 0) {
    try {
      const int64_t length = sDest->Size() - SeekOrThrow(*sDest, 0, soCurrent);
      switch (FCrypting->DecryptStreamEx(*sDest, nullptr, length, true, [this] { return GetUserBreak(); })) {
        case orOk: break;
        case orUserBreak: r = ceUserBreak; break;
        case orError: r = ceVerify; break;
      }
    } catch (const Exception &e) {
      r = Fail(e, ceVerify);
    }
  }
  sVerify.reset();
  sDest = nullptr;
  return r;
}

int32_t TCopyThread::DecryptFile() {
  int32_t r = OpenStreams();
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  DoProgress(acDecrypt, -SourceFileData.FileSize, true);
  TEncPrefix prefix;
  r = ReadEncHeader(*sSource, &prefix);
  if (r == 0) {
    try {
      const int64_t length = sSource->Size() - SeekOrThrow(*sSource, 0, soCurrent);
      // Into the temporary file: a wrong password or damaged data leaves an existing file as it was.
      switch (FCrypting->DecryptStreamEx(*sSource, sDest, length, true, [this] { return GetUserBreak(); })) {
        case orOk: break;
        case orUserBreak: r = ceUserBreak; break;
        case orError:
          r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull
              : FCrypting->LastWriteError() != 0             ? ceWrite
                                                             : ceDecrypt;
          break;
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  return FinishRestore(r, prefix.Time, prefix.Attr != 0xFFFF ? prefix.Attr : SourceFileData.FileAttr,
                       FCopyAltStreams);
}

}  // namespace arcavel
