/*
 * Answers whether a file has changed since its values were last recorded, and keeps those values
 * in an SQLite database. Lookups open the database if it exists, drop the cache when another
 * connection has committed, and then read a folder's records through the cache. Clears and forgets
 * collect in a pending batch, which is laid over whatever is loaded from the database and written
 * in one transaction; setting the attribute deletes its row at once. One mutex guards connection,
 * statements, cache and batch, so methods ending in "Locked" need it held. A failed open is
 * remembered for the life of the object.
 */
#include "platform/ArchiveState.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace arcavel {

namespace {

// Paths are stored as blobs because file names are plain bytes, and blobs compare byte by byte,
// which the range query for a tree relies on. With dir first in the key and no rowid, the rows of
// one folder lie next to each other.
constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS archive_state("
    " dir BLOB NOT NULL, name BLOB NOT NULL,"
    " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " PRIMARY KEY(dir, name)) WITHOUT ROWID";

// Busy waits are bounded: another process holds the write lock only for one batch.
constexpr int kBusyTimeoutMs = 15000;

// SQLite integers are signed 64-bit, so dev and ino are cast on writing and cast back here. A
// value with the top bit set is stored as a negative number and comes back unchanged.
TArchiveRecord RecordOfRow(sqlite3_stmt *st, int first) {
  return TArchiveRecord{static_cast<uint64_t>(sqlite3_column_int64(st, first)),
                        static_cast<uint64_t>(sqlite3_column_int64(st, first + 1)),
                        sqlite3_column_int64(st, first + 2), sqlite3_column_int64(st, first + 3)};
}

// SQLite's blob pointer is good only until the statement steps or is reset, so the bytes are
// copied into the result.
QByteArray ColumnBytes(sqlite3_stmt *st, int col) {
  return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, col)),
                    sqlite3_column_bytes(st, col));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so temporaries such as base + '/'
// in LoadTree may be bound.
void BindBytes(sqlite3_stmt *st, int index, const QByteArray &b) {
  sqlite3_bind_blob(st, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// The store is destroyed with this static at normal program exit, and its destructor then commits
// the clears still pending.
std::unique_ptr<TArchiveStateStore> &DefaultSlot() {
  static std::unique_ptr<TArchiveStateStore> slot;
  return slot;
}
std::mutex &DefaultMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// The root folder keeps its slash: "/a" gives "/" and "a", not an empty folder. A path without any
// slash gives an empty folder and the whole text as name.
void SplitAbsolutePath(const QByteArray &absPath, QByteArray &dir, QByteArray &name) {
  const qsizetype slash = absPath.lastIndexOf('/');
  if (slash < 0) {
    dir.clear();
    name = absPath;
  } else {
    dir = slash == 0 ? QByteArray("/") : absPath.left(slash);
    name = absPath.mid(slash + 1);
  }
}

// Rebuilds the path component by component, putting one "/" before each one kept: "/a//./b/"
// becomes "/a/b". Records are found by exact bytes, so two spellings of one path would otherwise
// be two different keys.
QByteArray AbsolutePathBytes(const QByteArray &path) {
  QByteArray in = path;
  if (!in.startsWith('/')) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) in = QByteArray(buf) + '/' + in;
  }
  QByteArray out;
  out.reserve(in.size());
  qsizetype i = 0;
  const qsizetype n = in.size();
  while (i < n) {
    if (in[i] == '/') {
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < n && in[j] != '/') ++j;
    // Only a component that is exactly "." is dropped; ".." and names such as ".git" are copied.
    if (!(j - i == 1 && in[i] == '.')) {
      out += '/';
      out.append(in.constData() + i, j - i);
    }
    i = j;
  }
  if (out.isEmpty()) out = "/";
  return out;
}

TArchiveStateStore::TArchiveStateStore(QString databasePath) : path_(std::move(databasePath)) {}

// The commit comes before the close because it needs the connection and the prepared statements.
// Its result is dropped, as a destructor has nobody to report it to.
TArchiveStateStore::~TArchiveStateStore() {
  std::lock_guard lock(mutex_);
  if (pending_.count > 0) CommitLocked();
  CloseLocked();
}

QString TArchiveStateStore::DefaultDatabasePath() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, as the XDG specification asks; "state", for example,
  // leads to the folder under HOME.
  if (base.isEmpty() || !base.startsWith(u'/'))
    base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
  return base + QStringLiteral("/arcavel/archive-state.db");
}

TArchiveStateStore &TArchiveStateStore::Default() {
  std::lock_guard lock(DefaultMutex());
  auto &slot = DefaultSlot();
  if (!slot) slot = std::make_unique<TArchiveStateStore>(DefaultDatabasePath());
  return *slot;
}

// Destroys the store object, so a reference obtained from Default() earlier must not be used
// afterwards.
void TArchiveStateStore::ReopenDefault() {
  std::lock_guard lock(DefaultMutex());
  DefaultSlot().reset();
}

// Statements are finalized first, since sqlite3_close refuses with "busy" while one is left.
// Finalizing a null statement does nothing, so this also cleans up after an open that stopped
// halfway. The cache, the pending batch and openTried_ are left as they are.
void TArchiveStateStore::CloseLocked() {
  for (sqlite3_stmt **s : {&selDir_, &selTree_, &upsert_, &delete_, &selVersion_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

uint32_t TArchiveStateStore::ErrorOf(int rc) const {
  // The low byte is the primary result code, the higher bits refine it. SQLITE_BUSY_SNAPSHOT, 517,
  // gives 517 & 0xFF = 5, which is SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return 0;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_LOCK_VIOLATION;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM: return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_FILE_CORRUPT;
    case SQLITE_CANTOPEN: return ERROR_OPEN_FAILED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_IO_DEVICE;
  }
}

// Returns true when the connection is usable. With create false, a missing file is not an error:
// openTried_ stays false, and this is how Set and LoadTree tell "no store yet" (0) from a failed
// open (openError_). A later call with create true still goes on to make the file.
bool TArchiveStateStore::OpenLocked(bool create) {
  if (db_) return true;
  if (openTried_) return false;
  const auto now = std::chrono::steady_clock::now();
  // With the file found absent at 0 s, a reader at 0.4 s returns here without a stat call, and one
  // at 1.2 s looks again. Writers skip this check.
  if (!create && absentAt_ && now - *absentAt_ < std::chrono::seconds(1)) return false;
  // The stat must come before the open, which would create the file. It tells an old store from a
  // new one, and MoveAsideLocked later compares its device and inode.
  const QByteArray file = FileNameToBytes(path_);
  struct stat before {};
  const bool existed = ::stat(file.constData(), &before) == 0;
  // Reading needs no database until something was recorded: no file, no records.
  if (!create && !existed) {
    absentAt_ = now;
    return false;
  }
  absentAt_.reset();
  // From here on the outcome is final: after a failure, later calls return false at the top and do
  // not repeat the waiting below.
  openTried_ = true;
  const qsizetype slash = file.lastIndexOf('/');
  // A file directly in "/" or a name without a folder is skipped, so the mode of the root folder
  // is never changed here.
  if (slash > 0) {
    // The folder holds nothing but this user's state: 0700.
    const QByteArray dir = file.left(slash);
    QDir().mkpath(FileNameFromBytes(dir));
    sys::ChModNoFollow(dir.constData(), 0700);  // a link in its place is left alone
  }
  bool damaged = false;
  int rc = OpenDatabaseLocked(file, damaged);
  // Two processes that make the store at once: switching the new file to WAL and creating the
  // table can answer "busy" at once, without waiting in the busy handler. The open is tried
  // again for as long as a write would wait.
  for (int pause = 2; (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; pause = std::min(pause * 2, 100)) {
    // The limit counts from the start of the open, and the pauses grow 2, 4, 8, 16, 32, 64, then
    // 100 ms.
    if (std::chrono::steady_clock::now() - now >= std::chrono::milliseconds(kBusyTimeoutMs)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    rc = OpenDatabaseLocked(file, damaged);
  }
  // Only a file that was there before is moved aside. If the move fails, the same file is opened
  // again, and the error of that attempt is the one kept.
  if (damaged && existed) {
    // A damaged store would fail every run from now on. It is kept for inspection under
    // another name, and a new one is started: without records every file counts as changed,
    // so the next runs copy more, never less.
    const QByteArray aside = MoveAsideLocked(file, before);
    if (!aside.isEmpty()) renewedAside_ = FileNameFromBytes(aside);
    damaged = false;
    rc = OpenDatabaseLocked(file, damaged);
  }
  if (rc != SQLITE_OK) {
    openError_ = ErrorOf(rc);
    // Callers take 0 for success, so a failed open must leave a code other than 0.
    if (openError_ == 0) openError_ = ERROR_OPEN_FAILED;
    return false;
  }
  return true;
}

// Opens, configures, checks and prepares in that order. Any failing step goes through fail, which
// closes everything again, so OpenLocked can simply call this once more with null handles.
int TArchiveStateStore::OpenDatabaseLocked(const QByteArray &file, bool &damaged) {
  auto fail = [&](int code) {
    damaged = (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
    CloseLocked();
    return code == SQLITE_OK ? SQLITE_ERROR : code;
  };
  // SQLite's own connection mutex is switched off, so each use of db_ and its statements must
  // happen under mutex_.
  int rc = sqlite3_open_v2(file.constData(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL lets readers of other processes go on while one process commits a batch; FULL makes a
  // committed "set" survive a power loss.
  for (const char *sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
  }
  // The integrity check, once per process: pages that do not read back make the store damaged.
  sqlite3_stmt *check = nullptr;
  rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  rc = sqlite3_step(check);
  // A sound database answers with the single text "ok"; any other first row is a description of
  // damage and is turned into SQLITE_CORRUPT. If the step itself fails, as with "busy", its own
  // code is passed on, so a locked store is not taken for a damaged one.
  const bool ok = rc == SQLITE_ROW && sqlite3_column_type(check, 0) == SQLITE_TEXT &&
                  std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
  sqlite3_finalize(check);
  if (!ok) return fail(rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  const struct {
    sqlite3_stmt **st;
    const char *sql;
  } statements[] = {
      {&selDir_, "SELECT name, dev, ino, size, mtime_ns FROM archive_state WHERE dir = ?1"},
      // Every folder below ?1: dir = ?1 or ?1/... ("0" is the byte after "/").
      {&selTree_,
       "SELECT dir, name, dev, ino, size, mtime_ns FROM archive_state "
       "WHERE dir = ?1 OR (dir >= ?2 AND dir < ?3)"},
      {&upsert_,
       "INSERT OR REPLACE INTO archive_state(dir, name, dev, ino, size, mtime_ns) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&delete_, "DELETE FROM archive_state WHERE dir = ?1 AND name = ?2"},
      {&selVersion_, "PRAGMA data_version"},
  };
  // Prepared only after the schema has run, because preparing a query on a table that does not
  // exist fails.
  for (const auto &s : statements) {
    rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.st, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
  }
  return SQLITE_OK;
}

QByteArray TArchiveStateStore::MoveAsideLocked(const QByteArray &file, const struct stat &checked) {
  // Only the file that was checked: another process may have renewed the store meanwhile.
  struct stat now {};
  if (::stat(file.constData(), &now) != 0 || now.st_dev != checked.st_dev || now.st_ino != checked.st_ino) return {};
  const QByteArray base = file + ".corrupt-" + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss").toLatin1();
  QByteArray aside = base;
  // If the name is taken, "-2", "-3" and so on are appended, since rename would silently replace
  // an earlier file kept aside.
  for (int n = 2; ::access(aside.constData(), F_OK) == 0; ++n) aside = base + '-' + QByteArray::number(n);
  // The journal files are handled only once this rename has succeeded; otherwise they still belong
  // to the database left in place.
  if (::rename(file.constData(), aside.constData()) != 0) return {};
  // The journal belongs to the damaged file; the shared-memory index is rebuilt from nothing.
  ::rename((file + "-wal").constData(), (aside + "-wal").constData());
  ::unlink((file + "-shm").constData());
  return aside;
}

QString TArchiveStateStore::TakeRenewal() {
  std::lock_guard lock(mutex_);
  OpenLocked(false);
  return std::exchange(renewedAside_, QString());
}

void TArchiveStateStore::CheckExternalChangesLocked() {
  if (!db_) return;
  int64_t v = -1;
  if (sqlite3_step(selVersion_) == SQLITE_ROW) v = sqlite3_column_int64(selVersion_, 0);
  sqlite3_reset(selVersion_);
  if (v != dataVersion_) {
    // Another process committed: what we cached may be stale.
    dataVersion_ = v;
    // The pending batch is kept, and DirLocked lays it over the freshly loaded rows. Listings that
    // hold a folder's records keep their old copy.
    cache_.clear();
    treeRoots_.clear();
    cachedRecords_ = 0;
  }
}

// The byte after the root must be a slash: below root "/a", "/a/b" matches, but "/ab" does not.
// The length test before it keeps the index in range.
bool TArchiveStateStore::InLoadedTreeLocked(const QByteArray &dir) const {
  for (const QByteArray &root : treeRoots_) {
    if (dir == root || root == "/") return true;
    if (dir.size() > root.size() && dir.startsWith(root) && dir[root.size()] == '/') return true;
  }
  return false;
}

// Finds a folder's records in the cache or builds them from its rows plus the pending changes.
// Without a database only the pending changes count. The result is the cache's own object, so
// edits to it are seen by everyone who holds it.
std::shared_ptr<TArchiveDirRecords> TArchiveStateStore::DirLocked(const QByteArray &dir) {
  auto it = cache_.find(dir);
  if (it != cache_.end()) return it.value();
  if (cachedRecords_ > 500000) {
    // A bounded cache: a walk of a huge tree loads folders again rather than grow without end.
    cache_.clear();
    // The roots must go along with the cache: a folder under a loaded root but not in the cache is
    // taken to have no rows and is not queried.
    treeRoots_.clear();
    cachedRecords_ = 0;
  }
  auto recs = std::make_shared<TArchiveDirRecords>();
  if (db_ && !InLoadedTreeLocked(dir)) {
    BindBytes(selDir_, 1, dir);
    while (sqlite3_step(selDir_) == SQLITE_ROW) recs->insert(ColumnBytes(selDir_, 0), RecordOfRow(selDir_, 1));
    sqlite3_reset(selDir_);
    sqlite3_clear_bindings(selDir_);
  }
  // Our own uncommitted changes count as well.
  const auto pit = pending_.byDir.constFind(dir);
  if (pit != pending_.byDir.cend()) {
    for (auto e = pit->cbegin(); e != pit->cend(); ++e) {
      if (e.value())
        recs->insert(e.key(), *e.value());
      else
        recs->remove(e.key());
    }
  }
  // The extra 1 makes folders without records count too, so a walk over many empty folders also
  // reaches the limit.
  cachedRecords_ += recs->size() + 1;
  cache_.insert(dir, recs);
  return recs;
}

std::shared_ptr<TArchiveDirRecords> TArchiveStateStore::DirectoryRecords(const QByteArray &absDir) {
  std::lock_guard lock(mutex_);
  OpenLocked(false);
  CheckExternalChangesLocked();
  return DirLocked(absDir);
}

bool TArchiveStateStore::IsArchiveSet(const std::shared_ptr<TArchiveDirRecords> &dir,
                                      const QByteArray &name, const TFileStat &st) {
  // The lock is needed although the caller holds the records: Clear, Set and Forget may change the
  // same hash from another thread.
  std::lock_guard lock(mutex_);
  const auto it = dir->constFind(name);
  return it == dir->cend() || !(it.value() == TArchiveRecord::Of(st));
}

bool TArchiveStateStore::IsArchiveSet(const QByteArray &absPath, const TFileStat &st) {
  QByteArray dir, name;
  SplitAbsolutePath(absPath, dir, name);
  std::lock_guard lock(mutex_);
  if (!OpenLocked(false)) return true;  // no store: every file counts as changed
  CheckExternalChangesLocked();
  const auto recs = DirLocked(dir);
  const auto it = recs->constFind(name);
  return it == recs->cend() || !(it.value() == TArchiveRecord::Of(st));
}

// Queues one change and mirrors it in the cache, so lookups see it before it is committed. A later
// change to the same name replaces the earlier one and is counted once; since keeps the time of
// the first change in the batch.
void TArchiveStateStore::AddPendingLocked(const QByteArray &dir, const QByteArray &name,
                                          std::optional<TArchiveRecord> rec) {
  if (pending_.count == 0) pending_.since = std::chrono::steady_clock::now();
  auto &d = pending_.byDir[dir];
  if (!d.contains(name)) ++pending_.count;
  d.insert(name, rec);
  auto it = cache_.find(dir);
  if (it != cache_.end()) {
    if (rec)
      it.value()->insert(name, *rec);
    else
      it.value()->remove(name);
  }
}

// An unchanged record returns early, so clearing the same file again costs no write.
uint32_t TArchiveStateStore::Clear(const QByteArray &absPath, const TFileStat &st) {
  QByteArray dir, name;
  SplitAbsolutePath(absPath, dir, name);
  std::lock_guard lock(mutex_);
  if (!OpenLocked(true)) return openError_;
  CheckExternalChangesLocked();
  const TArchiveRecord rec = TArchiveRecord::Of(st);
  const auto recs = DirLocked(dir);
  const auto it = recs->constFind(name);
  if (it != recs->cend() && it.value() == rec) return 0;  // already clear
  AddPendingLocked(dir, name, rec);
  // The age is tested only when a call arrives, as there is no timer. With the defaults of 1000
  // and 2000 ms, a lone clear waits until the next Clear that changes something, a Forget, a Flush
  // or the destructor.
  if (pending_.count >= batchCount_ || std::chrono::steady_clock::now() - pending_.since >= batchAge_)
    CommitLocked();  // a failed batch stays pending and is tried again
  return 0;
}

uint32_t TArchiveStateStore::Set(const QByteArray &absPath) {
  QByteArray dir, name;
  SplitAbsolutePath(absPath, dir, name);
  std::lock_guard lock(mutex_);
  if (!OpenLocked(false)) return openTried_ ? openError_ : 0;  // no database: nothing recorded
  CheckExternalChangesLocked();
  const auto recs = DirLocked(dir);
  if (!recs->contains(name)) {
    // Nothing recorded, nothing pending: the attribute is already set.
    return 0;
  }
  recs->remove(name);
  auto pit = pending_.byDir.find(dir);
  // A clear still in the batch must be withdrawn, or the next commit would write the record back
  // after the delete below.
  if (pit != pending_.byDir.end() && pit->remove(name)) --pending_.count;
  BindBytes(delete_, 1, dir);
  BindBytes(delete_, 2, name);
  // Runs outside a transaction, so SQLite commits it by itself. A record that was only pending has
  // no row; the delete then removes nothing and still ends with SQLITE_DONE, which gives 0.
  const int rc = sqlite3_step(delete_);
  sqlite3_reset(delete_);
  sqlite3_clear_bindings(delete_);
  // Our own commit does not change data_version; nothing to refresh.
  return ErrorOf(rc);
}

void TArchiveStateStore::Forget(const QByteArray &absPath) {
  QByteArray dir, name;
  SplitAbsolutePath(absPath, dir, name);
  std::lock_guard lock(mutex_);
  if (!OpenLocked(false)) return;
  CheckExternalChangesLocked();
  const auto recs = DirLocked(dir);
  if (!recs->contains(name)) return;
  // An empty optional queues a delete, which also replaces a clear of the same file still waiting
  // in the batch.
  AddPendingLocked(dir, name, std::nullopt);
  if (pending_.count >= batchCount_ || std::chrono::steady_clock::now() - pending_.since >= batchAge_)
    CommitLocked();
}

// Writes the whole batch or nothing. On any failure the batch stays in pending_, and a later
// commit writes it again from the start.
uint32_t TArchiveStateStore::CommitLocked() {
  if (pending_.count == 0) return 0;
  if (!OpenLocked(true)) return openError_;
  // IMMEDIATE takes the write lock now, so waiting for another process happens here and not
  // halfway through the rows.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorOf(rc);
  for (auto d = pending_.byDir.cbegin(); d != pending_.byDir.cend() && rc == SQLITE_OK; ++d) {
    for (auto e = d->cbegin(); e != d->cend(); ++e) {
      sqlite3_stmt *st = e.value() ? upsert_ : delete_;
      BindBytes(st, 1, d.key());
      BindBytes(st, 2, e.key());
      if (e.value()) {
        sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(e.value()->dev));
        sqlite3_bind_int64(st, 4, static_cast<sqlite3_int64>(e.value()->ino));
        sqlite3_bind_int64(st, 5, e.value()->size);
        sqlite3_bind_int64(st, 6, e.value()->mtimeNs);
      }
      rc = sqlite3_step(st);
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      // Leaves the inner loop with the error in rc, which also ends the outer loop and skips the
      // COMMIT.
      if (rc != SQLITE_DONE) break;
      rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ErrorOf(rc);
  }
  pending_.byDir.clear();
  pending_.count = 0;
  return 0;
}

uint32_t TArchiveStateStore::Flush() {
  std::lock_guard lock(mutex_);
  return CommitLocked();
}

int TArchiveStateStore::PendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.count;
}

uint32_t TArchiveStateStore::LoadTree(const QByteArray &absDir) {
  std::lock_guard lock(mutex_);
  if (!OpenLocked(false)) return openTried_ ? openError_ : 0;
  CheckExternalChangesLocked();
  if (InLoadedTreeLocked(absDir)) return 0;
  // For "/a/b" the range runs from "/a/b/" up to, but not including, "/a/b0": "/a/b/c" is inside,
  // "/a/bc" and "/a/b-old" are not. For "/" the base is empty, so the range "/" to "0" holds all
  // absolute paths.
  const QByteArray base = absDir == "/" ? QByteArray() : absDir;
  // Rows are gathered here first, so a query that fails midway leaves the cache and the roots
  // untouched.
  QHash<QByteArray, std::shared_ptr<TArchiveDirRecords>> loaded;
  BindBytes(selTree_, 1, absDir);
  BindBytes(selTree_, 2, base + '/');
  BindBytes(selTree_, 3, base + '0');
  int rc;
  qsizetype count = 0;
  while ((rc = sqlite3_step(selTree_)) == SQLITE_ROW) {
    auto &recs = loaded[ColumnBytes(selTree_, 0)];
    if (!recs) recs = std::make_shared<TArchiveDirRecords>();
    recs->insert(ColumnBytes(selTree_, 1), RecordOfRow(selTree_, 2));
    ++count;
  }
  sqlite3_reset(selTree_);
  sqlite3_clear_bindings(selTree_);
  if (rc != SQLITE_DONE) return ErrorOf(rc);
  // Drop cached folders of the tree, then take the loaded ones with our pending changes.
  for (auto it = cache_.begin(); it != cache_.end();) {
    const QByteArray &d = it.key();
    const bool below = d == absDir || absDir == "/" ||
                       (d.size() > absDir.size() && d.startsWith(absDir) && d[absDir.size()] == '/');
    it = below ? cache_.erase(it) : std::next(it);
  }
  // Must come before the pending changes are applied, because InLoadedTreeLocked below decides by
  // this list. Folders without rows get no cache entry; DirLocked builds them empty without a
  // query.
  treeRoots_.push_back(absDir);
  for (auto it = loaded.begin(); it != loaded.end(); ++it) cache_.insert(it.key(), it.value());
  cachedRecords_ += count;
  for (auto d = pending_.byDir.cbegin(); d != pending_.byDir.cend(); ++d) {
    if (!InLoadedTreeLocked(d.key())) continue;
    auto &recs = cache_[d.key()];
    if (!recs) recs = std::make_shared<TArchiveDirRecords>();
    for (auto e = d->cbegin(); e != d->cend(); ++e) {
      if (e.value())
        recs->insert(e.key(), *e.value());
      else
        recs->remove(e.key());
    }
  }
  return 0;
}

}  // namespace arcavel
