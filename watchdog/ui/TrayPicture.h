#pragma once
// The pictures of the watchdog's notification icon, one per state of monitoring: off, watching
// with nothing pending, and files waiting for a pass or being copied. Drawn here (the shield
// with the clock face of the program's icon; the state as a badge in the corner).

#include <QIcon>

#include <cstdint>

namespace arcavel {

class TMonitorController;

enum TTaskBarStatus : uint8_t { tbsOff, tbsWait, tbsRun };

// Off while monitoring is off; Run while files are pending or a copy run still copies (its
// files are not safe yet); Wait otherwise.
TTaskBarStatus TaskBarStatusOf(const TMonitorController &ctl);
QIcon TrayPicture(TTaskBarStatus status);

}  // namespace arcavel
