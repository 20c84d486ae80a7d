/*
 * Copies, deletes, renames, counts and inspects files and folders. Copies read through
 * TExtFileStream and write through TSafeFileWriter, which must be committed at the end;
 * CopyFileWithAttributes throws on errors, while CopyFileData returns codes. Recursive deletion
 * works on open folder descriptors and entry names instead of full paths, so that a folder swapped
 * for a link during the work is not entered. The mask-based functions share one search loop that
 * counts the entries a callback accepts.
 */
#include "base/FileUtils.h"

#include "base/FileTimes.h"
#include "base/SafeFormat.h"
#include "platform/ArchiveState.h"
#include "platform/DirCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/SafeWrite.h"
#include "platform/Security.h"
#include "platform/Translate.h"
#include "platform/TrustedPath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcavel {

namespace {

// Used when the caller gives a buffer size of 0 or less.
constexpr int64_t kDefaultBuffer = 256 * 1024;

// Callers pass the untranslated text, which is translated here before the name is filled in. Being
// noreturn, it ends the calling function without a return statement.
[[noreturn]] void RaiseCopyError(const char *text, const QString &name, uint32_t code) {
  throw ECopyError(SafeFormat(Translate(text), {name}), code);
}

// A trailing slash makes lstat follow a link, so "link/" would describe the folder behind it and
// not the link itself.
QByteArray WithoutTrailingSlash(const QString &path) { return PathToBytesNoTrailingSlash(path); }

// Device and inode together identify a file, so two hard links, or a link and its target, count as
// the same. A destination that does not exist yet fails the stat and gives false.
bool SameFile(const QString &a, const QString &b) {
  if (a == b) return true;
  TFileStat sa, sb;
  return StatPath(FileNameToBytes(a), true, sa) == 0 && StatPath(FileNameToBytes(b), true, sb) == 0 &&
         sa.dev == sb.dev && sa.ino == sb.ino;
}

// Copies the data of an open source into a safe writer; 0 or the code, with which side failed.
uint32_t CopyData(TExtFileStream &src, TSafeFileWriter &dst, int64_t bufferSize, bool &readFailed) {
  QByteArray buffer(static_cast<qsizetype>(bufferSize > 0 ? bufferSize : kDefaultBuffer), Qt::Uninitialized);
  for (;;) {
    int64_t got = 0;
    if (const uint32_t code = src.Read(buffer.data(), buffer.size(), got)) {
      readFailed = true;
      return code;
    }
    // Zero bytes without an error is the end of the source. Shorter reads are normal, and exactly
    // got bytes are passed on.
    if (got == 0) return 0;
    if (const uint32_t code = dst.Write(buffer.constData(), got)) {
      readFailed = false;
      return code;
    }
  }
}

}  // namespace

// Copies data, write time and attributes, in that order. Attr below 0 takes the source's
// attributes; BufferSize of 0 or less takes the default.
void CopyFileWithAttributes(const QString &Source, const QString &Dest, int32_t Attr, int32_t BufferSize) {
  if (Source == Dest) return;
  TFileStat sst;
  if (Dest.isEmpty() || StatPath(FileNameToBytes(Source), true, sst) != 0)
    RaiseCopyError(N_("File not found: \"%s\""), Source, ERROR_FILE_NOT_FOUND);
  // Must come before the destination is opened for writing, so that a file reached under two names
  // is not copied onto itself.
  if (SameFile(Source, Dest)) return;
  const uint32_t attr = Attr < 0 ? FileGetAttributes(Source, true) : static_cast<uint32_t>(Attr);

  std::unique_ptr<TExtFileStream> src;
  try {
    src = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError &e) {
    RaiseCopyError(N_("Error opening \"%s\""), Source, e.ErrorCode());
  }
  TSafeFileWriter dst;
  if (const uint32_t code = dst.Open(Dest)) RaiseCopyError(N_("Error creating \"%s\""), Dest, code);
  bool readFailed = false;
  if (const uint32_t code = CopyData(*src, dst, BufferSize, readFailed))
    RaiseCopyError(readFailed ? N_("Error reading from \"%s\"") : N_("Error writing to \"%s\""),
                   readFailed ? Source : Dest, code);
  src.reset();
  // The data must be out before the times are set, since a later write would move the modification
  // time to the present.
  if (const uint32_t code = dst.Flush()) RaiseCopyError(N_("Error writing to \"%s\""), Dest, code);

  // The source's last-write time with its nanoseconds, unless it lies more than a day ahead.
  const FILETIME now = NowFileTime();
  // The stat value is used directly, as a trip through FILETIME would cut it to 100 ns. The access
  // time is left alone.
  struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sst.mtime.sec), static_cast<long>(sst.mtime.nsec)}};
  const FILETIME mtime = TimeSpecToFileTime(sst.mtime);
  // A different result means that the source's time was refused, and the present takes its place.
  if (CheckedFileTime(mtime, now) != mtime) {
    const TTimeSpec n = FileTimeToTimeSpec(now);
    ts[1] = {static_cast<time_t>(n.sec), static_cast<long>(n.nsec)};
  }
  if (sys::FUTimeNs(dst.Handle(), ts) != 0)
    RaiseCopyError(N_("Error setting timestamps of \"%s\""), Dest, LastError());
  if (const uint32_t code = dst.Commit()) RaiseCopyError(N_("Error creating \"%s\""), Dest, code);
  // Works by name, so it has to follow Commit. An error raised here comes after the data has been
  // committed.
  if (const uint32_t code = FileSetAttributes(Dest, attr, false))
    RaiseCopyError(N_("Error setting attributes of \"%s\""), Dest, code);
}

// Copies contents alone, without times or attributes, and returns codes instead of throwing.
// Source and destination being the same file counts as success.
uint32_t CopyFileData(const QString &Source, const QString &Dest, int32_t BufferSize) {
  if (Source == Dest || SameFile(Source, Dest)) return 0;
  std::unique_ptr<TExtFileStream> src;
  try {
    src = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError &e) {
    return e.ErrorCode();
  }
  TSafeFileWriter dst;
  if (const uint32_t code = dst.Open(Dest)) return code;
  bool readFailed = false;
  if (const uint32_t code = CopyData(*src, dst, BufferSize, readFailed)) return code;
  return dst.Commit();
}

uint32_t CopyFileAcl(const QString &Source, const QString &Dest) { return CopyFileSecurity(Source, Dest); }

uint32_t CreateEmptyUtf8File(const QString &FileName) {
  TSafeFileWriter w;
  if (const uint32_t code = w.Open(FileName)) return code;
  static const char bom[] = "\xEF\xBB\xBF";
  // The length is given explicitly because the array also holds a terminating zero. The resulting
  // file is 3 bytes long, not 0.
  if (const uint32_t code = w.Write(bom, 3)) return code;
  return w.Commit();
}

uint32_t ChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink) {
  const uint32_t current = FileGetAttributes(Path, FollowLink);
  if (current == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  const uint32_t wanted = Clear ? (current & ~Attr) : (current | Attr);
  // Skips the write when the bits already stand as wanted, so such a call succeeds even where
  // attributes could not be changed.
  if (wanted == current) return 0;
  return FileSetAttributes(Path, wanted, FollowLink);
}

// Four fixed places, with a fifth character only for links: read-only and archive give "ra--", a
// plain link "----L".
QString FileAttrToStr(uint32_t Attr) {
  QString s(4, u'-');
  if (Attr & faReadOnly) s[0] = u'r';
  if (Attr & faArchive) s[1] = u'a';
  if (Attr & faHidden) s[2] = u'h';
  if (Attr & faSysFile) s[3] = u's';
  if (Attr & faReparsePoint) s += u'L';
  return s;
}

int64_t FindDataFileSize(const TFindData &FindData) { return FindData.Size; }

// Follows links. A result of 0 stands for an empty file as well as one that cannot be read.
int64_t GetFileSizeByName(const QString &FileName) {
  TFindData d;
  return GetFileAttributeData(FileName, d, true) == 0 ? d.Size : 0;
}

// Refuses folders, and leaves FindData unchanged when it returns false.
bool GetFindData(const QString &FileName, TFindData &FindData) {
  TFindData d;
  if (FindDataOfPath(FileName, d) != 0 || (d.Attr & faDirectory)) return false;
  FindData = std::move(d);
  return true;
}

// Looks at the entry itself, so a dangling link is found. Other errors, such as denied access,
// give false, because they do not show that the path is missing.
bool PathNotFound(const QString &Path) {
  TFileStat st;
  const uint32_t code = StatPath(FileNameToBytes(Path), false, st);
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

uint32_t DeleteFileChecked(const QString &Path, bool ClearReadOnly) {
  const QByteArray p = WithoutTrailingSlash(Path);
  if (p.isEmpty()) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  if (sys::LStat(p.constData(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Linux lets a file be unlinked by the rights on its folder, whatever its own mode, so the
  // read-only state has to be enforced here. Links are exempt, as their mode bits say nothing
  // about write protection.
  if (!ClearReadOnly && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return ERROR_ACCESS_DENIED;
  if (sys::Unlink(p.constData()) != 0) return LastError();
  // Only after the unlink succeeded, so that a file which stays keeps its stored state.
  TArchiveStateStore::Default().Forget(AbsolutePathBytes(p));
  return 0;
}

uint32_t DeleteFileCheckedIfExists(const QString &Path, bool ClearReadOnly) {
  return PathIsNonFolder(Path, true) ? DeleteFileChecked(Path, ClearReadOnly) : 0;
}

uint32_t RemoveEmptyDirectory(const QString &Dir) {
  const QByteArray p = WithoutTrailingSlash(Dir);
  if (p.isEmpty()) return ERROR_PATH_NOT_FOUND;
  // rmdir refuses a folder that still has entries. A path that is not a folder gets its own code.
  return sys::RmDir(p.constData()) == 0 ? 0 : errno == ENOTDIR ? ERROR_DIRECTORY : LastError();
}

uint32_t RenameFileNoReplace(const QString &OldPath, const QString &NewPath) {
  const QByteArray from = WithoutTrailingSlash(OldPath), to = WithoutTrailingSlash(NewPath);
  if (from.isEmpty() || to.isEmpty()) return ERROR_FILE_NOT_FOUND;
  return RenameNoReplace(from, to);
}

// True means that nothing is left under the name, so a missing file counts as success. Other lstat
// errors go on to DeleteFileChecked, which reports them as failure. A read-only file is deleted
// too, unlike in DeleteFileIfExists.
bool ForceDeleteFile(const QString &FileName) {
  const QByteArray p = WithoutTrailingSlash(FileName);
  struct stat st;
  // The entry itself: a dangling link exists and is removed.
  if (p.isEmpty() || (sys::LStat(p.constData(), &st) != 0 && errno == ENOENT)) return true;
  return DeleteFileChecked(FileName, true) == 0;
}

bool DeleteFileIfExists(const QString &FileName) {
  const QByteArray p = WithoutTrailingSlash(FileName);
  struct stat st;
  if (p.isEmpty() || (sys::LStat(p.constData(), &st) != 0 && errno == ENOENT)) return true;
  return DeleteFileChecked(FileName, false) == 0;
}

namespace {

constexpr uint32_t kFileAttrs = faReadOnly | faHidden | faSysFile | faArchive | faNormal;

QString JoinPath(const QString &dir, const QString &name) {
  return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

bool IsDots(const QString &name) { return name == u"." || name == u".."; }

// Calls fn for each match and returns how many calls gave true, so for deletions the number of
// successes and not of matches.
template <typename Fn>
int ForEachFile(const QString &Dir, const QString &Mask, Fn fn) {
  int count = 0;
  TSearchRec rec;
  for (uint32_t code = FindFirst(JoinPath(Dir, Mask), kFileAttrs, rec); code == 0; code = FindNext(rec))
    if (fn(rec)) ++count;
  FindClose(rec);
  return count;
}

// Deletes what lies in the open folder fd; the folder itself is left. Links are removed as
// links, never entered.
bool DeleteContents(int fd, TDeleteCounts *counts = nullptr) {
  struct stat self;
  if (sys::FStat(fd, &self) == 0 && (self.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
    sys::FChMod(fd, (self.st_mode & 07777) | S_IRWXU);  // the folder goes anyway
  // CloseDir also closes the descriptor it was opened on; the copy keeps fd usable for the calls
  // relative to this folder, and the caller remains its owner.
  const int listFd = sys::Dup(fd);
  if (listFd < 0) return false;
  DIR *dir = sys::FdOpenDir(listFd);
  if (!dir) {
    sys::Close(listFd);
    return false;
  }
  // The whole listing is collected before anything is removed, since deleting while reading a
  // folder can disturb the listing.
  std::vector<std::pair<QByteArray, bool>> entries;
  errno = 0;
  bool ok = true;
  while (const struct dirent *e = sys::ReadDir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not report the entry type, so it is looked up without following a link.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = sys::FStatAt(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.emplace_back(QByteArray(e->d_name), isDir);
    // ReadDir returns null both at the end and on an error, so errno must be 0 before each call to
    // tell them apart.
    errno = 0;
  }
  if (errno != 0) ok = false;
  // Closed before descending, so each nesting level keeps just one descriptor open.
  sys::CloseDir(dir);
  // Subfolders first, then files.
  for (const auto &[name, isDir] : entries) {
    if (!isDir) continue;
    const int sub = sys::OpenAt(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      // Replaced by a link or file meanwhile: remove that entry without entering it.
      const bool gone = sys::UnlinkAt(fd, name.constData(), 0) == 0;
      if (!gone) ok = false;
      if (counts) ++(gone ? counts->Files : counts->Errors);
      continue;
    }
    const bool subOk = DeleteContents(sub, counts);
    sys::Close(sub);
    // Tried only when the contents are gone. A folder that stays counts as an error in addition to
    // those inside it: one undeletable file in a/b gives 3 errors, for the file, b and a.
    const bool removed = subOk && sys::UnlinkAt(fd, name.constData(), AT_REMOVEDIR) == 0;
    if (!removed) ok = false;
    if (counts) ++(removed ? counts->Folders : counts->Errors);
  }
  for (const auto &[name, isDir] : entries) {
    if (isDir) continue;
    const bool gone = sys::UnlinkAt(fd, name.constData(), 0) == 0;
    // An entry that someone else removed meanwhile is no failure, but is not counted as deleted
    // either.
    if (!gone && errno != ENOENT) {
      ok = false;
      if (counts) ++counts->Errors;
    } else if (gone && counts) {
      ++counts->Files;
    }
  }
  return ok;
}

}  // namespace

int DeleteFiles(const QString &Dir, const QString &Mask) {
  return ForEachFile(Dir, Mask, [&](const TSearchRec &rec) { return ForceDeleteFile(JoinPath(Dir, rec.Name)); });
}

// Compares in local time and strictly, so a file dated exactly DateTime stays. A time that cannot
// be converted compares as 1980-01-01.
int DeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime) {
  return ForEachFile(Dir, Mask, [&](const TSearchRec &rec) {
    return FileTimeToLocalDateTimeDef(rec.FindData.LastWriteTime) < DateTime &&
           ForceDeleteFile(JoinPath(Dir, rec.Name));
  });
}

bool DeleteDirectory(const QString &Dir, bool DeleteRoot) { return DeleteDirectory(Dir, DeleteRoot, nullptr); }

bool DeleteDirectory(const QString &Dir, bool DeleteRoot, TDeleteCounts *Counts) {
  const QByteArray p = WithoutTrailingSlash(Dir);
  if (p.isEmpty()) return true;
  struct stat st;
  // A folder that does not exist counts as deleted.
  if (sys::LStat(p.constData(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    // A link in place of the folder: only the link goes, and only with the root.
    return !DeleteRoot || sys::Unlink(p.constData()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  // Reached from "/" without following another user's link on the way (a folder above that
  // user swaps for a link to root's must not have root's files emptied), the folder itself
  // never through a link.
  const QString path = FileNameFromBytes(p);
  // "/a/b" gives parent "/a" and name "b"; "/b" gives parent "/"; "b" has no slash and uses the
  // current folder. The name is cut from the bytes in p, so it reaches the system unchanged by
  // text conversion.
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString parentPath = slash > 0 ? path.left(slash) : QStringLiteral("/");
  const QByteArray name = p.mid(p.lastIndexOf('/') + 1);
  uint32_t error = 0;
  const int parent = slash >= 0 ? OpenTrustedFolder(parentPath, error) : sys::Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const int fd = sys::OpenAt(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    sys::Close(parent);
    return false;
  }
  bool ok = DeleteContents(fd, Counts);
  sys::Close(fd);
  if (ok && DeleteRoot) {
    // Uses the parent opened earlier instead of walking the path again, so the removal happens in
    // the same folder as the deletion.
    ok = sys::UnlinkAt(parent, name.constData(), AT_REMOVEDIR) == 0;
    if (Counts) ++(ok ? Counts->Folders : Counts->Errors);
  }
  sys::Close(parent);
  return ok;
}

// Removes the folder Name inside an open parent, contents first. A link in its place is refused
// with an error, not removed.
uint32_t DeleteDirectoryAt(int ParentFd, const QByteArray &Name) {
  const int fd = sys::OpenAt(ParentFd, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  const bool ok = DeleteContents(fd);
  // Read before Close, which may overwrite errno. The next line makes sure that a failure without
  // a code is not returned as 0, which means success.
  uint32_t contentsError = ok ? 0 : LastError();
  if (!ok && contentsError == 0) contentsError = ERROR_ACCESS_DENIED;
  sys::Close(fd);
  if (!ok) return contentsError;
  return sys::UnlinkAt(ParentFd, Name.constData(), AT_REMOVEDIR) == 0 ? 0 : LastError();
}

int CountFiles(const QString &Dir, bool Recursive, const QString &Mask) {
  QString pattern = QStringLiteral("*.*");
  // Mask is an extension, with or without its dot: "txt" and ".txt" both give "*.txt", while an
  // empty mask or "*" counts all files.
  if (!Mask.isEmpty() && Mask != u"*") pattern = Mask.startsWith(u'.') ? u'*' + Mask : QStringLiteral("*.") + Mask;
  int count = ForEachFile(Dir, pattern, [](const TSearchRec &) { return true; });
  if (!Recursive) return count;
  TSearchRec rec;
  for (uint32_t code = FindFirst(JoinPath(Dir, QStringLiteral("*.*")), faAnyFile, rec); code == 0;
       code = FindNext(rec)) {
    // Links to folders are not entered, so a link back to a parent cannot cause endless recursion.
    // The call below passes Mask and not pattern, because "*.txt" would be extended again to
    // "*.*.txt".
    if ((rec.Attr & faDirectory) && !(rec.Attr & faReparsePoint) && !IsDots(rec.Name))
      count += CountFiles(JoinPath(Dir, rec.Name), true, Mask);
  }
  FindClose(rec);
  return count;
}

// A link that carries the folder attribute counts as a subfolder here, unlike in CountFiles. The
// result stays true when the search finds nothing or fails.
bool HasNoSubDirectories(const QString &Dir) {
  TSearchRec rec;
  bool none = true;
  for (uint32_t code = FindFirst(JoinPath(Dir, QStringLiteral("*.*")), faAnyFile, rec); code == 0 && none;
       code = FindNext(rec))
    if ((rec.Attr & faDirectory) && !IsDots(rec.Name)) none = false;
  FindClose(rec);
  return none;
}

bool IsDirectoryEmpty(const QString &Dir) {
  // Only a folder that could be listed counts as empty.
  const QByteArray p = FileNameToBytes(Dir);
  DIR *dir = p.isEmpty() ? nullptr : sys::OpenDir(p.constData());
  if (!dir) return false;
  bool empty = true;
  while (const struct dirent *e = sys::ReadDir(dir)) {
    // Skips "." and "..", which are listed in empty folders too; the first other entry settles the
    // answer.
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    empty = false;
    break;
  }
  sys::CloseDir(dir);
  return empty;
}

// Tests by actually starting a listing, not by looking at permission bits. A missing path and one
// that is not a folder give the same code; otherwise ErrCode is what the search returned, 0 on
// success.
bool CanReadDirectoryEx(const QString &Dir, uint32_t &ErrCode) {
  TFileStat st;
  if (StatPath(FileNameToBytes(Dir), true, st) != 0 || !st.IsDir()) {
    ErrCode = ERROR_PATH_NOT_FOUND;
    return false;
  }
  TSearchRec rec;
  ErrCode = FindFirst(JoinPath(Dir, QStringLiteral("*.*")), faAnyFile, rec);
  FindClose(rec);
  return ErrCode == 0;
}

bool CanReadDirectory(const QString &Dir) {
  uint32_t code;
  return CanReadDirectoryEx(Dir, code);
}

}  // namespace arcavel
