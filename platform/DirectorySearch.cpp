/*
 * Turns the matching entries of a folder into search records with attributes, times and size.
 * FindFirst describes a single named path directly, or opens the folder and keeps the listing in
 * the record's handle. Advance then serves both FindFirst and FindNext, reading on until an entry
 * passes the mask and the exclusion bits. ReadFolderNames stands apart: it takes raw names from a
 * descriptor the caller owns.
 */
#include "platform/DirectorySearch.h"

#include "platform/DirCalls.h"

#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QTimeZone>
#include <unistd.h>

namespace arcavel {

// State of one open listing, shared by every copy of the search record that holds it: advancing
// one copy moves the others too, and the folder closes when the last one lets go.
class TDirSearch {
 public:
  ~TDirSearch() {
    if (dir) ::closedir(dir);
  }
  DIR *dir = nullptr;
  QByteArray absDir;
  QString mask;
  bool matchAll = false;
  bool kindOnly = false;
  uint32_t exclude = 0;
  std::shared_ptr<TArchiveDirRecords> records;
  TArchiveStateStore *store = nullptr;
  // Set once a name passes the mask, even if its attributes then exclude it; FindFirst needs it to
  // tell code 2 from code 18.
  bool anyMatched = false;
};

namespace {

bool HasWildcard(const QString &s) { return s.contains(u'*') || s.contains(u'?'); }

bool MatchFrom(const QChar *n, const QChar *ne, const QChar *m, const QChar *me) {
  // Iterative wildcard match with one backtrack point.
  const QChar *starM = nullptr, *starN = nullptr;
  while (n < ne) {
    if (m < me && *m == u'*') {
      starM = ++m;
      starN = n;
    } else if (m < me && (*m == u'?' || m->toCaseFolded() == n->toCaseFolded())) {
      ++m, ++n;
    } else if (starM) {
      // Lets the latest star take one more character and tries again: "abcbd" against "a*bd" first
      // fails at "c", then the star grows to "bc" and "bd" matches the rest.
      m = starM;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < me && *m == u'*') ++m;
  return m == me;
}

// A link to a folder carries the directory bit beside the reparse bit, as folder links do on
// the system's home platform, so walkers see it as a linked folder and do not open it as a file.
uint32_t LinkDirectoryBit(int dirFd, const char *name, const TFileStat &st) {
  if (!st.IsLink()) return 0;
  // The link is followed here, so one whose target is missing or cannot be described gets no
  // directory bit.
  TFileStat target;
  return StatAt(dirFd, name, true, target) == 0 && target.IsDir() ? uint32_t(faDirectory) : 0u;
}

// Overwrites Attr and leaves FileName and the archive bit alone, so callers add those, and the
// directory bit of a link, afterwards.
void FillFindData(const char *name, qsizetype len, const TFileStat &st, TFindData &fd) {
  fd.Attr = AttributesWithoutArchive(name, len, st);
  fd.CreationTime = st.hasBirthTime ? TimeSpecToFileTime(st.btime) : 0;
  fd.LastAccessTime = TimeSpecToFileTime(st.atime);
  fd.LastWriteTime = TimeSpecToFileTime(st.mtime);
  fd.Size = st.IsDir() ? 0 : st.size;
  fd.ReparseTag = ReparseTagOf(st);
  fd.Stat = st;
}

void FinishRecord(TSearchRec &rec) {
  rec.Name = rec.FindData.FileName;
  rec.Attr = rec.FindData.Attr;
  rec.Size = rec.FindData.Size;
}

// The next entry that matches and is not excluded: 0, 18 at the end, or the read error.
uint32_t Advance(TSearchRec &rec) {
  TDirSearch &s = *rec.FindHandle;
  if (!s.dir) return ERROR_NO_MORE_FILES;
  const int dfd = ::dirfd(s.dir);
  for (;;) {
    errno = 0;
    const struct dirent *e = ::readdir(s.dir);
    if (!e) return errno ? LastError() : ERROR_NO_MORE_FILES;
    const qsizetype len = static_cast<qsizetype>(std::strlen(e->d_name));
    const bool dots = e->d_name[0] == '.' && (len == 1 || (len == 2 && e->d_name[1] == '.'));
    QString name = FileNameFromBytes(e->d_name, len);
    // The name is tested before the entry is described, so one that does not match costs no stat
    // call.
    if (!s.matchAll && !MatchesSearchMask(name, s.mask)) continue;
    s.anyMatched = true;
    TFindData &fd = rec.FindData;
    if (dots) {
      // Nobody uses the values of "." and ".."; they are listed for the callers that count on
      // them and skip them.
      if (s.exclude & faDirectory) continue;
      fd = TFindData{};
      fd.Attr = faDirectory;
      fd.FileName = std::move(name);
      FinishRecord(rec);
      return 0;
    }
    TFileStat st;
    uint32_t code;
    // Links and entries of unknown type still go through StatAt. The permission bits set here are
    // not read from the file; only the kind is real.
    if (s.kindOnly && (e->d_type == DT_REG || e->d_type == DT_DIR)) {
      code = 0;
      st.mode = e->d_type == DT_DIR ? S_IFDIR | 0700 : S_IFREG | 0600;
    } else {
      code = StatAt(dfd, e->d_name, false, st);
    }
    if (code == ERROR_FILE_NOT_FOUND) continue;  // deleted since the folder was read
    uint32_t attr;
    if (code != 0) {
      // Listed but not describable (no search right on the folder): the kind from the listing.
      st = TFileStat{};
      st.mode = e->d_type == DT_DIR ? S_IFDIR | 0700 : e->d_type == DT_LNK ? S_IFLNK | 0777 : S_IFREG | 0600;
    }
    attr = AttributesWithoutArchive(e->d_name, len, st) | LinkDirectoryBit(dfd, e->d_name, st);
    // The directory bit of a link is already included, so a search without faDirectory skips links
    // to folders as well.
    if (attr & s.exclude) continue;
    FillFindData(e->d_name, len, st, fd);
    fd.Attr |= attr;
    if (code != 0 || (s.store && s.store->IsArchiveSet(s.records, QByteArray::fromRawData(e->d_name, len), st)))
      fd.Attr |= faArchive;
    if (fd.Attr == 0) fd.Attr = faNormal;
    fd.FileName = std::move(name);
    FinishRecord(rec);
    return 0;
  }
}

}  // namespace

// With the mask "read*.*", the name "readme" fails the full match for want of a dot; without the
// last two characters the mask is "read*", which matches.
bool MatchesSearchMask(const QString &name, const QString &mask) {
  if (mask == u"*" || mask == u"*.*") return true;
  if (MatchFrom(name.constData(), name.constData() + name.size(), mask.constData(),
                mask.constData() + mask.size()))
    return true;
  // "name.*" also stands for "name" without an extension.
  if (mask.endsWith(u".*") && !name.contains(u'.'))
    return MatchFrom(name.constData(), name.constData() + name.size(), mask.constData(),
                     mask.constData() + mask.size() - 2);
  return false;
}

QDateTime TSearchRec::TimeStamp() const {
  const TTimeSpec t = FileTimeToTimeSpec(FindData.LastWriteTime);
  // Nanoseconds are cut to whole milliseconds, not rounded: 1999999 ns gives 1 ms.
  return QDateTime::fromMSecsSinceEpoch(t.sec * 1000 + t.nsec / 1000000, QTimeZone::utc()).toLocalTime();
}

uint32_t FindDataOfPath(const QString &path, TFindData &data) {
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  TFileStat st;
  if (const uint32_t code = path.isEmpty() ? ERROR_FILE_NOT_FOUND : StatPath(abs, false, st)) return code;
  const qsizetype slash = abs.lastIndexOf('/');
  const char *name = abs.constData() + slash + 1;
  const qsizetype len = abs.size() - slash - 1;
  FillFindData(name, len, st, data);
  data.Attr |= LinkDirectoryBit(AT_FDCWD, abs.constData(), st);
  if (TArchiveStateStore::Default().IsArchiveSet(abs, st)) data.Attr |= faArchive;
  if (data.Attr == 0) data.Attr = faNormal;
  data.FileName = FileNameFromBytes(name, len);
  return 0;
}

uint32_t FindFirst(const QString &path, uint32_t attr, TSearchRec &rec) {
  // Drops an earlier listing, so a record can be used again without closing it first.
  FindClose(rec);
  // Only these three bits can exclude an entry: asking for faHidden alone leaves system entries
  // and folders out, while a read-only file is still found.
  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString mask = path.mid(slash + 1);
  if (mask.isEmpty()) return ERROR_FILE_NOT_FOUND;
  if (!HasWildcard(mask)) {
    // One named entry: no listing needed.
    uint32_t code = FindDataOfPath(path, rec.FindData);
    // For a single name, a missing parent folder counts as a missing file (2); the wildcard search
    // below reports a missing folder as 3.
    if (code == ERROR_PATH_NOT_FOUND) code = ERROR_FILE_NOT_FOUND;
    if (code != 0) return code;
    if (rec.FindData.Attr & rec.ExcludeAttr) return ERROR_FILE_NOT_FOUND;
    FinishRecord(rec);
    return 0;
  }
  auto s = std::make_shared<TDirSearch>();
  // "a*" lists ".", "/a*" lists "/", and "/x/a*" lists "/x".
  const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
  s->absDir = AbsolutePathBytes(FileNameToBytes(dir));
  s->dir = sys::OpenDir(s->absDir.constData());
  if (!s->dir) {
    const int err = errno;
    // ErrnoToError would turn ENOENT into 2, which here is kept for a folder without a matching
    // name.
    return err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(err);
  }
  s->mask = mask;
  s->matchAll = mask == u"*" || mask == u"*.*";
  s->exclude = rec.ExcludeAttr;
  s->kindOnly = rec.KindOnly;
  if (!rec.WithoutArchiveBit) {
    s->store = &TArchiveStateStore::Default();
    s->records = s->store->DirectoryRecords(s->absDir);
  }
  rec.FindHandle = std::move(s);
  const uint32_t code = Advance(rec);
  // The handle stays open after either code, until FindClose or the next FindFirst.
  if (code == ERROR_NO_MORE_FILES && !rec.FindHandle->anyMatched) return ERROR_FILE_NOT_FOUND;
  return code;
}

uint32_t FindNext(TSearchRec &rec) {
  // A single-name search leaves no handle, so its first FindNext already reports the end.
  if (!rec.FindHandle) return ERROR_NO_MORE_FILES;
  return Advance(rec);
}

void FindClose(TSearchRec &rec) { rec.FindHandle.reset(); }

uint32_t ReadFolderNames(int dirFd, const std::function<void(const char *, size_t)> &onName) {
  // The read position belongs to the open folder; without the rewind, a second listing through the
  // same descriptor would start where the first one stopped.
  if (::lseek(dirFd, 0, SEEK_SET) < 0) return LastError();
  // The records are read in place and hold 64-bit fields, hence the alignment.
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
      // Records vary in length. Stepping on before the dot test keeps the continue below from
      // meeting the same record again.
      at += e->d_reclen;
      const size_t len = std::strlen(e->d_name);
      if (e->d_name[0] == '.' && (len == 1 || (len == 2 && e->d_name[1] == '.'))) continue;
      // The pointer leads into the buffer, which the next read overwrites, so the callback must
      // copy a name it wants to keep.
      onName(e->d_name, len);
    }
  }
}

}  // namespace arcavel
