/*
 * Walks the selected folders of an opened device and copies the files that pass the filter, the
 * time slot and the overwrite rule into a matching tree below the destination. StartBackup checks
 * the task, then calls CopyDeviceFolder for each selection; that recurses into subfolders first
 * and hands the folder's own files to CopyFile, which runs a worker and waits for it. A folder or
 * file that fails is logged, counted in errors_ and passed over, and the count decides the exit
 * code at the end. Cancelling is polled through the host between steps and while a worker runs.
 */
#include "portavel/DeviceRun.h"

#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "copyengine/CopyErrors.h"
#include "platform/ArchiveState.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "platform/TrustedPath.h"
#include "portavel/DeviceCopyThread.h"
#include "portavel/DeviceNames.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

namespace arcavel {

namespace {

QString JoinRel(const QString &a, const QString &b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return a + u'/' + b;
}

QString FileCountText(int n) { return PluralText(_("No files"), _("1 file"), _("%u files"), n, true); }

// Only the text after the last dot counts: "a.tar.gz" gives "gz". Without a dot the result is
// empty, which IsNoCompType never matches, so such a file is compressed when compression is on.
QString ExtOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

QString FilesCopiedText(int count) {
  return PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), count, true);
}

QString RunResultText(int copied, int errors) {
  QString text = FilesCopiedText(copied);
  if (errors > 0) text += QStringLiteral(" - ") + PluralText(QString(), _("1 error"), _("%u errors"), errors, true);
  return text;
}

// Both dates are day numbers counted from 1899-12-30, as InTimeSlot compares them. They only
// prefill the slot: the mode stays tmAll, so no file is left out by time until it is changed.
TDeviceTask DefaultDeviceTask(const QDate &today) {
  TDeviceTask t;
  t.Period.Dat2 = double(QDate(1899, 12, 30).daysTo(today));
  t.Period.Dat1 = double(QDate(1899, 12, 30).daysTo(today.addMonths(-12)));
  return t;
}

// today_ is taken once here, so a run that goes past midnight keeps judging files by the same day.
TDeviceRun::TDeviceRun(std::shared_ptr<TPortableDevice> device, TDeviceTask task, TDeviceRunHost host)
    : device_(std::move(device)), task_(std::move(task)), host_(std::move(host)), today_(Clock().NowLocal().date()) {}

TDeviceRun::~TDeviceRun() = default;

void TDeviceRun::Log(const QString &text, int indent) { host_.LogLine(text, indent); }

// The count raised here turns dxOk into dxErrors; a problem reported through Log alone would not
// show in the exit code.
void TDeviceRun::Error(const QString &text) {
  ++errors_;
  Log(QStringLiteral("  *** ") + text, 0);
}

// The wait comes first, so a cancel given during a pause is seen as soon as the wait returns.
bool TDeviceRun::Stopping() {
  if (host_.Control) host_.Control->WaitWhilePaused();
  return host_.Stopped();
}

void TDeviceRun::ShowStatus(const QString &folder, const QString &count) {
  if (host_.Status) host_.Status(folder, count);
  if (host_.Progress) {
    host_.Progress->WriteStatus(1, folder);
    host_.Progress->WriteStatus(2, count);
  }
}

bool TDeviceRun::FileSelected(const QString &name, const QDateTime &utc) const {
  return filter_.MatchesFilter(name) && InTimeSlot(task_.Period, utc, today_);
}

int TDeviceRun::StartBackup(const std::vector<int> &folders) {
  bool any = false;
  for (int f : folders) any = any || f >= 0;
  if (!any) {
    Log(_("No directory selected"), 0);
    return dxOk;
  }
  filter_.SetRegular(task_.FilterRegular);
  // A filter that SetFilter rejects ends the run here, before any folder is made or file selected.
  try {
    filter_.SetFilter(task_.Filter);
  } catch (const Exception &e) {
    Error(e.Message());
    return dxInvalidTask;
  }
  filter_.SetMode(task_.FilterMode);
  // An empty or relative destination would be written relative to whatever folder the process
  // runs in: refused.
  QString root = ReplaceDevicePlaceholders(task_.Destination.trimmed(), device_->DeviceName());
  while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
  if (root.isEmpty() || !root.startsWith(u'/')) {
    Error(task_.Destination.trimmed().isEmpty()
              ? _("No destination directory specified")
              : SafeFormat(_("The destination directory must be an absolute path: \"%s\""), {root}));
    return dxInvalidTask;
  }
  // Reached through another user's link the destination is refused before anything is made.
  QString refused;
  if (CheckTrustedFolderToBe(root, refused) != 0 && !refused.isEmpty()) {
    Error(refused);
    return dxErrors;
  }
  TPortableDeviceContent &content = device_->Content();
  for (int index : folders) {
    if (index < 0) continue;
    if (Stopping()) break;
    const TPortableDeviceObject *object = content.Objects(index);
    if (!object) continue;
    // Counts one selected folder for its closing log line; totalCopied_ runs on over the whole
    // run.
    fileCount_ = 0;
    // The folder's place below the destination: its storage and folders, each a plain name.
    QStringList parts;
    bool safe = true;
    // Goes from the selected folder up to the device and prepends each name: Camera, DCIM, Storage
    // give "Storage/DCIM/Camera". One refused name drops the whole selection, since leaving out a
    // level would put the files in another folder.
    for (const TPortableDeviceObject *o = object; o && o->ObjectType() != otDevice; o = content.Objects(o->ParentIndex())) {
      if (!device_->NameAllowed(o->DisplayName())) {
        Error(UnsafeDeviceNameText(o->Path(), o->DisplayName()));
        safe = false;
        break;
      }
      parts.prepend(o->DisplayName());
    }
    if (!safe) continue;
    const QString rel = parts.join(u'/');
    copyRoot_ = root;
    Log(_("Destination directory") + QStringLiteral(": ") + JoinRel(root, rel), 2);
    if (!ForceDirectories(root)) {
      Error(SafeFormat(_("Could not create directory: \"%s\""), {root}) + QStringLiteral(" - ") +
            SystemErrorMessage(LastError()));
      Log(FilesCopiedText(0), 2);
      continue;
    }
    CopyDeviceFolder(index, root, rel);
    Log(FilesCopiedText(fileCount_), 2);
  }
  // Cancelling wins over errors: a cancelled run that also had errors returns dxCancelled.
  if (host_.Stopped()) return dxCancelled;
  return errors_ > 0 ? dxErrors : dxOk;
}

// destRoot and rel stay apart because only the levels of rel are opened without following links.
// dir stays open through the recursion, as this folder's files are copied through its descriptor
// afterwards; each nesting level therefore holds one open folder.
void TDeviceRun::CopyDeviceFolder(int objectIndex, const QString &destRoot, const QString &rel) {
  if (Stopping()) return;
  TPortableDeviceContent &content = device_->Content();
  const TPortableDeviceObject *object = content.Objects(objectIndex);
  if (!object) return;
  const QString folder = JoinRel(destRoot, rel);
  TNoFollowFolder dir;
  if (const uint32_t rc = dir.Open(destRoot, rel, true)) {
    const QString failed = dir.FailedPath().isEmpty() ? folder : dir.FailedPath();
    Error(SafeFormat(_("Could not create directory: \"%s\""), {failed}) + QStringLiteral(" - ") +
          (rc == ERROR_CANT_RESOLVE_FILENAME ? SafeFormat(_("Symbolic link: \"%s\""), {failed}) : SystemErrorMessage(rc)));
    return;
  }
  // What a killed run left half written here goes before this run writes.
  RemoveOwnLeftovers(dir.Fd());
  for (int child : object->ChildIndexes()) {
    const TPortableDeviceObject *c = content.Objects(child);
    if (!c || c->ObjectType() != otFolder) continue;
    if (Stopping()) return;
    // A refused subfolder leaves out only what lies below it; its siblings are still copied.
    if (!device_->NameAllowed(c->DisplayName())) {
      Error(UnsafeDeviceNameText(object->Path(), c->DisplayName()));
      continue;
    }
    CopyDeviceFolder(child, destRoot, JoinRel(rel, c->DisplayName()));
  }
  const QString path = object->Path();
  Log(_("Subdirectory") + QStringLiteral(": ") + path, 2);
  ShowStatus(path, FileCountText(fileCount_));
  for (int child : object->ChildIndexes()) {
    const TPortableDeviceObject *c = content.Objects(child);
    if (!c || c->ObjectType() != otFile) continue;
    if (Stopping()) return;
    CopyFile(*c, dir.Fd(), folder);
  }
}

void TDeviceRun::CopyFile(const TPortableDeviceObject &file, int dirFd, const QString &folder) {
  const QString name = file.DisplayName();
  if (!device_->NameAllowed(name)) {
    Error(UnsafeDeviceNameText(file.Path(), name));
    return;
  }
  const QDateTime tu = file.LastWriteTime();
  if (!FileSelected(name, tu)) return;
  // With CompressAsZip the copy becomes a zip whatever its type, and the list only decides on
  // coCompress; without it, listed types stay plain. With jpg listed, a.jpg gives "a.jpg.zip" or
  // "a.jpg", and b.txt gives "b.txt.zip" or "b.txt.gz".
  const bool compress = task_.Compress && !IsNoCompType(task_.NoCompTypes, ExtOf(name));
  QString destName = name;
  TCopyOptions options = CopyOption(coOverwrite);
  if (task_.Compress && task_.CompressAsZip) {
    destName += QStringLiteral(".zip");
    options |= CopyOption(coZipCompress);
  } else if (compress) {
    destName += QStringLiteral(".gz");
  }
  if (compress) options |= CopyOption(coCompress);
  struct stat st {};
  // A link under that name is examined itself, not its target. A failing call counts as no copy
  // there, and ShouldCopy then says yes under every rule.
  const bool exists =
      sys::FStatAt(dirFd, FileNameToBytes(destName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const auto utcOf = [](const struct timespec &t) {
    return QDateTime::fromMSecsSinceEpoch(int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
  };
  const QDateTime destTime = exists ? utcOf(st.st_mtim) : QDateTime();
  const QDateTime now = Clock().NowUtc();
  // Only a plain copy tells the size of what it holds.
  const bool sizesDiffer = exists && destName == name && int64_t(st.st_size) != file.Size();
  if (!ShouldCopy(task_.Overwrite, exists, tu, destTime, exists ? utcOf(st.st_atim) : QDateTime(), sizesDiffer, now)) {
    Log(QStringLiteral("- ") + _("Skipped") + QStringLiteral(": ") + name, 4);
    return;
  }
  // Logged before the device is read, so a failure appears as an error line below this one.
  Log(QStringLiteral("+ ") + (exists ? _("Updated") : _("Copied")) + QStringLiteral(": ") + name, 4);
  TFileData data;
  if (const uint32_t rc = file.GetFileData(data, true)) {
    Error(SafeFormat(_("Cannot open \"%s\" on the device"), {file.Path()}) + QStringLiteral(" - ") +
          SystemErrorMessage(rc));
    return;
  }
  const QString destPath = folder + u'/' + destName;
  // dirFd is kept open by CopyDeviceFolder, and data is declared before the worker and so
  // destroyed after it; both outlast the thread.
  TDeviceCopyThread worker(data, destPath, options, dirFd);
  if (host_.CopyWritten) worker.SetOnWritten(host_.CopyWritten);
  if (host_.Stopped()) worker.CancelThread();
  worker.Start();
  // Waiting in slices of 200 ms lets a cancel reach the worker in the middle of a large file. A
  // pause is not looked at here; it takes hold before the next file.
  while (!worker.WaitFor(std::chrono::milliseconds(200))) {
    if (host_.Stopped()) worker.CancelThread();
  }
  const int32_t code = worker.ErrorCode();
  // A user break is no error: the file is simply not counted, and StartBackup ends with
  // dxCancelled.
  if (code != 0 && IsUserBreak(code)) return;
  if (code != 0) {
    const QString msg = worker.SysErrorMsg().isEmpty() ? CopyErrorText(code, name, destPath) : worker.SysErrorMsg();
    Error(SafeFormat(_("Error copying \"%s\": %s"), {file.Path(), msg}));
    return;
  }
  // Only a complete copy gets the device's time and counts as "set" for the archive state; a
  // failed one leaves the previous copy with its own time, so the next run repairs it.
  // A device time ahead of the clock is kept as the copy's last-access time: the next run tells
  // by it whether the file changed.
  if (const uint32_t rc = SetFileWriteTime(dirFd, destName, CopyWriteTime(tu, Clock().NowUtc()), tu))
    Error(SafeFormat(_("Could not set the time of \"%s\""), {destPath}) + QStringLiteral(" - ") + SystemErrorMessage(rc));
  // Also reached when the time could not be set: that is reported as an error, but the data is
  // complete and the file counts as copied.
  if (task_.ArchBit) TArchiveStateStore::Default().Set(FileNameToBytes(destPath));
  ++fileCount_;
  ++totalCopied_;
  // The file's own name is dropped: "Storage/DCIM/a.jpg" shows as "Storage/DCIM".
  ShowStatus(file.Path().section(u'/', 0, -2), FileCountText(fileCount_));
}

}  // namespace arcavel
