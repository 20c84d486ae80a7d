/*
 * Changes files below registered roots through directory handles instead of whole paths. A change
 * first splits its path into folder and last name in OpenParent; Open then finds the longest root
 * holding the folder, RootFd supplies that root's handle, and the levels below it are walked into
 * folder_. The system call then works on folder_ and the bare name. folder_ and dir_ are shared by
 * nearly all methods, so each further opening replaces the handle the previous step used; code
 * needing two folders at once must move the first one aside.
 */
#include "platform/RootedTree.h"

#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/Trash.h"
#include "platform/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A lone "/" is kept, so "/a//" becomes "/a" but the root folder does not turn into an empty path.
QString WithoutSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

uint32_t Result(int rc) { return rc == 0 ? 0 : LastError(); }

}  // namespace

TRootedTree::~TRootedTree() {
  for (auto &r : rootFds_) ::close(r.second);
}

// Handles are cached by the root's exact text. A failed opening is not cached, so the next call
// tries again.
int TRootedTree::RootFd(const QString &root, uint32_t &error) {
  error = 0;
  for (const auto &r : rootFds_)
    if (r.first == root) return r.second;
  QString failed;
  const int fd = OpenTrustedFolder(root, error, &refused_, &failed);
  if (fd < 0) {
    failed_ = refused_.IsSet() ? refused_.Link : root;
    return -1;
  }
  rootFds_.emplace_back(root, fd);
  return fd;
}

uint32_t TRootedTree::OpenRoots(QString &message) {
  message.clear();
  for (const QString &r : roots_) {
    uint32_t rc = 0;
    // Only a missing root is passed over; any other error ends the loop, leaving later roots
    // unopened.
    if (RootFd(r, rc) >= 0 || rc == ERROR_PATH_NOT_FOUND) continue;
    if (refused_.IsSet()) message = RefusedLinkText(refused_);
    return rc;
  }
  return 0;
}

void TRootedTree::AddRoot(const QString &root) {
  const QString r = WithoutSlash(root);
  // Roots are stored without a trailing slash, so "/a" and "/a/" count as one.
  if (!r.isEmpty() && !roots_.contains(r)) roots_.append(r);
}

QString TRootedTree::RootOf(const QString &path) const {
  QString best, rel;
  // With roots "/a" and "/a/b", the path "/a/b/c" gives "/a/b" in whichever order they were added.
  for (const QString &r : roots_)
    if (r.size() > best.size() && RelativeInside(r, path, rel)) best = r;
  return best;
}

uint32_t TRootedTree::Open(const QString &dir, bool create, bool *created) {
  if (created) *created = false;
  const QString d = WithoutSlash(dir);
  // The match is by path text alone, which is why a renamed folder must go through ForgetBelow. On
  // a match the hook is not called and created stays false.
  if (folder_.IsOpen() && d == dir_) return 0;
  folder_.Close();
  failed_.clear();
  const QString root = RootOf(d);
  if (root.isEmpty()) {
    failed_ = d;
    return ERROR_ACCESS_DENIED;
  }
  if (onOpen_) onOpen_(d);
  QString rel;
  // The result can be ignored: RootOf has already found that this root holds d.
  RelativeInside(root, d, rel);
  uint32_t rootError = 0;
  const int rootFd = RootFd(root, rootError);
  if (rootFd < 0) return rootError;
  if (const uint32_t rc = folder_.OpenBelow(rootFd, root, rel, create, created)) {
    failed_ = folder_.FailedPath();
    return rc;
  }
  // Set only after success and without a trailing slash; Rename and Link compare parent paths with
  // it.
  dir_ = d;
  return 0;
}

// "/a/b/" opens "/a" and yields "b"; "/a" opens "/" and yields "a". A path without a slash, "/"
// itself, or a last level of "." or ".." names no entry to work on and is refused before anything
// is opened.
uint32_t TRootedTree::OpenParent(const QString &path, QByteArray &name) {
  const QString p = WithoutSlash(path);
  const qsizetype slash = p.lastIndexOf(u'/');
  const QString last = p.mid(slash + 1);
  if (slash < 0 || last.isEmpty() || last == u"." || last == u"..") {
    failed_ = path;
    return ERROR_INVALID_NAME;
  }
  name = FileNameToBytes(last);
  return Open(slash == 0 ? QStringLiteral("/") : p.left(slash));
}

void TRootedTree::ForgetBelow(const QString &path) {
  QString rel;
  // A root that goes or changes its name is looked up again when next used.
  for (auto it = rootFds_.begin(); it != rootFds_.end();) {
    if (RelativeInside(WithoutSlash(path), it->first, rel)) {
      ::close(it->second);
      // erase already returns the next element, so the iterator advances only in the other branch.
      it = rootFds_.erase(it);
    } else {
      ++it;
    }
  }
  // Left open, the handle would still match dir_ in Open, and work meant for a new folder of that
  // name would land in the old one.
  if (folder_.IsOpen() && RelativeInside(WithoutSlash(path), dir_, rel)) folder_.Close();
}

uint32_t TRootedTree::List(const QString &dir, std::vector<TTreeEntry> &out) {
  out.clear();
  if (const uint32_t rc = Open(dir)) return rc;
  const int fd = folder_.Fd();
  return ReadFolderNames(fd, [&](const char *name, size_t len) {
    TTreeEntry e;
    e.Name = FileNameFromBytes(name, qsizetype(len));
    if (StatAt(fd, name, false, e.Stat) != 0) return;  // gone meanwhile
    if (e.Stat.IsLink()) {
      TFileStat target;
      // A link whose target is missing fails this second look and stays listed with LinkToFolder
      // false.
      e.LinkToFolder = StatAt(fd, name, true, target) == 0 && target.IsDir();
    }
    out.push_back(std::move(e));
  });
}

uint32_t TRootedTree::Stat(const QString &path, TFileStat &st) {
  QByteArray name;
  if (const uint32_t rc = OpenParent(path, name)) return rc;
  return StatAt(folder_.Fd(), name.constData(), false, st);
}

uint32_t TRootedTree::DeleteFile(const QString &path) {
  QByteArray name;
  if (const uint32_t rc = OpenParent(path, name)) return rc;
  // Without AT_REMOVEDIR, unlinkat refuses a folder.
  return Result(::unlinkat(folder_.Fd(), name.constData(), 0));
}

uint32_t TRootedTree::MoveToTrash(const QString &path, TTrash &trash) {
  QByteArray name;
  if (const uint32_t rc = OpenParent(path, name)) return rc;
  TFileStat st;
  if (const uint32_t rc = StatAt(folder_.Fd(), name.constData(), false, st)) return rc;
  if (st.IsDir() && !st.IsLink()) return ERROR_ACCESS_DENIED;
  return trash.Put(folder_.Fd(), name, WithoutSlash(path), st.dev);
}

uint32_t TRootedTree::RemoveFolder(const QString &path) {
  QByteArray name;
  if (const uint32_t rc = OpenParent(path, name)) return rc;
  const int fd = folder_.Fd();
  if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0) return 0;
  // A link in the folder's place is no folder: removing it would not remove a folder.
  const uint32_t rc = errno == ENOTDIR ? uint32_t(ERROR_DIRECTORY) : LastError();
  return rc;
}

uint32_t TRootedTree::Rename(const QString &from, const QString &to, bool replace) {
  QByteArray toName, fromName;
  if (const uint32_t rc = OpenParent(to, toName)) return rc;
  // The target's folder is held by a handle of its own while the source's is opened (one
  // handle when both lie in the same folder).
  const QString targetDir = dir_;
  TNoFollowFolder other;
  const QString f = WithoutSlash(from);
  // For "/a/x" the parent is "/a"; for "/x" the last slash is at 0, and the minimum of 1 keeps
  // "/". If the parents are equal, folder_ stays put and OpenParent finds it already open.
  if (f.left(std::max<qsizetype>(1, f.lastIndexOf(u'/'))) != targetDir) other = std::move(folder_);
  if (const uint32_t rc = OpenParent(from, fromName)) return rc;
  const int toFd = other.IsOpen() ? other.Fd() : folder_.Fd();
  const int flags = replace ? 0 : RENAME_NOREPLACE;
  int r = int(::syscall(SYS_renameat2, folder_.Fd(), fromName.constData(), toFd, toName.constData(), flags));
  if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without RENAME_NOREPLACE: link and unlink never replace either.
    r = ::linkat(folder_.Fd(), fromName.constData(), toFd, toName.constData(), 0);
    // The old name goes only once the new one exists, so the file is never without a name.
    if (r == 0) r = ::unlinkat(folder_.Fd(), fromName.constData(), 0);
  }
  const uint32_t rc = Result(r);
  if (rc == 0) ForgetBelow(from);
  return rc;
}

uint32_t TRootedTree::Link(const QString &existing, const QString &to) {
  QByteArray toName, fromName;
  if (const uint32_t rc = OpenParent(to, toName)) return rc;
  TNoFollowFolder other;
  const QString e = WithoutSlash(existing);
  if (e.left(std::max<qsizetype>(1, e.lastIndexOf(u'/'))) != dir_) other = std::move(folder_);
  if (const uint32_t rc = OpenParent(existing, fromName)) return rc;
  // With flags 0, a symbolic link gets a second name itself; it is not followed to its target.
  return Result(::linkat(folder_.Fd(), fromName.constData(), other.IsOpen() ? other.Fd() : folder_.Fd(),
                         toName.constData(), 0));
}

uint32_t TRootedTree::Symlink(const QString &target, const QString &linkPath) {
  QByteArray name;
  if (const uint32_t rc = OpenParent(linkPath, name)) return rc;
  return Result(::symlinkat(FileNameToBytes(target).constData(), folder_.Fd(), name.constData()));
}

int TRootedTree::Create(const QString &path, int flags, mode_t mode, uint32_t &error) {
  QByteArray name;
  error = OpenParent(path, name);
  if (error != 0) return -1;
  const int fd = ::openat(folder_.Fd(), name.constData(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  error = fd >= 0 ? 0 : LastError();
  return fd;
}

int TRootedTree::CreateTemp(const QString &dir, int flags, mode_t mode, QString &tempPath, uint32_t &error) {
  error = Open(dir);
  if (error != 0) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = NewOwnTempName();
    const int fd = CreateOwnTemp(folder_.Fd(), name.constData(), flags, mode);
    if (fd >= 0) {
      tempPath = dir_ + (dir_.endsWith(u'/') ? QString() : QStringLiteral("/")) + QString::fromLatin1(name);
      return fd;
    }
    // Only a taken name is worth another try; other errors would repeat. After 100 taken names the
    // caller gets that last error.
    if (errno != EEXIST) break;
  }
  error = LastError();
  return -1;
}

int TRootedTree::RemoveLeftovers(const QString &dir) {
  // A folder that cannot be opened also counts as 0 removed.
  if (Open(dir) != 0) return 0;
  return RemoveOwnLeftovers(folder_.Fd());
}

}  // namespace arcavel
