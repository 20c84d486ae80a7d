/*
 * Finds the central directory of a ZIP archive and turns its raw bytes into entries, and does the
 * same for single local headers. LocateZipEnd reads the file's tail through the callback, fixes
 * the end record and, with ReadZip64End, replaces its values by the 64-bit ones. The directory
 * buffer then goes through ParseCentralDirectory, and ZipEntryFits judges an entry against the
 * TZipEndInfo found before. The functions share no state: results leave through the out
 * parameters, failures as kZe codes, false or 0.
 */
#include "copyengine/ZipDirectory.h"

#include <zlib.h>

#include <algorithm>

namespace arcavel {

namespace {

// The Zip64 end record named by a locator directly before the end record at endPos; false when
// there is no locator or it points at no record before itself.
bool ReadZip64End(const TZipReadAt &read, int64_t endPos, TZip64EndRecord &z64, int64_t &z64Pos) {
  // The last position at which a Zip64 end record still fits in front of the locator. A negative
  // value means the file is too short to hold both.
  const int64_t limit = endPos - kZip64LocatorSize - kZip64EndRecordSize;
  if (limit < 0) return false;
  uint8_t buf[kZip64EndRecordSize];
  TZip64Locator loc;
  if (!read(endPos - kZip64LocatorSize, buf, kZip64LocatorSize) || !loc.Parse(buf, kZip64LocatorSize))
    return false;
  // Compared as unsigned numbers before the cast, so an offset of 2^63 or more is refused here and
  // cannot become a negative read position.
  if (loc.EndOffset > uint64_t(limit)) return false;
  if (!read(int64_t(loc.EndOffset), buf, kZip64EndRecordSize) || !z64.Parse(buf, kZip64EndRecordSize))
    return false;
  z64Pos = int64_t(loc.EndOffset);
  return true;
}

}  // namespace

int LocateZipEnd(const TZipReadAt &read, int64_t fileSize, TZipEndInfo &info) {
  info = TZipEndInfo();
  if (fileSize < kZipEndRecordSize) return kZeIllegalSignature;
  // The end record is followed by at most 65,535 bytes of comment.
  const int64_t tailSize = std::min<int64_t>(fileSize, kZipEndRecordSize + 0xFFFF);
  QByteArray tail(tailSize, Qt::Uninitialized);
  if (!read(fileSize - tailSize, tail.data(), tailSize)) return kZeReadError;
  const auto *t = reinterpret_cast<const uint8_t *>(tail.constData());
  TZipEndRecord end;
  int64_t endPos = -1;
  int64_t looseMatch = -1;
  // Searches from the back, since the record's signature may also occur in earlier data. A match
  // counts at once only when its comment ends exactly at the end of the file: in a file of 1000
  // bytes with a 10-byte comment the record is at 968, and 968 + 22 + 10 = 1000.
  for (int64_t i = tailSize - kZipEndRecordSize; i >= 0; --i) {
    if (t[i] != 0x50 || GetLE32(t + i) != kZipEndSig) continue;
    const int64_t commentLength = GetLE16(t + i + 20);
    if (i + kZipEndRecordSize + commentLength == tailSize) {
      endPos = i;
      break;
    }
    // Second choice: the match nearest the end whose comment at least fits into the tail. The
    // search goes on, because an exact match further ahead is preferred.
    if (looseMatch < 0 && i + kZipEndRecordSize + commentLength <= tailSize) looseMatch = i;
  }
  if (endPos < 0) endPos = looseMatch;  // bytes appended after the comment
  if (endPos < 0) return kZeIllegalSignature;
  end.Parse(t + endPos, tailSize - endPos);
  // From an index in the tail to a position in the file: with 100,000 bytes the tail starts at
  // 34,443, so index 65,535 becomes 99,978.
  info.EndPos = fileSize - tailSize + endPos;
  info.CommentLength = end.CommentLength;
  info.ThisDisk = end.ThisDisk;
  info.DirDisk = end.DirDisk;
  info.EntriesThisDisk = end.EntriesThisDisk;
  info.TotalEntries = end.TotalEntries;
  info.DirSize = end.DirSize;
  info.DirOffset = end.DirOffset;
  int64_t dirEnd = info.EndPos;
  const bool zip64Required = end.NeedsZip64() || end.ThisDisk == kZip16Max;
  TZip64EndRecord z64;
  // Zip64EndPos is set only on success and otherwise keeps its -1. On success the directory has to
  // end where the Zip64 record begins, hence the new dirEnd.
  if (ReadZip64End(read, info.EndPos, z64, info.Zip64EndPos)) {
    info.ThisDisk = z64.ThisDisk;
    info.DirDisk = z64.DirDisk;
    info.EntriesThisDisk = z64.EntriesThisDisk;
    info.TotalEntries = z64.TotalEntries;
    info.DirSize = z64.DirSize;
    info.DirOffset = z64.DirOffset;
    dirEnd = info.Zip64EndPos;
  } else if (zip64Required) {
    return kZeIllegalSignature;
  }
  // Segment numbers beyond 16 bits cannot be named in a central header.
  if (info.DirDisk > info.ThisDisk || info.ThisDisk >= kZip16Max) return kZeInvalidFormat;
  // A directory that starts in an earlier segment cannot be measured against this file alone, so
  // its position is not checked here.
  if (info.DirDisk == info.ThisDisk) {
    // The directory lies in this file, directly before the end records.
    if (info.DirSize > uint64_t(dirEnd)) return kZeInvalidFormat;
    const uint64_t dirStart = uint64_t(dirEnd) - info.DirSize;
    if (info.DirOffset != dirStart) {
      // Example: records that begin at 5000 and a directory of 200 bytes give dirStart 4800; a
      // stated offset of 4700 means 100 bytes in front of the archive. The result is still an
      // error, but the caller can use PrefixLength to explain it.
      if (info.DirOffset < dirStart) info.PrefixLength = int64_t(dirStart - info.DirOffset);
      return kZeInvalidFormat;
    }
  }
  return 0;
}

namespace {

// The Info-ZIP Unicode path field: version 1, CRC-32 of the stored name, UTF-8 name. Used only
// when the CRC says it belongs to the name next to it.
QString UnicodePathFrom(const TZipExtraField &f, const QByteArray &name) {
  // One version byte and four CRC bytes must be there before the name. An empty result means the
  // field is not to be used, for instance when the stored name was changed and the field was not.
  if (f.Size < 5 || f.Data[0] != 1) return {};
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(name.constData()), uInt(name.size())));
  if (GetLE32(f.Data + 1) != crc) return {};
  return QString::fromUtf8(reinterpret_cast<const char *>(f.Data + 5), f.Size - 5);
}

}  // namespace

int ParseCentralDirectory(const uint8_t *data, qsizetype size, uint64_t count,
                          std::vector<TZipDirEntry> &out) {
  qsizetype pos = 0;
  // count comes from the archive, so the reservation is capped by the number of headers the buffer
  // could hold at all.
  out.reserve(std::min<uint64_t>(count, uint64_t(size / kZipCentralHeaderSize) + 1));
  uint64_t n = 0;
  for (; pos < size; ++n) {
    TZipDirEntry e;
    if (!e.Header.Parse(data + pos, size - pos)) return kZeIllegalSignature;
    const TZipCentralHeader &h = e.Header;
    const qsizetype varLength = qsizetype(h.NameLength) + h.ExtraLength + h.CommentLength;
    // Must precede the pointers below: name, extra fields and comment together have to lie inside
    // the buffer.
    if (varLength > size - pos - kZipCentralHeaderSize) return kZeIllegalSignature;
    const uint8_t *p = data + pos + kZipCentralHeaderSize;
    // Set before the extra fields are walked, because the Unicode path check takes its CRC over
    // this name.
    e.Name = QByteArray(reinterpret_cast<const char *>(p), h.NameLength);
    e.CSize = h.CSize;
    e.USize = h.USize;
    e.Offset = h.Offset;
    e.Disk = h.DiskStart;
    WalkExtraFields(p + h.NameLength, h.ExtraLength, [&](const TZipExtraField &f) {
      switch (f.Tag) {
        case kZxZip64: {
          uint16_t at = 0;
          // The Zip64 field holds only values whose 32-bit slot is saturated, in fixed order, so
          // at moves on only for those. With USize and Offset at 0xFFFFFFFF and CSize 1000, bytes
          // 0 to 7 are USize, 8 to 15 Offset, and CSize stays 1000. Clearing the top bit keeps the
          // result from being negative.
          auto take = [&](int64_t &field, uint32_t raw) {
            if (raw == kZip32Max && f.Size - at >= 8) {
              field = int64_t(GetLE64(f.Data + at) & 0x7FFFFFFFFFFFFFFFull);
              at += 8;
            }
          };
          take(e.USize, h.USize);
          take(e.CSize, h.CSize);
          take(e.Offset, h.Offset);
          if (h.DiskStart == kZip16Max && f.Size - at >= 4) e.Disk = GetLE32(f.Data + at);
          break;
        }
        case kZxAes:
          if (f.Size >= 7) {
            e.EncVers = GetLE16(f.Data);
            e.EncMode = f.Data[4];
            e.EncMeth = GetLE16(f.Data + 5);
          }
          break;
        case kZxHiddenName:
          e.HiddenName = QByteArray(reinterpret_cast<const char *>(f.Data), f.Size);
          break;
        case kZxUnicodePath:
          e.UnicodePath = UnicodePathFrom(f, e.Name);
          break;
        default:
          break;
      }
    });
    e.DirLength = uint32_t(kZipCentralHeaderSize + varLength);
    pos += kZipCentralHeaderSize + varLength;
    out.push_back(std::move(e));
  }
  return n < count ? kZeIllegalSignature : 0;
}

bool ZipEntryFits(const TZipDirEntry &e, const TZipEndInfo &end, int64_t dataEnd) {
  // Comes first so that the sum below cannot overflow: two values of up to 2^56 and a header stay
  // far below 2^63. That sum leaves out the local name and extra fields, so it is the least space
  // the entry needs.
  if (e.CSize > kZipMaxEntrySize || e.USize > kZipMaxEntrySize || e.Offset > kZipMaxEntrySize) return false;
  if (e.Disk > end.ThisDisk) return false;
  // The data of an entry in an earlier segment may run on into later ones: checked when read.
  if (e.Disk == end.ThisDisk && e.Offset + kZipLocalHeaderSize + e.CSize > dataEnd) return false;
  // Encryption adds bytes of its own around stored data, so only a plain stored entry can be held
  // to equal sizes.
  return e.Header.Method != kZmStored || (e.Header.Flags & kZfEncrypted) || e.CSize == e.USize;
}

bool ZipMethodSupported(uint16_t method, uint16_t aesMethod) {
  if (method == kZmAes) method = aesMethod;
  return method == kZmStored || method == kZmDeflate;
}

QString ZipMethodName(uint16_t method) {
  static const struct {
    uint16_t method;
    const char *name;
  } kNames[] = {{1, "shrink"},     {2, "reduce"},  {3, "reduce"},     {4, "reduce"},
                {5, "reduce"},     {6, "implode"}, {9, "deflate64"},  {10, "PKWARE DCL implode"},
                {12, "bzip2"},     {14, "LZMA"},   {18, "IBM TERSE"}, {19, "IBM LZ77"},
                {93, "Zstandard"}, {94, "MP3"},    {95, "xz"},        {96, "JPEG"},
                {97, "WavPack"},   {98, "PPMd"}};
  for (const auto &n : kNames)
    if (n.method == method) return QStringLiteral("%1 (%2)").arg(QLatin1String(n.name)).arg(method);
  return QString::number(method);
}

qsizetype ParseZipLocalHeader(const uint8_t *data, qsizetype size, TZipFileInfo &info) {
  TZipLocalHeader h;
  if (!h.Parse(data, size)) return 0;
  const qsizetype total = kZipLocalHeaderSize + qsizetype(h.NameLength) + h.ExtraLength;
  // info is not touched until the whole header is known to be in the buffer; after a return of 0
  // it still has its former content.
  if (total > size) return 0;
  info = TZipFileInfo();
  info.Flag = h.Flags;
  info.Method = h.Method;
  info.TimeStamp = h.TimeStamp;
  info.Crc = h.Crc;
  info.CSize = h.CSize;
  info.USize = h.USize;
  const QByteArray name(reinterpret_cast<const char *>(data + kZipLocalHeaderSize), h.NameLength);
  info.Filename = DecodeZipName(name, h.Flags & kZfUtf8);
  info.Filename.replace(u'\\', u'/');
  WalkExtraFields(data + kZipLocalHeaderSize + h.NameLength, h.ExtraLength, [&](const TZipExtraField &f) {
    if (f.Tag == kZxZip64) {
      uint16_t at = 0;
      // Only the two sizes are taken from a local header's field. If CSize alone is saturated, at
      // stays 0 and its value is read from the start of the field.
      if (h.USize == kZip32Max && f.Size >= 8) {
        info.USize = int64_t(GetLE64(f.Data) & 0x7FFFFFFFFFFFFFFFull);
        at = 8;
      }
      if (h.CSize == kZip32Max && f.Size - at >= 8) info.CSize = int64_t(GetLE64(f.Data + at) & 0x7FFFFFFFFFFFFFFFull);
    } else if (f.Tag == kZxAes && f.Size >= 7) {
      info.EncVers = GetLE16(f.Data);
      info.KeyMode = f.Data[4];
      info.EncMeth = GetLE16(f.Data + 5);
    }
  });
  return total;
}

}  // namespace arcavel
