/*
 * Copies one file, restores it from its encrypted form, or compares a backup copy with its
 * original. The copy constructors turn the option set into member flags, and Execute takes the
 * first route that matches: shell copy, zip, gzip, encrypted, plain. Verification runs only once
 * the copy has returned 0. A comparison first unpacks a packed or encrypted copy into a staging
 * stream, then compares that with the original. Results travel as codes, 0 meaning success, and
 * the compare methods turn exceptions raised while opening or unpacking into such codes.
 */
#include "copyengine/CopyThreads.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/EncryptedFile.h"
#include "copyengine/StreamIo.h"
#include "copyengine/ZipSingleCopy.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

constexpr int64_t kCompareInMemory = 52428800;  // 50 MiB

}  // namespace

// ---- TFileCopyThread

TFileCopyThread::TFileCopyThread(const QString &sourceName, const QString &destName, TEncryption *encryption,
                               TCopyOptions options, uint32_t bufSize)
    : TGZipThread(sourceName, destName, encryption, bufSize) {
  ApplyOptions(options, encryption != nullptr);
}

TFileCopyThread::TFileCopyThread(const TFileData &source, const QString &destName, TEncryption *encryption,
                               TCopyOptions options)
    : TGZipThread(source, destName, encryption) {
  constexpr TCopyOptions kNotForStreams = CopyOption(coAttributes) | CopyOption(coStorage) |
                                          CopyOption(coAltStreams) | CopyOption(coPermissions) |
                                          CopyOption(coVerify) | CopyOption(coResetArchive);
  // Clears the unsupported bits and keeps the rest: coCompress with coVerify is 0x0005 and becomes
  // 0x0001.
  ApplyOptions(TCopyOptions(options & ~kNotForStreams), encryption != nullptr);
}

// Has to run after the base constructor, which has already set FCompress to true and FErrFlag to
// eaGzip; without overwriting both, a plain copy would be written as gzip. FErrFlag follows the
// order of the branches in Execute, so an encrypted gzip copy reports eaGzip, not eaEncrypt.
void TFileCopyThread::ApplyOptions(TCopyOptions options, bool encrypted) {
  FCompress = HasCopyOption(options, coCompress);
  FZipCompress = HasCopyOption(options, coZipCompress);
  FVerify = HasCopyOption(options, coVerify);
  FOverwrite = HasCopyOption(options, coOverwrite);
  FCopyStorage = HasCopyOption(options, coStorage);
  FCopyAltStreams = HasCopyOption(options, coAltStreams);
  FCopyAcl = HasCopyOption(options, coPermissions);
  FCopyAttr = HasCopyOption(options, coAttributes);
  FCopyTimeStamp = HasCopyOption(options, coTimeStamp);
  FCopyCrTm = HasCopyOption(options, coCreationTime);
  FCheckTime = HasCopyOption(options, coCheckTime);
  SetNoWriteCache(HasCopyOption(options, coNoCache));
  FResetArchive = HasCopyOption(options, coResetArchive);
  FErrFlag = FZipCompress ? eaZip : FCompress ? eaGzip : encrypted ? eaEncrypt : eaCopy;
}

int32_t TFileCopyThread::WriteSingleZip(bool deflate) {
  TSingleZipSource info;
  info.FileName = FIStreamSource ? SourceFileData.FileName : FileNameOfPath(SourceName);
  info.Size = SourceFileData.FileSize;
  info.LastWrite = SourceFileData.TimeStamps.LastWriteTime;
  info.Attr = SourceFileData.FileAttr;
  // The qualifier is needed: without it the name would find this member instead of the free
  // function.
  return arcavel::WriteSingleZip(FSteps, *sSource, info, *sDest, deflate, FResetArchive, FCrypting);
}

int32_t TFileCopyThread::VerifySingleZip() {
  // Taken first, because the verification receives FSteps too and the CRC of the write could be
  // replaced there.
  const uint32_t expected = FSteps.Crc;
  int32_t r = OpenDestForVerify(DestNameXL);
  if (r != 0) return r;
  r = arcavel::VerifySingleZip(FSteps, *sDest, expected, FCrypting);
  sVerify.reset();
  sDest = nullptr;
  return r;
}

int32_t TFileCopyThread::Execute() {
  // Set before any route opens the destination, and regardless of coNoCache, which ApplyOptions
  // has already applied.
  if (FVerify) SetNoWriteCache(true);
  int32_t r;
  if (FShellCopy & scmCopy) {
    r = ShellCopyFile();
    if (r == 0 && FVerify) r = VerifyCopy();
  } else if (FZipCompress) {
    // Zip is tested before gzip because coCompress may be set along with it and then only selects
    // deflate. Encryption comes after both, since they encrypt by themselves when a key is
    // attached.
    r = OpenStreams();
    if (r == 0) r = WriteSingleZip(FCompress);
    // Also reached when OpenStreams failed, so that nothing it had opened by then is kept.
    if (r != 0) ReleaseStreams();
    else r = FinalizeDest(false, FCopyAltStreams, FCopyAcl);
    // The verification reopens the destination by name, so FinalizeDest has to come first.
    if (r == 0 && FVerify) r = VerifySingleZip();
  } else if (FCompress) {
    r = GZipFile();
    if (r == 0 && FVerify) r = VerifyGzip();
  } else if (FCrypting) {
    r = EncryptFile();
    if (r == 0 && FVerify) r = VerifyEncrypted();
  } else {
    r = PlainCopy();
    if (r == 0 && FVerify) r = VerifyCopy();
  }
  return r;
}

// ---- TDecryptThread

TDecryptThread::TDecryptThread(const QString &sourceName, const QString &destName, TEncryption *encryption,
                               uint32_t bufSize)
    : TCopyThread(sourceName, destName, bufSize) {
  AttachEncryption(encryption);
  FErrFlag = encryption ? eaDecrypt : eaCopy;
}

int32_t TDecryptThread::Execute() { return FCrypting ? DecryptFile() : PlainCopy(); }

// ---- TCompareThread

TCompareThread::TCompareThread(const QString &verifyName, const QString &refName, TEncryption *encryption,
                               bool compress, bool zipCompress, uint32_t bufSize)
    : TGUnZipThread(verifyName, refName, encryption, bufSize), FZipCompress(zipCompress) {
  FCompress = compress;
  // Same precedence as the tests in Execute; a plain comparison gets 0 in place of the eaGunzip
  // set by the base class.
  FErrFlag = zipCompress ? eaZip : compress ? eaGunzip : encryption ? eaDecrypt : 0;
}

int32_t TCompareThread::Execute() {
  // The backup copy is the source name, the file it was made from the destination name.
  if (!EntryExists(DestNameXL, false)) return ceNotFound;
  if (!copyStream_ && !EntryExists(SourceNameXL, false)) return ce2NotFound;
  // Moving the stream out of the member makes it single-use: it is released when this run returns,
  // and another run would open the file by name.
  std::unique_ptr<TStream> reference, copy = std::move(copyStream_);
  try {
    reference = std::make_unique<TFileStream>(DestNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
  } catch (const Exception &e) {
    return Fail(e, ceOpen);
  }
  if (!copy) try {
      copy = std::make_unique<TFileStream>(SourceNameXL, uint16_t(fmOpenRead | fmShareDenyNone));
    } catch (const Exception &e) {
      return Fail(e, ce2Open);
    }
  if (FZipCompress) return CompareZip(*reference, *copy);
  if (FCompress) return CompareGzip(*reference, *copy);
  if (FCrypting) return CompareEncrypted(*reference, *copy);
  return CompareStreams(*reference, *copy, true);
}

// The trailer is checked before the contents are compared, so a damaged copy is reported as
// corrupt and not as a mere difference.
int32_t TCompareThread::CompareGzip(TStream &reference, TStream &copy) {
  TGzipHeader h;
  int32_t r = ReadGzipHeader(copy, h);
  if (r != 0) return r;
  std::unique_ptr<TStream> staging;
  try {
    if (CreateStaging(reference.Size(), kCompareInMemory, staging) != 0) return ceCreate;
    // The bytes between the gzip header and the 8-byte trailer: a copy of 1000 bytes whose header
    // ends at 50 has a body of 942. Must be worked out before inflating moves the position.
    const int64_t bodyLength = copy.Size() - SeekOrThrow(copy, 0, soCurrent) - 8;
    if (FCrypting) {
      DoProgress(acDecrypt, -copy.Size(), false);
      if (h.KeyMode > 0) FCrypting->SetKeyMode(h.KeyMode);
      r = InflateEncrypted(copy, staging.get(), bodyLength, true);
      // CheckGzipTrailer accepts a CRC of 0 when the header has a key mode, but the sizes must
      // still match.
      if (r == 0) r = CheckGzipTrailer(copy, h, FSteps.UTotal);
    } else {
      DoProgress(acUnCompress, -h.USize, false);
      // The same members and trailer checks as a restore: a copy that restores with an error
      // never verifies.
      r = InflateGzipMembers(copy, staging.get(), h);
    }
    if (r != 0) return r;
    DoProgress(acVerify, -staging->Size(), false);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  return CompareStreams(reference, *staging, false);
}

int32_t TCompareThread::CompareEncrypted(TStream &reference, TStream &copy) {
  std::unique_ptr<TStream> staging;
  try {
    if (CreateStaging(reference.Size(), kCompareInMemory, staging) != 0) return ceCreate;
    DoProgress(acDecrypt, -copy.Size(), false);
    int32_t r = ReadEncHeader(copy);
    if (r != 0) return r;
    // Measured after ReadEncHeader has moved the position, so only the remaining bytes are handed
    // to the decryption.
    const int64_t length = copy.Size() - SeekOrThrow(copy, 0, soCurrent);
    switch (FCrypting->DecryptStreamEx(copy, staging.get(), length, true, [this] { return GetUserBreak(); })) {
      case orOk: break;
      case orUserBreak: return ceUserBreak;
      // Decryption writes into the staging stream, so a full disk has to be told apart from data
      // that could not be decrypted.
      case orError: return FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceDecrypt;
    }
    DoProgress(acVerify, -staging->Size(), false);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  return CompareStreams(reference, *staging, false);
}

// UnzipStream is given FCrypting as well, so an encrypted zip needs no route of its own.
int32_t TCompareThread::CompareZip(TStream &reference, TStream &copy) {
  std::unique_ptr<TStream> staging;
  try {
    if (CreateStaging(reference.Size(), kCompareInMemory, staging) != 0) return ceCreate;
    const int32_t r = UnzipStream(FSteps, copy, *staging, FCrypting);
    if (r != 0) return r;
    DoProgress(acVerify, -staging->Size(), false);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  return CompareStreams(reference, *staging, false);
}

}  // namespace arcavel
