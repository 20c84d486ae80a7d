/*
 * Packs one stream into a ZIP archive with a single entry, and checks or unpacks such an archive.
 * WriteSingleZip writes a provisional local header, then the data, then goes back to fill in the
 * CRC and sizes and adds the directory at the end, so dest must be able to seek. VerifySingleZip
 * and UnzipStream rely on the local header alone and expect the stream to stand on it. The
 * overloads taking TStreamSteps wrap the same functions for a copy worker, sharing its progress,
 * pause gate and cancel flag.
 */
#include "copyengine/ZipSingleCopy.h"

#include "base/FileTimes.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/StreamSteps.h"
#include "copyengine/ZipStream.h"
#include "copyengine/ZipThreads.h"
#include "platform/FileAttributes.h"

namespace arcavel {

namespace {

// A work object that runs with a copy worker's stream steps.
void RunWithSteps(TZipEntryWork &work, TStreamSteps &steps) {
  // The callback and the two pointers below refer to steps itself, so steps must outlive work.
  work.OnProgress = [&steps](TFileAction a, int64_t c, bool s) { steps.Progress(a, c, s); };
  work.Gate = &steps.Gate();
  work.UserBreak = &steps.CancelFlag();
  work.Level = steps.Level;
  work.TempDir = steps.TempDir;
}

// Hands the results of a work object back to the steps when it goes.
class TStepsResults {
 public:
  TStepsResults(TZipEntryWork &work, TStreamSteps &steps) : work_(work), steps_(steps) {}
  // Done in the destructor so that totals and CRC reach the steps on every way out, failures
  // included. An empty message does not erase one that steps already holds.
  ~TStepsResults() {
    steps_.Crc = work_.Crc;
    steps_.UTotal = work_.UTotal;
    steps_.CTotal = work_.CTotal;
    if (!work_.SysErrMsg.isEmpty()) steps_.Message() = work_.SysErrMsg;
  }
  TStepsResults(const TStepsResults &) = delete;
  TStepsResults &operator=(const TStepsResults &) = delete;

 private:
  TZipEntryWork &work_;
  TStreamSteps &steps_;
};

}  // namespace

int WriteSingleZip(TZipEntryWork &work, TStream &source, const TSingleZipSource &info, TStream &dest,
                   bool compress, bool resetArchiveBit, TEncryption *enc) {
  // Decided from the announced size, because room for 64-bit sizes must be reserved before the
  // data is written and the real sizes are known.
  const bool zip64 = info.Size > kZip64FileThreshold;
  const bool small = info.Size < kZipAe2Limit;
  // Encryption forces deflate even when compress is false. An empty source is stored in either
  // case.
  const bool deflated = info.Size > 0 && (compress || enc);
  const TZipNameBytes name = EncodeZipName(info.FileName);

  TZipLocalHeader lh;
  lh.Version = enc ? kZipVersionAes : zip64 ? kZipVersionZip64 : kZipVersionDefault;
  lh.Flags = kZfSingleCopy | (name.Utf8 ? kZfUtf8 : 0) | (enc ? kZfEncrypted : 0) |
             (deflated && !enc ? kZfDeflateNormal : 0);
  lh.Method = enc ? kZmAes : deflated ? kZmDeflate : kZmStored;
  lh.TimeStamp = FileTimeToFileDateClamped(info.LastWrite, true);
  lh.NameLength = uint16_t(name.Bytes.size());
  TPKExtraEncField aes;
  if (enc) {
    // Small entries use AE-2, which leaves the CRC field zero, since the checksum of a short
    // content could give it away. The choice of crc further down must follow the same condition.
    aes.Version = small ? 2 : 1;
    aes.Mode = uint8_t(enc->KeyMode());
    aes.Method = deflated ? kZmDeflate : kZmStored;
  }
  QByteArray extra;
  // This field has to stay first in extra, as the later patch finds its values by a fixed distance
  // from the name. The two zeros are placeholders.
  if (zip64) {
    PutLE16(extra, kZxZip64);
    PutLE16(extra, 16);
    PutLE64(extra, 0);
    PutLE64(extra, 0);
    lh.CSize = lh.USize = kZip32Max;
  }
  if (enc) aes.AppendTo(extra);
  extra += name.UnicodePath;
  lh.ExtraLength = uint16_t(extra.size());

  int64_t start = 0;
  try {
    start = SeekOrThrow(dest, 0, soCurrent);
    QByteArray header;
    lh.AppendTo(header);
    header += name.Bytes;
    header += extra;
    WriteAll(dest, header.constData(), header.size());
  } catch (const Exception &e) {
    work.SysErrMsg = e.Message();
    return ceStreamWrite;
  }
  // A failure leaves the header and perhaps part of the data in dest, so the caller has to discard
  // it.
  if (const int r = work.WriteEntryData(source, info.Size, dest, deflated, enc)) return r;
  const uint32_t crc = enc && small ? 0 : work.Crc;
  const int64_t usize = work.UTotal;
  const int64_t csize = work.CTotal;
  try {
    QByteArray patch;
    PutLE32(patch, crc);
    // In the local header the CRC lies at offset 14, the compressed size at 18 and the
    // uncompressed one at 22.
    SeekOrThrow(dest, start + 14, soBeginning);
    WriteAll(dest, patch.constData(), 4);
    patch.clear();
    if (zip64) {
      PutLE64(patch, uint64_t(usize));
      PutLE64(patch, uint64_t(csize));
      // Skips the fixed header, the name, and the 4 bytes of field id and length. With start 0 and
      // a name of 8 bytes that is 30 + 8 + 4 = 42. Here the uncompressed size comes first, the
      // reverse of the 32-bit fields.
      SeekOrThrow(dest, start + kZipLocalHeaderSize + name.Bytes.size() + 4, soBeginning);
    } else {
      PutLE32(patch, uint32_t(csize));
      PutLE32(patch, uint32_t(usize));
      SeekOrThrow(dest, start + 18, soBeginning);
    }
    WriteAll(dest, patch.constData(), patch.size());
    const int64_t dirOffset = SeekOrThrow(dest, 0, soEnd);

    TZipCentralHeader ch;
    ch.Version = lh.Version;
    ch.VersionMadeBy = ZipVersionMadeBy(lh.Version, name.UnixHost);
    ch.Flags = lh.Flags;
    ch.Method = lh.Method;
    ch.TimeStamp = lh.TimeStamp;
    ch.Crc = crc;
    ch.NameLength = lh.NameLength;
    uint32_t attr = info.Attr & 0xFFFF;
    if (resetArchiveBit) attr &= ~uint32_t(faArchive);
    ch.ExternalAttr = ZipExternalAttr(attr, name.UnixHost);
    QByteArray cextra;
    if (zip64) {
      QByteArray values;
      // Unlike the local header, only a size that does not fit gets the marker and a 64-bit value.
      // For 5 GiB packed into 1 GiB, USize is the marker and CSize the real number. A size equal
      // to the marker also moves to the extra field.
      ch.USize = usize > int64_t(kZip32Max) - 1 ? kZip32Max : uint32_t(usize);
      if (ch.USize == kZip32Max) PutLE64(values, uint64_t(usize));
      ch.CSize = csize > int64_t(kZip32Max) - 1 ? kZip32Max : uint32_t(csize);
      if (ch.CSize == kZip32Max) PutLE64(values, uint64_t(csize));
      PutLE16(cextra, kZxZip64);
      PutLE16(cextra, uint16_t(values.size()));
      cextra += values;
    } else {
      ch.USize = uint32_t(usize);
      ch.CSize = uint32_t(csize);
    }
    if (enc) aes.AppendTo(cextra);
    cextra += name.UnicodePath;
    ch.ExtraLength = uint16_t(cextra.size());
    QByteArray tail;
    ch.AppendTo(tail);
    tail += name.Bytes;
    tail += cextra;
    // Taken before tail grows further, since this is where the ZIP64 end record will start.
    const int64_t afterDir = dirOffset + tail.size();
    TZipEndRecord end;
    end.EntriesThisDisk = end.TotalEntries = 1;
    end.DirSize = uint32_t(tail.size());
    end.DirOffset = uint32_t(dirOffset);
    if (afterDir > int64_t(kZip32Max)) {
      TZip64EndRecord z;
      z.EntriesThisDisk = z.TotalEntries = 1;
      z.DirSize = uint64_t(tail.size());
      z.DirOffset = uint64_t(dirOffset);
      z.AppendTo(tail);
      TZip64Locator loc;
      loc.EndOffset = uint64_t(afterDir);
      loc.AppendTo(tail);
      end.DirOffset = kZip32Max;
    }
    end.AppendTo(tail);
    WriteAll(dest, tail.constData(), tail.size());
  } catch (const Exception &e) {
    work.SysErrMsg = e.Message();
    return ceStreamWrite;
  }
  return 0;
}

int VerifySingleZip(TZipEntryWork &work, TStream &copy, uint32_t expectedCrc, TEncryption *enc) {
  TZipFileInfo info;
  if (!ReadZipLocalHeader(copy, info)) return ceBadSignature;
  if (info.Flag & kZfEncrypted) {
    if (!enc) return ceVerify;
    // The strength recorded in the copy is set on the caller's enc object, and values outside 1 to
    // 3 leave it unchanged.
    if (info.KeyMode >= 1 && info.KeyMode <= 3) enc->SetKeyMode(info.KeyMode);
    return work.VerifyData(copy, info.CSize, 0, true, enc);
  }
  return work.VerifyData(copy, info.CSize, expectedCrc, info.Method == kZmDeflate, nullptr);
}

int UnzipStream(TZipEntryWork &work, TStream &source, TStream &dest, TEncryption *enc, uint32_t *unixTime) {
  TZipFileInfo info;
  if (!ReadZipLocalHeader(source, info)) return ceBadSignature;
  // Set before unpacking, so the caller has the time even if the data then fails.
  if (unixTime) *unixTime = ClampUnixTime32(FileDateToUnixTime(info.TimeStamp));
  return work.ExtractData(source, info, work.StreamSink(dest), enc);
}

// ---- with a copy worker's stream steps

int WriteSingleZip(TStreamSteps &steps, TStream &source, const TSingleZipSource &info, TStream &dest,
                   bool compress, bool resetArchiveBit, TEncryption *enc) {
  TZipEntryWork work{int(steps.BufSize())};
  RunWithSteps(work, steps);
  // Declared after work, so it is destroyed first and can still read it.
  const TStepsResults results(work, steps);
  return WriteSingleZip(work, source, info, dest, compress, resetArchiveBit, enc);
}

// Has no TStepsResults, so the CRC and totals in steps stay those of the earlier write.
int VerifySingleZip(TStreamSteps &steps, TStream &copy, uint32_t expectedCrc, TEncryption *enc) {
  TZipEntryWork work{int(steps.BufSize())};
  RunWithSteps(work, steps);
  return VerifySingleZip(work, copy, expectedCrc, enc);
}

int UnzipStream(TStreamSteps &steps, TStream &source, TStream &dest, TEncryption *enc) {
  TZipEntryWork work{int(steps.BufSize())};
  RunWithSteps(work, steps);
  const TStepsResults results(work, steps);
  return UnzipStream(work, source, dest, enc);
}

}  // namespace arcavel
