#pragma once
// The byte-for-byte comparison of a plain backup copy with the file it was made from, for
// walkers that compare many files on a few threads: two reads per buffer and a memcmp, with the
// buffers kept per thread between files. It decides only the common outcomes (equal, different
// size, different content, cancelled); anything else (a file that cannot be opened or read, a
// file that shrank while read, no regular file) is left to TCompareThread, which then reports
// the error in full and exactly as it always did.

#include <QString>

#include <cstdint>

namespace arcavel {

// What the quick comparison found: 0 (equal), ceSizeMismatch, ceDifferent or ceUserBreak; or
// kCompareInFull when the full comparison must decide.
inline constexpr int32_t kCompareInFull = -1;

// A cancel query: stopped(context) is asked between buffers.
struct TStopQuery {
  bool (*Stopped)(const void *context) = nullptr;
  const void *Context = nullptr;
  bool operator()() const { return Stopped && Stopped(Context); }
};

// copy: the backup copy; reference: the file it was made from; bufSize: the read size, at most
// 128 KiB (the same buffers serve every later call on the thread).
int32_t QuickComparePlain(const QString &copy, const QString &reference, uint32_t bufSize, TStopQuery stop);

// Whether two copies of one file, first and second in the open folder dirFd, hold the same
// data: byte for byte, except that unencrypted gzip copies (gzip: the copy's kind, never
// guessed from its bytes) may differ in the header's time. Anything that cannot be read, an
// encrypted copy, or no regular file counts as different: an old version too many is kept
// rather than one lost.
bool CopiesHoldSameData(int dirFd, const QByteArray &first, const QByteArray &second, bool gzip);
// The same for two open descriptors, read from where they stand.
bool CopiesHoldSameData(int first, int second, bool gzip);

}  // namespace arcavel
