#pragma once
// The one interface between the device program and a kind of device: a back end lists the
// children of an object (all their properties at once) and opens a file object for reading.
// Back ends never decide what becomes a local path; names are checked where they are used
// (DeviceNames.h). Times are UTC.

#include "platform/Streams.h"
#include "portavel/DeviceTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace arcavel {

// The id of the device object itself, the parent of the storages.
inline const QString kDeviceObjectId = QStringLiteral("DEVICE");

// One object as a back end lists it.
struct TDeviceEntry {
  QString Id;
  QString ParentId;
  QString Name;          // object name
  QString OriginalName;  // original file name (files); may be empty
  TObjectType Kind = otUnknown;  // otRoot, otFolder or otFile (otUnknown: neither)
  TContentType Content = ctUnknown;
  TObjectFormat Format = ofUnknown;
  int64_t Size = 0;
  QDateTime Modified;  // UTC; invalid when the device reports none
  // The device reports wall-clock times (its date and time are read as local time).
  bool LocalTimes = false;
  QDateTime Created;   // UTC; invalid when the device reports none
};

// What a device tells about itself.
struct TDeviceInfo {
  QString FriendlyName, Manufacturer, Description, Model, Firmware, SerialNumber, Protocol;
  uint32_t DeviceType = 0;   // 0 generic, 1 camera, 2 media player, 3 phone ...
  uint32_t PowerSource = 0;  // 0 battery, 1 external, 2 not reported
  uint32_t PowerLevel = 0;   // percent
};

class IDeviceBackend {
 public:
  virtual ~IDeviceBackend() = default;
  virtual TDeviceInfo Info() = 0;
  // The children of the object Id (kDeviceObjectId: the storages), in the device's order.
  // 0 or a system error code; on an error Out holds what was listed before it.
  virtual uint32_t Children(const QString &id, std::vector<TDeviceEntry> &out) = 0;
  // Opens a file object for reading from its start. BufferSize: the size of one transfer.
  // 0 or a system error code.
  virtual uint32_t OpenRead(const QString &id, std::shared_ptr<TStream> &stream, uint32_t &bufferSize) = 0;
  // The names are a local file system's (a mounted folder): every name it allows is one plain
  // name here too (IsLocalDeviceName); a device's own names get the stricter outside check.
  virtual bool LocalNames() const { return false; }
};

// One device as a source lists it; listing never opens a device.
struct TDeviceListing {
  QString Id;            // unique among all sources
  QString FriendlyName;
};

// A kind of device the manager asks for devices: the desktop's mounts, libmtp.
class IDeviceSource {
 public:
  virtual ~IDeviceSource() = default;
  virtual std::vector<TDeviceListing> List() = 0;
  // Opens a listed device; null with a message in Error when that fails.
  virtual std::shared_ptr<IDeviceBackend> Open(const QString &id, QString &error) = 0;
};

}  // namespace arcavel
