#pragma once
// Devices the desktop mounts as folders: MTP phones and PTP cameras below
// $XDG_RUNTIME_DIR/gvfs (each first-level folder is a storage), and removable volumes mounted
// below /media/<user> and /run/media/<user> (one storage named by the label). Object ids are
// paths relative to the device's folder; times come from stat, formats from the extension.
// Symbolic links and special files are not listed, and every folder is opened level by level
// without following links, so nothing outside the device's folder is ever read.

#include "portavel/DeviceBackend.h"

#include <QString>
#include <QStringList>

namespace arcavel {

enum TFolderDeviceKind : uint8_t { fdMtp, fdCamera, fdVolume };

class TFolderBackend : public IDeviceBackend {
 public:
  TFolderBackend(QString root, TFolderDeviceKind kind, QString friendlyName);
  TDeviceInfo Info() override;
  uint32_t Children(const QString &id, std::vector<TDeviceEntry> &out) override;
  uint32_t OpenRead(const QString &id, std::shared_ptr<TStream> &stream, uint32_t &bufferSize) override;
  bool LocalNames() const override { return true; }

 private:
  // The folder of an object id below the root ("" for the root).
  QString RelativePath(const QString &id) const;
  QString root_;
  TFolderDeviceKind kind_;
  QString name_;
};

class TFolderDeviceSource : public IDeviceSource {
 public:
  // gvfsDir empty: $XDG_RUNTIME_DIR/gvfs. volumeParents empty: /media/<user> and
  // /run/media/<user>.
  explicit TFolderDeviceSource(QString gvfsDir = QString(), QStringList volumeParents = {});
  std::vector<TDeviceListing> List() override;
  std::shared_ptr<IDeviceBackend> Open(const QString &id, QString &error) override;
  // The friendly name of a desktop mount folder: "mtp:host=Pixel_7" gives "Pixel 7".
  static QString MountFriendlyName(const QString &folderName);

 private:
  QString gvfsDir_;
  QStringList volumeParents_;
};

}  // namespace arcavel
