#include "model/RunningLock.h"

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/LockedFile.h"
#include "platform/PathQueries.h"

namespace arcavel {
namespace {

constexpr int64_t kLockedBytes = 10;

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

bool TRunningLock::Create(const QString &folder, const QString &text) {
  path_ = LockPath(folder);
  TLockedFile file;
  if (TLockedFile::CreateNew(path_, Utf16LeBytes(text), kLockedBytes, file) != ERROR_SUCCESS) return false;
  // A lock still held from an earlier Create is given up for the new one.
  held_.RemoveAndClose();
  held_ = std::move(file);
  return true;
}

void TRunningLock::Release() {
  if (held_.IsOpen()) {
    // The name goes first, the lock with the close: no other process ever finds the file unlocked.
    held_.RemoveAndClose();
    return;
  }
  if (path_.isEmpty()) return;
  TLockedFile stale;
  if (TLockedFile::OpenAndLock(path_, kLockedBytes, stale) == ERROR_SUCCESS) stale.RemoveAndClose();
  path_.clear();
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

bool RunningLockExists(const QString &folder) { return EntryExists(LockPath(folder), false); }

}  // namespace arcavel
