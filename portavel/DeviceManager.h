#pragma once
// The devices the sources list, and shared handles to opened ones. Listing never opens a
// device. A device stays open while any handle to it lives, so reloading the list can never
// leave a window on a closed device; asking for a device that is open already gives the same
// handle (a device cannot be opened twice).

#include "portavel/DeviceBackend.h"
#include "portavel/DeviceContent.h"
#include "portavel/DeviceNames.h"

#include <QString>

#include <memory>
#include <vector>

namespace arcavel {

class TPortableDevice {
 public:
  TPortableDevice(QString deviceId, std::shared_ptr<IDeviceBackend> backend);
  const QString &DeviceID() const { return id_; }
  TPortableDeviceContent &Content() { return content_; }
  QString DeviceName() const { return info_.FriendlyName; }
  QString Manufacturer() const { return info_.Manufacturer; }
  QString Description() const { return info_.Description; }
  QString Model() const { return info_.Model; }
  QString Firmware() const { return info_.Firmware; }
  QString SerialNumber() const { return info_.SerialNumber; }
  QString Protocol() const { return info_.Protocol; }
  uint32_t DeviceType() const { return info_.DeviceType; }
  QString DeviceTypeAsString() const { return DeviceTypeText(info_.DeviceType); }
  uint32_t PowerSource() const { return info_.PowerSource; }
  QString PowerSourceAsString() const { return PowerSourceText(info_.PowerSource); }
  uint32_t PowerLevel() const { return info_.PowerLevel; }
  // Whether a name of this device may become a local name (IsSafeDeviceName with LocalNames).
  bool NameAllowed(const QString &name) const { return IsSafeDeviceName(name, backend_->LocalNames()); }

 private:
  QString id_;
  std::shared_ptr<IDeviceBackend> backend_;
  TDeviceInfo info_;
  TPortableDeviceContent content_;
};

class TPortableDeviceManager {
 public:
  explicit TPortableDeviceManager(std::vector<std::unique_ptr<IDeviceSource>> sources);
  // The program's sources: the desktop's mounts, then libmtp for devices not mounted.
  static std::vector<std::unique_ptr<IDeviceSource>> DefaultSources();

  // Lists the devices anew (opened devices stay open).
  void Refresh();
  int DeviceCount() const { return int(list_.size()); }
  QString DeviceName(int index) const;
  QString DeviceID(int index) const;
  // The device of a list entry, opened (or the handle already open); null outside the list or
  // when it cannot be opened (LastError() tells why).
  std::shared_ptr<TPortableDevice> GetDevice(int index);
  // The first listed device with that friendly name (case ignored), or null.
  std::shared_ptr<TPortableDevice> GetDeviceByName(const QString &name);
  std::shared_ptr<TPortableDevice> GetDeviceByID(const QString &id);
  const QString &LastError() const { return error_; }

 private:
  struct TEntry {
    TDeviceListing Listing;
    IDeviceSource *Source;
  };
  std::vector<std::unique_ptr<IDeviceSource>> sources_;
  std::vector<TEntry> list_;
  std::vector<std::pair<QString, std::weak_ptr<TPortableDevice>>> open_;
  QString error_;
};

}  // namespace arcavel
