// An FTP server's folder as a storage.

#include "net/FtpStorage.h"

#include "copyengine/CopyErrors.h"
#include "net/ExtFtp.h"
#include "net/FtpListing.h"
#include "platform/ErrorCodes.h"
#include "platform/OwnTemporaries.h"
#include "platform/Translate.h"

#include <QTimeZone>

#include <algorithm>

namespace arcavel {

namespace {

// Files above this size are fetched into a staging file, not into memory.
constexpr int64_t kInMemory = 16 << 20;

QString ParentOf(const QString &path) {
  const qsizetype at = path.lastIndexOf(u'/');
  return at < 0 ? QString() : path.left(at);
}

QString NameOf(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

int64_t ListedTime(const TFtpFileInfo &f, bool &known) {
  const QDateTime t = f.ModifiedDateGMT.isValid() ? f.ModifiedDateGMT : f.ModifiedDate;
  known = t.isValid();
  return known ? t.toSecsSinceEpoch() : 0;
}

uint32_t TransferCode(int code) {
  switch (code) {
    case kFtpOk:
      return 0;
    case kFtpUserBreak:
      return ERROR_CANCELLED;
    case kFtpConnect:
    case kFtpClosed:
    case kFtpDataConnection:
    case kFtpTimeout:
      return ERROR_CONNECTION_ABORTED;
    case kFtpOpen:
      return ERROR_FILE_NOT_FOUND;
    case kFtpCreate:
    case kFtpWrite:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_READ_FAULT;
  }
}

// What went wrong in a transfer, in the words of the copy engine, with the client's reason.
QString TransferText(int code, const QString &reason) {
  const QString text = CopyErrorText(code);
  return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')';
}

}  // namespace

TFtpStorage::TFtpStorage(TExtFtp &ftp, QString shownRoot, TTextChange caseMode, std::function<bool()> stopped)
    : ftp_(ftp),
      root_(ftp.CurrentDir()),
      shownRoot_(std::move(shownRoot)),
      caseMode_(caseMode),
      stopped_(std::move(stopped)) {
  inFolder_ = true;
  if (stopped_)
    ftp_.SetOnWork([this](bool, int64_t) {
      if (stopped_()) ftp_.AbortTransfer();
    });
}

TFtpStorage::~TFtpStorage() {
  if (stopped_) ftp_.SetOnWork({});
}

QString TFtpStorage::Shown(const QString &path) const {
  return path.isEmpty() ? shownRoot_
                        : shownRoot_ + (shownRoot_.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
}

uint32_t TFtpStorage::Lost(const QString &what) {
  const QString detail = ftp_.TakeLastError();
  if (stopped_ && stopped_()) return Fail(ERROR_CANCELLED, what);
  if (ftp_.Connected())
    return Fail(ERROR_PATH_NOT_FOUND, detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
  return LostConnection(detail);
}

uint32_t TFtpStorage::LostConnection(const QString &detail) {
  inFolder_ = false;
  error_ = _("FTP connection lost!") + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
  return ERROR_CONNECTION_ABORTED;
}

uint32_t TFtpStorage::Enter(const QString &folder) {
  if (inFolder_ && current_ == folder) return 0;
  inFolder_ = false;
  // The whole path from the root: no level is entered relative to where a lost session left off.
  const QString target = folder.isEmpty() ? root_ : (root_.endsWith(u'/') ? root_ : root_ + u'/') + folder;
  if (!ftp_.ChangeToDir(target)) return Lost(Shown(folder));
  current_ = folder;
  inFolder_ = true;
  return 0;
}

uint32_t TFtpStorage::List(const QString &folder, std::vector<TStorageEntry> &out) {
  out.clear();
  if (FtpTooDeep(folder)) return Fail(ERROR_FILENAME_EXCED_RANGE, FtpTooDeepText(folder));
  if (const uint32_t c = Enter(folder)) return c;
  TFileList files;
  TDirectoryList dirs;
  if (!ftp_.GetFileList(files) || !ftp_.GetDirList(dirs)) {
    inFolder_ = false;
    return Lost(Shown(folder));
  }
  for (const TFtpFileInfo &f : dirs) files.push_back(f);
  for (const TFtpFileInfo &f : files) {
    TStorageEntry e;
    e.Name = f.Name;
    // A server lists a link to a folder as a folder; it is marked, and never entered.
    e.Kind = f.IsDir ? TStorageKind::Folder : TStorageKind::File;
    e.Link = f.IsLink;
    e.Size = f.IsDir ? 0 : f.Size;
    e.Time = ListedTime(f, e.TimeKnown);
    // A name that is no plain name here never becomes a path; one that the task's change of
    // names turns into another reaches that other file, not this one.
    if (!IsSafeListedName(f.Name))
      e.NameUse = TNameUse::Unsafe;
    else if (ftp_.ModifyName(f.Name) != f.FileName)
      e.NameUse = TNameUse::Unreachable;
    out.push_back(std::move(e));
  }
  return Ok();
}

uint32_t TFtpStorage::OpenRead(const QString &path, std::unique_ptr<TStream> &out) {
  out.reset();
  if (const uint32_t c = Enter(ParentOf(path))) return c;
  const QString name = NameOf(path);
  // The folder's listing (kept by the client while the session stays in it) tells whether the
  // file is there, is a link, and how large it is.
  TFileList files;
  if (!ftp_.GetFileList(files)) return Lost(Shown(path));
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const TFtpFileInfo &f) { return f.Name == name; });
  if (it == files.end()) return Fail(ERROR_FILE_NOT_FOUND, Shown(path));
  if (it->IsLink) return Fail(ERROR_CANT_RESOLVE_FILENAME, Shown(path));
  std::unique_ptr<TStream> staged;
  if (const uint32_t c = StagingStream(it->Size, kInMemory, staged)) return Fail(c, Shown(path));
  const int r = ftp_.Fill(name, *staged);
  if (r != kFtpOk) {
    const uint32_t code = stopped_ && stopped_() ? ERROR_CANCELLED : TransferCode(r);
    const QString detail = TransferText(r, ftp_.TakeLastError());
    if (code == ERROR_CONNECTION_ABORTED) return LostConnection(detail);
    return Fail(code, Shown(path) + QStringLiteral(": ") + detail);
  }
  staged->Seek(0, soBeginning);
  out = std::move(staged);
  return Ok();
}

uint32_t TFtpStorage::WriteTemporary(const QString &folder, TStream &data, QString &tempPath) {
  tempPath.clear();
  if (const uint32_t c = Enter(folder)) return c;
  const QString name = QString::fromLatin1(NewOwnTempName());
  const int r = ftp_.Flush(data, name);
  // The listing the client keeps does not hold what was written since.
  ftp_.InvalidateListing();
  if (r != kFtpOk) {
    const QString detail = TransferText(r, ftp_.TakeLastError());
    const uint32_t code = ftp_.StorageRefused() ? ERROR_DISK_FULL : TransferCode(r);
    // What reached the server of a failed upload goes.
    if (code != ERROR_CONNECTION_ABORTED) ftp_.DeleteFile(name, true);
    return Fail(code, Shown(StoragePath(folder, name)) + QStringLiteral(": ") + detail);
  }
  tempPath = StoragePath(folder, name);
  return Ok();
}

uint32_t TFtpStorage::Place(const QString &tempPath, const QString &path, bool replace) {
  // A server renames within a folder only as far as this storage is concerned.
  if (ParentOf(tempPath) != ParentOf(path)) return Fail(ERROR_NOT_SAME_DEVICE, Shown(path));
  if (const uint32_t c = Enter(ParentOf(path))) return c;
  const QString name = NameOf(path);
  if (ftp_.FtpFileExists(name) || ftp_.FtpDirExists(name)) {
    if (!replace) return Fail(ERROR_FILE_EXISTS, Shown(path));
    // RNTO over an existing file is refused by some servers: the old file goes first, and only
    // once the new one is complete on the server.
    if (!ftp_.DeleteFile(name, true)) return Lost(Shown(path));
  }
  if (!ftp_.RenameFile(NameOf(tempPath), name, true)) return Lost(Shown(path));
  return Ok();
}

uint32_t TFtpStorage::Rename(const QString &from, const QString &to) {
  if (ParentOf(from) != ParentOf(to)) return Fail(ERROR_NOT_SAME_DEVICE, Shown(to));
  if (const uint32_t c = Enter(ParentOf(to))) return c;
  if (ftp_.FtpFileExists(NameOf(to)) || ftp_.FtpDirExists(NameOf(to)))
    return Fail(ERROR_FILE_EXISTS, Shown(to));
  if (!ftp_.RenameFile(NameOf(from), NameOf(to), true)) return Lost(Shown(from));
  return Ok();
}

uint32_t TFtpStorage::Remove(const QString &path) {
  if (const uint32_t c = Enter(ParentOf(path))) return c;
  const QString name = NameOf(path);
  // A link is removed as the entry it is (DELE), never through what it leads to.
  TDirectoryList dirs;
  bool folder = false;
  if (ftp_.GetDirList(dirs))
    for (const TFtpFileInfo &d : dirs)
      if (d.Name == name && !d.IsLink) folder = true;
  const bool removed = folder ? ftp_.DeleteDir(name) : ftp_.DeleteFile(name, true);
  ftp_.InvalidateListing();
  if (!removed) return Lost(Shown(path));
  return Ok();
}

uint32_t TFtpStorage::MakeFolder(const QString &path) {
  if (const uint32_t c = Enter(ParentOf(path))) return c;
  if (ftp_.FtpDirExists(NameOf(path)) || ftp_.FtpFileExists(NameOf(path)))
    return Fail(ERROR_ALREADY_EXISTS, Shown(path));
  // ForceDir enters the folder it makes.
  inFolder_ = false;
  if (!ftp_.ForceDir(NameOf(path), true)) return Lost(Shown(path));
  return Ok();
}

uint32_t TFtpStorage::SetTime(const QString &path, int64_t time) {
  if (const uint32_t c = Enter(ParentOf(path))) return c;
  const bool set =
      ftp_.SetTimeStamp(NameOf(path), QDateTime::fromSecsSinceEpoch(time, QTimeZone::utc()), true);
  ftp_.InvalidateListing();
  if (!set) return Fail(ERROR_NOT_SUPPORTED, Shown(path) + QStringLiteral(": ") + ftp_.TakeLastError());
  return Ok();
}

void TFtpStorage::LearnNames(const QString &folder, const QString &sourceFolder) {
  if (namesKnown_ && namesFolder_ == folder && namesSource_ == sourceFolder) return;
  names_.clear();
  shared_.clear();
  namesKnown_ = false;
  if (Enter(folder) != 0) return;
  names_ = LocalNamesByServerName(ftp_, sourceFolder, &shared_);
  namesFolder_ = folder;
  namesSource_ = sourceFolder;
  namesKnown_ = true;
}

QHash<QString, QString> TFtpStorage::SourceNames(const QString &folder, const QString &sourceFolder) {
  if (caseMode_ == tcNone) return {};
  LearnNames(folder, sourceFolder);
  return names_;
}

QHash<QString, QStringList> TFtpStorage::SharedSourceNames(const QString &folder, const QString &sourceFolder) {
  if (caseMode_ == tcNone) return {};
  LearnNames(folder, sourceFolder);
  return shared_;
}

}  // namespace arcavel
