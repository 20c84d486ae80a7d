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
#include "platform/Translate.h"
#include "platform/TrustedPath.h"

#include <unistd.h>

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
  h.WriteToLog = [log](int mode, const QString &line) { log->WriteToLog(mode, line); };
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
bool TSourceReader::LinkedFileEntry(const QString &srcPath, const QString &subDir, const TFindData &link,
                                    TFindData &target) {
  const QString path = srcPath + link.FileName;
  if (const uint32_t rc = GetFileAttributeData(path, target, true); rc != 0 || target.Stat.IsLink()) {
    uint32_t code = rc;
    if (code == 0) {
      TFileStat st;
      code = StatPath(FileNameToBytes(path), true, st);
    }
    log_.WriteErrorToLog(1, QStringLiteral("B"),
                         SafeFormat(_("Warning: link target not found: \"%s\""), {AddPath(subDir, link.FileName)}),
                         code != 0 ? code : uint32_t(ERROR_FILE_NOT_FOUND));
    ++warnings_;
    return false;
  }
  // Run by root, a link stands for its target only where the link's owner could have put that
  // file in the folder himself: another user's link to root's or a third user's file would give
  // its contents to a copy that user may read.
  const uint32_t me = uint32_t(::geteuid());
  if (me == 0 && link.Stat.uid != 0 && link.Stat.uid != target.Stat.uid) {
    TRefusedLink refused;
    refused.Link = AddPath(subDir, link.FileName);
    refused.Owner = link.Stat.uid;
    log_.WriteErrorToLog(1, QStringLiteral("B"), _("Warning: ") + RefusedLinkText(refused), ERROR_ACCESS_DENIED);
    ++warnings_;
    return false;
  }
  target.FileName = link.FileName;
  return target.Stat.IsRegular();
}

}  // namespace arcavel
