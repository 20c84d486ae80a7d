/*
 * Keeps the list of devices that the sources report and hands out opened ones. Refresh fills the
 * list in source order without opening a device; GetDevice opens an entry through the source that
 * listed it, and the lookups by name and id end in GetDevice. Opened devices are remembered only
 * weakly, so callers share one while any of them holds it.
 */
#include "portavel/DeviceManager.h"

#include "portavel/FolderBackend.h"
#include "portavel/MtpBackend.h"

namespace arcavel {

// The back end is copied rather than moved because other initializers still use the parameter.
// content_ starts out empty; its Refresh must run before objects can be looked up.
TPortableDevice::TPortableDevice(QString deviceId, std::shared_ptr<IDeviceBackend> backend)
    : id_(std::move(deviceId)), backend_(backend), info_(backend->Info()), content_(backend) {}

TPortableDeviceManager::TPortableDeviceManager(std::vector<std::unique_ptr<IDeviceSource>> sources)
    : sources_(std::move(sources)) {
  Refresh();
}

std::vector<std::unique_ptr<IDeviceSource>> TPortableDeviceManager::DefaultSources() {
  std::vector<std::unique_ptr<IDeviceSource>> sources;
  sources.push_back(std::make_unique<TFolderDeviceSource>());
  sources.push_back(std::make_unique<TMtpDeviceSource>());
  return sources;
}

void TPortableDeviceManager::Refresh() {
  list_.clear();
  for (auto &source : sources_)
    for (TDeviceListing &l : source->List()) list_.push_back({std::move(l), source.get()});
}

QString TPortableDeviceManager::DeviceName(int index) const {
  return index >= 0 && index < DeviceCount() ? list_[size_t(index)].Listing.FriendlyName : QString();
}

QString TPortableDeviceManager::DeviceID(int index) const {
  return index >= 0 && index < DeviceCount() ? list_[size_t(index)].Listing.Id : QString();
}

std::shared_ptr<TPortableDevice> TPortableDeviceManager::GetDevice(int index) {
  error_.clear();
  if (index < 0 || index >= DeviceCount()) return nullptr;
  const TEntry &entry = list_[size_t(index)];
  // Entries nobody holds any more are dropped on the way. The match is by id, so a device opened
  // before a Refresh is still found although its index may have changed.
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second.expired()) {
      it = open_.erase(it);
      continue;
    }
    if (it->first == entry.Listing.Id) return it->second.lock();
    ++it;
  }
  std::shared_ptr<IDeviceBackend> backend = entry.Source->Open(entry.Listing.Id, error_);
  if (!backend) return nullptr;
  auto device = std::make_shared<TPortableDevice>(entry.Listing.Id, std::move(backend));
  open_.emplace_back(entry.Listing.Id, device);
  return device;
}

std::shared_ptr<TPortableDevice> TPortableDeviceManager::GetDeviceByName(const QString &name) {
  for (int i = 0; i < DeviceCount(); ++i)
    if (list_[size_t(i)].Listing.FriendlyName.compare(name, Qt::CaseInsensitive) == 0) return GetDevice(i);
  error_.clear();
  return nullptr;
}

std::shared_ptr<TPortableDevice> TPortableDeviceManager::GetDeviceByID(const QString &id) {
  for (int i = 0; i < DeviceCount(); ++i)
    if (list_[size_t(i)].Listing.Id == id) return GetDevice(i);
  error_.clear();
  return nullptr;
}

}  // namespace arcavel
