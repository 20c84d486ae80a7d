/*
 * Treats a ZIP archive and its segment files as one unit. The number of segments comes from the
 * end record, which ReadEndInfo looks up in the archive file itself, and SegmentFileName turns
 * each index into a name, so the archive file is the key to its other parts. Delete, copy, rename
 * and link therefore handle the segments first and the archive file last. The versions on paths
 * and those on open folders follow the same scheme. The remaining functions read the entry count
 * and the first local header to tell what kind of archive it is.
 */
#include "copyengine/SegmentFiles.h"

#include "platform/Streams.h"
#include "copyengine/ZipThreads.h"
#include "base/FileTimes.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace arcavel {

namespace {

// A part that cannot be examined counts as 0 bytes, so a missing segment lowers the total of
// GetZipArchiveSize instead of failing it.
int64_t FileSize(const QString &name) {
  struct stat st {};
  return sys::Stat(FileNameToBytes(name).constData(), &st) == 0 ? int64_t(st.st_size) : 0;
}

uint32_t Unlink(const QString &name) {
  return sys::Unlink(FileNameToBytes(name).constData()) == 0 ? 0 : LastError();
}

uint32_t Rename(const QString &from, const QString &to) {
  return sys::Rename(FileNameToBytes(from).constData(), FileNameToBytes(to).constData()) == 0
             ? 0
             : LastError();
}

// Copies one file through a temporary name beside the destination, keeping its time stamps and
// mode. 0 or the system error code.
uint32_t CopyOneFile(const QString &source, const QString &dest) {
  const QByteArray src = FileNameToBytes(source);
  const int in = OpenRegularFile(src, O_RDONLY);
  if (in < 0) return LastError();
  struct stat st {};
  sys::FStat(in, &st);
  const QByteArray dst = FileNameToBytes(dest);
  // Lies in the destination's folder, so that the final rename stays within one file system and
  // replaces dest in one step.
  const QByteArray tmp = dst + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
  // O_EXCL makes a temporary name already in use fail the copy instead of writing into that file.
  const int out = sys::Open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    // Taken before Close, which may overwrite the system's error.
    const uint32_t e = LastError();
    sys::Close(in);
    return e;
  }
  uint32_t err = 0;
  std::vector<char> buf(262144);
  for (;;) {
    const ssize_t n = sys::Read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = LastError();
      break;
    }
    if (n == 0) break;
    // Write may take fewer bytes than asked: with n = 262144 and a first write of 100000, the next
    // starts at offset 100000 with 162144 bytes to go.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = sys::Write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? LastError() : ERROR_DISK_FULL;
        break;
      }
      done += w;
    }
    // The break above leaves only the write loop; this one ends the reading too.
    if (err) break;
  }
  // The first error is kept from here on. Flushing before the rename keeps the final name from
  // standing for data that has not reached the disk.
  if (!err && sys::FDataSync(out) != 0) err = LastError();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, since writing would change the modification time again.
  if (!err) sys::FUTimeNs(out, times);
  // Close can report a delayed write error, so its result counts before the rename is tried.
  if (sys::Close(out) != 0 && !err) err = LastError();
  sys::Close(in);
  if (!err && sys::Rename(tmp.constData(), dst.constData()) != 0) err = LastError();
  // A file already at dest is left as it was when the copy fails; only the temporary goes.
  if (err) sys::Unlink(tmp.constData());
  return err;
}

// The end record (and its Zip64 values) of an open archive file.
int ReadEndInfo(TStream &stream, TZipEndInfo &info) {
  const int64_t size = stream.Size();
  // The search asks for bytes by position; the callback turns a failed seek or read into false, so
  // that those exceptions do not break through it.
  return LocateZipEnd(
      [&stream](int64_t pos, void *buf, int64_t len) {
        try {
          SeekOrThrow(stream, pos, soBeginning);
          ReadExact(stream, buf, len);
          return true;
        } catch (const Exception &) {
          return false;
        }
      },
      size, info);
}

}  // namespace

bool IsZipFile(const QString &fileName) { return fileName.toLower().endsWith(QLatin1String(".zip")); }

QString SegmentFileName(const QString &zipName, int n) {
  const qsizetype slash = zipName.lastIndexOf(u'/');
  const qsizetype dot = zipName.lastIndexOf(u'.');
  // A dot starts an extension only when a character stands between it and the last slash.
  // "a/b.zip" has slash 1 and dot 3, which gives the stem "a/b"; ".zip" has slash -1 and dot 0,
  // stays whole and gives ".zip.z01".
  const QString stem = dot > slash + 1 ? zipName.left(dot) : zipName;
  return stem + QStringLiteral(".z") + QString::number(n + 1).rightJustified(2, u'0');
}

int GetZipSegmentCount(const QString &zipName) {
  TZipStream stream(zipName, fmOpenRead | fmShareDenyNone);
  TZipEndInfo info;
  if (ReadEndInfo(stream, info) != 0) return 0;
  // ThisDisk is the 0-based number of the part that holds the end record, hence the number of
  // parts before it: an archive in three parts has 2, for .z01 and .z02.
  return int(info.ThisDisk);
}

int64_t GetZipArchiveSize(const QString &zipName) {
  if (!EntryExists(zipName)) return 0;
  int count = 0;
  try {
    // When the count cannot be found it stays 0, and the archive file alone makes up the size.
    count = GetZipSegmentCount(zipName);
  } catch (const Exception &) {
  }
  int64_t total = FileSize(zipName);
  for (int i = 0; i < count; ++i) total += FileSize(SegmentFileName(zipName, i));
  return total;
}

uint32_t DeleteZipArchive(const QString &zipName, int segCount) {
  if (!EntryExists(zipName)) return 0;
  int count = segCount;
  if (count < 0) {
    try {
      count = GetZipSegmentCount(zipName);
    } catch (const Exception &e) {
      // An exception without a code must not come back as 0, which means success to the caller.
      return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
    }
  }
  // Segments go first because their count is read from the archive file: if one cannot be deleted,
  // a later call can still find it. Segments already gone are passed over, so that call can finish
  // the job.
  for (int i = 0; i < count; ++i)
    if (const uint32_t e = Unlink(SegmentFileName(zipName, i)); e && e != ERROR_FILE_NOT_FOUND) return e;
  return Unlink(zipName);
}

uint32_t CopyZipArchive(const QString &source, const QString &dest) {
  if (!EntryExists(source)) return ERROR_FILE_NOT_FOUND;
  int count = 0;
  try {
    count = GetZipSegmentCount(source);
  } catch (const Exception &e) {
    return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
  }
  // The archive file follows last, so dest gets its new end record only after every segment is in
  // place.
  for (int i = 0; i < count; ++i)
    if (const uint32_t e = CopyOneFile(SegmentFileName(source, i), SegmentFileName(dest, i))) return e;
  return CopyOneFile(source, dest);
}

uint32_t RenameZipArchive(const QString &oldName, const QString &newName, int timeOut) {
  if (!EntryExists(oldName)) return ERROR_FILE_NOT_FOUND;
  int count = 0;
  try {
    count = GetZipSegmentCount(oldName);
  } catch (const Exception &e) {
    return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
  }
  // One counter serves all parts: a segment that needed many retries leaves fewer for those after
  // it.
  int attempts = 0;
  auto renameWithRetry = [&](const QString &from, const QString &to) -> uint32_t {
    for (;;) {
      const uint32_t e = Rename(from, to);
      if (e == 0 || timeOut <= 0 || attempts > 25) return e;
      ++attempts;
      // The waiting time is split into equal steps: timeOut = 5 gives 5 * 1000 / 25 = 200 ms
      // before each retry.
      std::this_thread::sleep_for(std::chrono::milliseconds(timeOut * 1000 / 25));
    }
  };
  for (int i = 0; i < count; ++i)
    if (const uint32_t e = renameWithRetry(SegmentFileName(oldName, i), SegmentFileName(newName, i))) return e;
  return renameWithRetry(oldName, newName);
}

int GetZipSegmentCountAt(int dirFd, const QString &name) {
  // The name is looked up in dirFd and not from a path, so the count comes from the folder the
  // caller opened, even if its path leads elsewhere by now.
  auto stream = TZipStream::OpenIn(dirFd, QString(), FileNameToBytes(name), fmOpenRead);
  TZipEndInfo info;
  if (ReadEndInfo(*stream, info) != 0) return 0;
  return int(info.ThisDisk);
}

uint32_t DeleteZipArchiveAt(int dirFd, const QString &name, int segCount) {
  struct stat st {};
  // Looks at the entry itself: a symbolic link counts as present even when its target is missing,
  // and UnlinkAt below removes the link, not the target.
  if (sys::FStatAt(dirFd, FileNameToBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  int count = segCount;
  if (count < 0) {
    try {
      count = GetZipSegmentCountAt(dirFd, name);
    } catch (const Exception &e) {
      return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
    }
  }
  for (int i = 0; i < count; ++i)
    if (sys::UnlinkAt(dirFd, FileNameToBytes(SegmentFileName(name, i)).constData(), 0) != 0 && errno != ENOENT)
      return LastError();
  return sys::UnlinkAt(dirFd, FileNameToBytes(name).constData(), 0) == 0 ? 0 : LastError();
}

uint32_t LinkZipArchiveAt(int dirFd, const QString &name, const QString &secondName) {
  return LinkZipArchiveAt(dirFd, name, dirFd, secondName);
}

uint32_t LinkZipArchiveAt(int dirFd, const QString &name, int toDirFd, const QString &secondName) {
  int count = 0;
  try {
    count = GetZipSegmentCountAt(dirFd, name);
  } catch (const Exception &e) {
    return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
  }
  // Runs one step past the segments: i < count names a segment, i == count the archive file. With
  // count = 2 the order is .z01, .z02, archive.
  for (int i = 0; i <= count; ++i) {
    const QByteArray from = FileNameToBytes(i < count ? SegmentFileName(name, i) : name);
    const QByteArray to = FileNameToBytes(i < count ? SegmentFileName(secondName, i) : secondName);
    if (sys::LinkAt(dirFd, from.constData(), toDirFd, to.constData(), 0) == 0) continue;
    // Read before the cleanup, whose own calls may change the system's error.
    const uint32_t e = LastError();
    // Undoes only the links this call made. The name at which LinkAt failed may belong to an older
    // file, so index i is left out.
    for (int j = 0; j < i; ++j) sys::UnlinkAt(toDirFd, FileNameToBytes(SegmentFileName(secondName, j)).constData(), 0);
    return e;
  }
  return 0;
}

uint32_t RenameZipArchiveAt(int dirFd, const QString &oldName, const QString &newName) {
  return RenameZipArchiveAt(dirFd, oldName, dirFd, newName);
}

uint32_t RenameZipArchiveAt(int dirFd, const QString &oldName, int toDirFd, const QString &newName) {
  int count = 0;
  try {
    count = GetZipSegmentCountAt(dirFd, oldName);
  } catch (const Exception &e) {
    return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
  }
  // The archive file keeps its old name until all segments have moved. The first failure ends the
  // loop, and parts renamed before it keep their new names.
  for (int i = 0; i <= count; ++i) {
    const QByteArray from = FileNameToBytes(i < count ? SegmentFileName(oldName, i) : oldName);
    const QByteArray to = FileNameToBytes(i < count ? SegmentFileName(newName, i) : newName);
    if (sys::RenameAt(dirFd, from.constData(), toDirFd, to.constData()) != 0) return LastError();
  }
  return 0;
}

uint32_t LinkZipArchive(const QString &name, const QString &secondName) {
  if (!EntryExists(name)) return ERROR_FILE_NOT_FOUND;
  int count = 0;
  try {
    count = GetZipSegmentCount(name);
  } catch (const Exception &e) {
    return ErrorCodeOf(e) ? ErrorCodeOf(e) : ERROR_OPEN_FAILED;
  }
  for (int i = 0; i <= count; ++i) {
    const QString from = i < count ? SegmentFileName(name, i) : name;
    const QString to = i < count ? SegmentFileName(secondName, i) : secondName;
    // Unlike a rename, a link fails when the new name is taken, so an existing archive is not
    // replaced.
    if (sys::Link(FileNameToBytes(from).constData(), FileNameToBytes(to).constData()) == 0) continue;
    const uint32_t e = LastError();
    // No half archive under the second name.
    for (int j = 0; j < i; ++j) Unlink(SegmentFileName(secondName, j));
    return e;
  }
  return 0;
}

int64_t GetZipEntryCount(TStream &stream) {
  TZipEndInfo info;
  try {
    if (ReadEndInfo(stream, info) != 0) return -1;
    // Back to the start, where GetZipFileInfo goes on to read the marker and the first local
    // header.
    SeekOrThrow(stream, 0, soBeginning);
  } catch (const Exception &) {
    return -1;
  }
  // Clearing the top bit keeps a huge count from turning negative and passing for the -1 of a
  // failure.
  return int64_t(info.TotalEntries & 0x7FFFFFFFFFFFFFFFull);
}

int GetZipFileInfo(const QString &fileName, TGzFileInfo &info) {
  if (!EntryExists(fileName)) return 2;
  TZipStream stream(fileName, fmOpenRead | fmShareDenyNone);
  // Stays 2 until a local header has been read, so an archive without entries is reported like an
  // unreadable one.
  int result = 2;
  info.Count = GetZipEntryCount(stream);
  if (info.Count > 0) {
    uint8_t marker[4];
    try {
      ReadExact(stream, marker, 4);
      // A split marker takes up the first 4 bytes and the local header follows at 4. Without it
      // those bytes belong to the header and must be read again from 0.
      SeekOrThrow(stream, GetLE32(marker) == kZipSplitMarker ? 4 : 0, soBeginning);
    } catch (const Exception &) {
    }
    TZipFileInfo fi;
    if (ReadZipLocalHeader(stream, fi)) {
      info.Filename = fi.Filename;
      info.UnixTime = ClampUnixTime32(FileDateToUnixTime(fi.TimeStamp));
      info.Encrypted = fi.Flag & kZfEncrypted;
      info.CSize = fi.CSize;
      info.USize = fi.USize;
      info.EncMode = info.Encrypted ? fi.KeyMode : -1;
      // The mark on the first entry is not enough for 0: a second entry makes it an ordinary
      // archive.
      result = info.Count == 1 && (fi.Flag & kZfSingleCopy) ? 0 : 1;
    }
  }
  if (result != 2) {
    struct stat st {};
    info.Attr = 0x20;
    // Bit 0x01 is set when the owner has no write permission; LStat asks the entry itself, not a
    // link's target.
    if (sys::LStat(FileNameToBytes(fileName).constData(), &st) == 0 && !(st.st_mode & S_IWUSR)) info.Attr |= 0x01;
  }
  return result;
}

bool IsZipCopy(const QString &nameWithoutZip) {
  TGzFileInfo info;
  try {
    return GetZipFileInfo(nameWithoutZip + QStringLiteral(".zip"), info) == 0;
  } catch (const Exception &) {
    return false;
  }
}

bool ZipHasEncryptedNames(const QString &zipName, int &keyMode) {
  // Set first, so that the early returns below leave a defined value.
  keyMode = -1;
  // In a split archive the first local header lies in segment 0, while the end record is in the
  // archive file.
  const QString first = GetZipSegmentCount(zipName) > 0 ? SegmentFileName(zipName, 0) : zipName;
  TZipStream stream(first, fmOpenRead | fmShareDenyNone);
  uint8_t marker[4];
  try {
    ReadExact(stream, marker, 4);
    SeekOrThrow(stream, GetLE32(marker) == kZipSplitMarker ? 4 : 0, soBeginning);
  } catch (const Exception &) {
    return false;
  }
  TZipFileInfo fi;
  if (!ReadZipLocalHeader(stream, fi)) return false;
  keyMode = fi.KeyMode;
  return fi.Flag & kZfHiddenName;
}

}  // namespace arcavel
