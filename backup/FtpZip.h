#pragma once
// Archives of a run whose destination is an FTP server: built in the per-user staging folder
// under a name no other run uses, and uploaded once complete.
//
// Every part of an archive (the segments .z01, .z02 ... and the .zip) goes up under a
// temporary name first ("backup.tmp.z01" ... "backup.tmp.zip", or a short name made from the
// final one where that would be too long for a name); only when all of them are on
// the server are they renamed to their final names, so a failed upload leaves the previous
// archive whole. An archive whose end record cannot be read is not uploaded: an error.

#include "backup/CopyPipeline.h"

#include <QString>

#include <cstdint>

namespace arcavel {

class TFtpDestination;

// A new, empty staging file for an archive ("ArcavelTemp-XXXXXX.zip" in the per-user staging
// folder); empty with error set when none can be made. The caller removes it.
QString NewStagedArchiveName(uint32_t *error = nullptr);

// " (<size>)", or " (<size> - <n> segments)" for an archive of more than one part.
QString ZipSizeText(int segments, int64_t size, bool decimalSizes = false);

struct TFtpZipResult {
  int32_t Code = 0;   // 0, or the copy-engine code of the first failure
  int Segments = 0;   // parts of the archive (segments and the .zip)
  int64_t Size = 0;   // bytes of all parts
  bool Full = false;  // the server refused to store: the destination is full
};

struct TFtpZipOptions {
  bool Verify = false;     // each part is read back and compared
  int TimeoutSec = 0;      // a part that reports nothing for this long fails (0: never)
  uint32_t BufSize = 1 << 20;
};

// Uploads the local archive zipName with its segments into the remote folder destDir (absolute,
// made when missing) as destName. Errors are logged (category "B"); the local files stay.
TFtpZipResult CopyZipToFtp(TFtpDestination &ftp, const QString &zipName, const QString &destDir,
                           const QString &destName, const TFtpZipOptions &options);

}  // namespace arcavel
