#include "jobs/StoredName.h"

#include "copyengine/GzipVariant.h"
#include "copyengine/SegmentFiles.h"

#include <exception>

namespace arcavel {

TStoredName StoredNameOf(const QString &stored) {
  struct TExt {
    const char16_t *Ext;
    TStoredKind Kind;
  };
  static const TExt kExts[] = {{u".gz", TStoredKind::Gzip},
                               {u".gze", TStoredKind::GzipEncrypted},
                               {u".zip", TStoredKind::Zip},
                               {u".enc", TStoredKind::Encrypted}};
  for (const TExt &e : kExts) {
    const QStringView ext(e.Ext);
    if (stored.endsWith(ext, Qt::CaseInsensitive)) return {e.Kind, stored.left(stored.size() - ext.size())};
  }
  return {TStoredKind::Plain, stored};
}

bool ReadPackedCopyInfo(const QString &path, bool zip, TGzFileInfo &info) {
  try {
    return zip ? GetZipFileInfo(path, info) == 0 : GetGzFileInfo(path, info);
  } catch (const std::exception &) {
    return false;  // an unreadable header: restored as it is stored
  }
}

}  // namespace arcavel
