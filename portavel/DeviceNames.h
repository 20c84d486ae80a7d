#pragma once
// Names that come from a device become parts of local paths only when they are one plain
// name (IsSafeOutsideName). A device can report anything.

#include <QString>

namespace arcavel {

// localNames: the device is a folder of a local file system, whose names are names the kernel
// took: any of them but "", "." and ".." (which no listing gives as a child), and none with "/"
// or NUL. Line breaks, other control characters and "\\" are ordinary bytes of a Linux name.
bool IsSafeDeviceName(const QString &name, bool localNames = false);
// The reason a name is refused, for the run's log ("Invalid name on the device: ...").
QString UnsafeDeviceNameText(const QString &path, const QString &name);
// A device's friendly name as one path part ("%device%"): separators and NUL become "_", an
// empty name, "." and ".." become "_".
QString DeviceNameAsPathPart(const QString &name);

}  // namespace arcavel
