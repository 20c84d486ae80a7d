#pragma once
// The byte work of one archive entry: writing its data (stored, deflated, AES), extracting,
// verifying and comparing it. It keeps the running CRC-32 and byte totals, waits on a pause
// gate, notices a cancel after each buffer and reports progress. It depends on no thread: the
// archive's worker threads run it, and so can any thread that prepares entry data for a writer
// that appends it later (parallel compression).

#include "copyengine/CopyErrors.h"
#include "copyengine/ZipStream.h"
#include "copyengine/ZLibStreams.h"
#include "copyengine/ZipDirectory.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class TEncryption;
class TPauseGate;
class TWorkPool;

inline constexpr int kZipDefaultBufferSize = 524288;
// Staging limits: compressed data of an entry being written is kept in memory up to 50 MiB,
// decrypted data of an entry being read up to 1 MiB; more goes to a staging file.
inline constexpr int64_t kZipWriteStagingLimit = 52428800;
inline constexpr int64_t kZipReadStagingLimit = 1048576;
// Data larger than this is deflated in pieces of this size on the threads of a pool, when one is
// given (TZipEntryWork::Pool).
inline constexpr int64_t kZipDeflatePiece = 1048576;

// A stream that keeps its data in memory until it grows beyond a limit and then moves it to an
// anonymous staging file. Staging of entry data whose size is not known in advance.
class TSpillStream : public TStream {
 public:
  TSpillStream(int64_t memoryLimit, QString stagingDir);
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  bool InMemory() const { return !file_; }

 private:
  TStream &Current() { return file_ ? static_cast<TStream &>(*file_) : memory_; }
  int64_t limit_;
  QString dir_;
  TMemoryStream memory_;
  std::unique_ptr<TZipStream> file_;
};

class TZipEntryWork {
 public:
  explicit TZipEntryWork(int bufSize = kZipDefaultBufferSize);

  // Receives bytes of extracted data; returns 0 or a code that ends the extraction.
  using TSink = std::function<int(const uint8_t *data, int64_t count)>;

  TFileProgressEvent OnProgress;
  TPauseGate *Gate = nullptr;                 // not owned
  const std::atomic<bool> *UserBreak = nullptr;  // not owned; true = cancel
  bool SpeedLimit = true;
  TZCompressionLevel Level = zcDefault;
  QString TempDir;  // staging folder
  // Not owned: with it, large data is deflated in pieces on its threads (one file no longer
  // holds the whole archive up behind one thread).
  TWorkPool *Pool = nullptr;

  // Results of the last operation.
  uint32_t Crc = 0;
  int64_t UTotal = 0;
  int64_t CTotal = 0;
  QString SysErrMsg;

  void Reset() { Crc = 0, UTotal = 0, CTotal = 0, SysErrMsg.clear(); }

  // Copies length bytes (dest may be null: then they are only counted and checksummed).
  int CopyData(TStream &source, TStream *dest, int64_t length, TFileAction action);
  // Raw-deflates source from its position to its end into dest.
  int DeflateData(TStream &source, TStream &dest);
  // Raw-inflates length compressed bytes of source into sink (null: only checksummed). With
  // limit >= 0, data beyond limit bytes is damage (260): it never reaches the sink.
  int InflateData(TStream &source, int64_t length, const TSink &sink, TFileAction action, int64_t limit = -1);

  // The entry data of a file of size bytes: deflated when compress (always when encrypted and
  // not empty), stored otherwise; with enc, the AES stream around it. Sets UTotal (bytes read),
  // CTotal (bytes written, salt and code included) and Crc. 260 when the source did not deliver
  // size bytes, 266 when the encryption failed, 128 on cancel, 261/263 on write failures.
  int WriteEntryData(TStream &source, int64_t size, TStream &dest, bool compress, TEncryption *enc);

  // Extracts an entry's data at source's position into sink. 260 on a CRC mismatch or damaged
  // data (also more or fewer bytes than the declared size), 267 for encrypted data without a key
  // or with a wrong key or code, 257 when no staging file can be made, 290 for a compression
  // method other than stored and deflate, 128 on cancel.
  int ExtractData(TStream &source, const TZipFileInfo &info, const TSink &sink, TEncryption *enc);

  // Checks written entry data: the authentication code of an encrypted entry, else the CRC of
  // the unpacked data. 268 when the check fails.
  int VerifyData(TStream &source, int64_t length, uint32_t crc, bool compressed, TEncryption *enc);

  // Compares an entry with a reference stream piece by piece, without holding the unpacked
  // data: 277 sizes differ, 286 content differs, 260 read errors.
  int CompareData(TStream &source, const TZipFileInfo &info, TStream &reference, TEncryption *enc);

  // The sink that writes into a stream (261/263 on failures).
  TSink StreamSink(TStream &dest);

 private:
  bool Cancelled() const { return UserBreak && UserBreak->load(std::memory_order_relaxed); }
  void Pause();
  void Report(TFileAction action, int64_t count, bool speedLimit);
  int WriteFailure(const Exception &e);
  // Extracted data that is not as long as the entry says: damage (260).
  int SizeMismatch();
  int DeflatePieces(TStream &source, TStream &dest);
  // The transfer buffer, allocated at first use and no larger than the work needs (many small
  // entries then cost no large allocations).
  struct TWorkBuffer {
    std::unique_ptr<uint8_t[]> p;
    int64_t n = 0;
    int64_t max = kZipDefaultBufferSize;
    // Room for want bytes and one more (so that a read shows the data's end), within max.
    void Fit(int64_t want) {
      const int64_t m =
          std::max<int64_t>(std::min<int64_t>(want, max - 1) + 1, std::min<int64_t>(65536, max));
      if (m > n) p.reset(new uint8_t[size_t(m)]), n = m;
    }
    uint8_t *data() {
      if (!p) Fit(max);
      return p.get();
    }
    size_t size() {
      if (!p) Fit(max);
      return size_t(n);
    }
  };
  TWorkBuffer buffer_;
};

}  // namespace arcavel
