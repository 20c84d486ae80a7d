#include "watchdog/WatchCopy.h"

#include "backup/BackupCopyThread.h"
#include "backup/DestinationLock.h"
#include "backup/OldVersions.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/CopyHelpers.h"
#include "model/BackupTask.h"
#include "model/Destinations.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/RootedTree.h"
#include "platform/Translate.h"
#include "platform/TrustedPath.h"
#include "platform/PathQueries.h"

#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace arcavel {

namespace {

constexpr uint32_t kCopyBuffer = 0x80000;
// A batch is made durable once it holds this many copies or bytes.
constexpr int kBatchFiles = 512;
constexpr int64_t kBatchBytes = 256LL * 1024 * 1024;
// The copy-engine code of a temporary file that could not take its final name.
constexpr int32_t kRenameFailed = 0x123;

// What a source file is by its entry in its folder (a link is not followed): a copy whose source
// differs before and after it was made is no copy of one state of the file.
struct TSourceState {
  bool Ok = false;
  bool Regular = false;
  uint64_t Dev = 0, Ino = 0;
  int64_t Size = 0;
  int64_t MTime = 0, CTime = 0;
  bool operator==(const TSourceState &) const = default;
};

int64_t Grained(int64_t ns, int64_t grain) { return grain > 0 ? ns - ns % grain : ns; }

TSourceState StateAt(int dirFd, const QByteArray &name, int64_t grain) {
  TFileStat st;
  TSourceState s;
  if (StatAt(dirFd, name.constData(), false, st) != 0) return s;
  s.Ok = true;
  s.Regular = st.IsRegular();
  s.Dev = st.dev;
  s.Ino = st.ino;
  s.Size = st.size;
  s.MTime = Grained(st.MtimeNs(), grain);
  s.CTime = Grained(st.ctime.sec * 1000000000LL + st.ctime.nsec, grain);
  return s;
}

int64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// How far a change may lie before the moment it is made and still leave a file's times as they
// were: the kernel stamps files from a clock that ticks every few milliseconds, and file systems
// keep times as coarse as two seconds. Times older than this before a copy began move with any
// later change.
constexpr int64_t kTimeTickNs = 3000000000LL;

// The CRC and length of the file open at Fd, read from its start.
bool CrcOfFile(int fd, uint32_t &crc, int64_t &size) {
  std::vector<char> buf(kCopyBuffer);
  crc = 0;
  size = 0;
  for (;;) {
    const ssize_t n = sys::Read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    crc = UpdateCrc32(crc, buf.data(), n);
    size += n;
  }
}

bool CrcAt(int dirFd, const QByteArray &name, uint32_t &crc, int64_t &size) {
  const int fd =
      sys::OpenAt(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = CrcOfFile(fd, crc, size);
  sys::Close(fd);
  return ok;
}

// The destination folders this process has already cleared of the temporaries of killed runs.
bool FirstVisit(const QString &folder) {
  static std::mutex lock;
  static QSet<QString> swept;
  const std::lock_guard<std::mutex> hold(lock);
  if (swept.contains(folder)) return false;
  swept.insert(folder);
  return true;
}

QString FolderError(const QString &folder, uint32_t rc, const QString &failed) {
  if (rc == ERROR_CANT_RESOLVE_FILENAME) return SafeFormat(_("Symbolic link: \"%s\""), {failed.isEmpty() ? folder : failed});
  return SafeFormat(_("Could not create directory: \"%s\""), {folder}) + QStringLiteral(" - ") + SystemErrorText(rc);
}

bool IsCompressible(const TWatchCopyJob &job, const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString ext = dot < 0 || name.indexOf(u'/', dot) >= 0 ? QString() : name.mid(dot + 1);
  return !job.NoComp.contains(ext, Qt::CaseInsensitive);
}

// A copy written under its temporary name, waiting for the sync of its batch.
struct TWritten {
  QString Name;    // relative to the base folder
  QString Source;
  QString Temp;
  QString Final;
  QString Suffix;
  bool Changed = false;  // the source changed while it was copied
};

}  // namespace

QString WatchCopyName(const TWatchCopyJob &job, const QString &source, int hour, QString *suffix) {
  return WatchCopyNameIn(job, WatchCopyFolder(job, hour), source, suffix);
}

QString WatchCopyFolder(const TWatchCopyJob &job, int hour) {
  QString dest = job.DestDir;
  dest.replace(QStringLiteral("%hour%"), QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')), Qt::CaseInsensitive);
  return DestinationDir(job.DestMode == bmDriveFolders ? bmDriveFolders : bmFullPath, job.DrvId, dest,
                        RemovePathDelimiters(job.BaseDir));
}

QString WatchCopyNameIn(const TWatchCopyJob &job, const QString &folder, const QString &source, QString *suffix) {
  const QString base = RemovePathDelimiters(job.BaseDir);
  const QString rel = source.startsWith(base + u'/') ? source.mid(base.size() + 1) : FileNameOfPath(source);
  QString sfx;
  if (job.Compress == 2)
    sfx = QStringLiteral(".zip");
  else if (job.Compress == 1 && IsCompressible(job, source))
    sfx = QStringLiteral(".gz");
  if (suffix) *suffix = sfx;
  return AddPath(folder, rel) + sfx;
}

bool CopyLooksCurrent(int64_t sourceSize, int64_t sourceMTimeNs, int64_t copySize, int64_t copyMTimeNs, bool plain) {
  if (plain && sourceSize != copySize) return false;
  int64_t grain = 1;
  if (copyMTimeNs % 2000000000LL == 0)
    grain = 2000000000LL;
  else
    for (int64_t g = 1000000000LL; g >= 100; g /= 10)
      if (copyMTimeNs % g == 0) {
        grain = g;
        break;
      }
  const int64_t d = sourceMTimeNs - copyMTimeNs;
  return d > -grain && d < grain;
}

QString WatchVersionName(const QString &final, const QString &suffix, int k) {
  const QString plain = final.left(final.size() - suffix.size());
  return VersionName(FolderOfPath(plain), FileNameOfPath(plain), QStringLiteral(".bak-#"), k, 1, suffix);
}

TWatchCopyOutcome CopyWatchedFiles(const TWatchCopyJob &job, const TRunHost &host) {
  TWatchCopyOutcome out;
  const QString base = RemovePathDelimiters(job.BaseDir);
  const QString id = QStringLiteral("%1").arg(job.Id, 2, 10, QLatin1Char('0'));
  const auto line = [&](const QString &source, int moved, const QString &error) {
    if (!host.Log) return;
    QString text = QStringLiteral("   => ") + id + QStringLiteral(": ") + source + QStringLiteral(" => ") + job.DestDir;
    if (moved > 0) text += QStringLiteral(" (+%1)").arg(moved);
    text += QStringLiteral(" (") + job.TaskName + u')';
    if (!error.isEmpty()) text += QStringLiteral("\n  *** ") + error;
    host.Log(text, 0);
  };

  // The whole pass fails (every file stays pending) with one line.
  const auto failAll = [&](const QString &message) {
    host.LogLine(QStringLiteral("  *** ") + id + QStringLiteral(": ") + message);
    out.Failed = job.Files;
    return out;
  };

  // The watched folder, as it was watched: a folder put in its place is not read.
  uint32_t error = 0;
  TRefusedLink refused;
  const int baseFd = OpenTrustedFolder(base, error, &refused);
  if (baseFd < 0)
    return failAll(refused.IsSet() ? RefusedLinkText(refused) : SafeFormat(_("Directory \"%s\" not found!"), {base}));
  TFolderFd baseHold(baseFd);
  sys::Close(baseFd);
  {
    struct stat st {};
    if (sys::FStat(baseHold.Fd(), &st) != 0 || ((job.BaseDev != 0 || job.BaseIno != 0) &&
                                                (uint64_t(st.st_dev) != job.BaseDev || uint64_t(st.st_ino) != job.BaseIno)))
      return failAll(SafeFormat(_("The monitored directory \"%s\" was replaced: it is not read"), {base}));
  }

  // The destination: opened from "/" as far as it exists; what is missing below is made.
  const int hour = Clock().NowLocal().time().hour();
  QString destBase = job.DestDir;
  destBase.replace(QStringLiteral("%hour%"), QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')), Qt::CaseInsensitive);
  destBase = RemovePathDelimiters(destBase);
  QString treeRoot = destBase;
  for (;;) {
    const int fd = OpenTrustedFolder(treeRoot, error, &refused);
    if (fd >= 0) {
      sys::Close(fd);
      break;
    }
    if (refused.IsSet()) return failAll(RefusedLinkText(refused));
    const qsizetype slash = treeRoot.lastIndexOf(u'/');
    if (error != ERROR_PATH_NOT_FOUND || slash < 0 || treeRoot == u"/")
      return failAll(SafeFormat(_("Could not create directory: \"%s\""), {destBase}) + QStringLiteral(" - ") +
                     SystemErrorText(error));
    treeRoot = slash == 0 ? QStringLiteral("/") : treeRoot.left(slash);
  }
  // A backup run into the same destination holds its lock for its whole length: the files wait
  // for a pass after it, rather than be copied beside the run's copies.
  TDestinationLock destLock;
  if (destLock.Acquire(treeRoot, TDestinationLock::dhMonitorPass) == TDestinationLock::dlBusy)
    return failAll(SafeFormat(_("A backup run copies into the destination \"%s\": the files wait for the next pass"),
                              {destBase}));
  TRootedTree tree(treeRoot);
  // The destination's form of the watched folder, from the mount table once: a pass of a hundred
  // thousand files would read the table and walk the path for each.
  const QString copyFolder = WatchCopyFolder(job, hour);
  const auto exists = [&tree](const QString &path) {
    TFileStat st;
    return tree.Stat(path, st) == 0;
  };

  std::vector<TWritten> batch;
  int64_t batchBytes = 0;
  TSyncSet syncs;

  // Places the copies of the batch: after one sync, older copies move up a version number and
  // the new copy takes the final name, each step a rename.
  const auto placeBatch = [&] {
    const uint32_t syncRc = syncs.SyncAll();
    if (job.BeforePlacing && !batch.empty()) job.BeforePlacing();
    for (TWritten &w : batch) {
      if (syncRc != 0) {
        tree.DeleteFile(w.Temp);
        out.Failed << w.Name;
        line(w.Source, 0, SystemErrorText(syncRc));
        continue;
      }
      // Whoever can write the copy's folder may have put another file or a link under the
      // temporary's name since: that is neither placed nor removed, and no version moves.
      if (TFileStat st; tree.Stat(w.Temp, st) != 0 ||
                        !OwnTempStillNamed(tree.Folder().Fd(), FileNameToBytes(FileNameOfPath(w.Temp)).constData())) {
        out.Failed << w.Name;
        line(w.Source, 0, CopyErrorText(kRenameFailed) + QStringLiteral(": ") + SystemErrorText(ERROR_FILE_INVALID));
        continue;
      }
      int moved = 0;
      uint32_t rc = 0;
      if (job.Retain > 0 && exists(w.Final)) {
        for (int k = job.Retain; k >= 2 && rc == 0; --k) {
          const QString older = WatchVersionName(w.Final, w.Suffix, k - 1);
          if (!exists(older)) continue;
          rc = tree.Rename(older, WatchVersionName(w.Final, w.Suffix, k));
          if (rc == 0) ++moved;
        }
        if (rc == 0) {
          rc = tree.Rename(w.Final, WatchVersionName(w.Final, w.Suffix, 1));
          if (rc == 0) ++moved;
        }
      }
      if (rc == 0) rc = tree.Rename(w.Temp, w.Final);
      if (rc != 0) {
        // The old copy and its versions stay as they are (at worst one version number moved
        // up); the file is tried again at the next pass.
        tree.DeleteFile(w.Temp);
        out.Failed << w.Name;
        line(w.Source, moved, CopyErrorText(kRenameFailed) + QStringLiteral(": ") + SystemErrorText(rc));
        continue;
      }
      ++out.Copied;
      line(w.Source, moved, QString());
    }
    batch.clear();
    batchBytes = 0;
  };

  for (const QString &name : job.Files) {
    if (host.Stopped()) {
      out.Failed << name;
      continue;
    }
    const QString source = base + u'/' + name;
    QString suffix;
    const QString final = WatchCopyNameIn(job, copyFolder, source, &suffix);
    const QString folder = FolderOfPath(final);
    if (const uint32_t rc = tree.Open(folder, true)) {
      out.Failed << name;
      line(source, 0, FolderError(folder, rc, tree.FailedPath()));
      continue;
    }
    if (FirstVisit(folder)) tree.RemoveLeftovers(folder);
    // The source through the handle of its folder, below the watched folder's handle.
    const qsizetype slash = name.lastIndexOf(u'/');
    TNoFollowFolder srcDir;
    if (const uint32_t rc = srcDir.OpenBelow(baseHold.Fd(), base, slash < 0 ? QString() : name.left(slash))) {
      out.Failed << name;
      line(source, 0,
           rc == ERROR_CANT_RESOLVE_FILENAME ? SafeFormat(_("Symbolic link: \"%s\""), {srcDir.FailedPath()})
                                             : SystemErrorText(rc));
      continue;
    }
    const QString fileName = name.mid(slash + 1);
    const QByteArray fileBytes = FileNameToBytes(fileName);
    const QString sourceByHandle = QStringLiteral("/proc/self/fd/%1/").arg(srcDir.Fd()) + fileName;
    TCopyOptions options = CopyOption(coOverwrite) | CopyOption(coAttributes) | CopyOption(coTimeStamp);
    if (job.Compress == 1 && !suffix.isEmpty()) options |= CopyOption(coCompress);
    if (job.Compress == 2) {
      options |= CopyOption(coZipCompress);
      if (IsCompressible(job, source)) options |= CopyOption(coCompress);
    }
    // A file that changes while it is copied is copied once more at once; when it is still
    // changing, no copy is placed and the file stays pending for the next pass.
    TWritten w{name, source, QString(), final, suffix, false};
    int32_t err = 0;
    bool link = false;
    const int64_t grain = job.TimeGrainNs;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int64_t start = Grained(NowNs(), grain);
      const TSourceState before = StateAt(srcDir.Fd(), fileBytes, grain);
      if (before.Ok && !before.Regular) {
        link = true;
        break;
      }
      const QByteArray tempName = NewOwnTempName();
      w.Temp = folder + u'/' + QString::fromLatin1(tempName);
      TBackupCopyThread copy(sourceByHandle, w.Temp, nullptr, options, kCopyBuffer, -1, true, tree.Folder().Fd());
      if (job.Midway)
        copy.SetOnProgress([&job, &name, attempt, fired = false](TFileAction, int64_t count, bool) mutable {
          if (count <= 0 || fired) return;
          fired = true;
          job.Midway(name, attempt);
        });
      copy.Run();
      err = copy.ErrorCode();
      if (err != 0) break;
      w.Changed = !before.Ok || !(StateAt(srcDir.Fd(), fileBytes, grain) == before);
      if (!w.Changed && std::max(before.MTime, before.CTime) + kTimeTickNs >= start) {
        // Times this recent would not show a rewrite made within their tick: the source must
        // still hold what the copy read (a plain copy is read back, a compressed one knows the
        // CRC of what it read), and still be unchanged after that.
        uint32_t copied = copy.Crc(), now = 0;
        int64_t copiedSize = copy.PlainBytes(), nowSize = 0;
        const bool plain = !HasCopyOption(options, coCompress) && !HasCopyOption(options, coZipCompress);
        w.Changed = (plain && !CrcAt(tree.Folder().Fd(), tempName, copied, copiedSize)) ||
                    !CrcAt(srcDir.Fd(), fileBytes, now, nowSize) || now != copied || nowSize != copiedSize ||
                    !(StateAt(srcDir.Fd(), fileBytes, grain) == before);
      }
      if (!w.Changed) break;
      tree.DeleteFile(w.Temp);
    }
    if (link) {
      // Only files are copied: a link's target may be anybody's.
      out.Failed << name;
      line(source, 0, SafeFormat(_("Symbolic link: \"%s\""), {source}));
      continue;
    }
    if (err != 0) {
      out.Failed << name;
      line(source, 0, CopyErrorText(err, source, final));
      continue;
    }
    if (w.Changed) {
      out.Failed << name;
      line(source, 0, _("The file changed while it was copied: it is copied again at the next pass"));
      continue;
    }
    syncs.Add(folder);
    TFileStat tempStat;
    if (tree.Stat(w.Temp, tempStat) == 0) batchBytes += tempStat.size;
    batch.push_back(std::move(w));
    if (int(batch.size()) >= kBatchFiles || batchBytes >= kBatchBytes) placeBatch();
  }
  placeBatch();
  return out;
}

bool WatchedFolderIdentity(const QString &dir, uint64_t &dev, uint64_t &ino, QString *error) {
  dev = ino = 0;
  uint32_t rc = 0;
  TRefusedLink refused;
  const int fd = OpenTrustedFolder(RemovePathDelimiters(dir), rc, &refused);
  if (fd < 0) {
    if (error) *error = refused.IsSet() ? RefusedLinkText(refused) : SafeFormat(_("Directory \"%s\" not found!"), {dir});
    return false;
  }
  struct stat st {};
  const bool ok = sys::FStat(fd, &st) == 0;
  sys::Close(fd);
  if (ok) {
    dev = uint64_t(st.st_dev);
    ino = uint64_t(st.st_ino);
  }
  return ok;
}

}  // namespace arcavel
