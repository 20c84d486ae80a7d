#include "backup/SourceDeletion.h"

#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

namespace arcavel {

TRootedTree &TSourceDeletion::TreeOf(const QString &root) {
  if (!tree_ || root != root_) {
    tree_ = std::make_unique<TRootedTree>(root);
    tree_->SetOnOpen(onOpen_);
    root_ = root;
  }
  return *tree_;
}

uint32_t TSourceDeletion::Trash(const QString &root, const QString &path, const TFileStat &copied) {
  TRootedTree &tree = TreeOf(root);
  TFileStat now;
  // The folder's handle is opened (or kept) by the look at the entry; the move goes from it.
  if (const uint32_t rc = tree.Stat(path, now)) return rc;
  // A source that changed after it was read, or another file in its place, is not in the
  // backup as it is now.
  if (now.IsDir() || TArchiveRecord::Of(now) != TArchiveRecord::Of(copied)) return ERROR_SHARING_VIOLATION;
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return trash_.Put(tree.Folder().Fd(), FileNameToBytes(p.mid(p.lastIndexOf(u'/') + 1)), p, now.dev);
}

uint32_t TSourceDeletion::RemoveEmptyFolder(const QString &root, const QString &dir) {
  return TreeOf(root).RemoveFolder(dir);
}

}  // namespace arcavel
