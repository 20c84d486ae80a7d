/*
 * Opens a ZIP archive, turns its central directory into FileList, and unpacks entries to files or
 * streams or compares them with files on disk. ReadDirectory has to run before the calls that take
 * an index or a name, because these look the entry up in the list it fills. It keeps entries that
 * must not be unpacked and marks them with ErrCode and Refusal, which the extract and compare
 * methods turn into an exception before any data is read. Both operations go through OpenEntryData
 * to find the entry's bytes and then run a worker thread on them. FCurSeg is the number of the
 * segment held open in FStream, and other segments are opened when needed.
 */
#include "copyengine/ZipRead.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipThreads.h"
#include "base/FileTimes.h"
#include "platform/FileAttributes.h"
#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// Callers pass a pattern marked with N_, and the translation happens here. Texts with two values
// call SafeFormat themselves with an already translated pattern.
QString Fmt(const char *pattern, const QString &arg) {
  const FormatArg args[] = {arg};
  return SafeFormat(Translate(pattern), args);
}

// The code of a worker's result as the archive reports it: its index with the error class.
int AsError(int r) { return ecError | (r & 0xFF); }

QString DamageRefusal(const QString &name) {
  return Fmt(N_("The entry \"%s\" is damaged: its size or position lies beyond the archive"), name);
}

QString MethodRefusal(const TPkHeader &h) {
  // An AES entry carries kZmAes as its method, and the compression beneath the encryption is in
  // EncMeth. That one is named, so the user reads what cannot be unpacked.
  const QString method = ZipMethodName(h.CompMethod == kZmAes ? h.EncMeth : h.CompMethod);
  const FormatArg args[] = {h.Name, method};
  return SafeFormat(
      _("The entry \"%s\" is compressed with the method %s, which this program does not extract"), args);
}

// A new file beside dest that becomes dest only when Commit is called.
class TRestoreFile {
 public:
  explicit TRestoreFile(const QString &dest) : dest_(dest) {}
  // Closes the stream before deleting. A non-empty temp_ means the new file was made but not
  // renamed, so every early return or exception in the caller removes it.
  ~TRestoreFile() {
    stream_.reset();
    if (!temp_.isEmpty()) sys::Unlink(FileNameToBytes(temp_).constData());
  }
  // 0 or the system error code.
  uint32_t Open() {
    try {
      stream_ = TZipStream::CreateBeside(dest_, 0666);
    } catch (const Exception &e) {
      // An exception without a system code still has to give a non-zero result, since the caller
      // takes 0 as success.
      return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_CANNOT_MAKE;
    }
    // Set only once the file exists, so a failed Open leaves nothing for the destructor to delete.
    temp_ = stream_->FileName();
    return 0;
  }
  // Valid only between a successful Open and Commit, as stream_ is null outside that span. Work on
  // the descriptor, such as setting times, therefore has to come before Commit.
  TZipStream &Stream() { return *stream_; }
  const QString &TempName() const { return temp_; }
  // Flush, close, rename; 0 or the system error code.
  uint32_t Commit() {
    try {
      // Flushed as a step of its own so that a late write error is returned and the rename is not
      // reached.
      stream_->Flush();
    } catch (const Exception &e) {
      return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_WRITE_FAULT;
    }
    stream_.reset();
    // Replaces an existing destination in one step. If it fails, temp_ stays set and the
    // destructor deletes the new file, leaving the old one in place.
    if (sys::Rename(FileNameToBytes(temp_).constData(), FileNameToBytes(dest_).constData()) != 0) return LastError();
    temp_.clear();
    return 0;
  }

 private:
  QString dest_;
  QString temp_;
  std::unique_ptr<TZipStream> stream_;
};

}  // namespace

TZipRead::TZipRead(const QString &zipName, const QString &password, int keyMode, int bufSize)
    : TZip(zipName, password, keyMode, bufSize, omCreateArchive) {
  try {
    FStream = std::make_unique<TZipStream>(zipName, fmOpenRead | fmShareDenyNone);
  } catch (const Exception &e) {
    throw EZipError(Fmt(N_("Error opening \"%s\""), zipName), ceOpen, e.Message());
  }
}

TZipRead::~TZipRead() = default;

QString TZipRead::Filename(int index) const {
  return index >= 0 && index < int(FileList.size()) ? FileList[size_t(index)].Name : QString();
}

bool TZipRead::IsEncrypted(int index) const {
  return index >= 0 && index < int(FileList.size()) && FileList[size_t(index)].IsEncrypted();
}

// Works in three stages: find the end records, gather the raw directory bytes across segments,
// then turn each parsed record into a TPkHeader. A bad entry is marked and kept, while trouble
// with the archive as a whole throws.
void TZipRead::ReadDirectory(const std::function<void(int, const QString &)> &callback) {
  const QString text = Fmt(N_("Error reading from \"%s\""), ZName);
  TZipEndInfo end;
  int err = 0;
  try {
    err = LocateZipEnd(
        [this](int64_t pos, void *buf, int64_t len) {
          // A failed read is reported to LocateZipEnd as false, so it comes back as an error code
          // and takes the path below that can explain the reason.
          try {
            SeekOrThrow(*FStream, pos, soBeginning);
            ReadExact(*FStream, buf, len);
            return true;
          } catch (const Exception &) {
            return false;
          }
        },
        FStream->Size(), end);
  } catch (const Exception &e) {
    throw EZipError(text, AsError(kZeReadError), e.Message());
  }
  if (err) {
    QString why;
    if (end.PrefixLength > 0) {
      const FormatArg args[] = {end.PrefixLength};
      why = SafeFormat(_("The archive has %d bytes before its first record (a self-extracting archive or "
                         "damaged data); such archives are not read"),
                       args);
    }
    throw EZipError(text, AsError(err), why);
  }
  // The file opened by the constructor is the last segment. With three segments numbered 0, 1 and
  // 2, ThisDisk is 2 and FStream stands for number 2. This must be set before segments are opened
  // or compared with FCurSeg.
  FNumSeg = FCurSeg = int(end.ThisDisk);
  FileList.clear();
  bod = int64_t(end.DirOffset);

  // The directory, gathered from the segment where it starts and the following ones.
  QByteArray dir;
  {
    std::unique_ptr<TZipStream> segment;
    int seg = int(end.DirDisk);
    if (OpenSegment(seg, segment) != 0) throw EZipError(text, AsError(kZeNextSegment), QString());
    // A null segment means that the bytes come from FStream.
    TStream *from = segment ? segment.get() : FStream.get();
    int64_t pos = int64_t(end.DirOffset);
    try {
      while (uint64_t(dir.size()) < end.DirSize) {
        const int64_t size = from->Size();
        if (pos < size) {
          // Takes the smallest of what is still missing, what this segment has left, and 16 MiB. A
          // directory of 40 MiB in one segment is read as 16, 16 and 8. The buffer grows only by
          // bytes the segment holds, so a false DirSize cannot cause a huge allocation up front.
          const int64_t n = std::min<int64_t>(int64_t(end.DirSize) - dir.size(), std::min<int64_t>(size - pos, 1 << 24));
          const qsizetype old = dir.size();
          dir.resize(old + n);
          SeekOrThrow(*from, pos, soBeginning);
          ReadExact(*from, dir.data() + old, n);
          pos += n;
          continue;
        }
        if (seg >= FCurSeg) break;  // the directory is shorter than announced
        ++seg;
        if (OpenSegment(seg, segment) != 0) throw EZipError(text, AsError(kZeNextSegment), QString());
        from = segment ? segment.get() : FStream.get();
        // The directory continues at the first byte of the next segment.
        pos = 0;
      }
    } catch (const Exception &e) {
      throw EZipError(text, AsError(kZeReadError), e.Message());
    }
  }

  std::vector<TZipDirEntry> entries;
  // The result is kept and thrown only after the loop, so the entries that were parsed still reach
  // FileList and the callbacks.
  err = ParseCentralDirectory(reinterpret_cast<const uint8_t *>(dir.constData()), dir.size(), end.TotalEntries,
                              entries);
  bool lastDecryptFailed = false;
  FileList.reserve(entries.size());
  // Entry data in the final file ends where the directory or the end records begin.
  const int64_t dataEnd = end.DirDisk == end.ThisDisk ? int64_t(end.DirOffset)
                          : end.Zip64EndPos >= 0      ? end.Zip64EndPos
                                                      : end.EndPos;
  // Names taken so far, with whether they are folders: a second entry under a name would
  // overwrite the first on restore.
  QHash<QString, bool> taken;
  for (size_t i = 0; i < entries.size(); ++i) {
    TZipDirEntry &e = entries[i];
    const TZipCentralHeader &h = e.Header;
    QByteArray nameBytes = e.Name;
    bool hiddenDecoded = false;
    if (FEncrypt && (h.Flags & kZfHiddenName) && !e.HiddenName.isEmpty()) {
      // The key strength of the archive is the one its AES fields name.
      if (e.EncMode >= 1 && e.EncMode <= 3) PkExtraCrypt.Mode = uint8_t(e.EncMode);
      QByteArray trueName;
      // Holds the outcome of the latest hidden name tried, so a later success clears an earlier
      // failure. On failure the entry keeps its stored name, and the loop goes on.
      lastDecryptFailed = !DecryptName(e.HiddenName, trueName);
      if (!lastDecryptFailed) {
        nameBytes = trueName;
        hiddenDecoded = true;
      }
    }
    // Names without the UTF-8 flag are code page 437, except from Unix hosts, whose tools store
    // the bytes of the local names unmarked: UTF-8, or bytes that are not, kept as they are.
    const bool utf8 = (h.Flags & kZfUtf8) || (!hiddenDecoded && (h.VersionMadeBy >> 8) == 3);
    // The Unicode path field is used only when the name is neither flagged as UTF-8 nor decrypted.
    // A decrypted name takes precedence over it.
    QString stored = !hiddenDecoded && !e.UnicodePath.isEmpty() && !(h.Flags & kZfUtf8)
                         ? e.UnicodePath
                         : DecodeZipName(nameBytes, utf8);
    TPkHeader p;
    bool folder = false;
    const bool safe = NormalizeZipEntryName(stored, p.Name, &folder, (h.VersionMadeBy >> 8) != 3);
    p.FName = nameBytes;
    p.DirLength = e.DirLength;
    p.TimeStamp = h.TimeStamp;
    p.CRC = h.Crc;
    p.Attr = uint16_t(h.ExternalAttr & 0xFFFF);
    p.PkVersion = h.Version;
    p.GpFlag = h.Flags;
    p.CompMethod = h.Method;
    p.EncVers = e.EncVers;
    p.EncMode = e.EncMode;
    p.EncMeth = e.EncMeth;
    p.Segment = uint16_t(e.Disk);
    p.Offset = e.Offset;
    p.CSize = e.CSize;
    p.USize = e.USize;
    // Folders by the trailing "/" or, from MS-DOS hosts, the folder attribute.
    p.Folder = folder || ((h.VersionMadeBy >> 8) == 0 && (h.ExternalAttr & 0x10));
    // The first refusal wins, so the order of the checks below decides which message the user
    // sees: unsafe name, bad position, method, duplicate.
    const auto refuse = [&p](int code, const QString &why) {
      if (p.ErrCode) return;
      p.ErrCode = uint32_t(ecError | code);
      p.Refusal = why;
    };
    if (!safe)
      refuse(kZeInvalidFormat, Fmt(N_("The entry name reaches outside the target folder: \"%s\""), p.Name));
    if (!ZipEntryFits(e, end, dataEnd))
      refuse(kZeInvalidFormat, DamageRefusal(p.Name));
    if (!ZipMethodSupported(h.Method, e.EncMeth)) refuse(kZeUnsupported, MethodRefusal(p));
    // Names that reach outside the folder are not recorded, as they are refused already and must
    // not make another entry look like a duplicate.
    if (safe) {
      const auto other = taken.constFind(p.Name);
      if (other == taken.constEnd())
        taken.insert(p.Name, p.Folder);
      else if (!(p.Folder && *other))
        refuse(kZeInvalidFormat, Fmt(N_("An earlier entry of the archive has the same name: \"%s\""), p.Name));
    }
    // Both callbacks run before the entry is appended. During the call for index 3 the list holds
    // entries 0 to 2, so Filename(3) is still empty and the name has to be taken from the
    // argument.
    if (OnReadDirStatus) OnReadDirStatus(int(i), p.Name);
    if (callback) callback(int(i), p.Name);
    FileList.push_back(std::move(p));
  }
  if (err) throw EZipError(text, AsError(err), QString());
  if (lastDecryptFailed) throw EZipError(text, AsError(kZeDecryptFailed), QString());
}

void TZipRead::Refuse(const QString &text, const TPkHeader &header) {
  // ErrCode already contains the error class, so it is thrown as it stands, without AsError.
  throw EZipError(text, int32_t(header.ErrCode), header.Refusal);
}

// On success src points either to FStream, which this object keeps, or to the stream owned by
// holder. The caller must keep holder alive as long as it reads src. Some failures return a code
// and leave msg empty.
int TZipRead::OpenEntryData(const TPkHeader &header, std::unique_ptr<TStream> &holder, TStream *&src,
                            TZipFileInfo &info, QString &msg) {
  if (!ZipMethodSupported(header.CompMethod, header.EncMeth)) {
    msg = MethodRefusal(header);
    return kZeUnsupported;
  }
  // Bounds that keep every sum below from overflowing; a list not made by ReadDirectory may
  // reach here unchecked.
  if (header.Offset < 0 || header.Offset > kZipMaxEntrySize || header.CSize < 0 ||
      header.CSize > kZipMaxEntrySize || header.USize < 0 || header.USize > kZipMaxEntrySize) {
    msg = DamageRefusal(header.Name);
    return kZeReadError;
  }
  std::unique_ptr<TZipStream> segment;
  if (header.Segment != FCurSeg && OpenSegment(header.Segment, segment) != 0) return kZeNextSegment;
  TStream *from = segment ? segment.get() : FStream.get();
  try {
    SeekOrThrow(*from, header.Offset, soBeginning);
    TZipFileInfo local;
    if (!ReadZipLocalHeader(*from, local)) return kZeReadError;
    // The central header decides sizes and CRC (a data descriptor may follow the data); the
    // local one gives the AES strength when the central one has none.
    info = local;
    info.Filename = header.Name;
    info.Flag = header.GpFlag;
    info.Method = header.CompMethod;
    info.Crc = header.CRC;
    info.CSize = header.CSize;
    info.USize = header.USize;
    if (header.EncMode) info.KeyMode = header.EncMode;
    if (header.EncVers) info.EncVers = header.EncVers, info.EncMeth = header.EncMeth;
    // Reading the local header leaves the stream at the first data byte. The position is asked for
    // because the name and extra field there may differ in length from the central ones.
    const int64_t dataPos = SeekOrThrow(*from, 0, soCurrent);
    const int64_t size = from->Size();
    // Written as a subtraction after checking dataPos, so that the comparison cannot overflow.
    if (dataPos <= size && header.CSize <= size - dataPos) {
      // Moving the pointer does not move the stream, so from stays valid for src.
      if (segment) holder = std::move(segment);
      src = from;
      return 0;
    }
    // No segment follows the last one, so data that does not fit here is damage and not a split
    // entry.
    if (header.Segment == FCurSeg) {
      msg = DamageRefusal(header.Name);
      return kZeReadError;
    }
    // The data continues in the following segments: gather it.
    auto staged = std::make_unique<TSpillStream>(kZipWriteStagingLimit, fZipTmpDir);
    int seg = header.Segment;
    int64_t remaining = header.CSize;
    std::unique_ptr<TZipStream> next;
    while (remaining > 0) {
      // What this segment still holds, at most what is missing. An entry of 1000 bytes with 300
      // left in its first segment and 500 in each later one is gathered as 300, 500 and 200. A
      // segment with nothing left is passed over.
      const int64_t n = std::min<int64_t>(remaining, from->Size() - SeekOrThrow(*from, 0, soCurrent));
      if (n > 0) {
        if (const int r = CopyStreamData(*from, *staged, n, acCopy, msg)) return r & 0xFF;
        remaining -= n;
      }
      if (remaining <= 0) break;
      if (++seg > FCurSeg) return kZeReadError;
      if (seg == FCurSeg) {
        from = FStream.get();
      } else {
        if (OpenSegment(seg, next) != 0) return kZeNextSegment;
        from = next.get();
      }
      SeekOrThrow(*from, 0, soBeginning);
    }
    // The worker reads from the current position, so the gathered data has to be rewound first.
    SeekOrThrow(*staged, 0, soBeginning);
    src = staged.get();
    holder = std::move(staged);
  } catch (const Exception &e) {
    msg = e.Message();
    return kZeReadError;
  }
  return 0;
}

void TZipRead::ExtractToFile(int index, const QString &destFilename, bool resetArchiveBit) {
  const QString text = Fmt(N_("Error reading from \"%s\""), ZName);
  if (index < 0 || index >= int(FileList.size())) throw EZipError(text, ceRead, QString());
  // A reference into FileList, so the list must not be cleared or read again until the extraction
  // has returned.
  const TPkHeader &h = FileList[size_t(index)];
  if (h.IsEncrypted() && !FEncryption) throw EZipError(text, ceDecrypt, QString());
  ExtractToFile(h, destFilename, resetArchiveBit);
}

void TZipRead::ExtractToFile(const TPkHeader &header, const QString &destFilename, bool resetArchiveBit) {
  const QString text = Fmt(N_("Error reading from \"%s\""), ZName);
  // Refusals and a missing password are settled before the temporary file is made, so these cases
  // do not touch the target folder.
  if (header.ErrCode) Refuse(text, header);
  if (header.IsEncrypted() && !FEncryption) throw EZipError(text, ceDecrypt, QString());
  // Declared before the reading starts, so that any exception below destroys it and removes the
  // temporary file.
  TRestoreFile out(destFilename);
  if (const uint32_t e = out.Open()) throw EZipError(text, ceCreate, FormatSystemError(e));
  std::unique_ptr<TStream> holder;
  TStream *src = nullptr;
  TZipFileInfo info;
  QString msg;
  int r = OpenEntryData(header, holder, src, info, msg);
  if (r == 0) {
    TZipReadThread thread(*src, out.Stream(), FEncryption.get(), info, !IsTemp, FBufferSize, FOnProgress);
    thread.Work.TempDir = fZipTmpDir;
    RunThread(thread, std::max(header.CSize, header.USize));
    r = thread.ErrorCode();
    msg = thread.SysErrorMsg();
  }
  if (r) {
    const int index = r & 0xFF;
    FErrorFlag = index == 5 || index == 7;
    throw EZipError(text, AsError(r), msg);
  }
  // The time and the attributes go onto the new file before it takes the final name.
  const int64_t mtime = FileDateToUnixTime(header.TimeStamp);
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  const bool timeFailed = sys::FUTimeNs(out.Stream().Handle(), times) != 0;
  // The error code is fetched at once, because the calls that follow may overwrite it.
  const uint32_t timeError = timeFailed ? LastError() : 0;
  // The read-only bit through the descriptor too; the archive state is recorded for the name.
  uint32_t attr = header.Attr & ~uint32_t(faDirectory);
  if (resetArchiveBit) attr &= ~uint32_t(faArchive);
  const uint32_t attrError = FileSetAttributesFd(out.Stream().Handle(), destFilename, attr);
  if (const uint32_t e = out.Commit()) throw EZipError(text, ecError | 35, FormatSystemError(e));
  // Raised only after Commit: the data is good and in place, and only its time or attributes are
  // wrong. If both failed, the time is the one reported.
  if (timeFailed)
    throw EZipError(Fmt(N_("Error setting timestamps of \"%s\""), destFilename), cwTimeStamp,
                    FormatSystemError(timeError));
  if (attrError)
    throw EZipError(Fmt(N_("Error setting attributes of \"%s\""), destFilename), cwAttributes,
                    FormatSystemError(attrError));
}

// Only an index outside the list gives false, and other failures throw. The worker writes straight
// to dest with no temporary file between, so after an exception its content must not be used.
bool TZipRead::ExtractToStream(int index, TStream &dest) {
  if (index < 0 || index >= int(FileList.size())) return false;
  const QString text = Fmt(N_("Error extracting from \"%s\""), ZName);
  const TPkHeader &h = FileList[size_t(index)];
  if (h.ErrCode) Refuse(text, h);
  if (h.IsEncrypted() && !FEncryption) throw EZipError(text, ceDecrypt, QString());
  std::unique_ptr<TStream> holder;
  TStream *src = nullptr;
  TZipFileInfo info;
  QString msg;
  int r = OpenEntryData(h, holder, src, info, msg);
  if (r == 0) {
    TZipReadThread thread(*src, dest, FEncryption.get(), info, !IsTemp, FBufferSize, FOnProgress);
    thread.Work.TempDir = fZipTmpDir;
    RunThread(thread, std::max(h.CSize, h.USize));
    r = thread.ErrorCode();
    msg = thread.SysErrorMsg();
  }
  if (r) throw EZipError(text, AsError(r), msg);
  // Rewinds dest for the caller. A stream that cannot seek is still a success, as the data has
  // been delivered.
  try {
    SeekOrThrow(dest, 0, soBeginning);
  } catch (const Exception &) {
  }
  return true;
}

bool TZipRead::ExtractToStream(const QString &filename, TStream &dest) {
  const int index = IndexOf(filename);
  return index >= 0 && ExtractToStream(index, dest);
}

// An index outside the list returns without an error, so a quiet return means a match only for an
// index in range.
void TZipRead::CompareToFile(int index, const QString &refFilename) {
  if (index < 0 || index >= int(FileList.size())) return;
  const TPkHeader &h = FileList[size_t(index)];
  if (h.IsEncrypted() && !FEncryption)
    throw EZipError(Fmt(N_("Error reading from \"%s\""), ZName), ceDecrypt, QString());
  CompareToFile(h, refFilename);
}

void TZipRead::CompareToFile(const TPkHeader &header, const QString &refFilename) {
  const QString refName = FileNameOfPath(refFilename);
  const FormatArg args[] = {ZName, refName};
  const QString text = SafeFormat(_("Error comparing file from \"%s\" to \"%s\""), args);
  if (header.ErrCode) Refuse(text, header);
  struct stat st {};
  // Checked before opening so that a reference file that cannot be found gets ceNotFound, and one
  // that exists but cannot be opened gets ceOpen.
  if (sys::Stat(FileNameToBytes(refFilename).constData(), &st) != 0) throw EZipError(text, ceNotFound, FormatLastError());
  std::unique_ptr<TZipStream> ref;
  try {
    ref = std::make_unique<TZipStream>(refFilename, fmOpenRead | fmShareDenyNone);
  } catch (const Exception &e) {
    throw EZipError(text, ceOpen, e.Message());
  }
  std::unique_ptr<TStream> holder;
  TStream *src = nullptr;
  TZipFileInfo info;
  QString msg;
  int r = OpenEntryData(header, holder, src, info, msg);
  if (r == 0) {
    TZipCompareThread thread(*src, *ref, FEncryption.get(), info, !IsTemp, FBufferSize, FOnProgress);
    thread.Work.TempDir = fZipTmpDir;
    RunThread(thread, std::max(header.CSize, header.USize));
    r = thread.ErrorCode();
    msg = thread.SysErrorMsg();
  }
  if (r) {
    FErrorFlag = (r & 0xFF) == 12;
    throw EZipError(text, AsError(r), msg);
  }
}

void TZipRead::Cancel() {
  // Set before the lock is taken, so the request is recorded even when no worker is running. The
  // mutex covers the look at ZipThread and the call on it.
  FCanceled = true;
  std::lock_guard lock(threadMutex_);
  if (ZipThread && !ZipThread->Done()) ZipThread->CancelThread();
}

}  // namespace arcavel
