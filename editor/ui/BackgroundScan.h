#pragma once
// Runs a scan of the editor (folder statistics, previews) on a worker thread behind the status
// window with "Cancel". The GUI thread never waits: a timer watches the window's Cancel and the
// worker's end, and the result arrives as a call on the GUI thread. The worker works on its own
// copy of the data; a cancelled or failed scan hands nothing back.

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace arcavel {

// Work runs on the worker with the cancel flag and returns true when it completed; Done is
// called on the GUI thread with that result (false when cancelled). The thread ends by itself;
// it holds only what Work captured.
void RunBackgroundScan(QWidget *owner, const QString &title, const QString &status,
                       std::function<bool(const std::atomic<bool> &cancel)> work, std::function<void(bool ok)> done);

// Scans in progress (tests wait for none).
int BackgroundScansRunning();

}  // namespace arcavel
