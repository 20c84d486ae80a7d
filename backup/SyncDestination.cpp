// The synchronisation step of a source folder: the checks of source and destination before
// anything is deleted, the walk, and its lines.

#include "backup/SyncDestination.h"

#include "backup/SyncWalker.h"
#include "base/NetworkConnections.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"

#include <memory>

namespace arcavel {

using sync::kCatSync;
using sync::ListEntries;
using sync::ReachedWithoutLinks;
using sync::TSyncWalker;

namespace {

// The source folder can be used: 0, or the code that says why not.
uint32_t CheckSource(const TSyncRequest &req, QString &text) {
  return sync::CheckSyncSource(req, [&] {
    // An empty source would empty the destination: refused while the destination holds
    // anything but its own files.
    std::vector<TFindData> dest;
    ListEntries(RemovePathDelimiters(req.Dest), dest);
    for (const TFindData &e : dest)
      if (!IsSpecialDestFile(true, e.FileName) && !IsLinkFile(e.FileName)) return true;
    return false;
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

namespace sync {

uint32_t CheckSyncSource(const TSyncRequest &req, const std::function<bool()> &destHoldsFiles, QString &text) {
  const QString source = RemovePathDelimiters(req.Source);
  uint32_t code = 0;
  // A folder where a medium is mounted when present is unavailable while it is absent: its
  // empty mount folder must not stand for the medium.
  if (source.isEmpty() || !IsPathReachable(source)) {
    code = ERROR_NOT_READY;
  } else if (!CanReadDirectoryEx(source, code)) {
    if (code == 0) code = ERROR_PATH_NOT_FOUND;
  } else if (!req.AllowEmptySource) {
    std::vector<TFindData> list;
    if (ListEntries(source, list) == 0 && list.empty() && destHoldsFiles()) code = ERROR_NOT_READY;
  }
  if (code == ERROR_NOT_READY)
    text = SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {source});
  else if (code != 0)
    text = DirErrorText(code, source);
  return code;
}

TSyncOutcome RunSyncStep(const TSyncRequest &request, TSyncHost &host, const TStepParts &parts) {
  TSyncOutcome out;
  if (!request.Task || !request.Entry || request.Task->SyncMode <= 0) {
    out.Ok = request.Task && request.Entry;
    return out;
  }
  TTaskLog *log = host.Log;
  const auto mail = [&](const QString &line) {
    if (host.AddToMail) host.AddToMail(line);
  };
  const QString dest = RemovePathDelimiters(request.Dest);
  const QString title = _("Synchronize");

  QString text;
  const uint32_t code = parts.Check(text);
  if (code != 0) {
    if (request.MayPrompt && !request.Task->SkipDir && host.Prompts)
      host.Prompts->Error(title + QStringLiteral(" - ") + text);
    mail(QStringLiteral("  *** ") + title + QStringLiteral(" - ") + text);
    if (log)
      log->WriteErrorToLog(1, kCatSync, title + QStringLiteral(" - ") + text,
                           SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
    out.SourceFailed = true;
    out.SourceError = code;
    return out;
  }

  const QString line = QStringLiteral("  ->  ") + title + QStringLiteral(": ") + dest;
  mail(line);
  if (log) log->WriteToLog(1, line);
  TProgressModel *p = host.Progress;
  if (p) {
    p->UpdatePrompt(ssDir, _("is being synchronized"), dest, 0);
    p->SetStepProgress(0);
    p->SetPauseEnabled(false);
  }
  if (request.Entry->SyncCount == 0 && parts.Count) {
    if (p) p->UpdatePrompt(ssDir, _("is being synchronized"), dest + QStringLiteral(" - ") + _("Found: ") + _("No files"), 0);
    parts.Count();
  }
  if (p) {
    p->SetSpeed(0);
    p->SetActionHint(_("is being synchronized") + FileCountText(int32_t(request.Entry->SyncCount), true));
  }
  out.Ok = parts.Walk(out.Deleted, out.Examined);
  request.Entry->SyncCount = uint32_t(std::max(0, out.Examined));

  const QString status = QStringLiteral("    => ") + _("Status: ") +
                         PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), out.Deleted, true);
  mail(status);
  if (log) log->WriteToLog(1, status);
  if (!out.Ok) {
    const QString warn = QStringLiteral("  *** ") + _("Warning: There were errors during synchronization!");
    mail(warn);
    if (log) log->WriteToLog(1, warn);
  }
  if (p) {
    p->SetStepProgress(0);
    p->SetPauseEnabled(true);
  }
  return out;
}

}  // namespace sync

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
