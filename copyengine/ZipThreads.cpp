/*
 * Runs the work for one archive entry on a thread of its own, or on the caller's with RunHere. Run
 * calls the derived class's Execute, turns its exceptions into a code, adds the Zip action and
 * then reports the end. Pause and cancel reach the worker through a gate and a flag that the base
 * class owns and Work points to. An object serves one run, because its done flag is not reset.
 */
#include "copyengine/ZipThreads.h"
#include "platform/Translate.h"

#include "copyengine/AesCrypt.h"

namespace arcavel {

TZipThread::TZipThread(int bufSize, bool speedLimit, const TFileProgressEvent &onProgress) : Work(bufSize) {
  Work.SpeedLimit = speedLimit;
  Work.OnProgress = onProgress;
  Work.Gate = &gate_;
  Work.UserBreak = &userBreak_;
}

TZipThread::~TZipThread() {
  // After RunHere, or without Start, there is nothing to join. A std::thread destroyed while
  // joinable would end the program.
  if (thread_.joinable()) {
    CancelThread();
    thread_.join();
  }
}

void TZipThread::Start() { thread_ = std::thread([this] { Run(); }); }

void TZipThread::CancelThread() {
  // The flag is set before the gate opens, so that a worker let go from a pause finds the cancel
  // and not more work.
  userBreak_.store(true, std::memory_order_relaxed);
  gate_.Release();
}

void TZipThread::Run() {
  int r = 0;
  try {
    r = Execute();
  } catch (const std::bad_alloc &) {
    Work.SysErrMsg = _("Out of memory");
    r = ceRead;
  } catch (const std::exception &e) {
    Work.SysErrMsg = QString::fromUtf8(e.what());
    r = ceRead;
  }
  // A pause set near the end also holds back the report: Done stays false until the gate lets the
  // thread pass.
  gate_.Wait();
  // Written before done_ is stored with release, so a caller that saw Done reads the final code. A
  // cancel, 0x80, becomes 0x4080.
  error_ = r ? (r | eaZip) : 0;
  {
    // Under the mutex, so that the change cannot fall between WaitFor's look at Done and its
    // sleep, where the notice would be lost.
    std::lock_guard lock(doneMutex_);
    done_.store(true, std::memory_order_release);
  }
  doneCv_.notify_all();
}

bool TZipThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMutex_);
  return doneCv_.wait_for(lock, timeout, [this] { return Done(); });
}

// --- write ---

TZipWriteThread::TZipWriteThread(QString sourceName, TEncryption *enc, TStream *dest, bool compress,
                                 bool speedLimit, int bufSize, const TFileProgressEvent &onProgress)
    : TZipThread(bufSize, speedLimit, onProgress), sourceName_(std::move(sourceName)), enc_(enc),
      dest_(dest), compress_(compress) {}

TZipWriteThread::TZipWriteThread(TStream &source, int64_t size, TEncryption *enc, TStream *dest,
                                 bool compress, bool speedLimit, int bufSize,
                                 const TFileProgressEvent &onProgress)
    : TZipThread(bufSize, speedLimit, onProgress), source_(&source), size_(size), enc_(enc), dest_(dest),
      compress_(compress) {}

int TZipWriteThread::Execute() {
  std::unique_ptr<TZipStream> file;
  TStream *source = source_;
  int64_t size = size_;
  if (!sourceName_.isEmpty()) {
    try {
      file = std::make_unique<TZipStream>(sourceName_, fmOpenRead | fmShareDenyNone);
      size = file->Size();
    } catch (const Exception &e) {
      Work.SysErrMsg = e.Message();
      return ceOpen;
    }
    source = file.get();
  }
  if (!source) return 0x112;  // 274: no source
  if (dest_) return Work.WriteEntryData(*source, size, *dest_, compress_, enc_);
  Work.Reset();
  if (Work.OnProgress) Work.OnProgress(acPrepare, -size, false);
  return Work.CopyData(*source, nullptr, size, acPrepare);
}

// --- verify ---

TZipVerifyThread::TZipVerifyThread(TEncryption *enc, uint32_t crc, TStream &source, int64_t length,
                                   bool compressed, bool speedLimit, int bufSize,
                                   const TFileProgressEvent &onProgress)
    : TZipThread(bufSize, speedLimit, onProgress), enc_(enc), crc_(crc), source_(source), length_(length),
      compressed_(compressed) {}

int TZipVerifyThread::Execute() { return Work.VerifyData(source_, length_, crc_, compressed_, enc_); }

// --- read and compare ---

TZipReadThread::TZipReadThread(TStream &source, TStream &dest, TEncryption *enc, const TZipFileInfo &info,
                               bool speedLimit, int bufSize, const TFileProgressEvent &onProgress)
    : TZipThread(bufSize, speedLimit, onProgress), source_(source), dest_(dest), enc_(enc), info_(info) {}

TZipReadThread::TZipReadThread(TStream &source, TStream &dest, bool speedLimit, int bufSize,
                               const TFileProgressEvent &onProgress)
    : TZipThread(bufSize, speedLimit, onProgress), source_(source), dest_(dest), readLocalHeader_(true) {}

int TZipReadThread::Execute() {
  if (readLocalHeader_ && !ReadZipLocalHeader(source_, info_)) return ceRead;
  return Work.ExtractData(source_, info_, Work.StreamSink(dest_), enc_);
}

int TZipCompareThread::Execute() {
  if (readLocalHeader_ && !ReadZipLocalHeader(source_, info_)) return ceRead;
  return Work.CompareData(source_, info_, dest_, enc_);
}

bool ReadZipLocalHeader(TStream &stream, TZipFileInfo &info) {
  try {
    QByteArray buf(kZipLocalHeaderSize, Qt::Uninitialized);
    // The lengths of the name and the extra field are known only from the fixed part, so that is
    // read alone first; then the whole header is parsed to fill info.
    ReadExact(stream, buf.data(), kZipLocalHeaderSize);
    TZipLocalHeader h;
    if (!h.Parse(reinterpret_cast<const uint8_t *>(buf.constData()), buf.size())) return false;
    buf.resize(kZipLocalHeaderSize + h.NameLength + h.ExtraLength);
    ReadExact(stream, buf.data() + kZipLocalHeaderSize, h.NameLength + h.ExtraLength);
    return ParseZipLocalHeader(reinterpret_cast<const uint8_t *>(buf.constData()), buf.size(), info) > 0;
  } catch (const Exception &) {
    return false;
  }
}

}  // namespace arcavel
