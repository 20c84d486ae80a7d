#include "copyengine/EncryptedFile.h"

#include "base/FileTimes.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThread.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

constexpr uint32_t kSignature = 0x4245565A;  // "ZVE" + 0x42, little-endian
constexpr uint32_t kMask = 0xE6FFFFFF;

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

QByteArray BuildEncryptedFilePrefix(int keyMode, uint32_t unixTime, uint16_t attr) {
  QByteArray p;
  p.append('Z').append('V').append('E').append(char(0x43 + 8 * keyMode));
  for (int i = 0; i < 4; ++i) p.append(char(unixTime >> (8 * i)));
  p.append(char(attr & 0xFF)).append(char(attr >> 8));
  return p;
}

bool ReadEncryptedFileHeader(TStream &stream, uint8_t &keyMode, TEncPrefix &prefix) {
  prefix = TEncPrefix{};
  try {
    uint8_t head[10];
    ReadExact(stream, head, 4);
    keyMode = (head[3] >> 3) & 3;
    if ((Le32(head) & kMask) != kSignature) {
      keyMode = 0;
      SeekOrThrow(stream, 0, soBeginning);
      return true;
    }
    std::copy(head, head + 4, prefix.Signature);
    if (head[3] & 1) {
      SeekOrThrow(stream, 0, soBeginning);
      ReadExact(stream, head, 10);
      prefix.Time = Le32(head + 4);
      prefix.Attr = uint16_t(head[8] | head[9] << 8);
    }
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool GetEncFileInfo(const QString &fileName, TGzFileInfo &info) {
  TFileStream file(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
  uint8_t keyMode = 0;
  TEncPrefix prefix;
  if (!ReadEncryptedFileHeader(file, keyMode, prefix) || keyMode == 0) return false;
  info.UnixTime = prefix.Time;
  info.Attr = prefix.Attr;
  info.USize = file.Size() - SaltLength(keyMode) - 22;
  return true;
}

bool IsEncFile(const QString &fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > slash && fileName.mid(dot).toLower() == QStringLiteral(".enc");
}

// ---- steps of the workers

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
  int64_t n = 0;
  while (r == 0) {
    WaitIfPaused();
    try {
      n = ReadFull(*sSource, Buffer(), FBufSize);
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
      break;
    }
    UTotal += n;
    DoProgress(acEncrypt, UTotal, true);
    try {
      FCrypting->EncryptBlock(Buffer(), n);
      WriteAll(*sDest, Buffer(), n);
    } catch (const Exception &e) {
      r = WriteErrorCode(e, ceEncrypt);
      break;
    }
    if (UserBreak()) r = ceUserBreak;
    if (n < int64_t(FBufSize)) break;
  }
  if (r == 0 && !FCrypting->WriteTrailer(*sDest))
    r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceEncrypt;
  if (r == 0) {
    try {
      if (sSource->Size() != UTotal) {
        FSysErrMsg = _("The file changed while it was read");
        r = ceRead;
      } else {
        CTotal = SeekOrThrow(*sDest, 0, soCurrent);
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
  DoProgress(acVerify, -UTotal, false);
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
