#include "watchdog/FolderWatch.h"

#include "base/BackgroundJob.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "platform/DirCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Translate.h"
#include "watchdog/TreeList.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace arcavel {

namespace {

// What the thread spends on a burst before it lets other events (the user's) have their turn.
constexpr int64_t kTurnNs = 10'000'000;

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace

TFolderWatch::TFolderWatch(int id, QObject *parent) : QObject(parent), id_(id) {}

TFolderWatch::~TFolderWatch() { Stop(); }

bool TFolderWatch::Start(const QString &dir, QString *error) {
  if (Running()) return true;
  if (dir.trimmed().isEmpty()) {
    if (error) *error = _("Please specify a directory to watch");
    return false;
  }
  fd_ = sys::InotifyInit(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = SystemErrorText(LastError());
    return false;
  }
  root_ = dir.endsWith(u'/') && dir.size() > 1 ? dir.left(dir.size() - 1) : dir;
  limitLogged_ = false;
  if (AddOne(QString()) < 0) {
    const uint32_t rc = LastError();
    if (error)
      *error = SafeFormat(_("Error trying to create file handle for \"%s\". Error code: %d"), {root_, int(rc)});
    sys::Close(fd_);
    fd_ = -1;
    return false;
  }
  ++generation_;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TFolderWatch::ReadEvents);
  AddTree(QString(), false);
  return true;
}

void TFolderWatch::Stop() {
  if (!Running()) return;
  for (const auto &job : jobs_) job->Cancel();
  jobs_.clear();
  pending_ = 0;
  ++generation_;
  // Stop may come from the notifier's own signal (the watched folder vanished): it goes later.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
  sys::Close(fd_);
  fd_ = -1;
  translator_ = TEventTranslator();
}

int TFolderWatch::AddOne(const QString &relDir) {
  const QByteArray path = FileNameToBytes(relDir.isEmpty() ? root_ : root_ + u'/' + relDir);
  const int wd = sys::InotifyAddWatch(fd_, path.constData(), kFolderMask);
  if (wd < 0) {
    if (errno == ENOSPC && !limitLogged_) {
      // The per-user number of watches (fs.inotify.max_user_watches) is used up: changes below
      // this folder are not seen until it is raised.
      limitLogged_ = true;
      emit Error(id_, int(ErrnoToError(ENOSPC)),
                 SafeFormat(_("watch limit reached: \"%s\" and the folders after it are not watched"),
                            {root_ + u'/' + relDir}));
    }
    return -1;
  }
  translator_.AddWatch(wd, relDir);
  return wd;
}

struct TFolderWatch::TTreeWatches {
  std::vector<std::pair<int, QString>> Watches;  // descriptor and folder
  std::vector<QString> Files;                    // reported as added
  QString LimitAt;                               // the first folder the watch limit refused
};

void TFolderWatch::AddTree(const QString &relDir, bool report) {
  // The job adds the watches through a descriptor of its own to the same inotify instance: a
  // Stop meanwhile closes ours, and a later Start's new instance is never touched by it.
  const int fd = sys::DupCloExec(fd_);
  if (fd < 0) return;
  if (pending_++ == 0) notifier_->setEnabled(false);
  std::erase_if(jobs_, [](const std::shared_ptr<TBackgroundJob> &j) { return j->Ended(); });
  jobs_.push_back(RunBackgroundJob<TTreeWatches>(
      this,
      [fd, root = root_, relDir, report](const TBackgroundJob &job) {
        TTreeWatches out;
        std::vector<QString> todo{relDir};
        while (!todo.empty() && !job.Cancelled()) {
          const QString dir = todo.back();
          todo.pop_back();
          ListTree(root, dir, false, [&](const QString &rel, bool isDir) {
            if (!isDir) {
              if (report) out.Files.push_back(rel);
              return;
            }
            const QByteArray path = FileNameToBytes(root + u'/' + rel);
            const int wd = sys::InotifyAddWatch(fd, path.constData(), kFolderMask);
            if (wd >= 0) {
              out.Watches.emplace_back(wd, rel);
              todo.push_back(rel);
            } else if (errno == ENOSPC && out.LimitAt.isEmpty()) {
              out.LimitAt = rel;
            }
          });
        }
        sys::Close(fd);
        return out;
      },
      [this, generation = generation_](TTreeWatches tree) { TreeWatched(generation, std::move(tree)); }));
}

void TFolderWatch::TreeWatched(int generation, TTreeWatches &&tree) {
  if (generation != generation_ || !Running()) return;
  for (const auto &[wd, rel] : tree.Watches) translator_.AddWatch(wd, rel);
  if (!tree.LimitAt.isEmpty() && !limitLogged_) {
    // The per-user number of watches (fs.inotify.max_user_watches) is used up: changes below
    // this folder are not seen until it is raised.
    limitLogged_ = true;
    emit Error(id_, int(ErrnoToError(ENOSPC)),
               SafeFormat(_("watch limit reached: \"%s\" and the folders after it are not watched"),
                          {root_ + u'/' + tree.LimitAt}));
  }
  ReportAdded(generation, std::make_shared<std::vector<QString>>(std::move(tree.Files)), 0);
}

void TFolderWatch::ReportAdded(int generation, std::shared_ptr<std::vector<QString>> files, size_t from) {
  if (generation != generation_ || !Running()) return;
  // A few milliseconds at a time: a tree of a hundred thousand files moved in must not hold the
  // thread (each report is looked at by the owner), however slow the machine.
  QElapsedTimer turn;
  turn.start();
  size_t end = from;
  while (end < files->size() && (end == from || turn.nsecsElapsed() < kTurnNs)) {
    emit Notify(id_, waAdded, (*files)[end]);
    // Freed as it goes: freeing the whole list at its end would hold the thread.
    (*files)[end++] = QString();
    if (generation != generation_ || !Running()) return;
  }
  if (end < files->size()) {
    QTimer::singleShot(0, this, [this, generation, files, end] { ReportAdded(generation, files, end); });
    return;
  }
  // Reading goes on once every listing has been taken in; what came meanwhile waits in the
  // kernel's queue.
  if (--pending_ == 0) notifier_->setEnabled(true);
}

void TFolderWatch::ReadEvents() {
  if (!Running()) return;
  // Small reads: the records of one read are handled in one go.
  alignas(inotify_event) char buf[8 * 1024];
  // A burst is read in slices: what is left makes the notifier fire again after other events.
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    const ssize_t n = sys::Read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    const std::vector<TWatchStep> steps = translator_.Translate(SplitInotifyBuffer(buf, size_t(n)));
    for (const TWatchStep &s : steps) {
      switch (s.Kind) {
        case TWatchStep::File:
          emit Notify(id_, s.Action, s.Name);
          break;
        case TWatchStep::NewFolder:
          if (AddOne(s.Name) >= 0) AddTree(s.Name, true);
          // Files written into the folder before its watch existed are found by the walk.
          break;
        case TWatchStep::FolderGone:
          for (const int wd : translator_.WatchesBelow(s.Name)) {
            sys::InotifyRmWatch(fd_, wd);
            translator_.RemoveWatch(wd);
          }
          emit FolderRenamed(id_, s.Name, QString());
          break;
        case TWatchStep::FolderMoved:
          emit FolderRenamed(id_, s.From, s.Name);
          AddTree(s.Name, true);
          break;
        case TWatchStep::WatchEnded:
          if (s.Name.isEmpty()) {
            emit Error(id_, int(ErrnoToError(ENOENT)),
                       SafeFormat(_("Directory \"%s\" is no longer watched"), {root_}));
            Stop();
            return;
          }
          break;
        case TWatchStep::Overflow:
          emit Error(id_, kWatchOverflow, SystemErrorText(kWatchOverflow));
          // Folders created while records were lost get their watches now.
          AddTree(QString(), false);
          emit Rescan(id_);
          break;
      }
      if (!Running()) return;
    }
    // A tree being listed: the records after this batch wait until its watches are known.
    if (pending_ > 0 || slice.nsecsElapsed() > kTurnNs) return;
  }
}

}  // namespace arcavel
