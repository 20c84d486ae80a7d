#include "watchdog/FolderWatch.h"

#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/Translate.h"
#include "watchdog/TreeList.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace arcavel {

namespace {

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
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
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
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  AddTree(QString(), false);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TFolderWatch::ReadEvents);
  return true;
}

void TFolderWatch::Stop() {
  if (!Running()) return;
  // Stop may come from the notifier's own signal (the watched folder vanished): it goes later.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
  ::close(fd_);
  fd_ = -1;
  translator_ = TEventTranslator();
}

int TFolderWatch::AddOne(const QString &relDir) {
  const QByteArray path = FileNameToBytes(relDir.isEmpty() ? root_ : root_ + u'/' + relDir);
  const int wd = ::inotify_add_watch(fd_, path.constData(), kFolderMask);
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

void TFolderWatch::AddTree(const QString &relDir, bool report) {
  std::vector<QString> todo{relDir};
  while (!todo.empty()) {
    const QString dir = todo.back();
    todo.pop_back();
    ListTree(root_, dir, false, [&](const QString &rel, bool isDir) {
      if (isDir) {
        if (AddOne(rel) >= 0) todo.push_back(rel);
      } else if (report) {
        emit Notify(id_, waAdded, rel);
      }
    });
  }
}

void TFolderWatch::ReadEvents() {
  if (!Running()) return;
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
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
            ::inotify_rm_watch(fd_, wd);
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
  }
}

}  // namespace arcavel
