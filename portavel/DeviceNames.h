#pragma once
// Names that come from a device become parts of local paths only when they are one plain
// name (IsSafeOutsideName). A device can report anything.

#include <QString>

namespace arcavel {

bool IsSafeDeviceName(const QString &name);
// The reason a name is refused, for the run's log ("Invalid name on the device: ...").
QString UnsafeDeviceNameText(const QString &path, const QString &name);
// A device's friendly name as one path part ("%device%"): separators and NUL become "_", an
// empty name, "." and ".." become "_".
QString DeviceNameAsPathPart(const QString &name);

}  // namespace arcavel
