// The work steps the copy workers are built from: open, move bytes (plainly, deflating,
// inflating), compare, finish the destination, verify.

#include "base/FileSummary.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "copyengine/CopyHelpers.h"
#include "copyengine/CopyThread.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileAttributes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace arcavel {

namespace {

// A path whose stat fails counts as absent, whatever the reason. isDir is not written then, so the
// caller must initialise it.
bool PathExists(const QString &path, bool *isDir = nullptr) {
  TFileStat st;
  if (StatPath(FileNameToBytes(path), false, st) != 0) return false;
  if (isDir) *isDir = st.IsDir();
  return true;
}

QString ShrankText() { return _("The file became shorter while it was read"); }

// The caller's stream as the worker's source: it reads what the stream delivers and reports
// the size the source was listed with, so that a stream ending early is a read error.
class TListedSizeStream : public TStream {
 public:
  TListedSizeStream(std::shared_ptr<TStream> stream, int64_t size) : stream_(std::move(stream)), size_(size) {}
  int64_t Read(void *buffer, int64_t count) override { return stream_->Read(buffer, count); }
  int64_t Write(const void *, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only the question for the current position is answered; every real move is refused with -1,
    // so this source can be read once, from front to back.
    return offset == 0 && origin == soCurrent ? stream_->Seek(0, soCurrent) : -1;
  }
  // The listed size, not what the stream would say: InflateGzipData derives the length of the
  // compressed data from it.
  int64_t Size() override { return size_; }

 private:
  std::shared_ptr<TStream> stream_;
  int64_t size_;
};

}  // namespace

// Sets sSource and returns 0, or returns the code of the failure. After success SourceFileData
// must describe the source, because the later steps take size, time stamps and attributes from it.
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
  // With sourceKnown_ the record is already filled and the lookup is saved; a file missing by now
  // then shows up when it is opened below.
  if (!sourceKnown_ && !GetFileData(SourceNameXL, SourceFileData)) return ceNotFound;
  if (DestName.isEmpty()) return ceCreate;
  try {
    sSource = std::make_unique<TFileStream>(SourceNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
  } catch (const EFileStreamError &e) {
    // A file that went away since it was listed is not found, as if it had been looked up here.
    const uint32_t code = e.ErrorCode() & 0xFFFF;
    if (sourceKnown_ && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) return ceNotFound;
    return Fail(e, ceOpen);
  } catch (const Exception &e) {
    return Fail(e, ceOpen);
  }
  return 0;
}

// Last step of a restore: r is the result of the data step. A failure only releases the streams
// and is passed on; on success the destination is finished with the time and attributes given by
// the caller, without the summary.
int32_t TCopyThread::FinishRestore(int32_t r, uint32_t unixTime, uint32_t attr, bool copyAltStreams) {
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  TFileTimestamps stamps = SourceFileData.TimeStamps;
  // 0 means that no time was recorded; the source file's own time stamps are used then.
  if (unixTime != 0) {
    stamps.LastWriteTime = UnixTimeToFileTime(unixTime);
    // A Unix time has whole seconds, so the fraction belonging to the replaced time must not
    // survive.
    stamps.LastWriteSubTicks = 0;
  }
  return FinalizeDest(false, copyAltStreams, FCopyAcl, stamps, attr);
}

// If the destination fails, the source is still open: the caller has to call ReleaseStreams, as
// PlainCopy does.
int32_t TCopyThread::OpenStreams() {
  if (const int32_t r = OpenSourceFile()) return r;
  return CreateDestination();
}

int32_t TCopyThread::CreateDestination() {
  if (DestName.isEmpty()) return ceCreate;
  bool isDir = false;
  // Refused before any data is moved. A directory is refused even with FOverwrite; a file that
  // takes the name later is caught by the commit in FinalizeDest, which returns the same code.
  if (DestMayExist() && PathExists(DestNameXL, &isDir) && (isDir || !FOverwrite)) {
    FSysErrMsg = SafeFormat(_("Cannot create file \"%s\". %s"),
                            {DestNameXL, SystemErrorMessage(isDir ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS)});
    return ceCreate;
  }
  // An existing destination is not touched here: the copy goes to a temporary file that
  // replaces it only once complete.
  try {
    sDestFile = CreateDest(DestNameXL);
    sDest = &sDestFile->Stream();
  } catch (const Exception &e) {
    return Fail(e, ceCreate);
  }
  return 0;
}

// Moves exactly length bytes and continues UTotal and FCrc from their present values, so the
// caller decides when they start at 0. Without dest the data is only read and counted into the
// CRC, reported as acPrepare.
int32_t TCopyThread::CopyStreamData(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
  int32_t result = 0;
  int64_t remaining = length;
  while (remaining > 0 && result == 0) {
    WaitIfPaused();
    const int64_t want = std::min<int64_t>(FBufSize, remaining);
    int64_t n;
    try {
      n = ReadFull(source, Buffer(), want);
    } catch (const Exception &e) {
      return Fail(e, ceRead);
    }
    // The bytes that did arrive are still counted, hashed and written below; the error then ends
    // the loop.
    if (n < want) {
      FSysErrMsg = ShrankText();
      result = ceRead;
    }
    UTotal += n;
    DoProgress(dest ? acCopy : acPrepare, UTotal, speedLimit);
    FCrc = UpdateCrc32(FCrc, Buffer(), n);
    if (dest && n > 0) {
      try {
        WriteAll(*dest, Buffer(), n);
      } catch (const Exception &e) {
        return WriteErrorCode(e);
      }
    }
    remaining -= n;
    // A cancel does not replace a read error found in the same round.
    if (result == 0 && UserBreak()) result = ceUserBreak;
  }
  // The data is stored as it was read, so both totals are equal.
  CTotal = UTotal;
  return result;
}

// Compresses from the current position to the end of source, not to a listed length, and collects
// UTotal and FCrc of the uncompressed data on the way.
int32_t TCopyThread::DeflateStream(TStream &source, TStream &dest, bool speedLimit) {
  int32_t result = 0;
  try {
    const int64_t start = SeekOrThrow(dest, 0, soCurrent);
    // Negative window bits select raw deflate data: zlib writes no header or trailer of its own,
    // so these are up to the caller.
    TZCompressionStream z(dest, FCompLevel, -15);
    int64_t n;
    do {
      WaitIfPaused();
      try {
        n = ReadFull(source, Buffer(), FBufSize);
      } catch (const Exception &e) {
        return Fail(e, ceRead);
      }
      UTotal += n;
      DoProgress(acCompress, UTotal, speedLimit);
      FCrc = UpdateCrc32(FCrc, Buffer(), n);
      try {
        WriteAll(z, Buffer(), n);
      } catch (const Exception &e) {
        return WriteErrorCode(e);
      }
      // A block shorter than the buffer marks the end. A source of exactly two buffers takes three
      // rounds, the last one with n = 0.
      if (UserBreak()) result = ceUserBreak;
    } while (n == int64_t(FBufSize) && result == 0);
    // After a cancel the deflate data has no end block, so what was written is not usable.
    if (result != 0) return result;
    // The end of the deflate data is written here, and its failure counts like any other.
    try {
      z.Finish();
    } catch (const Exception &e) {
      return WriteErrorCode(e);
    }
    // Input always yields some output, so a destination that has not moved on has lost the data;
    // this is reported like a full disk.
    if (UTotal > 0 && SeekOrThrow(dest, 0, soCurrent) <= start) return ceDiskFull;
  } catch (const Exception &e) {
    return WriteErrorCode(e);
  }
  return result;
}

// length limits the compressed input, not the output. Without dest the data is unpacked only for
// its CRC and size, which tests it without writing.
int32_t TCopyThread::InflateStream(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
  int32_t result = 0;
  try {
    TZDecompressionStream z(source, length, -15);
    int64_t count = 0, n;
    do {
      WaitIfPaused();
      try {
        n = z.Read(Buffer(), FBufSize);
      } catch (const Exception &e) {
        return Fail(e, ceRead);
      }
      FCrc = UpdateCrc32(FCrc, Buffer(), n);
      count += n;
      DoProgress(acUnCompress, count, speedLimit);
      if (dest && n > 0) {
        try {
          WriteAll(*dest, Buffer(), n);
        } catch (const Exception &e) {
          return WriteErrorCode(e);
        }
      }
      UTotal += n;
      if (UserBreak()) result = ceUserBreak;
    } while (n == int64_t(FBufSize) && result == 0);
    // A short block also comes when the input runs out, so only the end block tells complete data
    // from truncated data.
    if (result == 0 && !z.StreamEnded()) {
      // The compressed data ended before its end block: the file is truncated or damaged.
      FSysErrMsg = _("Unexpected end of compressed data");
      result = ceRead;
    }
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  return result;
}

int32_t TCopyThread::InflateGzipData(TStream &source, TStream *dest, bool speedLimit) {
  int64_t length;
  try {
    // The source must stand behind the gzip header. The last 8 bytes are the trailer (CRC-32 and
    // size) and are not deflate data: size 1000 at position 18 leaves 974. The trailer is not
    // compared here.
    length = source.Size() - SeekOrThrow(source, 0, soCurrent) - 8;
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  if (length <= 0) {
    FSysErrMsg = _("Unexpected end of compressed data");
    return ceRead;
  }
  return InflateStream(source, dest, length, speedLimit);
}

// Compares two streams from their beginnings in blocks of equal size and stops at the first block
// that differs. Codes of the ce2 group name dest as the side that could not be read.
int32_t TCopyThread::CompareStreams(TStream &source, TStream &dest, bool speedLimit) {
  int64_t total;
  try {
    total = source.Size();
    DoProgress(acVerify, -total, false);
    // Different sizes settle the result without reading any data.
    if (dest.Size() != total) return ceSizeMismatch;
    SeekOrThrow(source, 0, soBeginning);
    SeekOrThrow(dest, 0, soBeginning);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  // Buffer() holds the block of the source, so the other side needs memory of its own.
  std::unique_ptr<uint8_t[]> second(new uint8_t[FBufSize]);
  int64_t remaining = total, count = 0;
  int32_t result = 0;
  while (remaining > 0 && result == 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(FBufSize, remaining);
    try {
      if (ReadFull(source, Buffer(), n) != n) {
        FSysErrMsg = ShrankText();
        return ceRead;
      }
    } catch (const Exception &e) {
      return Fail(e, ceRead);
    }
    count += n;
    DoProgress(acVerify, count, speedLimit);
    try {
      if (ReadFull(dest, second.get(), n) != n) {
        FSysErrMsg = ShrankText();
        return ce2Read;
      }
    } catch (const Exception &e) {
      return Fail(e, ce2Read);
    }
    if (UserBreak()) result = ceUserBreak;
    remaining -= n;
    // Not evaluated after a cancel, so a cancelled comparison never reports a difference.
    if (result == 0 && std::memcmp(Buffer(), second.get(), size_t(n)) != 0) result = ceDifferent;
  }
  return result;
}

// Puts the finished data under its final name, then copies what belongs around it. Up to the
// commit a failure is an error; after it only warnings are returned, and the first one ends the
// chain, so the steps behind it are not done.
int32_t TCopyThread::FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions,
                                  const TFileTimestamps &timeStamps, uint32_t attr) {
  sSource.reset();
  if (sDestFile) {
    // The data goes to disk and then under its name; what follows only dresses the file.
    uint32_t code = sDestFile->Flush();
    if (code != 0) {
      SetSysError(code);
      ReleaseStreams();
      return code == ERROR_DISK_FULL ? ceDiskFull : ceWrite;
    }
    // Has to follow the flush, since Linux does not drop pages that are not yet written.
    if (NoWriteCache()) sDestFile->DropCache();
    code = sDestFile->Commit(FOverwrite);
    // sDest points into this object, so both go together, before the result of the commit is
    // looked at.
    sDestFile.reset();
    sDest = nullptr;
    if (code != 0) {
      SetSysError(code);
      // The name was taken after the check in CreateDestination; the code is the same as there.
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return ceCreate;
      return code == ERROR_DISK_FULL ? ceDiskFull : ceRename;
    }
  }
  ReleaseStreams();
  if (copyAltStreams && SetSysError(CopyAlternateStreamData(SourceNameXL, DestNameXL))) return cwAltStreams;
  if (copySummary && CopySummary() != 0) return cwSummary;
  if (copyPermissions && SetSysError(CopyFileAcl(SourceNameXL, DestNameXL))) return cwPermissions;
  if (FCopyTimeStamp && SetSysError(SetFileTimestamps(DestNameXL, timeStamps, FCheckTime, FCopyCrTm, false)))
    return cwTimeStamp;
  if (FCopyAttr) {
    uint32_t want = attr;
    if (FResetArchive) want &= ~uint32_t(faArchive);
    uint32_t error = 0;
    const uint32_t current = FileGetAttributes(DestNameXL, false, &error);
    if (current == INVALID_FILE_ATTRIBUTES) {
      SetSysError(error);
      return cwAttributes;
    }
    // Only the bits in faSettable count. If they already agree, the file is not touched, which
    // also avoids a needless warning.
    if ((current & faSettable) != (want & faSettable) && SetSysError(FileSetAttributes(DestNameXL, want, false)))
      return cwAttributes;
  }
  return 0;
}

// For copies that keep the source's own time stamps and attributes; a restore passes its own
// through FinishRestore.
int32_t TCopyThread::FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions) {
  return FinalizeDest(copySummary, copyAltStreams, copyPermissions, SourceFileData.TimeStamps,
                      SourceFileData.FileAttr);
}

int32_t TCopyThread::CopySummary() {
  // The summary properties (title, author, ...) live in the files' extended attributes.
  const int32_t hr = CopyFileSummary(SourceName, DestName);
  if (hr == 0) return 0;
  SetSysError(uint32_t(hr));
  return cwSummary;
}

// Opens the written copy as sDest, trying up to 26 times with a pause after each failure. The
// pause is FMaxWait * 1000 / 25 milliseconds: 10 gives 400.
int32_t TCopyThread::OpenDestForVerify(const QString &fileName) {
  const uint32_t pause = FMaxWait * 1000 / 25;
  QString message;
  for (int attempt = 0; attempt < 26; ++attempt) {
    try {
      sVerify = std::make_unique<TFileStream>(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
      sDest = sVerify.get();
      return 0;
    } catch (const Exception &e) {
      message = e.Message();
    }
    // Sleeps in slices of at most 10 ms, so that a cancel is noticed without waiting for the whole
    // pause.
    for (uint32_t slept = 0; slept < pause; slept += 10) {
      if (UserBreak()) return ceUserBreak;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(10, pause - slept)));
    }
  }
  // The text is that of the last failed attempt.
  FSysErrMsg = message + QStringLiteral(" (") + QString::number(pause * 25) + QStringLiteral("ms)");
  return ceVerifyOpen;
}

// Reads the copy again by its name and compares it with FCrc and UTotal of the copy step. Nothing
// may change these two in between, and the copy must already be committed.
int32_t TCopyThread::VerifyCopy() {
  int32_t result = OpenDestForVerify(DestNameXL);
  if (result != 0) return result;
  DoProgress(acVerify, -UTotal, false);
  uint32_t crc = 0;
  int64_t count = 0, n;
  do {
    WaitIfPaused();
    try {
      n = ReadFull(*sDest, Buffer(), FBufSize);
    } catch (const Exception &e) {
      result = Fail(e, ceVerify);
      break;
    }
    crc = UpdateCrc32(crc, Buffer(), n);
    count += n;
    DoProgress(acVerify, count, true);
    if (UserBreak()) result = ceUserBreak;
  } while (n == int64_t(FBufSize) && result == 0);
  // A cancel or read error keeps its own code. The byte count is compared as well as the CRC.
  if (result == 0 && (crc != FCrc || count != UTotal)) result = ceVerify;
  sVerify.reset();
  // It pointed to the stream just released.
  sDest = nullptr;
  return result;
}

// Copies the file unchanged, by the kernel if possible and otherwise through the buffer, and
// finishes the destination. It does not verify; with FVerify set it leaves FCrc and UTotal ready
// for VerifyCopy.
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
  // A source or destination without a descriptor takes the buffer loop too.
  if (!FVerify && in >= 0 && out >= 0) {
    // The kernel moves the data (copy_file_range: no trip through this process, reflinks where
    // the file system offers them). Verified copies take the loop, which computes the CRC.
    int64_t remaining = size;
    bool unsupported = false;
    while (remaining > 0 && result == 0) {
      WaitIfPaused();
      // One call moves at least 8 MiB where that much remains, yet stays bounded, so that pause,
      // cancel and progress get their turn between calls.
      const size_t chunk = size_t(std::min<int64_t>(remaining, std::max<int64_t>(FBufSize, 8 << 20)));
      // Null offsets make the kernel use and advance the positions of both descriptors.
      const ssize_t n = sys::CopyFileRange(in, nullptr, out, nullptr, chunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Falling back is possible only before the first byte: later both positions have moved,
        // while the loop below starts with the full size.
        if (UTotal == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                            errno == EBADF || errno == EPERM)) {
          unsupported = true;
          break;
        }
        const uint32_t code = LastError();
        SetSysError(code);
        result = code == ERROR_DISK_FULL ? ceDiskFull : ceWrite;
        break;
      }
      // The source ended before its listed size was reached.
      if (n == 0) {
        FSysErrMsg = ShrankText();
        result = ceRead;
        break;
      }
      UTotal += n;
      remaining -= n;
      DoProgress(acCopy, UTotal, true);
      if (UserBreak()) result = ceUserBreak;
    }
    CTotal = UTotal;
    // Also true after an error or a cancel, so the loop below does not start then.
    copied = !unsupported;
  }
  if (!copied && result == 0) result = CopyStreamData(*sSource, sDest, size, true);
  if (result == 0) result = FinalizeDest(FCopyStorage, FCopyAltStreams, FCopyAcl);
  else ReleaseStreams();
  return result;
}

// Leaves the copying to the desktop. With FVerify it then reads the source once more, because no
// CRC was computed on the way, and VerifyCopy needs one.
int32_t TCopyThread::ShellCopyFile() {
  if (!GetFileData(SourceName, SourceFileData)) return ceNotFound;
  if (DestName.isEmpty()) return ceCreate;
  // Files below 1 MiB are always copied quietly.
  const bool quiet = (FShellCopy & scmQuiet) || SourceFileData.FileSize < 1048576;
  DoProgress(acCopy, -1, false);
  // The desktop's copy: complete or not at all under the final name; not interrupted by cancel.
  if (SetSysError(uint32_t(::arcavel::ShellCopyFile(SourceName, DestName, quiet)))) return ceWrite;
  int32_t result = 0;
  if (FVerify) {
    // The CRC of the source, which the verification of the copy compares with.
    UTotal = 0;
    FCrc = 0;
    try {
      TFileStream source(SourceNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
      DoProgress(acVerify, -SourceFileData.FileSize, false);
      int64_t n;
      do {
        WaitIfPaused();
        n = ReadFull(source, Buffer(), FBufSize);
        FCrc = UpdateCrc32(FCrc, Buffer(), n);
        UTotal += n;
        DoProgress(acVerify, UTotal, true);
        if (UserBreak()) result = ceUserBreak;
      } while (n == int64_t(FBufSize) && result == 0);
    } catch (const Exception &e) {
      result = Fail(e, ceVerify);
    }
  }
  // Skipped if the pass above was cancelled or failed, so that its code is not replaced by a
  // warning.
  if (result == 0 && FCopyTimeStamp && FCopyCrTm &&
      SetSysError(SetFileTimestamps(DestNameXL, SourceFileData.TimeStamps, FCheckTime, true, false)))
    result = cwTimeStamp;
  return result;
}

}  // namespace arcavel
