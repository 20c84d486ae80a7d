#pragma once
// A device whose objects a test writes down: children per id, data per file, failures on
// purpose (a listing error, a stream that ends early).

#include "platform/Streams.h"
#include "portavel/DeviceBackend.h"

#include <QHash>

#include <map>

namespace arcavel::test {

// A stream that delivers Data, then stops after Limit bytes (0 at its end) when Limit >= 0.
class TShortStream : public TStream {
 public:
  TShortStream(QByteArray data, int64_t limit) : data_(std::move(data)), limit_(limit) {}
  int64_t Read(void *buffer, int64_t count) override {
    const int64_t end = limit_ >= 0 ? std::min<int64_t>(limit_, data_.size()) : data_.size();
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, end - pos_));
    std::memcpy(buffer, data_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void *, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return offset == 0 && origin == soCurrent ? pos_ : -1; }

 private:
  QByteArray data_;
  int64_t limit_;
  int64_t pos_ = 0;
};

class TScriptedBackend : public IDeviceBackend {
 public:
  explicit TScriptedBackend(QString name = QStringLiteral("Scripted phone")) { info_.FriendlyName = std::move(name); }
  TDeviceInfo Info() override { return info_; }
  uint32_t Children(const QString &id, std::vector<TDeviceEntry> &out) override {
    if (failing_.contains(id)) return failing_.value(id);
    for (const TDeviceEntry &e : children_[id]) out.push_back(e);
    return 0;
  }
  uint32_t OpenRead(const QString &id, std::shared_ptr<TStream> &stream, uint32_t &bufferSize) override {
    if (!data_.contains(id)) return 2;
    stream = std::make_shared<TShortStream>(data_.value(id), shortAt_.value(id, -1));
    bufferSize = 4096;
    return 0;
  }

  // Adds an object below parent; returns its id.
  QString Add(const QString &parent, const QString &id, const QString &name, TObjectType kind,
              const QByteArray &data = {}, const QDateTime &modified = {}) {
    TDeviceEntry e;
    e.Id = id;
    e.Name = name;
    e.Kind = kind;
    e.Content = kind == otRoot ? ctFunctionalObject : kind == otFolder ? ctFolder : ctGenericFile;
    if (kind == otFile) {
      e.OriginalName = name;
      e.Size = data.size();
      data_.insert(id, data);
    }
    e.Modified = modified;
    children_[parent].push_back(e);
    return id;
  }
  std::vector<TDeviceEntry> &ChildrenOf(const QString &id) { return children_[id]; }
  void FailListing(const QString &id, uint32_t code) { failing_.insert(id, code); }
  // The stream of id ends after limit bytes although its size says more.
  void CutStream(const QString &id, int64_t limit) { shortAt_.insert(id, limit); }
  void SetData(const QString &id, const QByteArray &data) { data_.insert(id, data); }
  TDeviceInfo &Info_() { return info_; }

 private:
  TDeviceInfo info_;
  std::map<QString, std::vector<TDeviceEntry>> children_;
  QHash<QString, QByteArray> data_;
  QHash<QString, int64_t> shortAt_;
  QHash<QString, uint32_t> failing_;
};

// A source that lists fixed devices.
class TScriptedSource : public IDeviceSource {
 public:
  void Add(const QString &id, std::shared_ptr<IDeviceBackend> backend) {
    devices_.emplace_back(id, std::move(backend));
  }
  std::vector<TDeviceListing> List() override {
    std::vector<TDeviceListing> l;
    for (auto &d : devices_) l.push_back({d.first, d.second->Info().FriendlyName});
    return l;
  }
  std::shared_ptr<IDeviceBackend> Open(const QString &id, QString &error) override {
    ++Opened;
    for (auto &d : devices_)
      if (d.first == id) return d.second;
    error = QStringLiteral("gone");
    return nullptr;
  }
  int Opened = 0;

 private:
  std::vector<std::pair<QString, std::shared_ptr<IDeviceBackend>>> devices_;
};

}  // namespace arcavel::test
