#pragma once
// The frame of the copy workers: one thread per file (or stream) that copies, compresses,
// encrypts, decrypts, restores or compares, reporting progress to a sink of its runner, and
// ending with one result code (CopyErrors.h).
//
// Protocol: create, set options and the progress sink, Start, then wait for Done (WaitFor
// blocks on a condition variable with a time limit); SetPaused pauses after the current
// buffer; CancelThread ends the work after the current buffer with 128 and the action bits,
// also while paused. No exception leaves the thread.
//
// Files are never written in place: the destination is a temporary file beside the final
// name, renamed onto it once its data is complete and on disk; a failed or cancelled copy
// leaves the final name as it was.

#include "base/FileData.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/StreamSteps.h"
#include "copyengine/WorkerFrame.h"
#include "copyengine/ZLibStreams.h"
#include "platform/OwnTemporaries.h"
#include "platform/Streams.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace arcavel {

class TEncryption;
class TRateLimit;
struct TEncPrefix;

enum TShellCopyMode : uint8_t { scmCopy = 1, scmQuiet = 2 };
using TShellCopyModes = uint8_t;  // a set of TShellCopyMode bits

// The file a worker writes: a temporary file beside the final name, committed (synced,
// closed, renamed onto the final name) once complete. Tests supply their own to inject faults.
class TCopyDest {
 public:
  virtual ~TCopyDest() = default;
  virtual TStream &Stream() = 0;
  // fdatasync of what was written: 0 or an error code.
  virtual uint32_t Flush() = 0;
  // Drops the written data from the page cache so that a verification reads the device.
  virtual void DropCache() {}
  // Sync, close and rename; replace false fails with ERROR_FILE_EXISTS when the name exists.
  // 0 or an error code; on failure the temporary file is gone and the final name untouched.
  virtual uint32_t Commit(bool replace) = 0;
  // Removes the temporary file (failure, cancel).
  virtual void Abort() = 0;
};

class TCopyThread {
 public:
  TCopyThread(const QString &sourceName, const QString &destName, uint32_t bufSize);
  // A stream source (a device object): Source.StreamData holds the open stream and the transfer
  // size to read it in, Source.FileSize the bytes it must deliver (fewer end the copy with 260),
  // Source.FileName the name stored in gzip and zip copies, Source.TimeStamps the times the copy
  // gets. Nothing is looked up by name for the source.
  TCopyThread(const TFileData &source, const QString &destName);
  virtual ~TCopyThread();
  TCopyThread(const TCopyThread &) = delete;
  TCopyThread &operator=(const TCopyThread &) = delete;

  // Runs the work on its own thread (once).
  void Start();
  // Runs the work on the calling thread (command-line helpers, tests).
  void Run();
  bool Done() const { return frame_.Done(); }
  // Blocks until the work ended or the time ran out; true when done.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool Paused() const { return frame_.Paused(); }
  // Ignored once the thread has ended.
  void SetPaused(bool paused);
  // Ends the work after the current buffer (also while paused) with 128 and the action bits.
  virtual void CancelThread();

  // Results, valid once Done.
  int32_t ErrorCode() const { return FError; }
  int32_t ErrorType() const { return FErrFlag; }
  const QString &SysErrorMsg() const { return FSysErrMsg; }
  // Stored size per mille of the plain size (1000 for workers that do not compress).
  int32_t Ratio() const { return FRatio; }
  uint32_t Crc() const { return FSteps.Crc; }
  int64_t PlainBytes() const { return FSteps.UTotal; }
  int64_t StoredBytes() const { return FSteps.CTotal; }

  // Options (set before Start).
  void SetOnProgress(TFileProgressEvent handler);
  // The run's speed limit (null: none): the data loops wait after each piece until the run's
  // transfers fit it, and move smaller pieces so that each wait is short.
  void SetRateLimit(std::shared_ptr<TRateLimit> limit);
  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool v) { FCheckTime = v; }
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes v) { FShellCopy = v; }
  bool CopyTimeStamp() const { return FCopyTimeStamp; }
  void SetCopyTimeStamp(bool v) { FCopyTimeStamp = v; }
  bool CopyAttr() const { return FCopyAttr; }
  void SetCopyAttr(bool v) { FCopyAttr = v; }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool v) { FResetArchive = v; }
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool v) { FCopyCrTm = v; }
  bool CopyStorage() const { return FCopyStorage; }
  void SetCopyStorage(bool v) { FCopyStorage = v; }
  bool CopyAltStreams() const { return FCopyAltStreams; }
  void SetCopyAltStreams(bool v) { FCopyAltStreams = v; }
  bool CopyPermissions() const { return FCopyAcl; }
  // Owner (as root), permission bits and access list of the source, through the open copy.
  void SetCopyPermissions(bool v) { FCopyAcl = v; }
  // The permission bits mode (the source's, -1: none) given to the copy as a copy of its
  // source: as root with the source's owner and group, else without the set-ID bits.
  void SetCopyMode(int32_t mode) { FCopyMode = mode; }
  // Without the source's permissions, the copy still gets none of the bits its source lacks.
  void SetNarrowMode(bool v) { FNarrowMode = v; }
  // Called with the copy's name once its data is written, before anything else is set on it
  // (a seam for tests that put a link in its place).
  void SetOnWritten(std::function<void(const QString &dest)> hook) { FOnWritten = std::move(hook); }
  // Called with the copy's name once it has taken it, before it is opened again to be
  // verified (a seam for tests that put another file in its place).
  void SetOnPlaced(std::function<void(const QString &dest)> hook) { FOnPlaced = std::move(hook); }
  // The copy written (not Known() before): what its temporary name must still hold when it
  // takes its final name.
  const TFileIdentity &Written() const { return FWritten; }
  // The file the caller listed (device, inode, owner): a file found under its name when the
  // copy opens it is read only when it is that file or its owner's.
  void SetSourceIdentity(uint64_t dev, uint64_t ino, uint32_t uid) {
    FSourceDev = dev;
    FSourceIno = ino;
    FSourceUid = uid;
  }
  bool Overwrite() const { return FOverwrite; }
  void SetOverwrite(bool v) { FOverwrite = v; }
  bool Verify() const { return FVerify; }
  void SetVerify(bool v) { FVerify = v; }
  uint32_t VerifyDelay() const { return FMaxWait; }
  void SetVerifyDelay(uint32_t seconds) { FMaxWait = seconds; }
  // Write-through: the copy is synced and dropped from the page cache before verification.
  void SetNoWriteCache(bool v);
  bool NoWriteCache() const;
  TZCompressionLevel CompressionLevel() const { return FSteps.Level; }
  void SetCompressionLevel(TZCompressionLevel v) { FSteps.Level = v; }
  // Folder of staging files: an existing folder is kept, anything else selects the per-user
  // staging folder. Staging files are anonymous (no name, gone when closed).
  const QString &TempDir() const { return FSteps.TempDir; }
  void SetTempDir(const QString &dir);
  const QString &SourceFileName() const { return SourceName; }
  const QString &DestFileName() const { return DestName; }
  // The source's data as the caller's listing found it (size, attributes, times), so that the
  // worker does not look the file up again; the source is still opened and read as it is.
  void SetSourceData(const TFileData &data) {
    SourceFileData = data;
    sourceKnown_ = true;
  }

 protected:
  // The work; the frame calls Finish with the result when Execute returns normally and with an
  // error code when it raised.
  // Cancels a worker still running and waits for it to end. Every class whose overrides or
  // members the worker uses calls it first in its destructor: once that destructor has run, the
  // worker would reach destroyed members and the base class's functions.
  void StopWorker();
  virtual int32_t Execute();
  virtual void Finish(int32_t error);
  void DoProgress(TFileAction action, int64_t count, bool speedLimit) {
    FSteps.Progress(action, count, speedLimit);
  }
  // Keeps a system error behind the result; false for 0.
  bool SetSysError(uint32_t code);
  // Closes the source and drops an unfinished destination.
  void ReleaseStreams();
  // Attaches (or detaches) the caller's encryption; pausing the worker pauses it too.
  void AttachEncryption(TEncryption *encryption);
  bool UserBreak() const { return FSteps.UserBreak(); }
  // The cancel query handed to the encryption's stream operations.
  bool GetUserBreak() const { return UserBreak(); }
  void WaitIfPaused() { FSteps.WaitIfPaused(); }

  // The destination under construction (see TCopyDest); raises EInOutError when it cannot be
  // made. Tests override it.
  virtual std::unique_ptr<TCopyDest> CreateDest(const QString &finalName);
  // False when CreateDest makes a name of its own that cannot exist yet (it then refuses one
  // that does), so the name is not looked up first.
  virtual bool DestMayExist() const { return true; }
  // A read-write staging stream (memory up to memoryLimit bytes expected, else an anonymous
  // file in TempDir). 0 or an error code (text in FSysErrMsg).
  uint32_t CreateStaging(int64_t expected, int64_t memoryLimit, std::unique_ptr<TStream> &staging);
  // Maps a write exception to 263 (disk full) or 261 and keeps its message.
  int32_t WriteErrorCode(const std::exception &e, int32_t otherCode = ceWrite) {
    return FSteps.WriteErrorCode(e, otherCode);
  }
  // Keeps an exception's message and returns code.
  int32_t Fail(const std::exception &e, int32_t code) { return FSteps.Fail(e, code); }

  // ---- work steps: 0 or a code without the action bits
  // Reads the source's file data and opens it for reading (the first step of every worker that
  // reads a file): 0, or not found, no destination name, or the open error.
  int32_t OpenSourceFile();
  int32_t OpenStreams();
  // Checks the destination name and creates the temporary file that becomes it: 257 when the
  // name is empty, exists without Overwrite, is a folder, or cannot be created.
  int32_t CreateDestination();
  // The stream-level steps (StreamSteps.h) with this worker's buffer, settings and counters.
  int32_t CopyStreamData(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
    return FSteps.CopyData(source, dest, length, speedLimit);
  }
  int32_t DeflateStream(TStream &source, TStream &dest, bool speedLimit) {
    return FSteps.Deflate(source, dest, speedLimit);
  }
  int32_t InflateStream(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
    return FSteps.Inflate(source, dest, length, speedLimit);
  }
  int32_t InflateGzipData(TStream &source, TStream *dest, bool speedLimit) {
    return FSteps.InflateGzipData(source, dest, speedLimit);
  }
  int32_t CompareStreams(TStream &source, TStream &dest, bool speedLimit) {
    return FSteps.Compare(source, dest, speedLimit);
  }
  // Gives the destination streams, permissions, time stamps and attributes through its
  // descriptor, then commits it.
  int32_t FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions,
                       const TFileTimestamps &timeStamps, uint32_t attr);
  int32_t FinalizeDest(bool copySummary, bool copyAltStreams, bool copyPermissions);
  int32_t DressDest(int destFd, bool copySummary, bool copyAltStreams, bool copyPermissions,
                    const TFileTimestamps &timeStamps, uint32_t attr);
  // A descriptor of the source to read its values from (owned: one opened here, to close).
  int SourceValuesFd(int &owned);
  // Ends a restore from a format that stores the original's write time (Unix seconds, 0 when
  // none) and attributes: on a failure (r not 0) the streams are released and r returned;
  // otherwise the destination is completed with the stored time and attributes.
  int32_t FinishRestore(int32_t r, uint32_t unixTime, uint32_t attr, bool copyAltStreams);
  int32_t OpenDestForVerify(const QString &fileName);
  int32_t VerifyCopy();
  int32_t PlainCopy();
  int32_t ShellCopyFile();
  // Encrypted single file.
  int32_t ReadEncHeader(TStream &source, TEncPrefix *prefix = nullptr);
  int32_t EncryptFile();
  int32_t VerifyEncrypted();
  int32_t DecryptFile();
  // Decrypts and inflates an encrypted deflate body of bodyLength bytes (salt to code) at the
  // source's position into dest (null: checks only). 0, 128, 267, or a write failure of dest.
  int32_t InflateEncrypted(TStream &source, TStream *dest, int64_t bodyLength, bool speedLimit) {
    return FSteps.InflateEncrypted(source, dest, bodyLength, FCrypting, speedLimit);
  }

  // Names as given; Linux needs no long-path forms, the XL names are the same.
  QString SourceName, DestName;
  QString SourceNameXL, DestNameXL;
  TFileData SourceFileData;
  bool FIStreamSource = false;  // the source is SourceFileData.StreamData, not a file name
  bool sourceKnown_ = false;  // SourceFileData came from the caller (SetSourceData)
  uint32_t FBufSize;
  std::unique_ptr<TStream> sSource;
  std::unique_ptr<TCopyDest> sDestFile;  // the destination being written
  TStream *sDest = nullptr;              // its stream, or a stream opened for verification
  std::unique_ptr<TStream> sVerify;

  TFileProgressEvent FOnProgress;
  std::shared_ptr<TRateLimit> FRateLimit;
  bool FCheckTime = true;
  TShellCopyModes FShellCopy = 0;
  bool FCompress = false;
  uint32_t FSysError = 0;
  int32_t FError = 0;
  int32_t FErrFlag = eaCopy;
  QString FSysErrMsg;
  uint32_t FMaxWait = 5;
  uint32_t FWriteMode;
  bool FCopyTimeStamp = true;
  bool FCopyAttr = true;
  bool FResetArchive = false;
  bool FCopyCrTm = false;
  bool FCopyStorage = false;
  bool FCopyAltStreams = false;
  bool FCopyAcl = false;
  int32_t FCopyMode = -1;
  bool FNarrowMode = false;
  std::function<void(const QString &dest)> FOnWritten;
  std::function<void(const QString &dest)> FOnPlaced;
  TFileIdentity FWritten;
  uint64_t FSourceDev = 0, FSourceIno = 0;
  uint32_t FSourceUid = 0;
  bool FOverwrite = false;
  bool FVerify = false;
  int32_t FRatio = -1;
  TEncryption *FCrypting = nullptr;

 private:
  // The thread, its pause gate and its cancel flag.
  TWorkerFrame frame_;

 protected:
  // The stream-level steps: the data buffer, compression level, staging folder, CRC and byte
  // totals; they report through FOnProgress, wait at the frame's pause gate, stop at its cancel
  // flag and explain failures in FSysErrMsg.
  TStreamSteps FSteps{FBufSize, FOnProgress, frame_.Gate(), frame_.CancelFlag(), FSysErrMsg};
  // Set while the worker prepares a form of the file that another step then moves (a staged
  // copy for a server): those bytes are paid for once, when they move, not also when made.
  bool FLimitPaused = false;

 private:
  void ThreadBody();
  // The caller's progress sink and, under a speed limit, the position of the running phase.
  TFileProgressEvent userProgress_;
  int64_t limitedCount_ = 0;
  void InstallProgress();
};

}  // namespace arcavel
