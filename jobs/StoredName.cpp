#include "jobs/StoredName.h"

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

}  // namespace arcavel
