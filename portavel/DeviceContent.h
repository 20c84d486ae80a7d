#pragma once
// The objects of one opened device as a flat list: the device object first, then every object
// after its parent (depth first), each knowing its parent's and its children's list indexes.
// Windows keep indexes, never pointers; a Refresh makes every index taken before invalid.

#include "base/FileData.h"
#include "portavel/DeviceBackend.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class TPortableDeviceContent;

// Called for every object added to the list (list index, object id).
using TFindObjects = std::function<void(int index, const QString &objectId)>;

// Objects whose children could not be listed: id and error code.
struct TDeviceError {
  QString ObjectId;
  uint32_t ErrorCode = 0;
};

class TPortableDeviceObject {
 public:
  TPortableDeviceObject(TPortableDeviceContent *content, TDeviceEntry entry, int parentIndex, int level);

  const QString &ObjectID() const { return entry_.Id; }
  const QString &ParentID() const { return entry_.ParentId; }
  const QString &ObjectName() const { return entry_.Name; }
  const QString &OriginalName() const { return entry_.OriginalName; }
  // Files: the original name, else the object name, else the id + ".data"; others: the object
  // name, else the original name, else the id.
  QString DisplayName() const;
  TContentType ContentType() const { return entry_.Content; }
  TObjectFormat ObjectFormat() const { return entry_.Format; }
  QString ObjectExtension() const { return FormatExtension(entry_.Format); }
  TObjectType ObjectType() const;
  // UTC; the current time when the device reports none.
  QDateTime CreationTime() const;
  QDateTime LastWriteTime() const;
  int64_t Size() const { return entry_.Size; }
  // Storage name, then the folders below it, then the name, joined by "/".
  QString Path() const;
  int Index() const { return index_; }
  int ParentIndex() const { return parentIndex_; }
  int Level() const { return level_; }
  int ChildCount() const { return int(children_.size()); }
  // Null outside 0 .. ChildCount() - 1.
  TPortableDeviceObject *Children(int index) const;
  const std::vector<int> &ChildIndexes() const { return children_; }
  // The first child with that object name (or original name), case ignored; null when none.
  TPortableDeviceObject *GetChildByName(const QString &name) const;
  TPortableDeviceObject *GetChildByOriginalName(const QString &name) const;
  // Name + "." + the format's extension when the name has none and the format has one.
  QString AddNameExtension(const QString &fileName) const;
  // Fills Data for a copy: name, size, times (UTC), attributes; for a file with withStream the
  // open data stream and its transfer size. 0 or the back end's error code (Data reset then).
  uint32_t GetFileData(TFileData &data, bool withStream) const;

 private:
  friend class TPortableDeviceContent;
  TPortableDeviceContent *content_;
  TDeviceEntry entry_;
  std::vector<int> children_;
  int index_ = -1;
  int parentIndex_;
  int level_;
};

class TPortableDeviceContent {
 public:
  explicit TPortableDeviceContent(std::shared_ptr<IDeviceBackend> backend);
  TPortableDeviceContent(const TPortableDeviceContent &) = delete;
  TPortableDeviceContent &operator=(const TPortableDeviceContent &) = delete;

  // Lists every object anew; true when every listing succeeded (failures in ErrorObjects).
  // Cancel, when given and true, ends the walk early (the result is then false).
  bool Refresh(const TFindObjects &callback = {}, const std::function<bool()> &cancel = {});
  int ObjectCount() const { return int(objects_.size()); }
  // Null outside 0 .. count - 1.
  TPortableDeviceObject *Objects(int index) const;
  TPortableDeviceObject *GetObjectByID(const QString &id) const;
  // Advances index from its value to the next object of that type and returns it; at the end
  // index is the object count and the result null.
  TPortableDeviceObject *FindNextObject(TObjectType type, int &index) const;
  TPortableDeviceObject *DeviceObject() const;
  int RootCount() const { return CountOf(otRoot); }
  int FolderCount() const { return CountOf(otFolder); }
  TPortableDeviceObject *RootObjects(int index) const;
  // A storage name and folders joined by "/" (as Path gives it); null when the path is empty,
  // begins with "/" or names something that is not there.
  TPortableDeviceObject *GetObjectByPath(const QString &path) const;
  int GetObjectIndexByPath(const QString &path) const;
  const std::vector<TDeviceError> &ErrorObjects() const { return errors_; }
  IDeviceBackend &Backend() const { return *backend_; }

 private:
  int CountOf(TObjectType type) const;
  bool Enumerate(const TDeviceEntry &entry, int parentIndex, int depth, const TFindObjects &callback,
                 const std::function<bool()> &cancel);
  std::shared_ptr<IDeviceBackend> backend_;
  std::vector<std::unique_ptr<TPortableDeviceObject>> objects_;
  QHash<QString, int> byId_;
  std::vector<TDeviceError> errors_;
};

// FILETIME ticks of a UTC date-time.
FILETIME DateTimeToTicks(const QDateTime &utc);

}  // namespace arcavel
