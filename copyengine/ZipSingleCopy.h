#pragma once
// The single-file zip copy: one file stored as a ZIP archive with one entry (marked by flag
// bit 7), readable by any ZIP program (encrypted ones by programs that know AES entries). The
// copy workers write, verify and restore such copies with these steps; each returns 0 or a
// copy-engine code without the action bits and leaves its message in the work's SysErrMsg.

#include "copyengine/ZipEntryWork.h"
#include "platform/FileStat.h"

#include <QString>

namespace arcavel {

class TEncryption;
class TStreamSteps;

// What the writer needs to know about the source.
struct TSingleZipSource {
  QString FileName;        // stored without folder
  int64_t Size = 0;
  FILETIME LastWrite = 0;  // UTC
  uint32_t Attr = 0;       // the system's attribute bits
};

// Writes the whole copy into dest (at its position, normally 0): local header, entry data
// (deflated when compress, always when encrypted and not empty; AES with enc), central
// header, end records. 5 when a record could not be written.
int WriteSingleZip(TZipEntryWork &work, TStream &source, const TSingleZipSource &info, TStream &dest,
                   bool compress, bool resetArchiveBit, TEncryption *enc);

// Re-reads a written copy: the authentication code when encrypted, else the CRC of the
// unpacked data against expectedCrc. 8 no local header, 268 check failed.
int VerifySingleZip(TZipEntryWork &work, TStream &copy, uint32_t expectedCrc, TEncryption *enc);

// Extracts the first entry at source's position into dest; unixTime receives its time.
// 8 no local header, 260 CRC or data, 267 decryption.
int UnzipStream(TZipEntryWork &work, TStream &source, TStream &dest, TEncryption *enc,
                uint32_t *unixTime = nullptr);

// The same three steps run for a copy worker: with the buffer size, pause gate, cancel flag,
// progress, compression level and staging folder of its stream steps. Writing and extracting
// leave their CRC, byte totals and message in the steps; the verification changes neither.
int WriteSingleZip(TStreamSteps &steps, TStream &source, const TSingleZipSource &info, TStream &dest,
                   bool compress, bool resetArchiveBit, TEncryption *enc);
int VerifySingleZip(TStreamSteps &steps, TStream &copy, uint32_t expectedCrc, TEncryption *enc);
int UnzipStream(TStreamSteps &steps, TStream &source, TStream &dest, TEncryption *enc);

}  // namespace arcavel
