#pragma once
// Result codes of the copy engine and their texts, and the progress protocol of every copy,
// archive and transfer worker.
//
// A code holds the index of a text in bits 0-7, a class in bits 8-11 (1 error, 2 warning,
// 3 error concerning the second file of a comparison) and the action during which it happened
// in bits 12-15. 0 is success; index 128 means the user cancelled.
//
// Errors in copyengine/: the archive and stream code raises EZipError, EZLibError and
// EWriteFileStreamError; the copy threads catch them and keep the code and text that the run reads.

#include <QString>

#include <cstdint>
#include <functional>

namespace arcavel {

// The kind of work a progress call reports (values stored by callers: keep the order).
enum TFileAction {
  acNone,
  acCopy,
  acCompress,
  acUnCompress,
  acEncrypt,
  acDecrypt,
  acVerify,
  acZipVerify,
  acAddVerify,
  acFtpWrite,
  acFtpRead,
  acScan,
  acZipCopy,
  acSegmentCopy,
  acPrepare
};

// Progress of a worker: a negative count announces the total of the phase that starts, a
// positive one is the running count of the phase. speedLimit tells the sink it may throttle the
// worker (true only in the data loops). Called on the worker's thread; the sink delivers it on.
using TFileProgressEvent = std::function<void(TFileAction action, int64_t count, bool speedLimit)>;

// Class and action parts of a code.
inline constexpr int32_t ecError = 0x100;
inline constexpr int32_t ecWarning = 0x200;
inline constexpr int32_t ecError2 = 0x300;

inline constexpr int32_t eaCopy = 0x1000;
inline constexpr int32_t eaGzip = 0x2000;
inline constexpr int32_t eaGunzip = 0x3000;
inline constexpr int32_t eaZip = 0x4000;
inline constexpr int32_t eaEncrypt = 0x5000;
inline constexpr int32_t eaDecrypt = 0x6000;
inline constexpr int32_t eaUnzip = 0x7000;

// Codes the work steps return (before the action bits are added).
inline constexpr int32_t ceHeaderRead = 4;       // a header or prefix could not be read; a stream read failed
inline constexpr int32_t ceStreamWrite = 5;      // a write raised
inline constexpr int32_t ceShortWrite = 7;       // fewer bytes written than read
inline constexpr int32_t ceBadSignature = 8;     // a header has a wrong signature
inline constexpr int32_t ceUserBreak = 128;      // the user cancelled
inline constexpr int32_t ceCreate = 0x101;       // 257 destination or staging file not created
inline constexpr int32_t ceOpen = 0x102;         // 258 source not opened
inline constexpr int32_t ceRead = 0x104;         // 260 read failed, source changed, CRC of an entry wrong
inline constexpr int32_t ceWrite = 0x105;        // 261 write failed (not a full disk)
inline constexpr int32_t ceMakeWritable = 0x106; // 262 existing destination could not be made writable
inline constexpr int32_t ceDiskFull = 0x107;     // 263 disk full, or fewer bytes written than given
inline constexpr int32_t ceCorrupt = 0x109;      // 265 gzip trailer does not match the data
inline constexpr int32_t ceEncrypt = 0x10A;      // 266 encryption failed
inline constexpr int32_t ceDecrypt = 0x10B;      // 267 wrong password, damaged data, no key for encrypted data
inline constexpr int32_t ceVerify = 0x10C;       // 268 verification of the written copy failed
inline constexpr int32_t ceNotFound = 0x10E;     // 270 source (reference of a comparison) does not exist
inline constexpr int32_t ceSizeMismatch = 0x115; // 277 the files of a comparison differ in size
inline constexpr int32_t ceVerifyOpen = 0x116;   // 278 the written copy could not be opened for verification
inline constexpr int32_t ceDifferent = 0x11E;    // 286 the files of a comparison differ in content
inline constexpr int32_t ceUnsupported = 0x122;  // 290 unsupported file format
inline constexpr int32_t ceRename = 0x123;       // 291 the finished copy could not be moved to its name
inline constexpr int32_t cwAttributes = 0x206;   // 518
inline constexpr int32_t cwTimeStamp = 0x20F;    // 527
inline constexpr int32_t cwSummary = 0x210;      // 528
inline constexpr int32_t cwPermissions = 0x213;  // 531
inline constexpr int32_t cwAltStreams = 0x225;   // 549
inline constexpr int32_t ce2Open = 0x302;        // 770 backup copy of a comparison not opened
inline constexpr int32_t ce2Read = 0x304;        // 772 read of the backup copy failed
inline constexpr int32_t ce2NotFound = 0x30E;    // 782 backup copy of a comparison does not exist

inline int32_t CopyErrorIndex(int32_t code) { return code & 0xFF; }
inline int32_t CopyErrorClass(int32_t code) { return (code >> 8) & 0xF; }
inline int32_t CopyErrorAction(int32_t code) { return (code >> 12) & 0xF; }
// A warning: the copied data is complete, something around it (time stamp, attributes) is not.
inline bool IsCopyWarning(int32_t code) { return code != 0 && CopyErrorClass(code) == 2; }
// Every other non-zero code is an error, also those without a class (4, 5, 7, 8, 128).
inline bool IsCopyError(int32_t code) { return code != 0 && !IsCopyWarning(code); }
inline bool IsUserBreak(int32_t code) { return CopyErrorIndex(code) == ceUserBreak; }

// The message of a code with up to two file names (Name2 is used only with Name1).
QString CopyErrorText(int32_t code, const QString &name1 = QString(), const QString &name2 = QString());
// The message of a code of a file copy, naming the file on the side where the problem lies.
QString CopyFileErrorText(const QString &sourceName, const QString &destName, int32_t code);
// "System error: <text> (0x%.8x)" for a system error code.
QString FormatSystemError(uint32_t code);
// FormatSystemError of the calling thread's last error (errno).
QString FormatLastError();

}  // namespace arcavel
