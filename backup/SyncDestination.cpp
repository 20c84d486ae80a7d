// The synchronisation step of a local destination folder: the checks of source and destination
// before anything is deleted, and the walk (the step around it: backup/SyncWalker.h).

#include "backup/SyncDestination.h"

#include "backup/SyncWalker.h"
#include "backup/VisibleFiles.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/Destinations.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"

#include <memory>

namespace arcavel {

using sync::ListEntries;
using sync::ReachedWithoutLinks;
using sync::TSyncWalker;

bool DestinationHoldsFiles(const QString &dest) {
  // Files at any depth: folders alone (what emptying a backup of its files by hand leaves, or
  // the copy of a source that holds only folders) hold nothing a deletion could lose. A folder
  // below that cannot be listed counts as holding files; a missing destination holds none.
  // A stack instead of recursion, as for the source side; a link counts as a file.
  std::vector<QString> todo{RemovePathDelimiters(dest)};
  bool top = true;
  while (!todo.empty()) {
    const QString dir = std::move(todo.back());
    todo.pop_back();
    std::vector<TFindData> entries;
    if (ListEntries(dir, entries) != 0 && !top) return true;
    top = false;
    for (const TFindData &e : entries) {
      if (e.FileName.startsWith(u'.')) continue;
      if (e.Stat.IsDir()) {
        todo.push_back(AddPath(dir, e.FileName));
        continue;
      }
      if (!IsSpecialDestFile(true, e.FileName) && !IsLinkFile(e.FileName) &&
          !IsOwnLogFile(e.FileName, AddPath(dir, e.FileName)))
        return true;
    }
  }
  return false;
}

namespace {

// The source folder can be used: 0, or the code that says why not.
uint32_t CheckSource(const TSyncRequest &req, QString &text) {
  return sync::CheckSyncSource(req, [&] {
    // An emptied source would empty the destination: refused while the destination holds
    // anything but hidden names and its own files.
    return DestinationHoldsFiles(req.Dest);
  }, text);
}

// The source can be used and the destination folder is reached without a link (through one,
// the deletions would act outside it): 0, or the code and the text that say why not.
uint32_t CheckFolders(const TSyncRequest &request, QString &text) {
  const QString dest = RemovePathDelimiters(request.Dest);
  uint32_t code = CheckSource(request, text);
  bool viaLink = code == 0 &&
                 !ReachedWithoutLinks(IsSubPath(request.BaseDir, dest) ? RemovePathDelimiters(request.BaseDir) : dest, dest);
  if (code == 0 && !viaLink) {
    TFileStat st;
    viaLink = StatPath(FileNameToBytes(dest), false, st) == 0 && st.IsLink();
  }
  if (!viaLink) return code;
  text = SafeFormat(_("Directory \"%s\" leads elsewhere through a link and is not synchronized!"), {dest});
  return ERROR_ACCESS_DENIED;
}

}  // namespace

void CountDestinationFiles(const TSyncRequest &request, TSyncHost &host) {
  if (!request.Task || !request.Entry) return;
  TSyncWalker walker(request, host);
  walker.Count(RemovePathDelimiters(request.Source), QString());
}

TSyncOutcome SyncDestination(const TSyncRequest &request, TSyncHost &host) {
  const QString source = RemovePathDelimiters(request.Source);
  const QString dest = RemovePathDelimiters(request.Dest);
  std::unique_ptr<TSyncWalker> walker;
  sync::TStepParts parts;
  parts.Check = [&](QString &text) {
    const uint32_t code = CheckFolders(request, text);
    if (code == 0) walker = std::make_unique<TSyncWalker>(request, host);
    return code;
  };
  parts.Count = [&] { walker->Count(source, QString()); };
  parts.Walk = [&](int &deleted, int &examined) {
    // The volume root test of the top folder: its parent lies on another device.
    TFileStat top, parent;
    bool volumeRoot = false;
    uint64_t dev = 0;
    if (StatPath(FileNameToBytes(dest), false, top) == 0) {
      dev = top.dev;
      volumeRoot =
          StatPath(FileNameToBytes(ParentDir(dest)), false, parent) == 0 && (parent.dev != top.dev || parent.ino == top.ino);
    }
    const bool ok = walker->Walk(QStringList{source}, QString(), false, volumeRoot, dev);
    deleted = walker->Deleted();
    examined = walker->Examined();
    return ok;
  };
  return sync::RunSyncStep(request, host, parts);
}

}  // namespace arcavel
