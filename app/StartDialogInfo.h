#pragma once
// What the start dialog shows of a backup task file, read without a window: the indicator
// icons with their hints, the destination, the method, backup-mode and last-run lines and the
// note's lines.

#include <QString>
#include <QStringList>

#include <array>

namespace arcavel {

class TAutoTask;

struct TStartDialogInfo {
  bool Exists = false;
  // imgMode: -1 hidden, 0 encrypt, 1 compress, 2 encrypt and compress.
  int ModeIcon = -1;
  QString ModeHint;
  // imgAuto: the internal schedule that runs the task (1..16), 0 none.
  int Schedule = 0;
  bool ScheduleActive = false;
  QString ScheduleHint;
  bool ExternalPrograms = false;  // imgExec
  bool SendMail = false;          // imgMail
  bool SecurityCopies = false;    // imgSec
  QString Destination;            // edBuDest
  QString DestinationHint;        // "Directories to be backed up:" and the sources
  QString MethodLine, ModeLine, LastRunLine;
  QStringList NoteLines;          // empty: no note (the memo is hidden)
};

// Reads the task file; schedules: the sixteen automatic tasks of the preferences (the first
// whose full task-file name equals taskFile exactly: file identity is exact on Linux).
TStartDialogInfo ReadStartDialogInfo(const QString &taskFile, const std::array<TAutoTask, 16> *schedules);

}  // namespace arcavel
