/*
 * Keeps journal lines in memory under one mutex and has a single thread carry them to disk. Add
 * and Clear only change buffer_ and truncate_ and wake Writer, which takes both in one step, lets
 * go of the mutex and does the file work through OpenFile. Read opens the path on its own without
 * the mutex, so it sees only what has already reached the file.
 */
#include "watchdog/PendingJournal.h"

#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

#include <utility>

namespace arcavel {

namespace {

// Encoding also escapes blanks, line ends and the percent sign, so the separators of fields and
// records cannot occur inside a field: "a b" becomes "a%20b".
QByteArray Field(const QString &text) { return FileNameToBytes(text).toPercentEncoding(); }

QString FromField(const QByteArray &field) {
  return FileNameFromBytes(QByteArray::fromPercentEncoding(field));
}

}  // namespace

TPendingJournal::TPendingJournal(QString path) : path_(std::move(path)) {
  // Started in the body, once every member that Writer uses has been constructed.
  thread_ = std::thread([this] { Writer(); });
}

TPendingJournal::~TPendingJournal() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // The descriptor belongs to the writer thread, so it is closed only after the join.
  if (fd_ >= 0) sys::Close(fd_);
}

QString TPendingJournal::DefaultPath() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !base.startsWith(u'/'))
    base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
  return base + QStringLiteral("/arcavel/watchdog/pending.log");
}

std::vector<TPendingJournal::TRecord> TPendingJournal::Read() const {
  std::vector<TRecord> out;
  const int fd = sys::Open(FileNameToBytes(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  QByteArray all;
  char buf[65536];
  for (;;) {
    const ssize_t n = sys::Read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, n);
  }
  sys::Close(fd);
  qsizetype at = 0;
  for (;;) {
    const qsizetype end = all.indexOf('\n', at);
    if (end < 0) break;  // a last line without its end was cut off
    const QList<QByteArray> fields = all.mid(at, end - at).split(' ');
    at = end + 1;
    // A line such as "a b " splits into three fields with an empty last one and is skipped, since
    // a record without a file name is of no use.
    if (fields.size() != 3 || fields[2].isEmpty()) continue;
    out.push_back({FromField(fields[0]), FromField(fields[1]), FromField(fields[2])});
  }
  return out;
}

void TPendingJournal::Add(const QString &task, const QString &dir, const QString &name) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    buffer_ += Field(task) + ' ' + Field(dir) + ' ' + Field(name) + '\n';
  }
  wake_.notify_one();
}

void TPendingJournal::Clear() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Lines still queued go together with the file's content. Lines added after this are written
    // behind the truncation and so survive it.
    buffer_.clear();
    truncate_ = true;
  }
  wake_.notify_one();
}

void TPendingJournal::Flush() {
  std::unique_lock<std::mutex> hold(lock_);
  // busy_ covers the batch that has left buffer_ but is still being written; without it the wait
  // could end too early.
  done_.wait(hold, [this] { return buffer_.isEmpty() && !truncate_ && !busy_; });
}

bool TPendingJournal::OpenFile(bool truncate) {
  // The descriptor stays open from batch to batch; only a truncation opens the file anew.
  if (fd_ >= 0 && !truncate) return true;
  if (fd_ >= 0) sys::Close(fd_);
  const QString folder = QDir::cleanPath(path_ + QStringLiteral("/.."));
  QDir().mkpath(QDir::cleanPath(folder + QStringLiteral("/..")));
  // The folder is the watchdog's own: made private, a link in its place is not followed.
  const QByteArray folderBytes = FileNameToBytes(folder);
  sys::MkDir(folderBytes.constData(), 0700);
  const int dirFd = sys::Open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    fd_ = -1;
    return false;
  }
  const QByteArray leaf = FileNameToBytes(path_.mid(path_.lastIndexOf(u'/') + 1));
  fd_ = sys::OpenAt(dirFd, leaf.constData(),
                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
  sys::Close(dirFd);
  return fd_ >= 0;
}

void TPendingJournal::Writer() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || truncate_ || !buffer_.isEmpty(); });
    const bool truncate = std::exchange(truncate_, false);
    const QByteArray bytes = std::exchange(buffer_, QByteArray());
    const bool stopping = stop_;
    // Stopping ends the loop only when nothing was taken. A last batch is written first, and the
    // next turn finds both empty and returns.
    if (!truncate && bytes.isEmpty()) {
      if (stopping) return;
      continue;
    }
    busy_ = true;
    hold.unlock();
    // One write per batch: a kill leaves whole lines and at most one cut-off last line. A journal
    // that cannot be written costs only the protection against a kill.
    if (OpenFile(truncate)) {
      qsizetype done = 0;
      while (done < bytes.size()) {
        const ssize_t n = sys::Write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
      }
    }
    hold.lock();
    busy_ = false;
    done_.notify_all();
  }
}

}  // namespace arcavel
