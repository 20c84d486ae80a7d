#include "watchdog/MonitorController.h"

#include "backup/ExitCodes.h"
#include "backup/RunLauncher.h"
#include "base/BackgroundJob.h"
#include "base/CommaText.h"
#include "base/Drives.h"
#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/Destinations.h"
#include "model/Volumes.h"
#include "platform/Clock.h"
#include "platform/FileName.h"
#include "platform/Streams.h"
#include "platform/PathQueries.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "watchdog/PendingJournal.h"
#include "watchdog/TreeList.h"
#include "watchdog/WatchdogSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace arcavel {

// Hands the log lines of the copy runs to the controller's thread; the controller unhooks itself
// when it goes, so a run that outlives it posts nowhere.
struct TLogRelay {
  std::mutex Lock;
  TMonitorController *Target = nullptr;
  void Post(const QString &text) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!Target) return;
    const QPointer<TMonitorController> target(Target);
    PostToReceiver(target, [target, text] { target->AddLog(text); });
  }
};

namespace {

QString NowText() { return QLocale::system().toString(Clock().NowLocal(), QLocale::ShortFormat); }

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The destination up to its first placeholder: what must exist before a pass writes (a pass
// never makes the destination's root).
QString DestinationRoot(const QString &dest) {
  const qsizetype pct = dest.indexOf(u'%');
  if (pct < 0) return RemovePathDelimiters(dest);
  const qsizetype slash = dest.lastIndexOf(u'/', pct);
  return slash <= 0 ? QStringLiteral("/") : dest.left(slash);
}

struct TSizeTime {
  bool Ok = false;
  int64_t Size = 0, MTimeNs = 0;
};

TSizeTime SizeTimeOf(const QString &path) {
  struct stat st;
  TSizeTime t;
  t.Ok = sys::Stat(FileNameToBytes(path).constData(), &st) == 0;
  if (t.Ok) {
    t.Size = int64_t(st.st_size);
    t.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return t;
}

// What the thread spends on a long list at a time before other events (the user's) have their
// turn.
constexpr int64_t kTakeTurnNs = 10'000'000;

// Lets the last reference to Garbage go beside this thread (see TMatchList::Detach).
void FreeBeside(std::shared_ptr<void> garbage) {
  if (!garbage) return;
  RunBackgroundJob<int>(
      nullptr,
      [garbage = std::move(garbage)](const TBackgroundJob &) mutable {
        garbage.reset();
        return 0;
      },
      {});
}

TWatchCopyJob JobOf(const TMonTask &t, int id) {
  TWatchCopyJob job;
  job.Id = id;
  job.TaskName = FileNameOfPath(t.BuTask);
  job.DestDir = t.DestDir;
  job.BaseDir = t.Dir;
  job.DestMode = t.DestMode;
  job.DrvId = t.DrvId;
  job.NoComp = CommaTextToList(t.NoCompCommaText);
  job.Compress = t.Compress;
  job.Retain = t.RetainBak;
  return job;
}

}  // namespace

bool TMonitorController::DestinationReady(const QString &dest, QString &name) {
  QString path = DestinationRoot(dest);
  QString volume;
  const uint8_t vr = ResolveVolumePath(path, volume, false);
  name = volume.isEmpty() ? path : volume;
  if (vr == vrNotAvailable) return false;
  if (!ConnectDestinationPath(QString(), path, true)) return false;
  // A folder still to be made is made by the pass, as a backup makes its destination.
  return PathIsFolder(path) || (!EntryExists(path) && GetDriveKind(path) != dkUnknown);
}

TMonitorController::TMonitorController(TRunLauncher &launcher, QObject *parent)
    : QObject(parent), launcher_(launcher), relay_(std::make_shared<TLogRelay>()) {
  relay_->Target = this;
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TMonitorController::Tick);
  connect(&launcher_, &TRunLauncher::Ended, this, &TMonitorController::OnRunEnded);
}

TMonitorController::~TMonitorController() {
  std::lock_guard<std::mutex> hold(relay_->Lock);
  relay_->Target = nullptr;
  for (auto &e : entries_) {
    if (e->Run) e->Run->Control().Cancel(false);
    // A check that still hangs keeps only its own thread.
    if (e->Check) e->Check->Cancel();
  }
}

bool TMonitorController::AddEntry(TMonTask task, QString *error) {
  if (Count() >= kMaxMonitorEntries) {
    if (error)
      *error = SafeFormat(_("At most %d directories can be monitored!"), {kMaxMonitorEntries});
    return false;
  }
  entries_.push_back(std::make_unique<TMonEntry>(std::move(task)));
  emit StateChanged();
  return true;
}

void TMonitorController::RemoveEntry(int i) {
  if (i < 0 || i >= Count() || running_) return;
  TMonEntry &e = Entry(i);
  if (e.Task.MonStatus == mtEnabled) fileCount_ -= e.Task.FileList.Count();
  // A copy still going keeps its run; its end finds no entry and changes nothing.
  entries_.erase(entries_.begin() + i);
  emit StateChanged();
}

TRunStatus TMonitorController::RunStatus(int i) const {
  const TMonEntry &e = Entry(i);
  if (e.Check) return rsCheck;
  if (!e.Watch || !e.Watch->Running()) return rsOff;
  return e.Run ? rsBackup : rsWatch;
}

bool TMonitorController::SetEnabled(int i, bool on) {
  if (running_ || i < 0 || i >= Count()) return false;
  TMonTask &t = Entry(i).Task;
  if (on) {
    t.MonStatus = mtEnabled;
  } else {
    t.MonStatus = mtDisabled;
    t.ErrCount = 0;
    t.FileList.Clear();
  }
  emit StateChanged();
  return true;
}

void TMonitorController::CheckTasks() {
  for (auto &e : entries_) {
    TMonTask &t = e->Task;
    if (!PathIsFile(t.BuTask)) {
      AddLog(_("Task not found") + QStringLiteral(": ") + t.BuTask);
      t.MonStatus = mtInvalid;
    } else if (PathIsFolder(t.Dir)) {
      const int rc = CheckTaskFile(t.BuTask, nullptr, Defaults);
      if (rc == 4) {
        // Refused before it is read: nothing more of it is looked at.
        t.MonStatus = mtInvalid;
        AddLog(TaskFileCheckText(t.BuTask, rc));
        continue;
      }
      if (rc != 0) t.MonStatus = mtInvalid;
      ReadMonTask(t, [this](const QString &s) { AddLog(s); }, Defaults);
      if (t.MonStatus == mtInvalid) AddLog(InvalidSettingsText(t.BuTask));
    } else {
      AddLog(SafeFormat(_("Directory \"%s\" not found!"), {t.Dir}));
      t.MonStatus = mtInvalid;
    }
  }
  emit StateChanged();
}

bool TMonitorController::Start(QString *error) {
  if (running_) return true;
  bool any = false;
  for (auto &e : entries_) {
    TMonTask &t = e->Task;
    if (t.MonStatus != mtEnabled) continue;
    if (const int rc = CheckTaskFile(t.BuTask, nullptr, Defaults); rc != 0) {
      t.MonStatus = mtInvalid;
      AddLog(TaskFileCheckText(t.BuTask, rc));
    } else if (ReadMonTask(t, [this](const QString &s) { AddLog(s); }, Defaults) == 0) {
      t.MonStatus = mtEnabled;
    }
    any = any || t.MonStatus == mtEnabled;
  }
  if (!any) {
    if (error) *error = _("Please specify at least one directory to be monitored!");
    emit StateChanged();
    return false;
  }
  fileCount_ = 0;
  timeCount_ = interval_;
  running_ = true;
  stopping_ = false;
  for (int i = 0; i < Count(); ++i) {
    TMonEntry &e = Entry(i);
    if (e.Task.MonStatus != mtEnabled) continue;
    fileCount_ += e.Task.FileList.Count();
    if (!PathIsFolder(e.Task.Dir)) continue;
    e.Watch = std::make_unique<TFolderWatch>(i + 1);
    connect(e.Watch.get(), &TFolderWatch::Notify, this, &TMonitorController::OnNotify);
    connect(e.Watch.get(), &TFolderWatch::FolderRenamed, this, &TMonitorController::OnFolderRenamed);
    connect(e.Watch.get(), &TFolderWatch::Rescan, this, [this](int id) { RescanEntry(id - 1); });
    connect(e.Watch.get(), &TFolderWatch::Error, this, [this](int id, int, const QString &message) {
      AddLog(QStringLiteral(" *** ") + NowText() + QStringLiteral(" - ") + TwoDigits(id) + QStringLiteral(": ") + message);
    });
    QString why;
    if (!WatchedFolderIdentity(e.Task.Dir, e.DirDev, e.DirIno, &why) || !e.Watch->Start(e.Task.Dir, &why)) {
      AddLog(QStringLiteral(" *** ") + TwoDigits(i + 1) + QStringLiteral(": ") + why);
      e.Watch.reset();
      continue;
    }
    // Changes made while nothing watched (the program ended, or was killed before its pass)
    // are found by comparing the tree with its copies.
    RescanEntry(i);
  }
  if (AutoTick) timer_.start();
  emit StateChanged();
  return true;
}

void TMonitorController::Stop() {
  if (!running_) return;
  for (auto &e : entries_) e->Watch.reset();
  timer_.stop();
  running_ = false;
  stopping_ = true;
  if (fileCount_ > 0) RunPendingBackups(-1);
  if (RunsGoing() == 0) FinishStop();
  emit StateChanged();
}

void TMonitorController::FinishStop() {
  stopping_ = false;
  CloseLogFile();
  emit StateChanged();
  emit Stopped();
}

int TMonitorController::RunsGoing() const {
  int n = 0;
  for (const auto &e : entries_)
    if (e->Run || e->Check) ++n;
  return n;
}

TMonEntry *TMonitorController::EntryOf(int id) {
  if (id <= 0 || id > Count()) return nullptr;
  return entries_[size_t(id - 1)].get();
}

void TMonitorController::AddPending(TMonEntry &e, const QString &name) {
  if (!e.Task.FileList.Add(name)) return;
  if (e.Task.MonStatus == mtEnabled) ++fileCount_;
  if (Journal) Journal->Add(e.Task.BuTask, e.Task.Dir, name);
}

void TMonitorController::OnNotify(int id, TWatchAction action, const QString &name) {
  // The watcher names files only (the kernel's records and the listings tell folders apart), so
  // nothing here asks the file system: a change costs the window thread no disk access.
  TMonEntry *e = EntryOf(id);
  if (!e) return;
  if (action == waRemoved || action == waRenamedOld) {
    if (e->Task.FileList.Remove(name)) --fileCount_;
    return;
  }
  if (e->Task.FileList.Contains(name)) return;
  if (PassesChangeRule(e->Task, name)) AddPending(*e, name);
}

void TMonitorController::OnFolderRenamed(int id, const QString &from, const QString &) {
  // The files below the old name are reported again under the new one by the watcher.
  if (TMonEntry *e = EntryOf(id)) {
    int gone = 0;
    FreeBeside(e->Task.FileList.Detach(from, gone));
    fileCount_ -= gone;
  }
}

void TMonitorController::RescanEntry(int i) {
  if (i < 0 || i >= Count()) return;
  TMonEntry &e = Entry(i);
  if (e.Task.MonStatus != mtEnabled) return;
  // The tree and the copies' times are read beside this thread: a large tree or a destination
  // that answers slowly must not hold the window.
  TMonTask rule{QString(), QString()};
  rule.MonFilter = e.Task.MonFilter;
  ++rescans_;
  RunBackgroundJob<QStringList>(
      this,
      [job = JobOf(e.Task, i + 1), root = RemovePathDelimiters(e.Task.Dir), rule = std::move(rule),
       hour = Clock().NowLocal().time().hour()](const TBackgroundJob &bj) {
        QStringList changed;
        const QString copyFolder = WatchCopyFolder(job, hour);
        ListTree(root, QString(), true, [&](const QString &rel, bool isDir) {
          if (isDir || bj.Cancelled() || !PassesChangeRule(rule, rel)) return;
          const QString source = root + u'/' + rel;
          QString suffix;
          const TSizeTime s = SizeTimeOf(source);
          const TSizeTime c = SizeTimeOf(WatchCopyNameIn(job, copyFolder, source, &suffix));
          if (s.Ok && (!c.Ok || !CopyLooksCurrent(s.Size, s.MTimeNs, c.Size, c.MTimeNs, suffix.isEmpty())))
            changed << rel;
        });
        return changed;
      },
      [this, entry = &e](QStringList changed) {
        TakeRescan(entry, std::make_shared<QStringList>(std::move(changed)), 0);
      });
}

void TMonitorController::TakeRescan(TMonEntry *entry, std::shared_ptr<QStringList> changed, qsizetype from) {
  // The entry may have gone meanwhile.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [entry](const auto &x) { return x.get() == entry; });
  if (it == entries_.end() || entry->Task.MonStatus != mtEnabled) {
    --rescans_;
    FreeBeside(std::move(changed));
    return;
  }
  // A few milliseconds at a time: a rescan that finds a hundred thousand files must not hold
  // the window.
  QElapsedTimer turn;
  turn.start();
  qsizetype i = from;
  for (; i < changed->size() && (i == from || turn.nsecsElapsed() < kTakeTurnNs); ++i) {
    const QString &rel = changed->at(i);
    // A file a pass copies now needs no second copy: a change after the pass took it is
    // reported by the watch, and a failed copy puts it back. The pass's list is the pending
    // list as it was taken, in its order.
    if (!entry->Task.FileList.Contains(rel) && !std::binary_search(entry->InFlight.begin(), entry->InFlight.end(), rel))
      AddPending(*entry, rel);
  }
  if (i < changed->size()) {
    QTimer::singleShot(0, this, [this, entry, changed = std::move(changed), i]() mutable { TakeRescan(entry, std::move(changed), i); });
    return;
  }
  --rescans_;
  FreeBeside(std::move(changed));
  emit StateChanged();
}

QString TMonitorController::CountText(int files) {
  return PluralText(_("No files"), _("1 file"), _("%u files"), files, files > 9999);
}

QString TMonitorController::CountdownText(int t, bool periodic) {
  if (!periodic) return _("on demand");
  if (t >= 3600) return QStringLiteral("%1 h%2 m").arg(t / 3600).arg(t % 3600 / 60);
  if (t >= 600) return QStringLiteral("%1 m").arg(t / 60);
  if (t >= 60) return QStringLiteral("%1 m %2 s").arg(t / 60).arg(t % 60);
  return QStringLiteral("%1 s").arg(t);
}

void TMonitorController::Tick() {
  if (!running_) return;
  if (timeCount_ > 0) --timeCount_;
  if (logFile_.isOpen() && RunsGoing() == 0) CloseLogFile();
  if (timeCount_ == 0) {
    timeCount_ = interval_;
    instant_ = false;
    RunPendingBackups(3);
  } else if (instant_) {
    instant_ = false;
    RunPendingBackups(0);
  }
  emit StateChanged();
}

void TMonitorController::RunPendingBackups(int limit) {
  bool any = false;
  for (const auto &e : entries_) any = any || (e->Task.MonStatus == mtEnabled && !e->Task.FileList.IsEmpty());
  if (any) {
    if (WriteLog && !logFile_.isOpen()) OpenLogFile();
    AddLog(NowText() + QStringLiteral("  ==> ") + PluralText(_("No files need to be backed up"), _("1 file needs to be backed up"),
                                                                   _("%u files need to be backed up"), fileCount_, fileCount_ > 9999));
    for (auto &e : entries_) {
      TMonTask &t = e->Task;
      if (t.MonStatus != mtEnabled || t.FileList.IsEmpty()) continue;
      // One pass per task: while the previous one still checks or copies, the files wait.
      if (e->Run || e->Check) continue;
      // The pass takes the files now; they come back when the destination cannot take them.
      e->InFlight = t.FileList.Items();
      int taken = 0;
      FreeBeside(t.FileList.Detach(QString(), taken));
      fileCount_ -= taken;
      StartCheck(*e);
    }
  }
  // The warning and the saved lists follow the answers of the checks this pass started.
  passOpen_ = true;
  passLimit_ = limit;
  if (checks_ == 0) EndPass();
}

void TMonitorController::StartCheck(TMonEntry &e) {
  ++checks_;
  TDestinationCheck check = DestinationCheck ? DestinationCheck : TDestinationCheck(&DestinationReady);
  struct TAnswer {
    bool Ready = false;
    QString Name;
  };
  const QString dest = e.Task.DestDir;
  e.Check = RunBackgroundJob<TAnswer>(
      this,
      [check = std::move(check), dest](const TBackgroundJob &) {
        TAnswer a;
        a.Ready = check(dest, a.Name);
        return a;
      },
      [this, entry = &e](TAnswer a) { CheckAnswered(entry, a.Ready, a.Name); },
      // A check whose answer is not taken (the controller went) changes nothing else.
      {});
}

void TMonitorController::CheckAnswered(TMonEntry *entry, bool ready, const QString &name) {
  --checks_;
  // The entry may have gone meanwhile.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [entry](const auto &x) { return x.get() == entry; });
  if (it != entries_.end()) {
    TMonEntry &e = **it;
    const int index = int(it - entries_.begin());
    e.Check.reset();
    if (!ready) {
      ++e.Task.ErrCount;
      AddLog(QStringLiteral(" *** ") + NowText() + QStringLiteral(" - ") + TwoDigits(index + 1) + QStringLiteral(": ") +
             SafeFormat(_("Volume \"%s\" not available!"), {name}));
      const QStringList files = std::exchange(e.InFlight, QStringList());
      if (e.Task.MonStatus == mtEnabled)
        for (const QString &f : files) AddPending(e, f);
    } else if (e.Task.MonStatus == mtEnabled && !e.InFlight.isEmpty()) {
      LaunchCopy(e, index);
    } else {
      e.InFlight.clear();
    }
  }
  if (checks_ == 0 && passOpen_) EndPass();
  if (RunsGoing() == 0) {
    if (stopping_)
      FinishStop();
    else
      CloseLogFile();
  }
  emit StateChanged();
}

void TMonitorController::LaunchCopy(TMonEntry &e, int index) {
  TWatchCopyJob job = JobOf(e.Task, index + 1);
  job.BaseDev = e.DirDev;
  job.BaseIno = e.DirIno;
  job.Files = e.InFlight;
  e.Task.ErrCount = 0;
  auto outcome = std::make_shared<TWatchCopyOutcome>();
  std::shared_ptr<TLogRelay> relay = relay_;
  e.Outcome = outcome;
  e.Run = launcher_.Launch(TRunKind::WatchPass, [job, outcome, relay](TLaunchedRun &run) {
    TRunHost host;
    host.Follow(run);
    host.Log = [relay](const QString &text, int) { relay->Post(text); };
    *outcome = CopyWatchedFiles(job, host);
    TRunEnd end;
    end.ExitCode = outcome->Failed.isEmpty() ? ecSuccess : ecRunErrors;
    end.Result = outcome->Failed.isEmpty() ? brOK : brError;
    return end;
  });
}

void TMonitorController::EndPass() {
  passOpen_ = false;
  if (passLimit_ >= 0) {
    const QString w = BackupWarning(passLimit_);
    if (!w.isEmpty()) emit Warning(w);
  }
  emit PassDone();
}

void TMonitorController::OnRunEnded(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &) {
  for (auto &e : entries_) {
    if (e->Run != run) continue;
    // What could not be copied (or changed while it was copied) waits for the next pass, unless
    // it is gone by now.
    if (e->Outcome)
      for (const QString &name : e->Outcome->Failed)
        if (EntryExists(e->Task.Dir + u'/' + name)) AddPending(*e, name);
    e->Run.reset();
    e->Outcome.reset();
    // A pass of a hundred thousand names: their memory goes beside this thread.
    FreeBeside(std::make_shared<QStringList>(std::exchange(e->InFlight, QStringList())));
    // The stored pending lists follow the end of a copy run too.
    emit PassDone();
    break;
  }
  if (RunsGoing() == 0) {
    if (stopping_)
      FinishStop();
    else
      CloseLogFile();
  }
  emit StateChanged();
}

QString TMonitorController::BackupWarning(int limit) const {
  const TMonEntry *worst = nullptr;
  int index = 0;
  for (int i = 0; i < Count(); ++i) {
    const TMonEntry &e = Entry(i);
    if (e.Task.MonStatus != mtEnabled) continue;
    if (!worst || e.Task.ErrCount > worst->Task.ErrCount) {
      worst = &e;
      index = i;
    }
  }
  if (!worst || worst->Task.ErrCount <= limit) return QString();
  QString text = SafeFormat(_("Backup destination \"%s\" not available!"), {worst->Task.DestDir}) + u'\n';
  text += SafeFormat(_("Monitored directory \"%s\""), {TwoDigits(index + 1) + QStringLiteral(": ") + worst->Task.Dir}) +
          u'\n';
  if (limit > 0) text += SafeFormat(_("This was the case with the last %u backups."), {worst->Task.ErrCount}) + u'\n';
  return text + _("Please check that the backup medium is connected correctly!");
}

bool TMonitorController::OpenLogFile() {
  const QString name = AddPath(LogDir, QStringLiteral("ArcavelWatchdog ") +
                                           Clock().NowLocal().date().toString(QStringLiteral("yyyy-MM-dd")) +
                                           QStringLiteral(".log"));
  if (!EntryExists(name) && CreateEmptyUtf8File(name) != 0) return false;
  // Never through a link in the last component, never a FIFO.
  const int fd = OpenRegularFile(FileNameToBytes(name), O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return false;
  if (logFile_.open(fd, QIODevice::WriteOnly | QIODevice::Append, logFile_.AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

void TMonitorController::CloseLogFile() {
  if (logFile_.isOpen()) logFile_.close();
}

void TMonitorController::AddLog(const QString &text) {
  emit LogLine(text);
  if (!logFile_.isOpen()) return;
  QByteArray bytes = text.toUtf8();
  bytes.replace("\r\n", "\n");
  bytes += '\n';
  // A log file that cannot be written is given up for this pass; the window keeps the lines.
  if (logFile_.write(bytes) != bytes.size() || !logFile_.flush()) logFile_.close();
}

}  // namespace arcavel
