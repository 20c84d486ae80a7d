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

TRestoreSyncs::~TRestoreSyncs() {
  if (result_.valid()) result_.wait();
}

void TRestoreSyncs::Start(std::function<void()> synced) {
  std::shared_ptr<TSyncSet> set(std::move(next_));
  next_ = std::make_unique<TSyncSet>();
  result_ = std::async(std::launch::async, [set, synced = std::move(synced)] {
    const uint32_t rc = set->SyncAll();
    if (rc == 0 && synced) synced();
    return rc;
  });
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
  return sys::RenameAt(dir.Fd(), from.constData(), dir.Fd(), to.constData()) == 0;
}

QString RootOfFolder(const QStringList &roots, const QString &folder) {
  QString best, rel;
  for (const QString &r : roots)
    if (r.size() > best.size() && RelativeInside(r, folder, rel)) best = r;
  return best;
}

uint32_t TRestoreSyncs::Take() {
  if (!result_.valid()) return 0;
  return result_.get();
}

}  // namespace arcavel
