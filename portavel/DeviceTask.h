#pragma once
// One device backup as the window holds it and a device task file (".dbj") stores it: which
// device, which folders, where to, and the rules of the copy.

#include "base/TextFilter.h"
#include "base/TimePeriod.h"
#include "portavel/DeviceRules.h"

#include <QString>
#include <QStringList>

namespace arcavel {

struct TDeviceTask {
  QString DeviceName;   // friendly name of the device
  QString Destination;  // as typed, placeholders unexpanded
  TOverwriteRule Overwrite = TOverwriteRule::owOlder;
  bool ArchBit = false;
  bool Compress = false;
  bool CompressAsZip = false;  // only with Compress
  QStringList NoCompTypes = DefaultNoCompTypes();
  bool FilterRegular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  TTimePeriod Period{tmAll, trModify, 7, 0.25, 0, 0};
  QStringList Dirs;  // device paths of the folders, in selection order
};

// A task with today's defaults: the time slot from twelve months ago to today.
TDeviceTask DefaultDeviceTask(const QDate &today);

}  // namespace arcavel
