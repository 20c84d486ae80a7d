#include "model/RunningLock.h"

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/LockedFile.h"

#include <mutex>


namespace arcavel {
namespace {

constexpr int64_t kLockedBytes = 10;

std::mutex g_mutex;
QString g_path;      // the lock file last named
TLockedFile g_held;  // the lock this process holds

QString LockPath(const QString &folder) {
  if (folder.isEmpty()) return kRunningLockName;
  return folder.endsWith(u'/') ? folder + kRunningLockName : folder + u'/' + kRunningLockName;
}

QByteArray Utf16LeBytes(const QString &text) {
  QByteArray b;
  b.reserve(text.size() * 2);
  for (QChar c : text) {
    b.append(char(c.unicode() & 0xFF));
    b.append(char(c.unicode() >> 8));
  }
  return b;
}

QString FromUtf16LeBytes(const QByteArray &b) {
  QString s;
  const qsizetype n = b.size() / 2;
  s.reserve(n);
  for (qsizetype i = 0; i < n; ++i)
    s.append(QChar(char16_t(uint8_t(b[2 * i]) | (uint16_t(uint8_t(b[2 * i + 1])) << 8))));
  return s;
}

}  // namespace

bool CreateRunningLock(const QString &folder, const QString &text) {
  std::lock_guard lock(g_mutex);
  g_path = LockPath(folder);
  TLockedFile file;
  if (TLockedFile::CreateNew(g_path, Utf16LeBytes(text), kLockedBytes, file) != ERROR_SUCCESS) return false;
  // A lock still held from an earlier run of this process is given up for the new one.
  g_held.RemoveAndClose();
  g_held = std::move(file);
  return true;
}

void ReleaseRunningLock() {
  std::lock_guard lock(g_mutex);
  if (g_held.IsOpen()) {
    // The name goes first, the lock with the close: no other process ever finds the file unlocked.
    g_held.RemoveAndClose();
    return;
  }
  if (g_path.isEmpty()) return;
  TLockedFile stale;
  if (TLockedFile::OpenAndLock(g_path, kLockedBytes, stale) == ERROR_SUCCESS) stale.RemoveAndClose();
}

bool ReadRunningLock(const QString &folder, QString &text, QDateTime &time) {
  text.clear();
  time = Clock().NowLocal();
  const QString path = LockPath(folder);
  TLockedFile file;
  // Taking the lock is the test: it fails while a run holds it, and only one of several starting
  // instances gets a left-over file.
  const uint32_t rc = TLockedFile::OpenAndLock(path, kLockedBytes, file);
  if (rc != ERROR_SUCCESS) return false;  // none, held by a run, or not ours to judge
  QByteArray data;
  const bool ok = file.ReadAll(data);
  if (ok) {
    time = file.LastWriteTimeUtc().toLocalTime();
    text = FromUtf16LeBytes(data);
  }
  file.RemoveAndClose();
  return ok;
}

bool RunningLockExists(const QString &folder) { return TLockedFile::Exists(LockPath(folder)); }

}  // namespace arcavel
