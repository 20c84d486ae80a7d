/*
 * Walks a device through its back end into a flat list and answers lookups on that list by index,
 * id, type or path. Refresh puts the device object at index 0 and Enumerate recurses from there,
 * adding a parent before its children. The objects name one another by list index and ask the
 * content object to resolve it, so they work only while it lives and until its next Refresh. File
 * data is not read during the walk: GetFileData opens a stream on request.
 */
#include "portavel/DeviceContent.h"

#include "platform/Clock.h"
#include "portavel/DeviceRules.h"

namespace arcavel {

namespace {

// Deeper trees are not walked: no device holds them, and a looping back end must not exhaust
// the stack.
constexpr int kMaxDepth = 200;

}  // namespace

// Qt counts milliseconds from 1970, FILETIME 100 ns steps from 1601, hence the factor 10000 and
// the offset: one second after the 1970 epoch, 1000 ms, becomes 10000000 + 116444736000000000. A
// time before 1601 would be negative and gives 0.
FILETIME DateTimeToTicks(const QDateTime &utc) {
  constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
  const int64_t ticks = utc.toMSecsSinceEpoch() * 10000 + kUnixEpochTicks;
  return ticks < 0 ? 0 : FILETIME(ticks);
}

// ---- TPortableDeviceObject

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent *content, TDeviceEntry entry, int parentIndex,
                                             int level)
    : content_(content), entry_(std::move(entry)), parentIndex_(parentIndex), level_(level) {}

QString TPortableDeviceObject::DisplayName() const {
  if (ObjectType() == otFile) {
    if (!entry_.OriginalName.isEmpty()) return entry_.OriginalName;
    if (!entry_.Name.isEmpty()) return entry_.Name;
    return entry_.Id + QStringLiteral(".data");
  }
  if (!entry_.Name.isEmpty()) return entry_.Name;
  if (!entry_.OriginalName.isEmpty()) return entry_.OriginalName;
  return entry_.Id;
}

TObjectType TPortableDeviceObject::ObjectType() const {
  // The device object's own Kind stays otUnknown, so it is told by its id together with the empty
  // parent id; Enumerate gives every other object a parent id.
  if (entry_.Id == kDeviceObjectId && entry_.ParentId.isEmpty()) return otDevice;
  switch (entry_.Kind) {
    case otRoot:
    case otFolder:
      return entry_.Kind;
    case otFile:
      return IsFileContent(entry_.Content) ? otFile : otUnknown;
    default:
      return otUnknown;
  }
}

QDateTime TPortableDeviceObject::CreationTime() const {
  return entry_.Created.isValid() ? entry_.Created.toUTC() : Clock().NowUtc();
}

QDateTime TPortableDeviceObject::LastWriteTime() const {
  if (!entry_.Modified.isValid()) return Clock().NowUtc();
  if (entry_.LocalTimes) return DeviceLocalToUtc(entry_.Modified.date(), entry_.Modified.time());
  return entry_.Modified.toUTC();
}

QString TPortableDeviceObject::Path() const {
  QString path = DisplayName();
  // Builds from the end: for "a.jpg" in DCIM on Card the text grows from "a.jpg" to "DCIM/a.jpg"
  // to "Card/DCIM/a.jpg". Index 0 is the device object, so the loop stops before its name gets in.
  int parent = parentIndex_;
  // Never more steps than objects: a broken parent chain cannot loop.
  for (int steps = 0; parent > 0 && steps < content_->ObjectCount(); ++steps) {
    const TPortableDeviceObject *p = content_->Objects(parent);
    if (!p || p->ObjectType() == otDevice) break;
    path = p->DisplayName() + u'/' + path;
    parent = p->parentIndex_;
  }
  return path;
}

TPortableDeviceObject *TPortableDeviceObject::Children(int index) const {
  if (index < 0 || index >= int(children_.size())) return nullptr;
  return content_->Objects(children_[size_t(index)]);
}

TPortableDeviceObject *TPortableDeviceObject::GetChildByName(const QString &name) const {
  for (int i : children_) {
    TPortableDeviceObject *c = content_->Objects(i);
    if (c && c->ObjectName().compare(name, Qt::CaseInsensitive) == 0) return c;
  }
  return nullptr;
}

TPortableDeviceObject *TPortableDeviceObject::GetChildByOriginalName(const QString &name) const {
  for (int i : children_) {
    TPortableDeviceObject *c = content_->Objects(i);
    if (c && c->OriginalName().compare(name, Qt::CaseInsensitive) == 0) return c;
  }
  return nullptr;
}

QString TPortableDeviceObject::AddNameExtension(const QString &fileName) const {
  const QString ext = ObjectExtension();
  const qsizetype slash = fileName.lastIndexOf(u'/');
  // A dot counts only after the first character of the last path part: in "a/.cfg" the slash is at
  // 1 and the dot at 2, not above 2, so the name has no extension yet and gets one.
  const bool hasExt = fileName.lastIndexOf(u'.') > slash + 1;
  return ext.isEmpty() || hasExt ? fileName : fileName + u'.' + ext;
}

uint32_t TPortableDeviceObject::GetFileData(TFileData &data, bool withStream) const {
  data.Reset();
  data.FileName = DisplayName();
  data.FileSize = entry_.Size;
  const FILETIME modified = DateTimeToTicks(LastWriteTime());
  data.TimeStamps.Valid = true;
  data.TimeStamps.CreationTime = DateTimeToTicks(CreationTime());
  data.TimeStamps.LastWriteTime = modified;
  data.TimeStamps.LastAccessTime = modified;
  if (ObjectType() != otFile) {
    data.FileAttr = faDirectory;
    return 0;
  }
  data.FileAttr = faNormal;
  if (!withStream) return 0;
  std::shared_ptr<TStream> stream;
  uint32_t bufferSize = 0;
  const uint32_t rc = content_->Backend().OpenRead(entry_.Id, stream, bufferSize);
  if (rc != 0) {
    data.Reset();
    return rc;
  }
  data.StreamData.FileStream = std::move(stream);
  data.StreamData.BufferSize = bufferSize;
  return 0;
}

// ---- TPortableDeviceContent

TPortableDeviceContent::TPortableDeviceContent(std::shared_ptr<IDeviceBackend> backend)
    : backend_(std::move(backend)) {}

bool TPortableDeviceContent::Refresh(const TFindObjects &callback, const std::function<bool()> &cancel) {
  objects_.clear();
  byId_.clear();
  errors_.clear();
  TDeviceEntry device;
  device.Id = kDeviceObjectId;
  device.Name = backend_->Info().FriendlyName;
  device.Content = ctFunctionalObject;
  return Enumerate(device, -1, 0, callback, cancel);
}

bool TPortableDeviceContent::Enumerate(const TDeviceEntry &entry, int parentIndex, int depth,
                                       const TFindObjects &callback, const std::function<bool()> &cancel) {
  const int level = parentIndex < 0 ? 0 : objects_[size_t(parentIndex)]->level_ + 1;
  auto object = std::make_unique<TPortableDeviceObject>(this, entry, parentIndex, level);
  const int index = int(objects_.size());
  object->index_ = index;
  // Worked out before the move below empties object. The test on Kind also keeps file entries with
  // other content, whose ObjectType is otUnknown, from being asked for children.
  const bool listable = object->ObjectType() != otFile && entry.Kind != otFile;
  objects_.push_back(std::move(object));
  // Registered before its children are listed, so a child that names this object or one above it
  // is skipped as already known.
  byId_.insert(entry.Id, index);
  if (callback) callback(index, entry.Id);
  if (parentIndex >= 0) objects_[size_t(parentIndex)]->children_.push_back(index);
  if (!listable) return true;
  if (cancel && cancel()) return false;
  if (depth >= kMaxDepth) return true;
  std::vector<TDeviceEntry> children;
  if (const uint32_t rc = backend_->Children(entry.Id, children)) {
    // One folder that cannot be listed does not end the walk: the error is kept, and the caller
    // goes on with the next sibling while false travels up through ok.
    errors_.push_back({entry.Id, rc});
    return false;
  }
  bool ok = true;
  for (TDeviceEntry &child : children) {
    // An id already listed (a back end that repeats itself) is not walked twice.
    if (child.Id.isEmpty() || byId_.contains(child.Id)) continue;
    child.ParentId = entry.Id;
    if (!Enumerate(child, index, depth + 1, callback, cancel)) ok = false;
    // False from the call above may mean a failed listing or a cancel, so cancel is asked again;
    // it must stay true once it has been, or the walk goes on.
    if (cancel && cancel()) return false;
  }
  return ok;
}

TPortableDeviceObject *TPortableDeviceContent::Objects(int index) const {
  if (index < 0 || index >= int(objects_.size())) return nullptr;
  return objects_[size_t(index)].get();
}

TPortableDeviceObject *TPortableDeviceContent::GetObjectByID(const QString &id) const {
  const auto it = byId_.constFind(id);
  return it == byId_.cend() ? nullptr : Objects(*it);
}

// index stays on the object found, so a caller that wants the one after it must add 1 first, as
// RootObjects does; otherwise the same object comes back.
TPortableDeviceObject *TPortableDeviceContent::FindNextObject(TObjectType type, int &index) const {
  if (index < 0) index = 0;
  for (; index < int(objects_.size()); ++index)
    if (objects_[size_t(index)]->ObjectType() == type) return objects_[size_t(index)].get();
  index = int(objects_.size());
  return nullptr;
}

TPortableDeviceObject *TPortableDeviceContent::DeviceObject() const {
  int i = 0;
  return FindNextObject(otDevice, i);
}

int TPortableDeviceContent::CountOf(TObjectType type) const {
  int n = 0;
  for (const auto &o : objects_)
    if (o->ObjectType() == type) ++n;
  return n;
}

TPortableDeviceObject *TPortableDeviceContent::RootObjects(int index) const {
  int i = 0;
  // With storages at 1 and 5, index 1 takes 1 as n = 0, searches on from 2 and returns 5 as n = 1.
  // A negative index matches no n, so the search runs to the end and gives null.
  for (int n = 0;; ++n, ++i) {
    TPortableDeviceObject *root = FindNextObject(otRoot, i);
    if (!root || n == index) return index < 0 ? nullptr : root;
  }
}

TPortableDeviceObject *TPortableDeviceContent::GetObjectByPath(const QString &path) const {
  if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(u'\\')) return nullptr;
  // Task files may name the levels with either separator.
  const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
  TPortableDeviceObject *object = nullptr;
  // When two storages share a name, the first in the list is taken.
  for (int i = 0; i < RootCount() && !object; ++i) {
    TPortableDeviceObject *root = RootObjects(i);
    if (root->DisplayName().compare(parts.first(), Qt::CaseInsensitive) == 0) object = root;
  }
  for (qsizetype i = 1; i < parts.size() && object; ++i) {
    if (parts[i].isEmpty()) continue;  // a trailing "/"
    object = object->GetChildByName(parts[i]);
  }
  return object;
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString &path) const {
  const TPortableDeviceObject *o = GetObjectByPath(path);
  return o ? o->Index() : -1;
}

}  // namespace arcavel
