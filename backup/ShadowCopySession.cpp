/*
 * Makes one snapshot through TVolumeSnapshot, keeps it in snapshot_ for path lookups and deletes
 * it on Release, while each step goes to an optional log file and a status sink. CreateSnapshotSet
 * runs the whole sequence: locate, clear stale snapshots, create, store, print. mutex_ guards the
 * log name, the descriptor and the sink, but not snapshot_, which relies on one thread using the
 * session at a time. Methods ending in "Locked" expect mutex_ to be held. It is not recursive, so
 * calling WriteLineToLog or ShowStatusMessage while holding it would deadlock.
 */
#include "backup/ShadowCopySession.h"

#include "backup/ShadowCopyTexts.h"
#include "base/SafeFormat.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QLocale>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace arcavel {

namespace {

// A write may take only part of the data: if 6 of 10 bytes go out, p moves on by 6 and the loop
// repeats with 4 left. An interrupted call is repeated; a result of 0 counts as failure, which
// keeps the loop from spinning forever.
bool WriteAll(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    ssize_t n = sys::Write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// The user's short date and long time format.
QString LocalDateTimeText(const QDateTime &utc) {
  const QLocale locale = QLocale::system();
  return locale.toString(utc.toLocalTime(), locale.dateFormat(QLocale::ShortFormat) + u' ' +
                                                locale.timeFormat(QLocale::LongFormat));
}

}  // namespace

TVolumeShadowCopy::TVolumeShadowCopy() = default;

TVolumeShadowCopy::~TVolumeShadowCopy() {
  // Release comes before the lock because it writes to the log through WriteLineToLog, which takes
  // mutex_ itself, and because the log must still be open for its lines.
  Release(nullptr);
  std::lock_guard lock(mutex_);
  status_ = nullptr;
  CloseLogLocked();
}

QString TVolumeShadowCopy::LogFileName() const {
  std::lock_guard lock(mutex_);
  return logFileName_;
}

void TVolumeShadowCopy::SetLogFileName(const QString &name) {
  std::lock_guard lock(mutex_);
  const bool wasOpen = logFd_ >= 0;
  const bool differs = name.compare(logFileName_, Qt::CaseInsensitive) != 0;
  logFileName_ = name;
  // An open log moves to the new name at once; a closed one stays closed until SetWriteLog(true).
  // With an empty new name the old file is closed and none is opened.
  if (wasOpen && differs) {
    CloseLogLocked();
    OpenLogLocked();
  }
}

bool TVolumeShadowCopy::WriteLog() const {
  std::lock_guard lock(mutex_);
  return logFd_ >= 0;
}

void TVolumeShadowCopy::SetWriteLog(bool on) {
  std::lock_guard lock(mutex_);
  // Switching on twice keeps the open descriptor, so none is leaked and no extra empty line is
  // written.
  if (on && logFd_ < 0) OpenLogLocked();
  if (!on) CloseLogLocked();
}

void TVolumeShadowCopy::SetOnStatusMessage(TOutputString sink) {
  std::lock_guard lock(mutex_);
  status_ = std::move(sink);
}

// Overwrites logFd_, so callers make sure that no log is open. On failure logFd_ ends up negative,
// which the other methods read as "no log".
void TVolumeShadowCopy::OpenLogLocked() {
  if (logFileName_.isEmpty()) return;
  const QByteArray path = FileNameToBytes(logFileName_);
  // Never through a symbolic link: the program may run as root.
  int fd = sys::Open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // Besides separating sessions, this first write tests the file: if it fails, the log stays
    // off.
    if (!WriteAll(fd, "\r\n")) {
      sys::Close(fd);
      fd = -1;
    }
  } else if (errno == ENOENT) {
    // O_EXCL makes the call fail if something took the name after the first attempt; the session
    // then runs without a log.
    fd = sys::Open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  logFd_ = fd;
}

void TVolumeShadowCopy::CloseLogLocked() {
  if (logFd_ >= 0) sys::Close(logFd_);
  // The reset makes a second close do nothing.
  logFd_ = -1;
}

void TVolumeShadowCopy::WriteLocked(const QString &s) {
  if (logFd_ < 0) return;
  WriteAll(logFd_, s.toUtf8() + "\r\n");
}

void TVolumeShadowCopy::WriteLineToLog(const QString &s) {
  std::lock_guard lock(mutex_);
  WriteLocked(s);
}

void TVolumeShadowCopy::ShowStatusMessage(int step, const QString &arg, int flags) {
  // The argument is used only if the step's text has a placeholder; otherwise it is ignored.
  QString log = VssStepText(step);
  if (log.contains(u'%')) log = SafeFormat(log, {arg});
  // Copied before the line breaks are added, so the sink gets the bare text. WriteLocked ends the
  // line itself, so flag 2 leaves one empty line after it in the log.
  const QString status = log;
  if (flags & 1) log.prepend(u"\r\n");
  if (flags & 2) log.append(u"\r\n");
  std::lock_guard lock(mutex_);
  // The sink runs with mutex_ held, so it must not call this session's log or sink methods.
  if (status_) status_(status);
  WriteLocked(log);
}

void TVolumeShadowCopy::Initialize() { WriteLineToLog(QString()); }

void TVolumeShadowCopy::CreateSnapshotSet(const QString &path, const std::atomic<bool> *cancel) {
  // Release does not reset snapshot_, so a session refuses a second snapshot even after its first
  // was deleted.
  if (snapshot_) throw EVssError(QStringLiteral("ASSERTION FAILED : No empty list of latest snapshots"));
  auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_acquire); };
  TSnapshotSource source;
  try {
    source = TVolumeSnapshot::Locate(path);
  } catch (const ESnapshotError &e) {
    ShowStatusMessage(snNotInitialized);
    // Snapshot errors are rethrown as EVssError here and below, so callers see one type for them.
    throw EVssError(e.Message());
  }
  QStringList failed;
  // The call runs once, before the first pass of the loop, so failed is complete when the second
  // loop reads it. A stale snapshot that can't be removed is only logged.
  for (const QString &stale : TVolumeSnapshot::RemoveStaleSnapshots(source, &failed))
    WriteLineToLog(
        SafeFormat(_("- Removing stale snapshot \"%s\" of an ended run"), {stale}));
  for (const QString &f : failed)
    WriteLineToLog(SafeFormat(_("- Stale snapshot not removed: %s"), {f}));
  // Last look at the cancel flag before creation. A request that comes later is handled by
  // TSnapshotThread::Execute once this method has returned.
  if (cancelled()) throw EVssError(_("Terminated by user"));

  // The id is chosen before Create so that the step message can name it.
  const QString id = TVolumeSnapshot::NewId();
  std::unique_ptr<TVolumeSnapshot> snap;
  ShowStatusMessage(snCreateSet, id);
  ShowStatusMessage(snAddVolumes);
  WriteLineToLog(SafeFormat(
      _("- Adding subvolume %s [%s] to the snapshot set ..."),
      {source.SubvolumeRoot, source.MountPoint.isEmpty() ? QStringLiteral("??") : source.MountPoint}));
  ShowStatusMessage(snCreating);
  try {
    snap = TVolumeSnapshot::Create(source, id);
  } catch (const ESnapshotError &e) {
    if (e.NotAvailable()) ShowStatusMessage(snNotInitialized);
    throw EVssError(e.Message());
  }
  // Must be set before the lines below, which read the id and properties through snapshot_.
  snapshot_ = std::move(snap);
  ShowStatusMessage(snCreated);
  WriteLineToLog(QString());
  ShowStatusMessage(snQuerySet, snapshot_->Id(), 2);
  PrintSnapshotProperties();
}

void TVolumeShadowCopy::PrintSnapshotProperties() {
  const TSnapshotSource &src = snapshot_->Source();
  const QString volume = src.MountPoint.isEmpty() ? QStringLiteral("?") : src.MountPoint;
  // One lock for the whole block keeps lines of another thread from landing in the middle of it.
  std::lock_guard lock(mutex_);
  WriteLocked(SafeFormat(_("* Snapshot ID = %s ..."), {snapshot_->Id()}));
  WriteLocked(SafeFormat(_("   - Snapshot set: %s"), {snapshot_->Id()}));
  WriteLocked(SafeFormat(_("   - Original count of snapshots = %d"), {1}));
  WriteLocked(SafeFormat(_("   - Original subvolume: %s [%s]"), {src.SubvolumeRoot, volume}));
  WriteLocked(
      SafeFormat(_("   - Creation time: %s"), {LocalDateTimeText(snapshot_->CreationTime())}));
  WriteLocked(SafeFormat(_("   - Snapshot folder: %s"), {snapshot_->SnapshotRoot()}));
  WriteLocked(_("   - Removed when the run ends"));
  WriteLocked(QString());
}

QString TVolumeShadowCopy::GetLastShadowDeviceName() const {
  return snapshot_ ? snapshot_->SnapshotRoot() : QString();
}

QString TVolumeShadowCopy::SubvolumeRoot() const {
  return snapshot_ ? snapshot_->Source().SubvolumeRoot : QString();
}

QString TVolumeShadowCopy::MountPoint() const {
  return snapshot_ ? snapshot_->Source().MountPoint : QString();
}

TSnapshotPath TVolumeShadowCopy::MapPath(const QString &path, bool isFolder) const {
  if (snapshot_) return snapshot_->MapPath(path, isFolder);
  TSnapshotPath live;
  live.Path = path;
  return live;
}

// The success flag is ignored; the call only adds a log line.
void TVolumeShadowCopy::BackupComplete(bool) {
  WriteLineToLog(_("- No program was asked to prepare its files for this snapshot"));
}

bool TVolumeShadowCopy::Release(QString *error) {
  // Having nothing to delete counts as success, so the destructor can call this again after an
  // explicit release.
  if (!snapshot_ || snapshot_->Released()) return true;
  WriteLineToLog(SafeFormat(_("- Deleting snapshot \"%s\" ..."), {snapshot_->Id()}));
  QString reason;
  if (snapshot_->Release(&reason)) return true;
  WriteLineToLog(_("Error while deleting the snapshot ..."));
  WriteLineToLog(SafeFormat(_("ERROR: %s"), {reason}));
  if (error) *error = reason;
  return false;
}

}  // namespace arcavel
