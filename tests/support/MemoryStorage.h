#pragma once
// Two storages for engine tests: a whole tree in memory, and a wrapper that fails a chosen call
// of another storage the way real places fail (a refusal, a short read, a stall, a lost
// connection, a full volume). Header only: the test executables that use them link the copy
// engine, the shared test library does not.

#include "copyengine/Storage.h"
#include "platform/ErrorCodes.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace arcavel::test {

class TMemoryStorage : public IStorage {
 public:
  struct TNode {
    TStorageKind Kind = TStorageKind::File;
    bool Link = false;  // a link leading to a Kind; its data is never read
    QByteArray Data;
    int64_t Time = 0;
    TNameUse NameUse = TNameUse::Usable;  // what the listing says of the name
  };

  // Adds a file (and the folders above it).
  void AddFile(const QString &path, const QByteArray &data, int64_t time = 1'700'000'000) {
    AddFolders(Parent(path));
    nodes_[path] = {TStorageKind::File, false, data, time};
  }
  void AddFolder(const QString &path) { AddFolders(path); }
  void AddLink(const QString &path, TStorageKind leadsTo) {
    AddFolders(Parent(path));
    nodes_[path] = {leadsTo, true, {}, 0};
  }
  const std::map<QString, TNode> &Nodes() const { return nodes_; }
  // What a server's listing and its change of names tell (FtpStorage): the entry at Path as a
  // name that cannot be used, and per folder the source names of listed names.
  void SetNameUse(const QString &path, TNameUse use) { nodes_.at(path).NameUse = use; }
  void SetSourceNames(const QString &folder, const QHash<QString, QString> &names) { sourceNames_[folder] = names; }
  void SetSharedSourceNames(const QString &folder, const QHash<QString, QStringList> &names) {
    sharedNames_[folder] = names;
  }
  QHash<QString, QString> SourceNames(const QString &folder, const QString &) override {
    return sourceNames_.value(folder);
  }
  QHash<QString, QStringList> SharedSourceNames(const QString &folder, const QString &) override {
    return sharedNames_.value(folder);
  }
  bool Has(const QString &path) const { return nodes_.count(path) != 0; }
  QByteArray Data(const QString &path) const {
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? QByteArray() : it->second.Data;
  }

  uint32_t List(const QString &folder, std::vector<TStorageEntry> &out) override {
    out.clear();
    if (const uint32_t c = NeedFolder(folder)) return c;
    for (const auto &[path, n] : nodes_) {
      if (path.isEmpty() || Parent(path) != folder) continue;
      out.push_back({Name(path), n.Kind, n.Link, n.Kind == TStorageKind::File && !n.Link ? n.Data.size() : 0,
                     n.Time, true, n.NameUse});
    }
    return Ok();
  }
  uint32_t OpenRead(const QString &path, std::unique_ptr<TStream> &out) override {
    const auto it = nodes_.find(path);
    if (it == nodes_.end()) return Fail(ERROR_FILE_NOT_FOUND, path);
    if (it->second.Link) return Fail(ERROR_CANT_RESOLVE_FILENAME, path);
    if (it->second.Kind != TStorageKind::File) return Fail(ERROR_ACCESS_DENIED, path);
    auto s = std::make_unique<TMemoryStream>();
    s->Write(it->second.Data.constData(), it->second.Data.size());
    s->Seek(0, soBeginning);
    out = std::move(s);
    return Ok();
  }
  uint32_t WriteTemporary(const QString &folder, TStream &data, QString &tempPath) override {
    if (const uint32_t c = NeedFolder(folder)) return c;
    QByteArray bytes(data.Size(), Qt::Uninitialized);
    data.Seek(0, soBeginning);
    if (data.Read(bytes.data(), bytes.size()) != bytes.size()) return Fail(ERROR_READ_FAULT, folder);
    tempPath = StoragePath(folder, QStringLiteral(".arcavel-%1.tmp").arg(++temps_, 16, 16, QLatin1Char('0')));
    nodes_[tempPath] = {TStorageKind::File, false, bytes, 0};
    return Ok();
  }
  uint32_t Place(const QString &tempPath, const QString &path, bool replace) override {
    if (!nodes_.count(tempPath)) return Fail(ERROR_FILE_NOT_FOUND, tempPath);
    if (nodes_.count(path) && (!replace || nodes_[path].Kind == TStorageKind::Folder))
      return Fail(ERROR_FILE_EXISTS, path);
    if (const uint32_t c = NeedFolder(Parent(path))) return c;
    nodes_[path] = nodes_[tempPath];
    nodes_.erase(tempPath);
    return Ok();
  }
  uint32_t Rename(const QString &from, const QString &to) override {
    if (!nodes_.count(from)) return Fail(ERROR_FILE_NOT_FOUND, from);
    if (nodes_.count(to)) return Fail(ERROR_FILE_EXISTS, to);
    if (const uint32_t c = NeedFolder(Parent(to))) return c;
    std::map<QString, TNode> moved;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (it->first == from || it->first.startsWith(from + u'/')) {
        moved[to + it->first.mid(from.size())] = it->second;
        it = nodes_.erase(it);
      } else {
        ++it;
      }
    }
    nodes_.merge(moved);
    return Ok();
  }
  uint32_t Remove(const QString &path) override {
    if (path.isEmpty()) return nodes_.empty() ? Ok() : Fail(ERROR_DIR_NOT_EMPTY, path);
    if (!nodes_.count(path)) return Fail(ERROR_FILE_NOT_FOUND, path);
    for (const auto &[p, n] : nodes_)
      if (p.startsWith(path + u'/')) return Fail(ERROR_DIR_NOT_EMPTY, path);
    nodes_.erase(path);
    return Ok();
  }
  uint32_t MakeFolder(const QString &path) override {
    if (nodes_.count(path)) return Fail(ERROR_ALREADY_EXISTS, path);
    if (const uint32_t c = NeedFolder(Parent(path))) return c;
    nodes_[path] = {TStorageKind::Folder, false, {}, 0};
    return Ok();
  }
  uint32_t SetTime(const QString &path, int64_t time) override {
    if (!nodes_.count(path)) return Fail(ERROR_FILE_NOT_FOUND, path);
    nodes_[path].Time = time;
    return Ok();
  }
  QString Shown(const QString &path) const override { return QStringLiteral("mem:/") + path; }

  static QString Parent(const QString &path) {
    const qsizetype at = path.lastIndexOf(u'/');
    return at < 0 ? QString() : path.left(at);
  }
  static QString Name(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

  // What went to the trash, by the path it had.
  const std::map<QString, TNode> &Trashed() const { return trashed_; }
  uint32_t MoveToTrash(const QString &path) override {
    if (path.isEmpty() || !nodes_.count(path)) return Fail(ERROR_FILE_NOT_FOUND, path);
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (it->first == path || it->first.startsWith(path + u'/')) {
        trashed_[it->first] = it->second;
        it = nodes_.erase(it);
      } else {
        ++it;
      }
    }
    return Ok();
  }

 private:
  void AddFolders(const QString &folder) {
    for (QString f = folder; !f.isEmpty(); f = Parent(f))
      if (!nodes_.count(f)) nodes_[f] = {TStorageKind::Folder, false, {}, 0};
  }
  uint32_t NeedFolder(const QString &folder) {
    if (folder.isEmpty()) return 0;
    const auto it = nodes_.find(folder);
    if (it == nodes_.end()) return Fail(ERROR_PATH_NOT_FOUND, folder);
    if (it->second.Link) return Fail(ERROR_CANT_RESOLVE_FILENAME, folder);
    if (it->second.Kind != TStorageKind::Folder) return Fail(ERROR_DIRECTORY, folder);
    return 0;
  }
  std::map<QString, TNode> nodes_;
  std::map<QString, TNode> trashed_;
  QHash<QString, QHash<QString, QString>> sourceNames_;
  QHash<QString, QHash<QString, QStringList>> sharedNames_;
  int temps_ = 0;
};

enum class TFault { None, Refused, ShortRead, Stall, LostConnection, Dropped, FullVolume };

// Passes every call to an inner storage, and fails the one numbered At (counted from 1 over
// all verbs) with Fault. A lost connection fails every later call too, a dropped one only the
// chosen call (as a transfer that timed out, the next session works); a stall holds the call
// until Release() or until Stopped says so (then it fails as cancelled).
class TFaultyStorage : public IStorage {
 public:
  TFaultyStorage(IStorage &inner, TFault fault, int at, std::function<bool()> stopped = {})
      : inner_(inner), fault_(fault), at_(at), stopped_(std::move(stopped)) {}

  int Calls() const { return calls_; }
  // The fault was met.
  bool Hit() const { return hit_; }
  // Waits (for a test thread) until the stalled call is held; false after timeoutMs.
  bool WaitStalled(int timeoutMs) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return stalled_; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(m_);
    released_ = true;
    cv_.notify_all();
  }

  uint32_t List(const QString &f, std::vector<TStorageEntry> &out) override {
    if (const uint32_t c = Before(f)) return out.clear(), c;
    return Pass(inner_.List(f, out));
  }
  uint32_t OpenRead(const QString &p, std::unique_ptr<TStream> &out) override {
    out.reset();
    const bool now = Next();
    if (lost_) return Fail(ERROR_CONNECTION_ABORTED, p);
    const bool shortRead = now && fault_ == TFault::ShortRead;
    if (now && !shortRead)
      if (const uint32_t c = Apply(p)) return c;
    const uint32_t c = Pass(inner_.OpenRead(p, out));
    if (c == 0 && shortRead && out) {
      // The stream claims its whole size and ends at half of it, as a transfer cut short does.
      auto cut = std::make_unique<TShortStream>(out->Size());
      QByteArray half(out->Size() / 2, Qt::Uninitialized);
      out->Read(half.data(), half.size());
      cut->Write(half.constData(), half.size());
      cut->Seek(0, soBeginning);
      out = std::move(cut);
    }
    return c;
  }
  uint32_t WriteTemporary(const QString &f, TStream &d, QString &t) override {
    if (const uint32_t c = Before(f)) return c;
    return Pass(inner_.WriteTemporary(f, d, t));
  }
  uint32_t Place(const QString &t, const QString &p, bool r) override {
    if (const uint32_t c = Before(p)) return c;
    return Pass(inner_.Place(t, p, r));
  }
  uint32_t Rename(const QString &f, const QString &t) override {
    if (const uint32_t c = Before(t)) return c;
    return Pass(inner_.Rename(f, t));
  }
  uint32_t Remove(const QString &p) override {
    if (const uint32_t c = Before(p)) return c;
    return Pass(inner_.Remove(p));
  }
  uint32_t MakeFolder(const QString &p) override {
    if (const uint32_t c = Before(p)) return c;
    return Pass(inner_.MakeFolder(p));
  }
  uint32_t SetTime(const QString &p, int64_t t) override {
    if (const uint32_t c = Before(p)) return c;
    return Pass(inner_.SetTime(p, t));
  }
  QString Shown(const QString &p) const override { return inner_.Shown(p); }
  QString LocalPath(const QString &p) const override { return inner_.LocalPath(p); }
  QHash<QString, QString> SourceNames(const QString &f, const QString &s) override {
    return inner_.SourceNames(f, s);
  }
  QHash<QString, QStringList> SharedSourceNames(const QString &f, const QString &s) override {
    return inner_.SharedSourceNames(f, s);
  }
  uint32_t MoveToTrash(const QString &p) override {
    if (const uint32_t c = Before(p)) return c;
    return Pass(inner_.MoveToTrash(p));
  }

 private:
  class TShortStream : public TMemoryStream {
   public:
    explicit TShortStream(int64_t claimed) : claimed_(claimed) {}
    int64_t Size() override { return claimed_; }

   private:
    int64_t claimed_;
  };
  // Counts the call; true when it is the chosen one.
  bool Next() {
    const bool now = ++calls_ == at_;
    if (now) hit_ = true;
    return now;
  }
  uint32_t Before(const QString &what) {
    const bool now = Next();
    if (lost_) return Fail(ERROR_CONNECTION_ABORTED, what);
    return now ? Apply(what) : 0;
  }
  // The fault of the chosen call.
  uint32_t Apply(const QString &what) {
    switch (fault_) {
      case TFault::None:
        return 0;
      case TFault::Refused:
        return Fail(ERROR_ACCESS_DENIED, what);
      case TFault::ShortRead:
        return Fail(ERROR_HANDLE_EOF, what);
      case TFault::FullVolume:
        return Fail(ERROR_DISK_FULL, what);
      case TFault::LostConnection:
        lost_ = true;
        return Fail(ERROR_CONNECTION_ABORTED, what);
      case TFault::Dropped:
        return Fail(ERROR_CONNECTION_ABORTED, what);
      case TFault::Stall: {
        std::unique_lock<std::mutex> l(m_);
        stalled_ = true;
        cv_.notify_all();
        // Woken by Release, or looks again for a stop now and then: the stop has no seam here.
        while (!released_ && !(stopped_ && stopped_())) cv_.wait_for(l, std::chrono::milliseconds(10));
        return released_ ? 0 : Fail(ERROR_CANCELLED, what);
      }
    }
    return 0;
  }
  uint32_t Pass(uint32_t code) {
    if (code != 0)
      error_ = inner_.LastError();
    else
      error_.clear();
    return code;
  }
  IStorage &inner_;
  TFault fault_;
  int at_, calls_ = 0;
  bool hit_ = false, lost_ = false;
  std::function<bool()> stopped_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stalled_ = false, released_ = false;
};

}  // namespace arcavel::test
