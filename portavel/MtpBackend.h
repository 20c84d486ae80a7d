#pragma once
// Devices reached through libmtp when the desktop has not mounted them: raw detection (no
// device is opened to list it), uncached opening, storages, files and folders. libmtp pushes a
// file's data into a handler; a transfer thread feeds that into a stream the copy worker pulls
// from, and a device runs one transfer at a time. A device the desktop has mounted is left to
// the folder back end: the two cannot both hold it.

#include "portavel/DeviceBackend.h"

#include <QString>
#include <QStringList>

namespace arcavel {

class TMtpDeviceSource : public IDeviceSource {
 public:
  // gvfsDir: the desktop's mount folder, to leave mounted devices out (empty:
  // $XDG_RUNTIME_DIR/gvfs).
  explicit TMtpDeviceSource(QString gvfsDir = QString());
  std::vector<TDeviceListing> List() override;
  std::shared_ptr<IDeviceBackend> Open(const QString &id, QString &error) override;

 private:
  QString gvfsDir_;
};

// Whether a desktop mount folder name stands for the USB device at bus/devnum or with that
// vendor and product ("mtp:host=%5Busb%3A002%2C005%5D", "mtp:host=Vendor_Product_Serial").
bool MountNameMatchesDevice(const QString &mountName, uint32_t bus, uint32_t devnum, const QString &vendor,
                            const QString &product);

}  // namespace arcavel
