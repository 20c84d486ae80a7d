#include "base/PathIdentity.h"

#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/PathCalls.h"

#include <QByteArrayList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace arcavel {

namespace {

// Components of an absolute path with "." and empty ones dropped and ".." popped (lexically).
QByteArrayList LexicalParts(const QByteArray &path) {
  QByteArrayList out;
  for (const QByteArray &c : path.split('/')) {
    if (c.isEmpty() || c == ".") continue;
    if (c == "..") {
      if (!out.isEmpty()) out.removeLast();
      continue;
    }
    out.append(c);
  }
  return out;
}

QByteArray JoinParts(const QByteArrayList &parts) {
  QByteArray out;
  for (const QByteArray &c : parts) out += '/' + c;
  return out.isEmpty() ? QByteArray("/") : out;
}

// The kernel's real path of bytes; empty when it does not resolve.
QByteArray RealBytes(const QByteArray &path) {
  char buf[PATH_MAX];
  if (!sys::RealPath(path.constData(), buf)) return {};
  return QByteArray(buf);
}

bool IdOfBytes(const QByteArray &path, TFolderId &id) {
  struct stat st {};
  if (sys::Stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id.Dev = uint64_t(st.st_dev);
  id.Ino = uint64_t(st.st_ino);
  return true;
}

// The real path, in bytes: the longest prefix that resolves, then the rest lexically.
QByteArray RealPathBytes(const QByteArray &path) {
  const QByteArrayList raw = path.split('/');
  // The whole path first: the common case costs one call.
  for (qsizetype keep = raw.size(); keep > 0; --keep) {
    QByteArray head = raw.mid(0, keep).join('/');
    if (head.isEmpty()) head = "/";
    const QByteArray real = RealBytes(head);
    if (real.isEmpty()) continue;
    // ".." in the part that does not exist pops from the resolved part.
    QByteArrayList merged = LexicalParts(real);
    for (const QByteArray &c : raw.mid(keep)) {
      if (c.isEmpty() || c == ".") continue;
      if (c == "..") {
        if (!merged.isEmpty()) merged.removeLast();
      } else {
        merged.append(c);
      }
    }
    return JoinParts(merged);
  }
  return JoinParts(LexicalParts(path));
}

}  // namespace

bool FolderIdOf(const QString &path, TFolderId &id) {
  return !path.isEmpty() && IdOfBytes(FileNameToBytes(path), id);
}

QString RealPathOf(const QString &path) {
  if (!path.startsWith(u'/')) return {};
  return FileNameFromBytes(RealPathBytes(FileNameToBytes(path)));
}

TFolderChain FolderChainOf(const QString &path) {
  TFolderChain chain;
  if (!path.startsWith(u'/')) return chain;
  const QByteArray real = RealPathBytes(FileNameToBytes(path));
  chain.Real = FileNameFromBytes(real);
  QByteArrayList parts = LexicalParts(real);
  bool first = true;
  for (;;) {
    TFolderId id;
    if (IdOfBytes(JoinParts(parts), id)) {
      if (first) chain.Exists = true;
      chain.Ids.push_back(id);
    }
    first = false;
    if (parts.isEmpty()) break;
    parts.removeLast();
  }
  return chain;
}

TFolderChain TFolderChainCache::Of(const QString &path) {
  // Only a path without ".", ".." or empty components extends its parent's chain by its name.
  const qsizetype cut = path.lastIndexOf(u'/');
  if (!path.startsWith(u'/') || cut <= 0 || cut + 1 >= path.size() || path.contains(QStringLiteral("//")) ||
      path.contains(QStringLiteral("/./")) || path.contains(QStringLiteral("/../")) || path.endsWith(QStringLiteral("/.")) ||
      path.endsWith(QStringLiteral("/..")))
    return FolderChainOf(path);
  const QByteArray bytes = FileNameToBytes(path);
  struct stat st {};
  const bool exists = sys::LStat(bytes.constData(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) return FolderChainOf(path);
  const TFolderChain &parent = Parent(path.left(cut));
  TFolderChain chain;
  chain.Real = (parent.Real == QStringLiteral("/") ? QString() : parent.Real) + path.mid(cut);
  chain.Exists = exists && S_ISDIR(st.st_mode);
  if (chain.Exists) chain.Ids.push_back({uint64_t(st.st_dev), uint64_t(st.st_ino)});
  chain.Ids.insert(chain.Ids.end(), parent.Ids.begin(), parent.Ids.end());
  return chain;
}

const TFolderChain &TFolderChainCache::Parent(const QString &path) {
  auto it = parents_.constFind(path);
  if (it != parents_.constEnd()) return *it;
  // Bounded however many folders the paths have between them.
  if (parents_.size() >= 100000) parents_.clear();
  TFolderChain chain = Of(path);
  return *parents_.insert(path, std::move(chain));
}

TPathRelation PathRelation(const QString &a, const QString &b) {
  const TFolderChain ca = FolderChainOf(a), cb = FolderChainOf(b);
  if (ca.Exists && cb.Exists) {
    if (ca.Ids.front() == cb.Ids.front()) return prSame;
    for (size_t i = 1; i < cb.Ids.size(); ++i)
      if (cb.Ids[i] == ca.Ids.front()) return prHolds;
    for (size_t i = 1; i < ca.Ids.size(); ++i)
      if (ca.Ids[i] == cb.Ids.front()) return prInside;
    return prApart;
  }
  if (ca.Exists || cb.Exists) {
    // Only the missing one can lie inside the other; its chain starts at an existing ancestor.
    const TFolderChain &missing = ca.Exists ? cb : ca;
    const TFolderId there = ca.Exists ? ca.Ids.front() : cb.Ids.front();
    for (const TFolderId &id : missing.Ids)
      if (id == there) return ca.Exists ? prHolds : prInside;
    return prApart;
  }
  // Neither exists: their real paths, component by component.
  if (ca.Real.isEmpty() || cb.Real.isEmpty()) return prApart;
  if (ca.Real == cb.Real) return prSame;
  if (PathLiesWithin(ca.Real, cb.Real)) return prHolds;
  if (PathLiesWithin(cb.Real, ca.Real)) return prInside;
  return prApart;
}

QString NormalizedPath(const QString &path) {
  if (!path.startsWith(u'/')) return path;
  const QByteArray bytes = FileNameToBytes(path);
  const QByteArrayList raw = bytes.split('/');
  qsizetype lastUp = -1;
  for (qsizetype i = 0; i < raw.size(); ++i)
    if (raw[i] == "..") lastUp = i;
  if (lastUp < 0) return FileNameFromBytes(JoinParts(LexicalParts(bytes)));
  // Up to the last "..", as the kernel reads it; the rest has no ".." and stays as written.
  const QByteArray head = RealBytes(raw.mid(0, lastUp + 1).join('/'));
  if (head.isEmpty()) return FileNameFromBytes(JoinParts(LexicalParts(bytes)));
  return FileNameFromBytes(JoinParts(LexicalParts(head + '/' + raw.mid(lastUp + 1).join('/'))));
}

bool PathLiesWithin(const QString &root, const QString &path) {
  if (!root.startsWith(u'/') || !path.startsWith(u'/')) return false;
  const QByteArrayList r = LexicalParts(FileNameToBytes(root)), p = LexicalParts(FileNameToBytes(path));
  if (p.size() < r.size()) return false;
  for (qsizetype i = 0; i < r.size(); ++i)
    if (r[i] != p[i]) return false;
  return true;
}

QStringList MountsShowing(const QString &folder, const QString &protectedFolder) {
  const QString top = RealPathOf(folder), held = RealPathOf(protectedFolder);
  if (top.isEmpty() || held.isEmpty()) return {};
  const TMountTable table;
  const TMountEntry *home = table.MountOf(held);
  if (!home) return {};
  // Where the protected folder lies inside its file system: the mount's own folder of the file
  // system, and the path below the mount point.
  const QString &point = home->MountPoint;
  const QString below = held == point ? QString() : held.mid(point == QStringLiteral("/") ? 0 : point.size());
  const QString fsPath = NormalizedPath(home->Root + u'/' + below);
  QStringList out;
  for (const TMountEntry &m : table.Entries()) {
    if (&m == home || m.Major != home->Major || m.Minor != home->Minor) continue;
    if (!PathLiesWithin(top, m.MountPoint)) continue;
    // The mount shows the folder (or what holds it), or a part of it.
    if (PathLiesWithin(m.Root, fsPath) || PathLiesWithin(fsPath, m.Root)) out << m.MountPoint;
  }
  return out;
}

}  // namespace arcavel
