#pragma once
// Whether the walk copies a source file: a function of the source entry, what the destination
// holds under the copy's name, and the task (with the run's archive-bit mode).

#include "model/BackupTask.h"
#include "platform/DirectorySearch.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The name of a file's copy: the plain destination name with the extension of a single-file
// zip, compression, compression and encryption, or encryption.
QString CopyName(const QString &dName, bool compress, bool encrypt, bool zip);

// The copy's own name (with the extension CopyName adds) is longer than a file name may be
// (255 bytes), while fileName itself fits: such a file cannot have that kind of copy.
bool CopyNameTooLong(const QString &fileName, bool compress, bool encrypt, bool zip);

struct TDestinationState {
  bool Exists = false;    // a file stands under the copy's name
  int64_t MtimeSec = 0;   // its modification time (seconds)
  int64_t PlainSize = -1;  // the size of the file it holds (-1: unknown)
  int32_t MtimeNsec = -1;  // the nanoseconds of that time (-1: the destination keeps whole seconds)
};

// useArch: files are selected by their archive bit; clear: the destination starts empty.
// A source dated more than a day ahead of the clock (or a copy that still carries such a date)
// is judged by whether it changed since its copy was made, never by its date: see
// docs/decisions/0225-files-dated-ahead-and-emptied-sources.md.
bool CopyNeeded(const TBackupTask &task, bool useArch, bool clear, const TFindData &source,
                const TDestinationState &dest);

// The level-3 lines of a copy about to start. The first: "Copying of "rel" (size) to "written"
// [letters]" in the words of the copy's kind (compressing, encrypting); the letters say how it is
// made: "C" compressed or "N", "E" encrypted, "V" verified, "S" tags, "A" extended attributes,
// "P" permissions, "T" creation time, "R" archive state reset, "X" no attributes.
QString CopyOptionLetters(const TBackupTask &task, bool compressed, bool encrypted);
QString CopyStartLine(const TBackupTask &task, bool compressed, bool encrypted, const QString &rel,
                      const QString &sizeText, const QString &written);
// The second: indent, the source's attribute letters and time, " -> " and what the destination
// holds: "not present", "Archive bit is set" (selected by its archive state), the size given
// (sizes compared), else the copy's time (days, local).
struct TCopyDetail {
  int Indent = 9;
  bool DestExists = false;
  bool ByArchiveState = false;
  QString SizeText;  // when the sizes are compared: the size to show
  double DestTime = 0;
};
QString CopyDetailLine(const TFindData &source, const TCopyDetail &dest);

}  // namespace arcavel
