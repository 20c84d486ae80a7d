/*
 * Writes a ZIP archive as one file or, with fMaxSize, split into parts. Parts are first written
 * under temporary names; entries are appended to the current part and listed in FileList. From
 * that list WriteDirectory writes the central directory and the end records, and then names the
 * parts or leaves that to the owner of a held folder. When writing an entry's bytes fails,
 * Rollback cuts them off again and the entry is not listed. Adding comes first, then
 * WriteDirectory, then Verify, RenameZipFile or TakeParts; the destructor removes the parts of an
 * archive that was not committed.
 */
#include "copyengine/ZipWrite.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipThreads.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "base/SafeFormat.h"
#include "platform/PathQueries.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace arcavel {

namespace {

QString WriteFmt(const char *pattern, const QString &arg) {
  const FormatArg args[] = {arg};
  return SafeFormat(Translate(pattern), args);
}

}  // namespace

// Returns 0 or a system error code, and may have filled part of data by then. A folder counts as
// size 0, because the length reported for it is not entry data.
uint32_t GetZipSourceData(const QString &fileName, TZipSourceData &data) {
  TFileStat st;
  if (const uint32_t e = StatPath(FileNameToBytes(fileName), true, st)) return e;
  data.Size = st.IsDir() ? 0 : st.size;
  data.LastWrite = TimeSpecToFileTime(st.mtime);
  uint32_t error = 0;
  data.Attr = FileGetAttributes(fileName, true, &error);
  // If the attributes fail without a code of their own, the file counts as not found; returning 0
  // would pass the invalid value on as attributes.
  if (data.Attr == INVALID_FILE_ATTRIBUTES) return error ? error : ERROR_FILE_NOT_FOUND;
  return 0;
}

TZipSourceData ZipSourceData(const TFileData &fileData) {
  TZipSourceData d;
  d.Size = fileData.FileSize;
  d.LastWrite = fileData.TimeStamps.LastWriteTime;
  d.Attr = fileData.FileAttr;
  return d;
}

// Compresses and encrypts one file apart from the archive; AddPrepared appends the result later.
// Failures to open, read or stage come back as a code and a message in the result. The encryption
// object is made from the settings for this entry alone, so nothing is shared with the archive's
// own.
TZipPreparedEntry PrepareZipEntry(const TZipEntrySettings &settings, const QString &sourceName, bool compress,
                                  const TFileProgressEvent &onProgress, const std::atomic<bool> *cancel) {
  TZipPreparedEntry r;
  std::unique_ptr<TEncryption> enc;
  if (!settings.Password.isEmpty()) {
    enc = std::make_unique<TEncryption>(PasswordBytes(settings.Password), settings.KeyMode, settings.BufSize);
    enc->OnProgress = onProgress;
    r.Encrypted = true;
    r.KeyMode = enc->KeyMode();
  }
  std::unique_ptr<TZipStream> source;
  try {
    source = std::make_unique<TZipStream>(sourceName, fmOpenRead | fmShareDenyNone);
    r.USize = source->Size();
  } catch (const Exception &e) {
    r.Error = ceOpen;
    r.SysErrMsg = e.Message();
    return r;
  }
  // Encrypted data takes the compressing way even when the file is empty or compress is false, as
  // BuildHeader assumes too. Without encryption an empty file is stored.
  r.Compressed = enc ? true : compress && r.USize > 0;
  r.Data = std::make_unique<TSpillStream>(settings.MemoryLimit, settings.TempDir);
  TZipEntryWork work(settings.BufSize);
  work.OnProgress = onProgress;
  work.UserBreak = cancel;
  work.SpeedLimit = settings.SpeedLimit;
  work.Level = settings.Level;
  work.TempDir = settings.TempDir;
  work.Pool = settings.DeflatePool;
  try {
    r.Error = work.WriteEntryData(*source, r.USize, *r.Data, r.Compressed, enc.get());
  } catch (const Exception &e) {
    // The staging file could not be made.
    r.Error = ceCreate;
    work.SysErrMsg = e.Message();
  }
  r.SysErrMsg = work.SysErrMsg;
  r.Crc = work.Crc;
  r.CSize = work.CTotal;
  if (r.Error == 0) SeekOrThrow(*r.Data, 0, soBeginning);
  return r;
}

// --- the writer ---

struct TZipWrite::TEntryHeader {
  // The lengths in here are not used: Bytes puts in the 64-bit ones from below. The CRC is set by
  // the adding methods once the data has been read.
  TZipLocalHeader Local;
  QByteArray Name;
  QByteArray Hidden;  // hidden-name data
  QByteArray Unicode;  // the whole Unicode Path field, or empty
  // Chosen from the source size before the data is written. It decides the length of the header,
  // so it must not change once the header is in the archive.
  bool Zip64 = false;
  // Below kZipAe2Limit. With encryption this selects EncVers 2, whose entries get 0 in their CRC
  // fields.
  bool Small = false;
  bool Compress = false;
  // With 0 no AES record is written. EncMeth is the method of the data inside the encryption,
  // while the header of an encrypted file gives AES as its method.
  uint16_t EncVers = 0;
  uint16_t EncMeth = 0;
  uint16_t Attr = 0;
  int64_t USize = 0;
  int64_t CSize = 0;

  // Builds the header from the values held now, so it serves for a first header that is completed
  // later as well as for a final one. The Zip64 record must stay first in the extra field: the
  // code that completes a header looks for the lengths 4 bytes after the name, behind the record's
  // id and length.
  QByteArray Bytes(const TPKExtraEncField &aesBase) const {
    QByteArray out;
    TZipLocalHeader l = Local;
    l.NameLength = uint16_t(Name.size());
    QByteArray extra;
    // Both real lengths go into the record, 8 bytes each, and the two 32-bit fields get kZip32Max,
    // which sends a reader to the record.
    if (Zip64) {
      PutLE16(extra, kZxZip64);
      PutLE16(extra, 16);
      PutLE64(extra, uint64_t(USize));
      PutLE64(extra, uint64_t(CSize));
      l.CSize = l.USize = kZip32Max;
    } else {
      l.CSize = uint32_t(CSize);
      l.USize = uint32_t(USize);
    }
    if (EncVers) {
      TPKExtraEncField aes = aesBase;
      aes.Version = EncVers;
      aes.Method = EncMeth;
      aes.AppendTo(extra);
    }
    if (!Hidden.isEmpty()) {
      PutLE16(extra, kZxHiddenName);
      PutLE16(extra, uint16_t(Hidden.size()));
      extra += Hidden;
    }
    extra += Unicode;
    l.ExtraLength = uint16_t(extra.size());
    l.AppendTo(out);
    out += Name;
    out += extra;
    return out;
  }
};

TZipWrite::TZipWrite(const QString &zipName, const QString &basicDirectory, int64_t maxSize,
                     const QString &password, int keyMode, int bufSize, TSharedFolder folder)
    : TZip(zipName, password, keyMode, bufSize, omCreateArchive),
      fMaxSize(maxSize),
      FPassword(password),
      folder_(std::move(folder)) {
  FBaseDir = basicDirectory;
  // With the closing slash RelativeName cuts at whole folders only: the base "/data/" does not
  // match "/database/x".
  if (!FBaseDir.isEmpty() && !FBaseDir.endsWith(u'/')) FBaseDir += u'/';
  QString msg;
  if (OpenNewPart(msg) != 0) throw EZipError(WriteFmt(N_("Error creating \"%s\""), zipName), ceCreate, msg);
  if (fMaxSize >= 1) {
    // The marker takes the first 4 bytes of the first part, so the first entry of a split archive
    // begins at offset 4.
    QByteArray marker;
    PutLE32(marker, kZipSplitMarker);
    try {
      WriteAll(*FStream, marker.constData(), marker.size());
    } catch (const Exception &e) {
      // The destructor does not run when a constructor throws, so the new part has to be removed
      // here.
      RemoveParts();
      throw EZipError(WriteFmt(N_("Error creating \"%s\""), zipName), ceCreate, e.Message());
    }
  }
}

TZipWrite::~TZipWrite() {
  // Until the parts have their final names or are handed over, they belong to this object and go
  // with it.
  if (!committed_) RemoveParts();
}

// Makes the next part and remembers its name and, in a held folder, its identity. A failure is
// returned, not raised, because the constructor and NewSegment each report it in their own way.
int TZipWrite::OpenNewPart(QString &msg) {
  try {
    // Private until the archive is complete: its owner then gives it the permission its
    // contents allow.
    FStream = folder_ ? TZipStream::CreateIn(folder_->Fd(), FolderOfPath(ZName), 0600)
                      : TZipStream::CreateBeside(ZName, 0600);
  } catch (const Exception &e) {
    msg = e.Message();
    return ceCreate;
  }
  curTemp_ = FStream->FileName();
  curId_ = folder_ ? IdentityOfFd(FStream->Handle()) : TFileIdentity();
  return 0;
}

// In a held folder a part's name goes only while it holds the part: whoever can write the
// folder may have put a file of theirs there.
void TZipWrite::RemovePart(const QString &path, const TFileIdentity &id) {
  if (!folder_) {
    sys::Unlink(FileNameToBytes(path).constData());
    return;
  }
  const QByteArray name = FileNameToBytes(FileNameOfPath(path));
  if (id.Known() && NameHolds(folder_->Fd(), name.constData(), id) && OwnTempStillNamed(folder_->Fd(), name.constData()))
    sys::UnlinkAt(folder_->Fd(), name.constData(), 0);
}

// Closes the current part, then removes it and the finished ones under the names they have now.
// The lists are cleared, so a second call finds nothing to do.
void TZipWrite::RemoveParts() {
  FStream.reset();
  if (!curTemp_.isEmpty()) RemovePart(curTemp_, curId_);
  for (size_t i = 0; i < segTemps_.size(); ++i) RemovePart(segTemps_[i], i < segIds_.size() ? segIds_[i] : TFileIdentity());
  curTemp_.clear();
  segTemps_.clear();
  segIds_.clear();
  curId_ = {};
}

std::vector<TArchivePart> TZipWrite::TakeParts() {
  std::vector<TArchivePart> parts;
  // Nothing is given out before WriteDirectory has completed in a held folder. After that the list
  // has the segments in order and the part with the end records last. Setting committed_ passes
  // the files to the caller: the destructor then leaves them alone.
  if (!written_) return parts;
  for (size_t i = 0; i < segTemps_.size(); ++i)
    parts.push_back({FileNameToBytes(FileNameOfPath(segTemps_[i])), i < segIds_.size() ? segIds_[i] : TFileIdentity()});
  parts.push_back({FileNameToBytes(FileNameOfPath(curTemp_)), curId_});
  FStream.reset();
  closed_ = true;
  committed_ = true;
  return parts;
}

int TZipWrite::OpenSegment(int segment, std::unique_ptr<TZipStream> &stream) {
  if (!folder_) return TZip::OpenSegment(segment, stream);
  stream.reset();
  // The current part is already open in FStream; 0 with an empty stream tells the caller to read
  // there.
  if (segment == FCurSeg) return 0;
  if (segment < 0 || size_t(segment) >= segTemps_.size()) return 36;
  try {
    stream = TZipStream::OpenIn(folder_->Fd(), FolderOfPath(ZName), FileNameToBytes(FileNameOfPath(segTemps_[segment])),
                                fmOpenRead);
  } catch (const Exception &) {
    return 36;
  }
  // The name may have come to hold a different file since the part was closed, so only the inode
  // that was written is accepted.
  if (IdentityOfFd(stream->Handle()).Ino != segIds_[segment].Ino) {
    stream.reset();
    return 36;
  }
  return 0;
}

void TZipWrite::Fail(const QString &text, int code, const QString &msg) {
  // The low byte is the plain code, with or without ecError. 5, a failed write, and 7, a full
  // disk, set the error flag. The function always raises, so the lines after a call to it are not
  // reached.
  const int index = code & 0xFF;
  FErrorFlag = index == 5 || index == 7;
  throw EZipError(text, code, msg);
}

// Tells whether space more bytes would pass the limit of the current part. With a limit of 1000
// and the position at 960, 40 bytes still fit and 41 need a new part. It is asked for headers,
// which are kept whole; the data of an entry may be divided.
bool TZipWrite::CheckSegment(int64_t space) {
  if (fMaxSize <= 0) return false;
  return SeekOrThrow(*FStream, 0, soCurrent) + space > fMaxSize;
}

int TZipWrite::NewSegment() {
  if (fMaxSize <= 0) return 0;
  try {
    // WriteDirectory flushes only the part that is open at the end, so a finished part has to
    // reach the device here.
    FStream->Flush();
  } catch (const Exception &) {
    FStream.reset();
    return 31;
  }
  FStream.reset();
  // Listed before the next part is made: if that fails, Rollback and RemoveParts still find this
  // one.
  segTemps_.push_back(curTemp_);
  segIds_.push_back(curId_);
  curTemp_.clear();
  curId_ = {};
  struct statvfs vfs {};
  const QString dir = FolderOfPath(ZName);
  const int got = folder_ ? ::fstatvfs(folder_->Fd(), &vfs) : sys::StatVfs(FileNameToBytes(dir).constData(), &vfs);
  // The handler is asked only when the free space is no more than one full part. If it returns
  // true, the split ends with 7, which is reported as a full disk.
  if (OnFullDisk && got == 0 &&
      int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) <= fMaxSize && OnFullDisk()) {
    FNumSeg = FCurSeg;
    return 7;
  }
  QString msg;
  if (OpenNewPart(msg) != 0) {
    FNumSeg = FCurSeg;
    return 31;
  }
  // The number moves on only when the new part exists. A finished segment's index in segTemps_ is
  // its number, and FCurSeg is the number of the part after them.
  ++FCurSeg;
  FNumSeg = FCurSeg;
  return 0;
}

void TZipWrite::Rollback(int segment, int64_t offset, int numSeg) {
  // Back to the state before a failed add: drop segments started since, reopen the part that
  // was current and cut it at the entry's header.
  try {
    // Take an entry that began in segment 1 and failed in 3: segTemps_ holds 0, 1 and 2. The
    // current part 3 is removed, then 2; 1 is taken off the list and opened again, and only 0
    // stays listed. The same way reopens the old part when FStream is empty because no next part
    // could be made.
    if (FCurSeg != segment || !FStream) {
      FStream.reset();
      if (!curTemp_.isEmpty()) RemovePart(curTemp_, curId_);
      while (int(segTemps_.size()) > segment + 1) {
        RemovePart(segTemps_.back(), segIds_.back());
        segTemps_.pop_back();
        segIds_.pop_back();
      }
      curTemp_ = segTemps_.back();
      segTemps_.pop_back();
      curId_ = segIds_.empty() ? TFileIdentity() : segIds_.back();
      if (!segIds_.empty()) segIds_.pop_back();
      if (folder_) {
        FStream = TZipStream::OpenIn(folder_->Fd(), FolderOfPath(ZName), FileNameToBytes(FileNameOfPath(curTemp_)),
                                     fmOpenReadWrite);
        // The reopened name must still hold the inode that was written, or the cut below would hit
        // another file.
        if (IdentityOfFd(FStream->Handle()).Ino != curId_.Ino) throw EInOutError(SystemErrorMessage(ERROR_FILE_INVALID), ERROR_FILE_INVALID);
      } else {
        FStream = std::make_unique<TZipStream>(curTemp_, fmOpenReadWrite);
      }
      FCurSeg = segment;
      FNumSeg = numSeg;
    }
    // Cuts off the entry's header and whatever data followed it. The position then goes to the new
    // end, because the next entry is appended at the position.
    FStream->SetSize(offset);
    SeekOrThrow(*FStream, 0, soEnd);
  } catch (const Exception &) {
    // The archive cannot be brought back: nothing more may be added to it.
    FStream.reset();
    closed_ = true;
  }
}

// With the base "/data/" the path "/data/a/b.txt" becomes "a/b.txt". A path outside the base is
// kept whole, and so is every path when there is no base.
QString TZipWrite::RelativeName(const QString &path) const {
  if (!FBaseDir.isEmpty() && path.startsWith(FBaseDir)) return path.mid(FBaseDir.size());
  return path;
}

// Fills in what is known before the data is read. The CRC and the stored length stay open until
// the data has been produced, so the caller must set them before the header is final.
TZipWrite::TEntryHeader TZipWrite::BuildHeader(const QString &entryName, const TZipSourceData &data,
                                               bool compress) {
  TEntryHeader h;
  h.USize = data.Size;
  h.Zip64 = data.Size > kZip64FileThreshold;
  h.Small = data.Size < kZipAe2Limit;
  const TZipNameBytes nb = EncodeZipName(entryName);
  h.Name = nb.Bytes;
  h.Unicode = nb.UnicodePath;
  h.Local.Flags = nb.Utf8 ? kZfUtf8 : 0;
  h.Local.TimeStamp = FileTimeToFileDateClamped(data.LastWrite, true);
  // The header's method says AES, and the real one goes into the AES record. An empty file is
  // marked as stored there, yet Compress stays true so that it is still handled like other
  // encrypted data.
  if (FEncrypt) {
    h.Local.Version = kZipVersionAes;
    h.Local.Flags |= kZfEncrypted;
    h.Local.Method = kZmAes;
    h.Compress = true;
    h.EncVers = h.Small ? 2 : 1;
    h.EncMeth = data.Size == 0 ? kZmStored : kZmDeflate;
  } else {
    h.Local.Version = h.Zip64 ? kZipVersionZip64 : kZipVersionDefault;
    h.Compress = compress && data.Size >= 1;
    h.Local.Method = h.Compress ? kZmDeflate : kZmStored;
    if (h.Compress) h.Local.Flags |= kZfDeflateNormal;
  }
  if (FEncNames) {
    QByteArray hidden;
    if (EncryptName(nb.Bytes, hidden)) {
      h.Hidden = hidden;
      h.Unicode.clear();  // it would show the name that is hidden
      // The visible name is the entry's number in hex with 8 digits: with 26 entries listed the
      // next is number 27, "0000001B".
      h.Name = QString::number(FileList.size() + 1, 16).rightJustified(8, u'0').toUpper().toLatin1();
      // The visible name is plain ASCII: the flag speaks for the hidden one, kept as its bytes.
      h.Local.Flags |= kZfHiddenName | (nb.RawBytes ? kZfUtf8 : 0);
    }
  }
  // Only the low 16 bits are kept. 0x20 is the archive bit, which ResetArchiveBit leaves out of
  // the entry.
  uint32_t attr = data.Attr & 0xFFFF;
  if (ResetArchiveBit) attr &= ~0x20u;
  h.Attr = uint16_t(attr);
  return h;
}

// Called only after the entry's bytes are written, so FileList does not name an entry that was
// rolled back. The offset counts from the start of the part given by segment, not of the whole
// archive. Name is the real name and FName the one visible in the archive; they differ when names
// are hidden.
void TZipWrite::RecordEntry(const QString &entryName, const TEntryHeader &h, int64_t offset, int segment) {
  TPkHeader e;
  e.Name = entryName;
  e.FName = h.Name;
  e.EBuffer = h.Hidden;
  e.UBuffer = h.Unicode;
  e.TimeStamp = h.Local.TimeStamp;
  e.CRC = h.Local.Crc;
  e.PkVersion = h.Local.Version;
  e.GpFlag = h.Local.Flags;
  e.Attr = h.Attr;
  e.CompMethod = h.Local.Method;
  e.Segment = uint16_t(segment);
  e.EncMode = h.EncVers ? PkExtraCrypt.Mode : 0;
  e.EncVers = h.EncVers;
  e.EncMeth = h.EncMeth;
  e.Offset = offset;
  e.CSize = h.CSize;
  e.USize = h.USize;
  e.Folder = h.Attr & 0x10;
  FileList.push_back(std::move(e));
}

void TZipWrite::AddDir(const QString &dirName) {
  const QString text = WriteFmt(N_("Error adding directory to \"%s\""), ZName);
  if (closed_) Fail(text, ecError | 5, QString());
  QString rel = RelativeName(dirName);
  while (rel.endsWith(u'/')) rel.chop(1);
  TZipSourceData data;
  // Nothing is added and nothing raised when no name is left below the base, when the source
  // cannot be read or when it is not a folder (bit 0x10).
  if (rel.isEmpty() || GetZipSourceData(dirName, data) != 0 || !(data.Attr & 0x10)) return;
  QString normalized;
  if (!NormalizeZipEntryName(rel, normalized, nullptr, false)) Fail(text, ecError | kZeInvalidFormat, rel);
  data.Size = 0;
  TEntryHeader h;
  const TZipNameBytes nb = EncodeZipName(rel + u'/');  // other tools know folders by the "/"
  h.Name = nb.Bytes;
  h.Unicode = nb.UnicodePath;
  h.Local.Flags = nb.Utf8 ? kZfUtf8 : 0;
  h.Local.Version = FEncrypt ? kZipVersionAes : kZipVersionDefault;
  h.Local.TimeStamp = FileTimeToFileDateClamped(data.LastWrite, true);
  if (FEncNames) {
    QByteArray hidden;
    if (EncryptName(EncodeZipName(rel).Bytes, hidden)) {
      h.Hidden = hidden;
      h.Unicode.clear();  // it would show the name that is hidden
      h.Name = QString::number(FileList.size() + 1, 16).rightJustified(8, u'0').toUpper().toLatin1();
      h.Local.Flags |= kZfHiddenName | (nb.RawBytes ? kZfUtf8 : 0);
      h.EncVers = 2;
      h.EncMeth = kZmStored;
    }
  }
  uint32_t attr = data.Attr & 0xFFFF;
  if (ResetArchiveBit) attr &= ~0x20u;
  h.Attr = uint16_t(attr);
  const QByteArray bytes = h.Bytes(PkExtraCrypt);
  // Taken before NewSegment, so that after a failed write Rollback also drops a part that was
  // started for this entry.
  const int startSeg = FCurSeg, startNum = FNumSeg;
  const int64_t startPos = SeekOrThrow(*FStream, 0, soCurrent);
  if (CheckSegment(bytes.size())) {
    if (const int r = NewSegment()) Fail(text, ecError | r, FormatLastError());
  }
  // Asked again, because the header may now begin in a new part, at offset 0.
  const int64_t offset = SeekOrThrow(*FStream, 0, soCurrent);
  try {
    WriteAll(*FStream, bytes.constData(), bytes.size());
  } catch (const Exception &e) {
    Rollback(startSeg, startPos, startNum);
    Fail(text, ecError | 5, e.Message());
  }
  RecordEntry(rel, h, offset, FCurSeg);
}

void TZipWrite::AddFile(const QString &sourceName, const QString &fileName, bool compress) {
  int ratio = 0;
  AddFile(sourceName, fileName, ratio, compress);
}

void TZipWrite::AddFile(const QString &sourceName, const QString &fileName, int &ratio, bool compress) {
  FErrorFlag = false;
  TZipSourceData data;
  const QString text = WriteFmt(N_("Error adding file to \"%s\""), ZName);
  const uint32_t e = GetZipSourceData(sourceName, data);
  // A missing source gets a code of its own, so that the caller can tell a file that has gone from
  // one that cannot be read.
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) throw EZipError(text, ceNotFound, FormatSystemError(e));
  if (e) throw EZipError(text, ceRead, FormatSystemError(e));
  AddFile(sourceName, fileName, data, ratio, compress);
}

void TZipWrite::AddFile(const QString &sourceName, int &ratio, bool compress) {
  AddFile(sourceName, RelativeName(sourceName), ratio, compress);
}

void TZipWrite::AddFile(const QString &sourceName, bool compress) {
  int ratio = 0;
  AddFile(sourceName, RelativeName(sourceName), ratio, compress);
}

void TZipWrite::AddFile(const QString &sourceName, const TZipSourceData &data, bool compress) {
  int ratio = 0;
  AddFile(sourceName, RelativeName(sourceName), data, ratio, compress);
}

void TZipWrite::AddFile(const QString &sourceName, const QString &fileName, const TZipSourceData &data,
                        int &ratio, bool compress) {
  AddFileImpl(sourceName, fileName, data, ratio, compress);
}

void TZipWrite::AddFileFrom(const QString &sourceName, const QString &filePath, const TZipSourceData &data,
                            int &ratio, bool compress) {
  // The data is read from sourceName, but the entry is named after filePath, cut at the base
  // directory.
  AddFileImpl(sourceName, RelativeName(filePath), data, ratio, compress);
}

// An unsplit archive is written in place and its header completed afterwards. In a split one the
// part with the header may be closed before the data ends, so the final values must be known
// before the header is written. Both ways end in EndEntry, which rolls back or lists the entry.
void TZipWrite::AddFileImpl(const QString &sourceName, const QString &entryName, const TZipSourceData &data,
                            int &ratio, bool compress) {
  const QString text = WriteFmt(N_("Error adding file to \"%s\""), ZName);
  if (closed_) Fail(text, ecError | 5, QString());
  // The names given here are this system's: a backslash is part of a name, never a separator.
  QString normalized;
  if (!NormalizeZipEntryName(entryName, normalized, nullptr, false)) Fail(text, ecError | kZeInvalidFormat, entryName);
  TEntryHeader h = BuildHeader(entryName, data, compress);
  FCanceled = false;
  // The state before the entry: segment, number of segments and position are what Rollback needs
  // when a later step fails.
  const int startSeg = FCurSeg, startNum = FNumSeg;
  const int64_t startPos = SeekOrThrow(*FStream, 0, soCurrent);
  int result = 0;
  QString msg;
  int64_t offset = startPos;
  int segment = startSeg;
  if (fMaxSize <= 0) {
    // One file: the data goes straight into the archive, the header is completed afterwards.
    const QByteArray bytes = h.Bytes(PkExtraCrypt);
    try {
      WriteAll(*FStream, bytes.constData(), bytes.size());
    } catch (const Exception &e) {
      Rollback(startSeg, startPos, startNum);
      Fail(text, ecError | 5, e.Message());
    }
    // The speed limit is left out for an archive marked by IsTemp. The worker writes directly
    // behind the header, at the stream's position.
    TZipWriteThread thread(sourceName, FEncryption.get(), FStream.get(), h.Compress, !IsTemp, FBufferSize,
                           FOnProgress);
    result = RunEntryThread(thread, data.Size, msg);
    if (result == 0) {
      // Entries of version 2 carry no CRC; they are checked by the authentication code of the
      // encryption.
      h.Local.Crc = h.EncVers == 2 ? 0 : thread.Work.Crc;
      h.CSize = thread.Work.CTotal;
      h.USize = thread.Work.UTotal;
      try {
        // Complete the header, then back to the end.
        QByteArray patch;
        PutLE32(patch, h.Local.Crc);
        // The CRC lies 14 bytes into the local header, followed by the stored length at 18 and the
        // real length at 22.
        SeekOrThrow(*FStream, offset + 14, soBeginning);
        WriteAll(*FStream, patch.constData(), 4);
        patch.clear();
        if (h.Zip64) {
          PutLE64(patch, uint64_t(h.USize));
          PutLE64(patch, uint64_t(h.CSize));
          // Here the lengths are in the Zip64 record, the real one first. With a 5-byte name they
          // begin at offset + kZipLocalHeaderSize + 9, behind the name and the record's 4-byte
          // head. The 32-bit fields keep kZip32Max.
          SeekOrThrow(*FStream, offset + kZipLocalHeaderSize + h.Name.size() + 4, soBeginning);
        } else {
          PutLE32(patch, uint32_t(h.CSize));
          PutLE32(patch, uint32_t(h.USize));
          SeekOrThrow(*FStream, offset + 18, soBeginning);
        }
        WriteAll(*FStream, patch.constData(), patch.size());
        // Later entries are appended at the position; left inside the header, it would make them
        // overwrite this entry.
        SeekOrThrow(*FStream, 0, soEnd);
      } catch (const Exception &e) {
        result = ecError | 5;
        msg = e.Message();
      }
    }
  } else {
    // Split: the data is produced completely first, then the header is written with its final
    // values and the data copied across segments.
    std::unique_ptr<TSpillStream> staged;
    std::unique_ptr<TZipStream> sourceFile;
    TStream *dataStream = nullptr;
    // Compressed or encrypted data is staged, because its length is known only at its end. A
    // stored file is not: the worker runs without a destination, only for the checksum, and the
    // file is then opened again and copied.
    if (h.Compress) {
      staged = std::make_unique<TSpillStream>(kZipWriteStagingLimit, fZipTmpDir);
      dataStream = staged.get();
    }
    TZipWriteThread thread(sourceName, FEncryption.get(), staged.get(), h.Compress, !IsTemp, FBufferSize,
                           FOnProgress);
    result = RunEntryThread(thread, data.Size, msg);
    if (result == 0 && !h.Compress) {
      try {
        sourceFile = std::make_unique<TZipStream>(sourceName, fmOpenRead | fmShareDenyNone);
        dataStream = sourceFile.get();
      } catch (const Exception &e) {
        result = ceOpen;
        msg = e.Message();
      }
    }
    if (result == 0) {
      h.Local.Crc = h.EncVers == 2 ? 0 : thread.Work.Crc;
      h.USize = thread.Work.UTotal;
      h.CSize = h.Compress ? staged->Size() : h.USize;
      result = AppendFromStart(h, *dataStream, msg, offset, segment);
    }
  }
  EndEntry(result, text, msg, startSeg, startPos, startNum, entryName, h, offset, segment, ratio);
}

// Runs the worker of one entry and checks that it read the whole file: 0 or a code, msg its
// text.
int TZipWrite::RunEntryThread(TZipWriteThread &thread, int64_t size, QString &msg) {
  thread.Work.Level = CompressionLevel;
  thread.Work.TempDir = fZipTmpDir;
  if (FEncryption) FEncryption->SetKeyMode(PkExtraCrypt.Mode);
  RunThread(thread, size);
  // The mask takes off the Zip action: 0x4080 becomes 0x80. A thread that is not done when
  // RunThread returns counts as cancelled, and so does a finished one if Cancel was called
  // meanwhile.
  int result = thread.Done() ? thread.ErrorCode() & 0xFFF : ceUserBreak;
  msg = thread.SysErrorMsg();
  if (FCanceled) result = ceUserBreak;
  // The header was built for the size known beforehand, which also decided on Zip64. A file that
  // grew or shrank since then would give an entry that does not fit its header.
  if (result == 0 && thread.Work.UTotal != size) {
    result = ceRead;
    msg = _("The file changed while it was read");
  }
  return result;
}

// Appends staged data from its beginning; a failure to read it is ceRead with its message.
int TZipWrite::AppendFromStart(TEntryHeader &h, TStream &data, QString &msg, int64_t &offset, int &segment) {
  try {
    // Writing leaves a staged stream at its end; without this step there would be nothing left to
    // copy.
    SeekOrThrow(data, 0, soBeginning);
    return AppendStaged(h, data, msg, offset, segment);
  } catch (const Exception &e) {
    msg = e.Message();
    return ceRead;
  }
}

// Ends an added entry: a failure cuts the archive back to where the entry began and raises;
// otherwise the entry is listed and ratio is its stored size per mille (-1 when not smaller).
void TZipWrite::EndEntry(int result, const QString &text, const QString &msg, int startSeg, int64_t startPos,
                         int startNum, const QString &name, const TEntryHeader &h, int64_t offset, int segment,
                         int &ratio) {
  if (result) {
    Rollback(startSeg, startPos, startNum);
    // Plain codes such as 5 get ecError added; codes from 0x100 up pass unchanged.
    Fail(text, result < 0x100 ? (result | ecError) : result, msg);
  }
  RecordEntry(name, h, offset, segment);
  ratio = -1;
  if (h.Compress && h.USize >= 1) {
    // 2500 stored bytes of 10000 give 250. The rounding comes first: 9996 of 10000 are 999.6,
    // which becomes 1000 and so counts as not smaller.
    ratio = int(std::lround(double(h.CSize) * 1000.0 / double(h.USize)));
    if (ratio >= 1000) ratio = -1;
  }
}

// The entry's data was read (and paid for under the speed limit) when it was prepared or
// staged: copying it into the archive pays nothing again, or a limited run would reach half
// its limit.
int TZipWrite::AppendStaged(TEntryHeader &h, TStream &data, QString &msg, int64_t &offset, int &segment) {
  const QByteArray bytes = h.Bytes(PkExtraCrypt);
  // The header must lie whole in one part. If it does not fit, the entry begins in a new one, and
  // that is why offset and segment are set only after this step.
  if (CheckSegment(bytes.size())) {
    if (const int r = NewSegment()) {
      msg = FormatLastError();
      return r;
    }
  }
  offset = SeekOrThrow(*FStream, 0, soCurrent);
  segment = FCurSeg;
  try {
    WriteAll(*FStream, bytes.constData(), bytes.size());
  } catch (const Exception &e) {
    msg = e.Message();
    return 5;
  }
  int64_t remaining = h.CSize;
  if (fMaxSize > 0) {
    int64_t room = fMaxSize - SeekOrThrow(*FStream, 0, soCurrent);
    bool first = true;
    // With a limit of 1000, a header that ends at 900 and 2300 bytes of data, this loop writes
    // 100, 1000 and 1000, each followed by a new part, and the last 200 are written below. Data
    // that exactly fills the room starts no new part.
    while (remaining > room) {
      if (room > 0) {
        DoProgress(first ? acZipCopy : acSegmentCopy, -room, false);
        if (const int r = CopyStreamData(data, *FStream, room, first ? acZipCopy : acSegmentCopy, msg, false)) return r;
        remaining -= room;
      }
      first = false;
      // Checked before the next part is made, so that a cancelled entry starts no further file.
      if (FCanceled) return ceUserBreak;
      if (const int r = NewSegment()) {
        msg = FormatLastError();
        return r;
      }
      room = fMaxSize;
    }
    if (remaining > 0) {
      DoProgress(first ? acZipCopy : acSegmentCopy, -remaining, false);
      if (const int r = CopyStreamData(data, *FStream, remaining, first ? acZipCopy : acSegmentCopy, msg, false)) return r;
    }
  } else {
    DoProgress(acZipCopy, -remaining, false);
    if (const int r = CopyStreamData(data, *FStream, remaining, acZipCopy, msg, false)) return r;
  }
  return 0;
}

// Takes back the last entry if it is a folder, by cutting the current part at its offset. Returns
// its name, or an empty one when nothing was removed. An entry in an earlier part stays, because
// only the current part is open for writing.
QString TZipWrite::RemLastDir() {
  if (FileList.empty() || closed_) return QString();
  const TPkHeader &last = FileList.back();
  // Only folder entries: an empty file is data the user wants kept.
  if (!last.Folder || last.CSize != 0 || last.USize != 0 || last.Segment != FCurSeg) return QString();
  try {
    FStream->SetSize(last.Offset);
    SeekOrThrow(*FStream, 0, soEnd);
  } catch (const Exception &) {
    return QString();
  }
  const QString name = last.Name;
  FileList.pop_back();
  return name;
}

void TZipWrite::AddFiles(const QString &directory, const QString &filter, const QString &subDir, int &count,
                        QStringList *errList) {
  for (const QString &mask : filter.split(u';')) {
    // An empty mask ends the list, so an empty filter adds nothing and a ';' at the end changes
    // nothing.
    if (mask.isEmpty()) break;
    QStringList names;
    for (const QString &name : FolderEntryNames(directory, true))
      if (MatchesSearchMask(name, mask)) names << name;
    for (const QString &name : names) {
      try {
        AddFile(AddPathDelimiter(directory) + name, subDir + name, true);
        // Counts only files that were added. One that fails does not stop the others; its system
        // message is kept when the caller gave a list.
        ++count;
      } catch (const EZipError &e) {
        if (errList) errList->append(e.SysErrorMsg());
      }
    }
  }
}

// Adds what is left of source from its current position, with the present time and no attributes.
// The worker gets no encryption object and the name is not hidden, so the entry is plain also in
// an archive with a password.
void TZipWrite::AddStream(TStream &source, const QString &name, bool compress) {
  const QString text = WriteFmt(N_("Error adding stream to \"%s\""), ZName);
  if (closed_) Fail(text, ecError | 5, QString());
  QString normalized;
  if (!NormalizeZipEntryName(name, normalized, nullptr, false)) Fail(text, ecError | kZeInvalidFormat, name);
  const int startSeg = FCurSeg, startNum = FNumSeg;
  const int64_t offset = SeekOrThrow(*FStream, 0, soCurrent);
  int64_t size = 0;
  try {
    // A stream of 1000 bytes whose position is 100 gives an entry of 900.
    size = source.Size() - SeekOrThrow(source, 0, soCurrent);
  } catch (const Exception &e) {
    Fail(text, ceRead, e.Message());
  }
  TZipSourceData data;
  data.Size = size;
  data.LastWrite = NowFileTime();
  data.Attr = 0;
  TEntryHeader h;
  const TZipNameBytes nb = EncodeZipName(name);
  h.Name = nb.Bytes;
  h.Unicode = nb.UnicodePath;
  h.Local.Flags = nb.Utf8 ? kZfUtf8 : 0;
  h.Local.TimeStamp = FileTimeToFileDateClamped(data.LastWrite, true);
  h.Compress = compress && size > 0;
  h.Local.Method = h.Compress ? kZmDeflate : kZmStored;
  if (h.Compress) h.Local.Flags |= kZfDeflateNormal;
  h.Zip64 = size > kZip64FileThreshold;
  if (h.Zip64) h.Local.Version = kZipVersionZip64;
  h.USize = size;
  const QByteArray bytes = h.Bytes(PkExtraCrypt);
  int result = 0;
  QString msg;
  try {
    WriteAll(*FStream, bytes.constData(), bytes.size());
  } catch (const Exception &e) {
    result = 5;
    msg = e.Message();
  }
  if (result == 0) {
    TZipWriteThread thread(source, size, nullptr, FStream.get(), h.Compress, !IsTemp, FBufferSize, FOnProgress);
    thread.Work.Level = CompressionLevel;
    RunThread(thread, size);
    result = thread.Done() ? thread.ErrorCode() & 0xFFF : ceUserBreak;
    msg = thread.SysErrorMsg();
    h.Local.Crc = thread.Work.Crc;
    h.CSize = thread.Work.CTotal;
    h.USize = thread.Work.UTotal;
  }
  if (result == 0) {
    try {
      QByteArray patch;
      // Zip64 needs two writes, because its lengths are in the extra field. Otherwise the CRC and
      // both lengths lie next to each other, and 12 bytes from 14 on complete the header in one
      // write.
      if (h.Zip64) {
        PutLE32(patch, h.Local.Crc);
        SeekOrThrow(*FStream, offset + 14, soBeginning);
        WriteAll(*FStream, patch.constData(), 4);
        patch.clear();
        PutLE64(patch, uint64_t(h.USize));
        PutLE64(patch, uint64_t(h.CSize));
        SeekOrThrow(*FStream, offset + kZipLocalHeaderSize + h.Name.size() + 4, soBeginning);
      } else {
        PutLE32(patch, h.Local.Crc);
        PutLE32(patch, uint32_t(h.CSize));
        PutLE32(patch, uint32_t(h.USize));
        SeekOrThrow(*FStream, offset + 14, soBeginning);
      }
      WriteAll(*FStream, patch.constData(), patch.size());
      SeekOrThrow(*FStream, 0, soEnd);
    } catch (const Exception &e) {
      result = 5;
      msg = e.Message();
    }
  }
  if (result) {
    Rollback(startSeg, offset, startNum);
    Fail(text, result < 0x100 ? (result | ecError) : result, msg);
  }
  RecordEntry(name, h, offset, FCurSeg);
}

// The settings with which PrepareZipEntry makes data that this archive takes: AddPrepared compares
// the encryption and the key mode. MemoryLimit and DeflatePool are not set here and keep their
// defaults unless the caller changes them.
TZipEntrySettings TZipWrite::EntrySettings() const {
  TZipEntrySettings s;
  s.Password = FPassword;
  s.KeyMode = FEncrypt ? PkExtraCrypt.Mode : 0;
  s.BufSize = FBufferSize;
  s.Level = CompressionLevel;
  s.TempDir = fZipTmpDir;
  s.SpeedLimit = !IsTemp;
  return s;
}

void TZipWrite::AddPrepared(const QString &fileName, const TZipSourceData &data, TZipPreparedEntry &&entry,
                            int &ratio) {
  const QString text = WriteFmt(N_("Error adding file to \"%s\""), ZName);
  if (closed_) Fail(text, ecError | 5, QString());
  // This and the checks below come before the archive is touched, so a refused entry needs no
  // rollback.
  if (entry.Error) Fail(text, entry.Error < 0x100 ? (entry.Error | ecError) : entry.Error, entry.SysErrMsg);
  if (!entry.Data || entry.Encrypted != FEncrypt || (FEncrypt && entry.KeyMode != PkExtraCrypt.Mode))
    Fail(text, ecError | kZeInvalidFormat, _("The entry data was prepared for another archive"));
  QString normalized;
  if (!NormalizeZipEntryName(fileName, normalized, nullptr, false)) Fail(text, ecError | kZeInvalidFormat, fileName);
  TZipSourceData d = data;
  // What counts is the size read when the entry was prepared, since data may have been gathered at
  // another moment. BuildHeader chooses Zip64 and the AES version by it.
  d.Size = entry.USize;
  TEntryHeader h = BuildHeader(fileName, d, entry.Compressed);
  // Not done with encryption, where the header has to keep the AES method that BuildHeader set.
  if (!FEncrypt && h.Compress != entry.Compressed) {
    // Stored data of an empty file.
    h.Compress = entry.Compressed;
    h.Local.Method = h.Compress ? kZmDeflate : kZmStored;
  }
  h.Local.Crc = h.EncVers == 2 ? 0 : entry.Crc;
  h.USize = entry.USize;
  h.CSize = entry.CSize;
  FCanceled = false;
  const int startSeg = FCurSeg, startNum = FNumSeg;
  const int64_t startPos = SeekOrThrow(*FStream, 0, soCurrent);
  int64_t offset = 0;
  int segment = 0;
  QString msg;
  int result = 0;
  result = AppendFromStart(h, *entry.Data, msg, offset, segment);
  EndEntry(result, text, msg, startSeg, startPos, startNum, fileName, h, offset, segment, ratio);
}

void TZipWrite::WriteDirectory() {
  if (closed_ || !FStream) throw EZipError(_("Error writing end record"), ecError | 5, QString());
  // Headers are gathered here and written in blocks of about 1 MiB. The place of the next header
  // is therefore the stream's position plus the length of pending.
  QByteArray pending;
  int64_t dirOffset = -1;
  int dirDisk = FCurSeg;
  uint64_t dirSize = 0;
  // Index of the first entry whose header lies in the last part. With 10 entries and a new part
  // begun at index 7, onLast below is 3; if the directory stays in one part, it is the total.
  size_t firstOfLast = 0;
  auto flush = [&]() {
    WriteAll(*FStream, pending.constData(), pending.size());
    pending.clear();
  };
  for (size_t i = 0; i < FileList.size(); ++i) {
    const TPkHeader &e = FileList[i];
    TZipCentralHeader c;
    const bool unixName = ZipNameOfUnixHost(e.Name, !(e.GpFlag & kZfUtf8) && FileNameHasRawBytes(e.Name));
    c.VersionMadeBy = ZipVersionMadeBy(e.PkVersion, unixName);
    c.Version = e.PkVersion;
    c.Flags = e.GpFlag;
    c.Method = e.CompMethod;
    c.TimeStamp = e.TimeStamp;
    c.Crc = e.EncVers == 2 ? 0 : e.CRC;
    c.DiskStart = e.Segment;
    c.ExternalAttr = ZipExternalAttr(e.Attr, unixName);
    QByteArray extra;
    QByteArray z64;
    // Puts a value into its 32-bit field or, when it is too large, into the Zip64 record. The
    // limit itself is the mark for this, so a value equal to it moves too. An entry of 5 GB stored
    // in 1 GB at offset 0 gets a record of only 8 bytes, for USize.
    auto big = [&](int64_t v, uint32_t &field) {
      if (v >= int64_t(kZip32Max)) {
        field = kZip32Max;
        PutLE64(z64, uint64_t(v));
      } else {
        field = uint32_t(v);
      }
    };
    big(e.USize, c.USize);
    big(e.CSize, c.CSize);
    big(e.Offset, c.Offset);
    if (!z64.isEmpty()) {
      PutLE16(extra, kZxZip64);
      PutLE16(extra, uint16_t(z64.size()));
      extra += z64;
    }
    if (e.EncMode) {
      TPKExtraEncField aes = PkExtraCrypt;
      aes.Version = e.EncVers;
      aes.Method = e.EncMeth;
      aes.AppendTo(extra);
    }
    if ((e.GpFlag & kZfHiddenName) && !e.EBuffer.isEmpty()) {
      PutLE16(extra, kZxHiddenName);
      PutLE16(extra, uint16_t(e.EBuffer.size()));
      extra += e.EBuffer;
    }
    extra += e.UBuffer;
    c.NameLength = uint16_t(e.FName.size());
    c.ExtraLength = uint16_t(extra.size());
    QByteArray header;
    c.AppendTo(header);
    header += e.FName;
    header += extra;
    try {
      // A central header is not divided between parts. What is pending was counted for the old
      // part and must be written before NewSegment closes it.
      if (fMaxSize > 0 && SeekOrThrow(*FStream, 0, soCurrent) + pending.size() + header.size() > fMaxSize) {
        flush();
        if (const int r = NewSegment()) throw EZipError(WriteFmt(N_("Error writing directory entry: \"%s\""), e.Name), ceWrite, FormatSystemError(r == 7 ? ERROR_DISK_FULL : ERROR_GEN_FAILURE));
        firstOfLast = i;
      }
      // Set at the first header, after a possible change of part, so that both values name the
      // place where the directory really begins.
      if (dirOffset < 0) {
        dirOffset = SeekOrThrow(*FStream, 0, soCurrent) + pending.size();
        dirDisk = FCurSeg;
      }
      pending += header;
      dirSize += uint64_t(header.size());
      if (pending.size() >= 1 << 20) flush();
    } catch (const Exception &ex) {
      FErrorFlag = true;
      throw EZipError(WriteFmt(N_("Error writing directory entry: \"%s\""), e.Name), ceWrite, ex.Message());
    }
  }
  try {
    flush();
    // Without entries the directory is empty and begins where the end record is written.
    if (dirOffset < 0) {
      dirOffset = SeekOrThrow(*FStream, 0, soCurrent);
      dirDisk = FCurSeg;
    }
    const int64_t afterDir = SeekOrThrow(*FStream, 0, soCurrent);
    const uint64_t total = FileList.size();
    const uint64_t onLast = total - firstOfLast;
    // The count is compared with >= because 0xFFFF in the short record means that the Zip64 record
    // has the value: 65534 entries still fit, 65535 do not.
    const bool zip64 = afterDir > int64_t(kZip32Max) || total >= 0xFFFF || dirSize >= kZip32Max;
    QByteArray tail;
    TZipEndRecord end;
    if (zip64) {
      TZip64EndRecord z;
      z.ThisDisk = uint32_t(FCurSeg);
      z.DirDisk = uint32_t(dirDisk);
      z.EntriesThisDisk = onLast;
      z.TotalEntries = total;
      z.DirSize = dirSize;
      z.DirOffset = uint64_t(dirOffset);
      z.AppendTo(tail);
      TZip64Locator loc;
      loc.EndDisk = uint32_t(FCurSeg);
      // The Zip64 record is the first thing in tail and so begins right where the directory ends.
      // The locator behind it tells a reader this place.
      loc.EndOffset = uint64_t(afterDir);
      loc.TotalDisks = uint32_t(FCurSeg + 1);
      loc.AppendTo(tail);
      end.ThisDisk = 0xFFFF;
      end.DirDisk = 0xFFFF;
      end.DirOffset = kZip32Max;
    } else {
      end.ThisDisk = uint16_t(FCurSeg);
      end.DirDisk = uint16_t(dirDisk);
      end.DirOffset = uint32_t(dirOffset);
    }
    end.EntriesThisDisk = onLast >= 0xFFFF ? 0xFFFF : uint16_t(onLast);
    end.TotalEntries = total >= 0xFFFF ? 0xFFFF : uint16_t(total);
    end.DirSize = dirSize >= kZip32Max ? kZip32Max : uint32_t(dirSize);
    end.AppendTo(tail);
    WriteAll(*FStream, tail.constData(), tail.size());
    // The data has to be on the device before the files get their final names; otherwise a crash
    // could leave an archive that has its name but not its contents.
    FStream->Flush();
  } catch (const Exception &ex) {
    FErrorFlag = true;
    throw EZipError(_("Error writing end record"), ceWrite, ex.Message());
  }
  // In a held folder the parts keep their temporary names: their owner places them.
  if (folder_) {
    written_ = true;
    return;
  }
  // Every part is complete: give them their names.
  for (size_t i = 0; i < segTemps_.size(); ++i) {
    const QString name = SegmentFileName(ZName, int(i));
    if (sys::Rename(FileNameToBytes(segTemps_[i]).constData(), FileNameToBytes(name).constData()) != 0)
      throw EZipError(_("Error writing end record"), ceWrite | 0, FormatLastError());
    // The list follows each rename: if a later one fails, the destructor removes this part under
    // its new name.
    segTemps_[i] = name;
  }
  // The part with the end records takes the archive's own name last, so that name does not appear
  // before the segments are in place.
  if (sys::Rename(FileNameToBytes(curTemp_).constData(), FileNameToBytes(ZName).constData()) != 0)
    throw EZipError(_("Error writing end record"), ceWrite, FormatLastError());
  curTemp_ = ZName;
  committed_ = true;
}

// Reads back the entries that have data and raises at the first one that fails. Progress counts
// entries, not bytes, so the byte progress is switched off and the workers get no handler. A
// cancel between two entries ends the loop without an error.
void TZipWrite::Verify() {
  const bool speedLimit = !IsTemp;
  if (OnVerifyProgress) OnVerifyProgress(acZipVerify, -int64_t(FileList.size()), speedLimit);
  SetOnProgress(nullptr);
  FCanceled = false;
  for (size_t i = 0; i < FileList.size() && !FCanceled; ++i) {
    const TPkHeader &e = FileList[i];
    if (OnVerifyProgress) OnVerifyProgress(acZipVerify, int64_t(i), speedLimit);
    if (e.CSize < 1) continue;
    const QString text = WriteFmt(N_("Error verifying \"%s\""), e.Name);
    std::unique_ptr<TZipStream> segment;
    TStream *src = FStream.get();
    // Finished parts are opened again for reading; the current one is still open in FStream.
    if (e.Segment != FCurSeg) {
      if (OpenSegment(e.Segment, segment) != 0) throw EZipError(text, ecError | kZeNextSegment, QString());
      src = segment.get();
    }
    std::unique_ptr<TSpillStream> gathered;
    try {
      SeekOrThrow(*src, e.Offset, soBeginning);
      TZipFileInfo info;
      if (!ReadZipLocalHeader(*src, info)) throw EZipError(text, ceRead, QString());
      // The header and the beginning of the data are in this part. Data that reaches beyond its
      // end is gathered into one stream, because the worker reads from a single one.
      if (SeekOrThrow(*src, 0, soCurrent) + e.CSize > src->Size()) {
        // The data continues in the following segments.
        gathered = std::make_unique<TSpillStream>(kZipWriteStagingLimit, fZipTmpDir);
        int seg = e.Segment;
        int64_t remaining = e.CSize;
        QString msg;
        TStream *from = src;
        std::unique_ptr<TZipStream> next;
        while (remaining > 0) {
          // Takes what this part still has, but no more than the entry needs. Data of 2300 bytes
          // that begins at 900 in parts of 1000 comes as 100, 1000, 1000 and 200.
          const int64_t n = std::min<int64_t>(remaining, from->Size() - SeekOrThrow(*from, 0, soCurrent));
          if (n > 0 && CopyStreamData(*from, *gathered, n, acCopy, msg)) throw EZipError(text, ceRead, msg);
          remaining -= n;
          if (remaining <= 0) break;
          ++seg;
          if (seg == FCurSeg) {
            from = FStream.get();
          } else {
            if (OpenSegment(seg, next) != 0) throw EZipError(text, ecError | kZeNextSegment, QString());
            from = next.get();
          }
          SeekOrThrow(*from, 0, soBeginning);
        }
        SeekOrThrow(*gathered, 0, soBeginning);
        src = gathered.get();
      }
    } catch (const Exception &ex) {
      throw EZipError(text, ceRead, ex.Message());
    }
    if (FEncryption) FEncryption->SetKeyMode(PkExtraCrypt.Mode);
    // The encryption goes by the entry and not by the archive, since AddStream writes plain
    // entries into encrypted archives too.
    TZipVerifyThread thread(e.IsEncrypted() ? FEncryption.get() : nullptr, e.CRC, *src, e.CSize,
                            e.CompMethod != kZmStored, speedLimit, FBufferSize, nullptr);
    RunThread(thread, e.CSize);
    const int r = thread.Done() ? thread.ErrorCode() : (int(ceUserBreak) | eaZip);
    if (r) throw EZipError(text, r & 0xFFF, thread.SysErrorMsg());
  }
  // Reading moved the position of the current part; it goes back to the end, where writing would
  // continue.
  SeekOrThrow(*FStream, 0, soEnd);
}

// Deletes the parts under the names they have now, temporary or final. The stream is closed and
// closed_ set first, so the adding methods refuse further entries even when deleting fails.
void TZipWrite::DeleteZipFile() {
  FStream.reset();
  closed_ = true;
  if (folder_) {
    RemoveParts();
    committed_ = true;
    return;
  }
  std::vector<QString> parts = segTemps_;
  parts.push_back(curTemp_);
  for (const QString &p : parts) {
    if (p.isEmpty()) continue;
    // A part that is already gone counts as deleted. The message names the part itself only once
    // the archive is committed; before that it gives ZName, as a temporary name would tell the
    // user little.
    if (sys::Unlink(FileNameToBytes(p).constData()) != 0 && errno != ENOENT) {
      const uint32_t code = LastError();
      throw EZipError(_("Error deleting file") + QStringLiteral(": ") + (committed_ ? p : ZName),
                      ecError | 38, FormatSystemError(code));
    }
  }
  segTemps_.clear();
  curTemp_.clear();
  committed_ = true;  // nothing left to remove
}

// Moves the segments first and the part with the end records last, and closes the archive for
// further entries. ZName changes only when every part has moved.
void TZipWrite::RenameZipFile(const QString &newName) {
  FStream.reset();
  closed_ = true;
  for (size_t i = 0; i < segTemps_.size(); ++i) {
    const QString to = SegmentFileName(newName, int(i));
    if (sys::Rename(FileNameToBytes(segTemps_[i]).constData(), FileNameToBytes(to).constData()) != 0) {
      const uint32_t code = LastError();
      throw EZipError(_("Error renaming file") + QStringLiteral(": ") + segTemps_[i], ecError | 39,
                      FormatSystemError(code));
    }
    // Updated at once, so that after a rename that stopped halfway DeleteZipFile still finds each
    // part where it is.
    segTemps_[i] = to;
  }
  if (sys::Rename(FileNameToBytes(curTemp_).constData(), FileNameToBytes(newName).constData()) != 0) {
    const uint32_t code = LastError();
    throw EZipError(_("Error renaming file") + QStringLiteral(": ") + ZName, ecError | 39, FormatSystemError(code));
  }
  curTemp_ = newName;
  ZName = newName;
  committed_ = true;
}

// FCanceled is set also when no worker runs, because the copying across parts and the loop in
// Verify look at it between their steps. A running worker is let go from a pause and then told to
// stop.
void TZipWrite::Cancel() {
  FCanceled = true;
  std::lock_guard lock(threadMutex_);
  if (ZipThread) {
    ZipThread->SetPaused(false);
    if (!ZipThread->Done()) ZipThread->CancelThread();
  }
}

// A worker that is paused as it finishes does not report Done until Resume or Cancel lets it go.
void TZipWrite::Suspend() {
  std::lock_guard lock(threadMutex_);
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(true);
}

void TZipWrite::Resume() {
  std::lock_guard lock(threadMutex_);
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(false);
}

}  // namespace arcavel
