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
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  const QByteArray name = FileNameToBytes(p.mid(p.lastIndexOf(u'/') + 1));
  // A link the walk followed was copied as the file it leads to: that file is compared, and the
  // link itself goes (renameat moves the link, never the file it leads to). A link whose file is
  // gone meanwhile (most often that file was a source of this run too, and went first) goes as
  // well: its contents are in the backup as they were copied, and the link is all there is.
  TFileStat compared = now;
  bool dangling = false;
  if (now.IsLink() && !copied.IsLink()) {
    const uint32_t rc = StatAt(tree.Folder().Fd(), name.constData(), true, compared);
    dangling = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
    if (rc != 0 && !dangling) return ERROR_SHARING_VIOLATION;
  }
  // A source that changed after it was read, or another file in its place, is not in the
  // backup as it is now.
  if (now.IsDir() || (!dangling && (compared.IsDir() || TArchiveRecord::Of(compared) != TArchiveRecord::Of(copied))))
    return ERROR_SHARING_VIOLATION;
  return trash_.Put(tree.Folder().Fd(), name, p, now.dev);
}

uint32_t TSourceDeletion::RemoveEmptyFolder(const QString &root, const QString &dir) {
  return TreeOf(root).RemoveFolder(dir);
}

}  // namespace arcavel
