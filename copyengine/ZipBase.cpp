/*
 * Does the groundwork for an archive: opening its file and segments, encrypting names, reporting
 * progress and running a worker. Progress reports pass through the rate limiter to the caller's
 * handler; the encryption is given that same chain, so SetOnProgress and InitEncryption both hand
 * it over. RunThread keeps the caller waiting until the worker has ended, because both use the
 * archive's streams.
 */
#include "copyengine/ZipBase.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/RateLimit.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipThreads.h"
#include "platform/StagingFolder.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QRandomGenerator>

#include <chrono>
#include <thread>

namespace arcavel {

EZipError::EZipError(QString message, int32_t errCode, QString sysErrMsg)
    : message_(std::move(message)), utf8_(message_.toUtf8()), zipError_(errCode | eaZip),
      sysErrMsg_(std::move(sysErrMsg)) {}

TZip::TZip(const QString &zipName, const QString &password, int keyMode, int bufSize, TOpenMode mode)
    : FBufferSize(bufSize < 1 ? 524288 : bufSize), ZName(zipName) {
  // The writer makes its own (temporary) file.
  if (mode == omReadArchive) FStream = std::make_unique<TZipStream>(zipName, fmOpenRead | fmShareDenyNone);
  SetTempDir(QString());
  InitEncryption(password, keyMode);
}

TZip::~TZip() = default;

// Drops what an earlier password set up. An empty password also switches name encryption off.
void TZip::InitEncryption(const QString &password, int keyMode) {
  FEncryption.reset();
  FEncrypt = !password.isEmpty();
  PkExtraCrypt = TPKExtraEncField();
  if (!FEncrypt) {
    FEncNames = false;
    return;
  }
  FEncryption = std::make_unique<TEncryption>(PasswordBytes(password), keyMode, FBufferSize);
  PkExtraCrypt.Mode = uint8_t(FEncryption->KeyMode());
  FEncryption->OnProgress = FOnProgress;
}

TFileProgressEvent RateLimitedProgress(TFileProgressEvent handler, std::shared_ptr<TRateLimit> limit,
                                       const std::atomic<bool> *cancel) {
  if (!limit) return handler;
  // Counts are running totals while the limiter needs steps: reports of 65536 and 196608 take
  // 65536 and 131072. A negative count starts over at 0. The counter is shared because copying a
  // std::function copies the lambda, and each copy would otherwise charge the same bytes again.
  auto done = std::make_shared<int64_t>(0);
  return [handler = std::move(handler), limit = std::move(limit), cancel, done](TFileAction action, int64_t count,
                                                                                 bool speedLimit) {
    if (handler) handler(action, count, speedLimit);
    if (count < 0) {
      *done = 0;
      return;
    }
    if (!speedLimit || count <= *done) return;
    const int64_t moved = count - *done;
    *done = count;
    // The repeated reports go straight to handler with speedLimit false, so waiting is not charged
    // as moved bytes.
    limit->Take(moved, [cancel] { return cancel && cancel->load(); }, [&handler, action, count] {
      if (handler) handler(action, count, false);
    });
  };
}

void TZip::SetOnProgress(TFileProgressEvent handler) {
  userProgress_ = std::move(handler);
  FOnProgress = RateLimitedProgress(userProgress_, FRateLimit, &FCanceled);
  if (FEncryption) FEncryption->OnProgress = FOnProgress;
}

void TZip::SetRateLimit(std::shared_ptr<TRateLimit> limit) {
  FRateLimit = std::move(limit);
  // Wraps the caller's own handler anew; wrapping FOnProgress would stack the new limit on the old
  // one.
  SetOnProgress(userProgress_);
}

void TZip::SetTempDir(const QString &dir) {
  if (!dir.isEmpty() && PathIsFolder(dir))
    fZipTmpDir = dir;
  else
    fZipTmpDir = StagingFolder();
  if (fZipTmpDir.isEmpty()) fZipTmpDir = QDir::tempPath();
}

int TZip::IndexOf(const QString &name) const {
  for (size_t i = 0; i < FileList.size(); ++i)
    if (FileList[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// The plain text is a little-endian 16-bit length, the name and filler: a 5-byte name gets 26
// filler bytes and becomes 33 bytes. The length lets DecryptName cut the filler off, and its 16
// bits are why names above 65535 bytes are refused.
bool TZip::EncryptName(const QByteArray &name, QByteArray &data) {
  if (name.isEmpty() || !FEncryption || name.size() > 0xFFFF) return false;
  QByteArray plain;
  PutLE16(plain, uint16_t(name.size()));
  plain += name;
  // Short names are padded so that their length does not show.
  for (qsizetype i = name.size(); i < 31; ++i) plain.append(char(33 + QRandomGenerator::global()->bounded(64)));
  TMemoryStream source, dest;
  WriteAll(source, plain.constData(), plain.size());
  SeekOrThrow(source, 0, soBeginning);
  FEncryption->SetKeyMode(PkExtraCrypt.Mode);
  if (!FEncryption->EncryptStream(source, dest, false)) return false;
  data = dest.Data();
  return true;
}

bool TZip::DecryptName(const QByteArray &data, QByteArray &name) {
  if (data.isEmpty() || !FEncryption) return false;
  TMemoryStream source, dest;
  WriteAll(source, data.constData(), data.size());
  SeekOrThrow(source, 0, soBeginning);
  FEncryption->SetKeyMode(PkExtraCrypt.Mode);
  if (!FEncryption->DecryptStream(source, &dest, data.size(), false)) return false;
  const QByteArray &plain = dest.Data();
  if (plain.size() < 2) return false;
  const int length = GetLE16(reinterpret_cast<const uint8_t *>(plain.constData()));
  // The length must fit the bytes behind the prefix: 33 plain bytes hold a name of at most 31. On
  // failure name is left untouched.
  if (length > plain.size() - 2) return false;
  name = plain.mid(2, length);
  return true;
}

void TZip::DoProgress(TFileAction action, int64_t count, bool speedLimit) {
  if (FOnProgress) FOnProgress(action, count, speedLimit);
}

void TZip::RunThread(TZipThread &thread, int64_t workSize) {
  {
    // The lock covers the pointer, not the work, so it is free while the worker runs. ZipThread is
    // cleared at the end because the thread object is the caller's.
    std::lock_guard lock(threadMutex_);
    ZipThread = &thread;
  }
  if (workSize <= 1048576) {
    thread.RunHere();
  } else {
    thread.Start();
  }
  while (!thread.WaitFor(std::chrono::milliseconds(10))) {
    if (OnTimeout && OnTimeout()) {
      // Give up: the thread ends after its current buffer. It is awaited here, since it works
      // on the archive's streams, which the caller touches next.
      thread.CancelThread();
      while (!thread.WaitFor(std::chrono::milliseconds(10))) {
      }
      break;
    }
  }
  std::lock_guard lock(threadMutex_);
  ZipThread = nullptr;
}

// A null stream with result 0 means that the segment is the current one and nothing was opened; 36
// means that its file could not be opened.
int TZip::OpenSegment(int segment, std::unique_ptr<TZipStream> &stream) {
  stream.reset();
  if (segment == FCurSeg) return 0;
  try {
    stream = std::make_unique<TZipStream>(SegmentFileName(ZName, segment), fmOpenRead | fmShareDenyNone);
  } catch (const Exception &) {
    return 36;
  }
  return 0;
}

int TZip::CopyStreamData(TStream &source, TStream &dest, int64_t length, TFileAction action, QString &sysErrMsg,
                         bool limited) {
  TZipEntryWork work(FBufferSize);
  work.OnProgress = [this, action](TFileAction, int64_t count, bool speedLimit) {
    DoProgress(action, count, speedLimit);
  };
  work.SpeedLimit = limited && !IsTemp;
  work.UserBreak = &FCanceled;
  const int r = work.CopyData(source, &dest, length, action);
  sysErrMsg = work.SysErrMsg;
  return r;
}

}  // namespace arcavel
