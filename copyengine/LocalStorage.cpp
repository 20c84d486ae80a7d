// A storage in a local folder, reached through folder handles that never follow a link.

#include "copyengine/LocalStorage.h"

#include "base/FileUtils.h"
#include "base/PathIdentity.h"
#include "platform/DirCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/MountTable.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "base/SafeFormat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace arcavel {

namespace {

// A file opened relative to its folder, closed with the stream.
class TOpenedFile : public TFileStream {
 public:
  TOpenedFile(const QString &name, int fd) : TFileStream(name, fd) {}
};

// Storage paths are relative to the root: "a/b" has the parent "a", and "b" has the empty parent,
// which stands for the root itself.
QString ParentOf(const QString &path) {
  const qsizetype at = path.lastIndexOf(u'/');
  return at < 0 ? QString() : path.left(at);
}

QString NameOf(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

uint32_t FromErrno() { return ErrnoToError(errno); }

}  // namespace

// Trailing slashes go, so that Shown can add its own, but a root of "/" keeps its one character.
TLocalStorage::TLocalStorage(QString root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.endsWith(u'/')) root_.chop(1);
}

QString TLocalStorage::Shown(const QString &path) const {
  return path.isEmpty() ? root_ : root_ == u"/" ? root_ + path : root_ + u'/' + path;
}

// The descriptor belongs to folder_ and is good until another folder is opened, so callers neither
// close it nor keep it across calls. Listing "a" and then reading "a/x" and "a/y" opens "a" once.
int TLocalStorage::OpenFolder(const QString &rel, uint32_t &code) {
  code = 0;
  if (folderOpen_ && folderRel_ == rel) return folder_.Fd();
  // Cleared before the attempt, so that a failed open cannot leave the old folderRel_ matching a
  // handle that is gone.
  folderOpen_ = false;
  if (onOpen_) onOpen_(Shown(rel));
  code = folder_.Open(root_, rel);
  if (code != 0) {
    // A link where a folder belongs is named as one: nothing behind it is reached.
    Fail(code, code == ERROR_CANT_RESOLVE_FILENAME
                   ? SafeFormat(_("Symbolic link: \"%s\""), {folder_.FailedPath()})
                   : folder_.FailedPath());
    return -1;
  }
  folderRel_ = rel;
  folderOpen_ = true;
  return folder_.Fd();
}

int TLocalStorage::FolderOf(const QString &path, QByteArray &name, uint32_t &code) {
  name = FileNameToBytes(NameOf(path));
  // Relative to the parent's handle, "." and ".." would name that folder itself or the one above
  // it, which for the root lies outside the storage.
  if (name.isEmpty() || name == "." || name == "..") {
    code = Fail(ERROR_INVALID_NAME, Shown(path));
    return -1;
  }
  return OpenFolder(ParentOf(path), code);
}

void TLocalStorage::KeepOutOfMounts() {
  mounts_.clear();
  // Mount points are compared with the root's resolved path. If it cannot be resolved, the set
  // stays empty and List refuses no folder on this ground.
  const QString real = RealPathOf(root_);
  if (real.isEmpty()) return;
  const TMountTable table;
  for (const TMountEntry &m : table.Entries()) {
    TFolderId id;
    // The root's own mount point is left out, or a root that is itself a mounted volume could not
    // be listed.
    if (m.MountPoint != real && PathLiesWithin(real, m.MountPoint) && FolderIdOf(m.MountPoint, id))
      mounts_.insert({id.Dev, id.Ino});
  }
}

// After an error in the middle of reading, out still holds the entries found so far, so the return
// code decides whether the list is complete.
uint32_t TLocalStorage::List(const QString &folder, std::vector<TStorageEntry> &out) {
  out.clear();
  uint32_t code = 0;
  const int fd = OpenFolder(folder, code);
  if (fd < 0) return code;
  if (!mounts_.isEmpty() && mounts_.contains({folder_.Dev(), folder_.Ino()}))
    return Fail(ERROR_NOT_SAME_DEVICE, Shown(folder));
  // A descriptor of its own, so that the kept folder's position is never moved.
  const int own = sys::OpenAt(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return Fail(FromErrno(), Shown(folder));
  DIR *dir = sys::FdOpenDir(own);
  if (!dir) {
    // The error is taken before Close, which may change errno. On success the directory stream
    // owns the descriptor, and CloseDir closes both.
    const uint32_t e = FromErrno();
    sys::Close(own);
    return Fail(e, Shown(folder));
  }
  errno = 0;
  // A null from ReadDir means either the end or an error, and only errno tells them apart. It is
  // reset in the loop header so that a continue after a failed FStatAt resets it too.
  for (struct dirent *d; (d = sys::ReadDir(dir)) != nullptr; errno = 0) {
    const char *n = d->d_name;
    if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
    struct stat st {};
    if (sys::FStatAt(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    TStorageEntry e;
    e.Name = FileNameFromBytes(n, qsizetype(strlen(n)));
    if (S_ISLNK(st.st_mode)) {
      e.Link = true;
      // What it leads to is told, never entered.
      struct stat target {};
      // Flags of 0 follow the link, unlike the call above; a dangling link fails here and becomes
      // Other.
      e.Kind = sys::FStatAt(fd, n, &target, 0) != 0 ? TStorageKind::Other
               : S_ISDIR(target.st_mode)            ? TStorageKind::Folder
               : S_ISREG(target.st_mode)            ? TStorageKind::File
                                                    : TStorageKind::Other;
    } else {
      e.Kind = S_ISDIR(st.st_mode)   ? TStorageKind::Folder
               : S_ISREG(st.st_mode) ? TStorageKind::File
                                     : TStorageKind::Other;
    }
    // st describes the entry itself, so a link to a file is listed with size 0 and the link's own
    // time.
    e.Size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    e.Time = int64_t(st.st_mtim.tv_sec);
    e.TimeKnown = true;
    out.push_back(std::move(e));
  }
  // Must be read before CloseDir, which may overwrite errno.
  const uint32_t readError = errno ? FromErrno() : 0;
  sys::CloseDir(dir);
  return readError ? Fail(readError, Shown(folder)) : Ok();
}

uint32_t TLocalStorage::OpenRead(const QString &path, std::unique_ptr<TStream> &out) {
  out.reset();
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  const int fd = OpenRegularFile(name, O_RDONLY | O_NOFOLLOW, 0, dirFd);
  if (fd < 0) return Fail(FromErrno(), Shown(path));
  out = std::make_unique<TOpenedFile>(Shown(path), fd);
  return Ok();
}

// First half of writing a file: the data goes under a temporary name in the target folder, and
// Place then gives it the final one. tempPath is set only on full success; after a failed write
// the temporary is unlinked and tempPath stays empty.
uint32_t TLocalStorage::WriteTemporary(const QString &folder, TStream &data, QString &tempPath) {
  tempPath.clear();
  uint32_t code = 0;
  const int dirFd = OpenFolder(folder, code);
  if (dirFd < 0) return code;
  const QByteArray name = NewOwnTempName();
  const int fd = CreateOwnTemp(dirFd, name.constData(), O_WRONLY, 0666);
  if (fd < 0) return Fail(FromErrno(), Shown(folder));
  uint32_t failed = 0;
  if (data.Seek(0, soBeginning) < 0) failed = ERROR_READ_FAULT;
  QByteArray buf(1 << 16, Qt::Uninitialized);
  while (failed == 0) {
    const int64_t n = data.Read(buf.data(), buf.size());
    if (n < 0) failed = ERROR_READ_FAULT;
    if (n <= 0) break;
    // A write may take less than asked: if 40000 of 65536 bytes are taken, the next round writes
    // the other 25536. An interrupted call is repeated without moving done.
    for (int64_t done = 0; done < n && failed == 0;) {
      const ssize_t w = sys::Write(fd, buf.constData() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        failed = w < 0 ? FromErrno() : ERROR_DISK_FULL;
      else
        done += w;
    }
  }
  // The data is on the disk before it can be given a final name.
  if (failed == 0 && sys::FDataSync(fd) != 0) failed = FromErrno();
  // Closed even after a failure, but the first error is the one reported.
  if (sys::Close(fd) != 0 && failed == 0) failed = FromErrno();
  if (failed != 0) {
    sys::UnlinkAt(dirFd, name.constData(), 0);
    return Fail(failed, Shown(folder));
  }
  tempPath = StoragePath(folder, FileNameFromBytes(name));
  return Ok();
}

uint32_t TLocalStorage::Place(const QString &tempPath, const QString &path, bool replace) {
  // Both folders are held at once: the kept one for the final name, one of its own for the
  // temporary's.
  TNoFollowFolder from;
  if (const uint32_t c = from.Open(root_, ParentOf(tempPath)); c != 0) return Fail(c, from.FailedPath());
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  const QByteArray temp = FileNameToBytes(NameOf(tempPath));
  // With replace false the kernel itself refuses an existing target in the same step as the
  // rename, leaving no gap between a check and the move.
  if (sys::RenameAt2(from.Fd(), temp.constData(), dirFd, name.constData(), replace ? 0 : RENAME_NOREPLACE) !=
      0)
    return Fail(FromErrno(), Shown(path));
  // Done after the rename, so that a file that could not be placed keeps its mark as a temporary.
  UnmarkOwnTemp(FileNameToBytes(Shown(path)));
  return Ok();
}

uint32_t TLocalStorage::Rename(const QString &from, const QString &to) {
  TNoFollowFolder source;
  if (const uint32_t c = source.Open(root_, ParentOf(from)); c != 0) return Fail(c, source.FailedPath());
  QByteArray name;
  uint32_t code = 0;
  // This makes the new name's parent the kept folder. The rename cannot move that one, since a
  // folder cannot go into itself, so the kept handle still matches folderRel_.
  const int dirFd = FolderOf(to, name, code);
  if (dirFd < 0) return code;
  // A rename never takes the place of an entry that is there.
  if (sys::RenameAt2(source.Fd(), FileNameToBytes(NameOf(from)).constData(), dirFd, name.constData(),
                     RENAME_NOREPLACE) != 0)
    return Fail(FromErrno(), Shown(to));
  return Ok();
}

uint32_t TLocalStorage::Remove(const QString &path) {
  if (path.isEmpty()) {
    // The root itself, named by the user: removed by its path (a link in its place is no
    // folder and stays).
    folderOpen_ = false;
    if (const uint32_t c = RemoveEmptyDirectory(root_)) return Fail(c, root_);
    return Ok();
  }
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  struct stat st {};
  if (sys::FStatAt(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(FromErrno(), Shown(path));
  // The type comes from the entry itself, so a link to a folder is unlinked as a link, and a real
  // folder goes only when it is empty.
  if (sys::UnlinkAt(dirFd, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return Fail(FromErrno(), Shown(path));
  // A removed folder may have been the one kept.
  if (S_ISDIR(st.st_mode)) folderOpen_ = false;
  return Ok();
}

// An empty path is refused by FolderOf, so unlike Remove this cannot take the root.
uint32_t TLocalStorage::MoveToTrash(const QString &path) {
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  struct stat st {};
  if (sys::FStatAt(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(FromErrno(), Shown(path));
  if (const uint32_t c = trash_.Put(dirFd, name, Shown(path), uint64_t(st.st_dev))) return Fail(c, Shown(path));
  if (S_ISDIR(st.st_mode)) folderOpen_ = false;
  return Ok();
}

uint32_t TLocalStorage::MakeFolder(const QString &path) {
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  // Creates one level: a missing parent already failed in FolderOf, and an existing entry of that
  // name is an error too.
  if (sys::longpath::MkDirAt(dirFd, name.constData(), 0777) != 0) return Fail(FromErrno(), Shown(path));
  return Ok();
}

uint32_t TLocalStorage::SetTime(const QString &path, int64_t time) {
  QByteArray name;
  uint32_t code = 0;
  const int dirFd = FolderOf(path, name, code);
  if (dirFd < 0) return code;
  // The access time is left as it is and the modification time gets whole seconds, the precision
  // List reports. For a link, the link's own time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(time), 0}};
  if (sys::UTimeNsAt(dirFd, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(FromErrno(), Shown(path));
  return Ok();
}

}  // namespace arcavel
