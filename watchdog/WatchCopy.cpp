#include "watchdog/WatchCopy.h"

#include "backup/BackupCopyThread.h"
#include "backup/OldVersions.h"
#include "base/PathUtils.h"
#include "base/SysErrorText.h"
#include "base/XlFileUtils.h"
#include "copyengine/CopyErrors.h"
#include "model/Destinations.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace arcavel {

namespace {

constexpr uint32_t kCopyBuffer = 0x80000;
// A batch is made durable once it holds this many copies or bytes.
constexpr int kBatchFiles = 512;
constexpr int64_t kBatchBytes = 256LL * 1024 * 1024;
// The copy-engine code of a temporary file that could not take its final name.
constexpr int32_t kRenameFailed = 0x123;

struct TSourceState {
  bool Ok = false;
  int64_t Size = 0;
  int64_t MTime = 0, CTime = 0;
  bool operator==(const TSourceState &) const = default;
};

TSourceState StateOf(const QString &path) {
  struct stat st;
  TSourceState s;
  if (::stat(FileNameToBytes(path).constData(), &st) != 0) return s;
  s.Ok = true;
  s.Size = st.st_size;
  s.MTime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.CTime = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

bool Exists(const QString &path) {
  struct stat st;
  return ::lstat(FileNameToBytes(path).constData(), &st) == 0;
}

uint32_t RenameOver(const QString &from, const QString &to) {
  return ::rename(FileNameToBytes(from).constData(), FileNameToBytes(to).constData()) == 0 ? 0 : LastError();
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
  QString dest = job.DestDir;
  dest.replace(QStringLiteral("%hour%"), QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')), Qt::CaseInsensitive);
  const QString base = RemovePathDelimiters(job.BaseDir);
  QString rel = source.startsWith(base + u'/') ? source.mid(base.size() + 1) : QFileInfo(source).fileName();
  const QString folder = DestinationDir(job.DestMode == 0 ? 0 : 1, job.DrvId, dest, base);
  QString sfx;
  if (job.Compress == 2)
    sfx = QStringLiteral(".zip");
  else if (job.Compress == 1 && IsCompressible(job, source))
    sfx = QStringLiteral(".gz");
  if (suffix) *suffix = sfx;
  return AddPath(folder, rel) + sfx;
}

QString WatchVersionName(const QString &final, const QString &suffix, int k) {
  const QString plain = final.left(final.size() - suffix.size());
  const QFileInfo fi(plain);
  return VersionName(fi.path(), fi.fileName(), QStringLiteral(".bak-#"), k, 1, suffix);
}

TWatchCopyOutcome CopyWatchedFiles(const TWatchCopyJob &job, const std::function<void(const QString &)> &log,
                                   const std::function<bool()> &stopped) {
  TWatchCopyOutcome out;
  const QString base = RemovePathDelimiters(job.BaseDir);
  const QString id = QStringLiteral("%1").arg(job.Id, 2, 10, QLatin1Char('0'));
  const auto line = [&](const QString &source, int moved, const QString &error) {
    if (!log) return;
    QString text = QStringLiteral("   => ") + id + QStringLiteral(": ") + source + QStringLiteral(" => ") + job.DestDir;
    if (moved > 0) text += QStringLiteral(" (+%1)").arg(moved);
    text += QStringLiteral(" (") + job.TaskName + u')';
    if (!error.isEmpty()) text += QStringLiteral("\n  *** ") + error;
    log(text);
  };

  std::vector<TWritten> batch;
  int64_t batchBytes = 0;
  TSyncSet syncs;

  // Places the copies of the batch: after one sync, older copies move up a version number and
  // the new copy takes the final name, each step a rename.
  const auto placeBatch = [&] {
    const uint32_t syncRc = syncs.SyncAll();
    for (TWritten &w : batch) {
      if (syncRc != 0) {
        XlDeleteExistingFile(w.Temp, true);
        out.Failed << w.Name;
        line(w.Source, 0, SystemErrorText(syncRc));
        continue;
      }
      int moved = 0;
      uint32_t rc = 0;
      if (job.Retain > 0 && Exists(w.Final)) {
        for (int k = job.Retain; k >= 2 && rc == 0; --k) {
          const QString older = WatchVersionName(w.Final, w.Suffix, k - 1);
          if (!Exists(older)) continue;
          rc = RenameOver(older, WatchVersionName(w.Final, w.Suffix, k));
          if (rc == 0) ++moved;
        }
        if (rc == 0) {
          rc = RenameOver(w.Final, WatchVersionName(w.Final, w.Suffix, 1));
          if (rc == 0) ++moved;
        }
      }
      if (rc == 0) rc = RenameOver(w.Temp, w.Final);
      if (rc != 0) {
        // The old copy and its versions stay as they are (at worst one version number moved
        // up); the file is tried again at the next pass.
        XlDeleteExistingFile(w.Temp, true);
        out.Failed << w.Name;
        line(w.Source, moved, CopyErrorText(kRenameFailed) + QStringLiteral(": ") + SystemErrorText(rc));
        continue;
      }
      ++out.Copied;
      if (w.Changed) out.Failed << w.Name;
      line(w.Source, moved, QString());
    }
    batch.clear();
    batchBytes = 0;
  };

  for (const QString &name : job.Files) {
    if (stopped && stopped()) {
      out.Failed << name;
      continue;
    }
    const QString source = base + u'/' + name;
    QString suffix;
    const QString final = WatchCopyName(job, source, Clock().NowLocal().time().hour(), &suffix);
    const QString folder = QFileInfo(final).path();
    if (!XlForceDirectories(folder)) {
      out.Failed << name;
      line(source, 0, SystemErrorText(LastError()));
      continue;
    }
    TCopyOptions options = CopyOption(coOverwrite) | CopyOption(coAttributes) | CopyOption(coTimeStamp);
    if (job.Compress == 1 && !suffix.isEmpty()) options |= CopyOption(coCompress);
    if (job.Compress == 2) {
      options |= CopyOption(coZipCompress);
      if (IsCompressible(job, source)) options |= CopyOption(coCompress);
    }
    // A file that changes while it is copied is copied once more at once; when it is still
    // changing, the last copy is kept and the file stays pending for the next pass.
    TWritten w{name, source, QString(), final, suffix, false};
    int32_t err = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const TSourceState before = StateOf(source);
      w.Temp = folder + u'/' + QString::fromLatin1(NewOwnTempName());
      TBackupCopyThread copy(source, w.Temp, nullptr, options, kCopyBuffer, -1, true);
      copy.Run();
      err = copy.ErrorCode();
      if (err != 0) break;
      w.Changed = !before.Ok || !(StateOf(source) == before);
      if (!w.Changed) break;
      if (attempt == 0) XlDeleteExistingFile(w.Temp, true);
    }
    if (err != 0) {
      out.Failed << name;
      line(source, 0, CopyErrorText(err, source, final));
      continue;
    }
    syncs.Add(folder);
    batchBytes += QFileInfo(w.Temp).size();
    batch.push_back(std::move(w));
    if (int(batch.size()) >= kBatchFiles || batchBytes >= kBatchBytes) placeBatch();
  }
  placeBatch();
  return out;
}

}  // namespace arcavel
