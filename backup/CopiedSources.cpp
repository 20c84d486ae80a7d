// "Delete source files after backup" of the separate-files methods.

#include "backup/CopiedSources.h"

#include "backup/TaskLog.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

#include <fcntl.h>

namespace arcavel {

void TCopiedSources::Note(const TCopyProps &p, bool localCopy, bool plainCopy) {
  TCopiedSource c{p.SourcePath, p.Rel, p.SInfo.Stat, QString(), QString(), false};
  if (localCopy) {
    c.DDir = p.DDir;
    c.Copy = p.FinalName;
    c.PlainCopy = plainCopy;
  }
  sources_.push_back(std::move(c));
  // Bounded, so that a long run does not hold many names back.
  if (sources_.size() >= 1024) DeleteAll();
}

// The copies' folders are synced first, so that the renames that put the copies in place
// outlive a crash; a source goes only when its copy is there, complete, and the source is as
// it was copied. Each goes through the handle of its folder, opened from the source folder
// without following links (backup/SourceDeletion.h), never by its path again. Emptied
// sub-folders go too when the task asks (bit 0 of DeleteDirs).
void TCopiedSources::DeleteAll() {
  std::vector<TCopiedSource> sources;
  sources.swap(sources_);
  if (sources.empty() || !h_.MayDelete()) return;
  TTaskLog &log = *h_.Log;
  // One sync of each file system the copies lie on (opening a folder costs little, a sync
  // much): it makes their renames durable together.
  QHash<QString, uint32_t> synced;
  QHash<uint64_t, uint32_t> syncedDevices;
  for (const TCopiedSource &c : sources) {
    if (c.DDir.isEmpty() || synced.contains(c.DDir)) continue;
    uint32_t rc = 0;
    const int fd = sys::Open(FileNameToBytes(c.DDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    TFileStat st;
    if (fd < 0 || (rc = StatFd(fd, st)) != 0) {
      if (rc == 0) rc = LastError();
    } else if (const auto it = syncedDevices.constFind(st.dev); it != syncedDevices.cend()) {
      rc = *it;
    } else {
      if (sys::SyncFs(fd) != 0) rc = LastError();
      syncedDevices.insert(st.dev, rc);
    }
    if (fd >= 0) sys::Close(fd);
    synced.insert(c.DDir, rc);
  }
  TArchiveStateStore *store = *h_.ResetArchive ? &TArchiveStateStore::Default() : nullptr;
  if (!deletion_) {
    deletion_ = std::make_unique<TSourceDeletion>();
    deletion_->SetOnOpen(h_.SourceFolderOpen);
  }
  // The folders to remove, each with its source folder, deepest first.
  std::vector<std::pair<QString, QString>> folders;
  QSet<QString> noted;
  for (const TCopiedSource &c : sources) {
    if (h_.Stopped()) break;
    uint32_t rc = c.DDir.isEmpty() ? 0 : synced.value(c.DDir);
    if (rc == 0 && !c.Copy.isEmpty()) {
      TFileStat copy;
      rc = StatPath(FileNameToBytes(c.Copy), false, copy);
      if (rc == 0 && (!copy.IsRegular() || (c.PlainCopy && copy.size != c.Stat.size))) rc = ERROR_FILE_CORRUPT;
    }
    const QString root = c.Path.left(c.Path.size() - c.Rel.size());
    const std::pair<uint64_t, uint64_t> id{c.Stat.dev, c.Stat.ino};
    if (rc == 0 && Nested() && trashed_.count(id) != 0) continue;  // gone with an earlier folder's copy
    if (rc == 0) rc = deletion_->Trash(root, c.Path, c.Stat);
    if (rc == 0 && Nested()) trashed_.insert(id);
    if (rc != 0) {
      log.WriteErrorToLog(llShort, QStringLiteral("B"), _("Could not delete source file: ") + c.Path,
                          SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
      ++*h_.ErrorTotal;
      continue;
    }
    if (store) store->Forget(AbsolutePathBytes(FileNameToBytes(c.Path)));
    log.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was moved to Trash: \"%s\""), {c.Path}));
    if ((h_.Task->DelSourceDelDir & 1) != 0 && c.Rel.contains(u'/')) {
      // The folders between the file and its source folder.
      for (QString rel = c.Rel.section(u'/', 0, -2); !rel.isEmpty(); rel = rel.section(u'/', 0, -2, QString::SectionSkipEmpty)) {
        if (noted.contains(root + rel)) break;  // and the ones above it, too
        noted.insert(root + rel);
        folders.emplace_back(root, root + rel);
      }
    }
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
  for (const auto &[root, dir] : folders) {
    // Only an empty folder can be removed; one that still holds files stays without a word.
    if (deletion_->RemoveEmptyFolder(root, dir) == 0)
      log.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
  }
}

bool TCopiedSources::Nested() {
  if (!nested_) {
    // With the separator sorting first, a folder that holds others comes right before one of them.
    QStringList dirs;
    for (const TExtensionList &d : h_.Task->Dirs)
      if (d.Selected && !d.SPath.isEmpty()) dirs << RemovePathDelimiters(d.SPath).replace(u'/', QChar(1));
    dirs.sort();
    bool nested = false;
    for (qsizetype i = 1; i < dirs.size() && !nested; ++i)
      nested = dirs[i] == dirs[i - 1] || dirs[i].startsWith(dirs[i - 1] + QChar(1)) || dirs[i - 1].isEmpty();
    nested_ = nested;
  }
  return *nested_;
}

}  // namespace arcavel
