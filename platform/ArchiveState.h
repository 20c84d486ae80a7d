#pragma once
// The archive attribute, which Linux files do not have. One per-user store (SQLite, WAL mode,
// shared by every task and program of the user, safe for several processes) keeps, per
// absolute path, the device, inode, size and modification time recorded when the attribute
// was last cleared:
//   attribute set   = no record, or any of the four values differs from the file's;
//   clear           = record the file's current values;
//   set             = delete the record.
// Source files are never modified. Clears are batched in transactions; a crash loses only the
// clears not yet committed, so those files are copied again, never skipped. Sets are committed
// at once for the same reason.

#include "platform/FileStat.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct stat;
struct sqlite3_stmt;

namespace arcavel {

struct TArchiveRecord {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const TArchiveRecord &) const = default;
  static TArchiveRecord Of(const TFileStat &st) {
    return TArchiveRecord{st.dev, st.ino, st.size, st.MtimeNs()};
  }
};

// The records of one folder, by file name (bytes).
using TArchiveDirRecords = QHash<QByteArray, TArchiveRecord>;

class TArchiveStateStore {
 public:
  // A store in the given database file (created on first write).
  explicit TArchiveStateStore(QString databasePath);
  // Commits what is pending.
  ~TArchiveStateStore();
  TArchiveStateStore(const TArchiveStateStore &) = delete;
  TArchiveStateStore &operator=(const TArchiveStateStore &) = delete;

  // The user's store: $XDG_STATE_HOME/arcavel/archive-state.db (~/.local/state when unset).
  static TArchiveStateStore &Default();
  // Commits and closes the user's store so that the next Default() opens it anew from the
  // environment (tests that point XDG_STATE_HOME elsewhere). Not while a listing is open.
  static void ReopenDefault();
  static QString DefaultDatabasePath();

  const QString &DatabasePath() const { return path_; }

  // Opens the store when its file exists. A store that fails its integrity check (or that
  // SQLite calls damaged or no database) is moved aside, kept for inspection, and a new one is
  // started. Returns the name it was moved to, once: the first caller reports it.
  QString TakeRenewal();

  // True when the archive attribute of the file at absPath, whose current values are st, is
  // set. Paths are absolute, without "." components or a trailing "/".
  bool IsArchiveSet(const QByteArray &absPath, const TFileStat &st);

  // The records of one folder for a listing, loaded once (one query); test entries with
  // IsArchiveSet below. Never null.
  std::shared_ptr<TArchiveDirRecords> DirectoryRecords(const QByteArray &absDir);
  bool IsArchiveSet(const std::shared_ptr<TArchiveDirRecords> &dir, const QByteArray &name,
                    const TFileStat &st);

  // Records the file's current values (batched). 0 or an error code.
  uint32_t Clear(const QByteArray &absPath, const TFileStat &st);
  // Deletes the record, committed before returning. 0 or an error code.
  uint32_t Set(const QByteArray &absPath);
  // The file is gone: drops its record with the next batch (losing this is harmless).
  void Forget(const QByteArray &absPath);
  // Commits the pending clears. 0 or an error code.
  uint32_t Flush();
  // Loads the records of every folder below absDir with one query, so that a walk of the tree
  // asks the database nothing more (until another process changes it).
  uint32_t LoadTree(const QByteArray &absDir);

  // Batch limits: pending clears are committed when there are this many, or when the oldest
  // waited this long.
  void SetBatchLimits(int count, std::chrono::milliseconds age) { batchCount_ = count, batchAge_ = age; }
  int PendingCount() const;

 private:
  struct TPending {
    // nullopt: delete the record
    QHash<QByteArray, QHash<QByteArray, std::optional<TArchiveRecord>>> byDir;
    int count = 0;
    std::chrono::steady_clock::time_point since;
  };

  bool OpenLocked(bool create);
  // SQLITE_OK, or the code of the step that failed (the database closed again); damaged when
  // that code says the file is corrupt or no database.
  int OpenDatabaseLocked(const QByteArray &file, bool &damaged);
  // Renames the damaged file (and its journal) unless another file took its place since it was
  // checked; the new name, or empty.
  QByteArray MoveAsideLocked(const QByteArray &file, const struct stat &checked);
  void CheckExternalChangesLocked();
  std::shared_ptr<TArchiveDirRecords> DirLocked(const QByteArray &dir);
  bool InLoadedTreeLocked(const QByteArray &dir) const;
  void AddPendingLocked(const QByteArray &dir, const QByteArray &name,
                        std::optional<TArchiveRecord> rec);
  uint32_t CommitLocked();
  uint32_t ErrorOf(int rc) const;
  void CloseLocked();

  QString path_;
  mutable std::mutex mutex_;
  sqlite3 *db_ = nullptr;
  bool openTried_ = false;
  uint32_t openError_ = 0;
  // When the store was last found absent: a reader looks for it again only a second later
  // (a walk asks once per folder; meanwhile every file simply counts as changed).
  std::optional<std::chrono::steady_clock::time_point> absentAt_;
  QString renewedAside_;  // where a damaged store was moved, until TakeRenewal reports it
  sqlite3_stmt *selDir_ = nullptr;
  sqlite3_stmt *selTree_ = nullptr;
  sqlite3_stmt *upsert_ = nullptr;
  sqlite3_stmt *delete_ = nullptr;
  sqlite3_stmt *selVersion_ = nullptr;
  int64_t dataVersion_ = -1;
  QHash<QByteArray, std::shared_ptr<TArchiveDirRecords>> cache_;
  qsizetype cachedRecords_ = 0;
  std::vector<QByteArray> treeRoots_;
  TPending pending_;
  int batchCount_ = 1000;
  std::chrono::milliseconds batchAge_{2000};
};

// Splits an absolute path into folder and name ("/a/b" -> "/a", "b"; "/a" -> "/", "a").
void SplitAbsolutePath(const QByteArray &absPath, QByteArray &dir, QByteArray &name);
// The absolute form of a path: relative paths are taken from the working folder, "//" and "."
// components and a trailing "/" are removed. ".." is kept (a link may stand before it).
QByteArray AbsolutePathBytes(const QByteArray &path);

}  // namespace arcavel
