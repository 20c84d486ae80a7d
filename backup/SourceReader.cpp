#include "backup/SourceReader.h"

#include "backup/DestinationFolder.h"
#include "base/FileData.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcavel {

TSourceReader::~TSourceReader() {
  try {
    EndShadowCopy();
  } catch (...) {
  }
}

void TSourceReader::EndShadowCopy() {
  if (vss_) vss_->End();
}

void TSourceReader::BeginShadowCopy() {
  if (!t_.UseVss || t_.Dirs.empty()) return;
  TShadowCopyHost h;
  TTaskLog *log = &log_;
  h.WriteToLog = [log](TLogLevel level, const QString &line) { log->WriteToLog(level, line); };
  h.Progress = host_.Progress;
  h.Control = host_.Control;
  h.Destination = t_.Destination;
  h.LogDir = host_.Settings.Log.LogDir;
  h.VssLog = host_.Settings.VssLog;
  vss_ = std::make_unique<TShadowCopyStep>(std::move(h));
  const QString first = RemovePathDelimiters(t_.Dirs.front().SPath);
  if (!vss_->Begin(first)) return;
  TFileStat st;
  if (StatPath(AbsolutePathBytes(FileNameToBytes(first)), true, st) == 0) vssLiveDev_ = st.dev;
  if (host_.ShadowCopyReady) host_.ShadowCopyReady();
}

// In the shadow copy when one is in use and holds the path. A folder that the snapshot does not
// hold (a nested subvolume or a mount) is read live; its first path writes a line to the log and
// counts as a warning, so that the run does not look consistent where it is not.
TSnapshotPath TSourceReader::ReadPath(const QString &livePath, bool isFolder) {
  if (!vss_) {
    TSnapshotPath live;
    live.Path = livePath;
    return live;
  }
  bool newNested = false;
  TSnapshotPath p = vss_->MapPath(livePath, isFolder, &newNested);
  if (newNested) ++warnings_;
  return p;
}

// Read in the shadow copy when the folder is in it. There the entries describe each file as it
// was when the snapshot was made, on a device of the snapshot's own: the device becomes the live
// one and the archive bit is that of the live file, so that the state recorded for a copy is the
// state copied and a file changed since is copied next time.
uint32_t TSourceReader::List(const QString &dir, std::vector<TFindData> &out) {
  const TSnapshotPath from = ReadPath(RemovePathDelimiters(dir), true);
  if (from.Kind == spkStore) {
    out.clear();
    return 0;
  }
  const uint32_t rc = ListFolder(from.Path, out);
  if (rc != 0 || from.Kind != spkSnapshot || vssLiveDev_ == 0) return rc;
  TArchiveStateStore &store = TArchiveStateStore::Default();
  const auto records = store.DirectoryRecords(AbsolutePathBytes(FileNameToBytes(RemovePathDelimiters(dir))));
  for (TFindData &e : out) {
    e.Stat.dev = vssLiveDev_;
    e.Attr &= ~uint32_t(faArchive | faNormal);
    if (store.IsArchiveSet(records, FileNameToBytes(e.FileName), e.Stat)) e.Attr |= faArchive;
    if (e.Attr == 0) e.Attr = faNormal;
  }
  return rc;
}

// A link whose target cannot be reached is a warning; links to folders are walked as folders
// and links to anything else are left out like the things they point to.
namespace {

// Whether user uid may read a file with the values st by its permission bits (owner, group
// and supplementary groups, others).
bool UserMayRead(uint32_t uid, const TFileStat &st) {
  if (uid == 0) return true;
  if (st.uid == uid) return (st.mode & S_IRUSR) != 0;
  if (st.mode & S_IROTH) return true;
  if ((st.mode & S_IRGRP) == 0) return false;
  char buf[4096];
  struct passwd pw {}, *found = nullptr;
  if (::getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &found) != 0 || !found) return false;
  std::vector<gid_t> groups(64);
  int n = int(groups.size());
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
    groups.resize(size_t(n));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) return false;
  }
  groups.resize(size_t(n));
  return std::find(groups.begin(), groups.end(), gid_t(st.gid)) != groups.end();
}

// The name of user uid with its number, or the number.
QString UserText(uint32_t uid) {
  char buf[1024];
  struct passwd pw {}, *found = nullptr;
  if (::getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    return QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (") + QString::number(uid) + u')';
  return QString::number(uid);
}

}  // namespace

bool TSourceReader::LinkedFileEntry(const QString &srcRoot, const QString &srcPath, const QString &subDir,
                                    const TFindData &link, TFindData &target) {
  const QString path = srcPath + link.FileName;
  if (const uint32_t rc = GetFileAttributeData(path, target, true); rc != 0 || target.Stat.IsLink()) {
    uint32_t code = rc;
    if (code == 0) {
      TFileStat st;
      code = StatPath(FileNameToBytes(path), true, st);
    }
    log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                         SafeFormat(_("Warning: link target not found: \"%s\""), {AddPath(subDir, link.FileName)}),
                         code != 0 ? code : uint32_t(ERROR_FILE_NOT_FOUND));
    ++warnings_;
    return false;
  }
  target.FileName = link.FileName;
  if (!target.Stat.IsRegular()) return false;
  // Another user's link stands for its target only when that is a file of the source folder
  // which the link's owner may read: else it would hand this run's rights over the target to
  // the link's owner (root's key copied where its user can restore it).
  if (link.Stat.uid != uint32_t(::geteuid())) {
    // Both without links: a source folder reached through a link of its own still holds it.
    auto real = [](const QString &p) {
      QString out;
      if (char *r = sys::RealPath(FileNameToBytes(p).constData(), nullptr)) {
        out = FileNameFromBytes(QByteArray(r));
        ::free(r);
      }
      return out;
    };
    const QString targetPath = real(path), root = real(RemovePathDelimiters(srcRoot));
    const bool inside = !targetPath.isEmpty() && !root.isEmpty() && IsSubPath(root, targetPath);
    if (!inside || !UserMayRead(link.Stat.uid, target.Stat)) {
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           _("Symbolic link \"%1\" of user %2 is not followed")
                               .arg(AddPath(subDir, link.FileName), UserText(link.Stat.uid)));
      ++warnings_;
      return false;
    }
  }
  return true;
}

}  // namespace arcavel
