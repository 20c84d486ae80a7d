#pragma once
// Small file helpers of the verify, restore and cleanup runs.

#include "backup/RunControl.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace arcavel {

// The indent of a file's lines in a job's log.
inline const QString kSix = QStringLiteral("      ");

// a + "/" + b, without a doubled "/"; either alone when the other is empty.
QString JoinPath(const QString &a, const QString &b);

// The ZIP archives of a folder whose name matches ZipName (its extension replaced by ".zip"),
// leaving out folders, links and the backup's time-stamp file; sorted by name.
QStringList ZipArchivesIn(const QString &folder, const QString &zipName);

// Waits for a started worker thread, cancelling it once the run is stopped and holding it
// while the run is paused.
template <class TWorker>
void WaitForWorker(TWorker &worker, TRunControl *control) {
  while (!worker.WaitFor(std::chrono::milliseconds(50))) {
    if (control && control->Stopped())
      worker.CancelThread();
    else if (control)
      worker.SetPaused(control->Paused());
  }
}

}  // namespace arcavel
