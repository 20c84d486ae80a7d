#pragma once
// The destination's time-stamp file "$TimeStamp.arcavelu": the start time of the last run into
// this destination, 8 bytes (a little-endian double counting days since 1899-12-30 in local
// time), with the file's last-write time set to the same moment.

#include "model/Destinations.h"

#include <QDateTime>
#include <QString>

namespace arcavel {

// kTimeStampFileName: the name, with the other names of the system's own destination files.

// Days since 1899-12-30 (local time) of a moment, and back.
double DateTimeToDays(const QDateTime &dt);
QDateTime DaysToDateTime(double days);

// The file's 8 bytes for a moment, and the days they hold (missing bytes 0; 0 when not finite).
QByteArray TimeStampBytes(const QDateTime &time);
double TimeStampOfBytes(const QByteArray &bytes);

// Writes the file into dir (through a temporary name); false when it could not be written (an
// old file then keeps its time). dir is opened without following another user's link.
bool WriteTimeStampFile(const QString &dir, const QDateTime &time);
// The same in the open folder dirFd: made, checked and named there only.
bool WriteTimeStampFileIn(int dirFd, const QDateTime &time);
// The stored time as days; 0 when the file is missing. A short file leaves the missing bytes 0.
double ReadTimeStampFile(const QString &dir);

// How a run ends in its destination folder.
struct TFolderRunEnd {
  QDateTime Start;
  bool WriteStamp = false;      // the run records its start
  bool Alternating = false;     // a step of an alternating schedule keeps its stamp however empty
  bool FolderOfItsOwn = false;  // a rotation folder or one named by placeholders: made for the run
  bool WalkSetTime = false;     // the walk gave the folder its source's time
};
// A destination that holds nothing but the stamp (or cannot be listed) loses the stamp, and a
// folder of its own goes too when empty: an empty destination tells no backup. Otherwise the
// stamp is written when asked and the folder gets the start as its time unless the walk set
// one. The folder is opened once, from "/" without following another user's link, and all of
// this is done through it: a link swapped in for the folder or its stamp is never written,
// touched or removed through. Returns 0 or the error of opening the folder or setting its time
// (a folder that is gone: 0).
uint32_t EndRunInFolder(const QString &dir, const TFolderRunEnd &end);

}  // namespace arcavel
