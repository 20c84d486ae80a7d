#pragma once
// The one interface between the engines that read or change a backup (verify, restore,
// cleanup) and the place that holds it: a local folder, an FTP server, a ZIP archive, or (in
// tests) memory. Plain verbs on paths relative to the storage's root ("a/b.txt"; "" is the root;
// "/" between levels). A storage never follows a link: a link is listed as one and is never
// entered, read, written or removed through. What differs by place (how a server lists links,
// the names a case change gave, what a listing can tell) is decided here, once, and the walks
// above never ask which place they work on.
//
// Errors: every verb returns 0 or a system error code (platform/ErrorCodes.h); LastError()
// holds the text of the last failure. A lost connection is ERROR_CONNECTION_ABORTED, a full
// volume ERROR_DISK_FULL, a cancelled call ERROR_CANCELLED.

#include "platform/Streams.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace arcavel {

enum class TStorageKind : uint8_t { File, Folder, Other };

// Whether an entry can be used under its listed name: a server may list a name that is no plain
// name here (a separator, a control character), or one that the task's change of names turns
// into the name of another file there.
enum class TNameUse : uint8_t { Usable, Unsafe, Unreachable };

struct TStorageEntry {
  QString Name;
  TStorageKind Kind = TStorageKind::File;
  // A link (to a file or a folder): listed so that a walk can say so, never followed.
  bool Link = false;
  int64_t Size = 0;
  int64_t Time = 0;        // modification time, seconds since 1970 UTC
  bool TimeKnown = false;  // the listing told the time (some servers list none)
  TNameUse NameUse = TNameUse::Usable;
};

class IStorage {
 public:
  virtual ~IStorage() = default;

  // The entries of a folder ("." and ".." never), in the storage's order.
  virtual uint32_t List(const QString &folder, std::vector<TStorageEntry> &out) = 0;
  // A file opened for reading from its start: a stream whose Size() is known and that can be
  // read to its end (a server's file is fetched first).
  virtual uint32_t OpenRead(const QString &path, std::unique_ptr<TStream> &out) = 0;
  // Writes data under a new temporary name in folder; tempPath receives it. A failed write
  // leaves no temporary behind.
  virtual uint32_t WriteTemporary(const QString &folder, TStream &data, QString &tempPath) = 0;
  // Gives a written temporary its final name. Without replace an existing entry of that name
  // fails the call (ERROR_FILE_EXISTS) and stays as it was.
  virtual uint32_t Place(const QString &tempPath, const QString &path, bool replace) = 0;
  virtual uint32_t Rename(const QString &from, const QString &to) = 0;
  // A file, a link itself, or an empty folder.
  virtual uint32_t Remove(const QString &path) = 0;
  virtual uint32_t MakeFolder(const QString &path) = 0;
  virtual uint32_t SetTime(const QString &path, int64_t time) = 0;

  // Where a path is, for the log and the progress: a local path, a URL, an archive's entry.
  virtual QString Shown(const QString &path) const = 0;
  // The file's own local path when it has one that can be read in place (the walks then use
  // the fast comparison on the file itself); empty for a server, an archive or memory.
  virtual QString LocalPath(const QString & /*path*/) const { return QString(); }
  // The names the source had for the entries of folder, by listed name, where the storage
  // changed them (a server that changes the case of names); sourceFolder is the local folder
  // they came from. Empty: every name is the source's own.
  virtual QHash<QString, QString> SourceNames(const QString & /*folder*/, const QString & /*sourceFolder*/) {
    return {};
  }
  // The listed names of folder that stand for several entries of sourceFolder (names that
  // differ only in case, which a server's case change made one), each with all of those
  // entries' names; which one a copy belongs to is not the storage's to say. Empty: none.
  virtual QHash<QString, QStringList> SharedSourceNames(const QString & /*folder*/,
                                                        const QString & /*sourceFolder*/) {
    return {};
  }

  // The text of the last failure (with its code), empty when the last call succeeded.
  const QString &LastError() const { return error_; }

 protected:
  // Keeps the failure's text; returns code so that a verb can end with "return Fail(...)".
  uint32_t Fail(uint32_t code, const QString &detail = QString());
  uint32_t Ok() {
    error_.clear();
    return 0;
  }
  QString error_;
};

// A stream to stage a file that is read whole before it is used (fetched from a server, taken
// out of an archive): in memory up to memoryLimit bytes, else an anonymous file in the staging
// folder that is gone once closed. 0 or a system error code.
uint32_t StagingStream(int64_t expected, int64_t memoryLimit, std::unique_ptr<TStream> &out);

// Joins a storage path and a name ("" + "a" is "a").
inline QString StoragePath(const QString &folder, const QString &name) {
  return folder.isEmpty() ? name : name.isEmpty() ? folder : folder + u'/' + name;
}

}  // namespace arcavel
