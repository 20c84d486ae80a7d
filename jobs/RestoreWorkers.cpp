#include "jobs/RestoreWorkers.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace arcavel {

namespace {

class TDeferredDest : public TCopyDest {
 public:
  TDeferredDest(TSharedFolder folder, QByteArray name, int fd)
      : folder_(std::move(folder)), name_(std::move(name)), stream_(fd) {}
  ~TDeferredDest() override { Close(); }
  TStream &Stream() override { return stream_; }
  // The run syncs the whole batch at once.
  uint32_t Flush() override { return 0; }
  void DropCache() override { sys::FAdvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  uint32_t Commit(bool) override {
    if (Close()) return 0;
    const uint32_t rc = LastError();
    sys::UnlinkAt(folder_->Fd(), name_.constData(), 0);
    return rc;
  }
  void Abort() override {
    Close();
    sys::UnlinkAt(folder_->Fd(), name_.constData(), 0);
  }

 private:
  bool Close() {
    if (closed_) return true;
    closed_ = true;
    return sys::Close(stream_.Handle()) == 0;
  }
  TSharedFolder folder_;
  QByteArray name_;
  THandleStream stream_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<TCopyDest> CreateRestoreTempDest(const TSharedFolder &folder, const QString &tempName) {
  const QByteArray path = FileNameToBytes(tempName);
  const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
  // A run killed before the rename leaves this name; the mark lets a later run remove it.
  const int fd = folder ? CreateOwnTemp(folder->Fd(), name.constData(), O_WRONLY, 0666) : -1;
  if (fd < 0)
    throw EFileStreamError(SafeFormat(_("Cannot create file \"%s\""), {tempName}),
                           folder ? LastError() : uint32_t(ERROR_PATH_NOT_FOUND));
  return std::make_unique<TDeferredDest>(folder, name, fd);
}

TRestoreBatches::~TRestoreBatches() {
  if (result_.valid()) result_.wait();
}

void TRestoreBatches::Add(TRestoredFile file, const QString &folder, int64_t size, bool background) {
  writtenSyncs_->Add(folder);
  written_.push_back(std::move(file));
  writtenBytes_ += std::max<int64_t>(size, 4096);
  // A batch synced before takes its names as soon as its sync has ended.
  if (result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) TakeBackground();
  // A batch is synced once: a thousand files or some hundred megabytes, more while the disk is
  // still busy with the batch before.
  const bool due = written_.size() >= 1000 || writtenBytes_ >= (int64_t(256) << 20);
  const bool full = written_.size() >= 8192 || writtenBytes_ >= (int64_t(1) << 30);
  if (!due) return;
  if (!background)
    Commit();
  else if (!result_.valid() || full)
    StartBackground();
}

void TRestoreBatches::StartBackground() {
  TakeBackground();
  background_.swap(written_);
  writtenBytes_ = 0;
  std::shared_ptr<TSyncSet> set(std::move(writtenSyncs_));
  writtenSyncs_ = std::make_unique<TSyncSet>();
  // The synced files take their names on the sync's thread; those it cannot rename, the run does.
  result_ = std::async(std::launch::async, [this, set] {
    const uint32_t rc = set->SyncAll();
    if (rc != 0) return rc;
    TNoFollowFolder dir;
    QString key;
    for (TRestoredFile &f : background_) {
      if (onRename_) onRename_(f.Final);
      f.Placed = RenameSynced(dir, key, f.Root, f.Temp, f.Final);
    }
    return rc;
  });
}

void TRestoreBatches::TakeBackground() {
  if (!result_.valid()) return;
  const uint32_t rc = result_.get();
  std::vector<TRestoredFile> batch;
  batch.swap(background_);
  if (!batch.empty()) place_(batch, rc);
}

void TRestoreBatches::Discard(const std::function<void(const QString &temp)> &remove) {
  if (result_.valid()) result_.wait();
  result_ = {};
  for (const TRestoredFile &f : background_)
    if (!f.Placed) remove(f.Temp);
  for (const TRestoredFile &f : written_) remove(f.Temp);
  background_.clear();
  written_.clear();
  writtenBytes_ = 0;
}

void TRestoreBatches::Commit() {
  TakeBackground();
  if (written_.empty()) return;
  // The data of the whole batch reaches the disk before any final name changes.
  const uint32_t rc = writtenSyncs_->SyncAll();
  writtenBytes_ = 0;
  std::vector<TRestoredFile> batch;
  batch.swap(written_);
  place_(batch, rc);
}

bool RenameSynced(TNoFollowFolder &dir, QString &key, const QString &root, const QString &temp, const QString &final) {
  const qsizetype slash = final.lastIndexOf(u'/');
  if (root.isEmpty() || slash <= 0 || temp.lastIndexOf(u'/') != slash || !temp.startsWith(final.left(slash + 1)))
    return false;
  const QString folder = final.left(slash);
  if (key != folder || !dir.IsOpen()) {
    key = folder;
    if (dir.OpenInside(root, folder) != 0) return false;
  }
  const QByteArray from = FileNameToBytes(temp.mid(slash + 1)), to = FileNameToBytes(final.mid(slash + 1));
  if (!OwnTempStillNamed(dir.Fd(), from.constData())) return false;
  return sys::RenameAt(dir.Fd(), from.constData(), dir.Fd(), to.constData()) == 0;
}

QString RootOfFolder(const QStringList &roots, const QString &folder) {
  QString best, rel;
  for (const QString &r : roots)
    if (r.size() > best.size() && RelativeInside(r, folder, rel)) best = r;
  return best;
}

}  // namespace arcavel
