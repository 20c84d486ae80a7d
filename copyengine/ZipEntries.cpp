/*
 * Collects the matching entries of an archive in a table from name to content; the directory is
 * read first, as the loop runs over it.
 */
#include "copyengine/ZipEntries.h"

#include "copyengine/ZipRead.h"
#include "platform/Streams.h"

namespace arcavel {

QHash<QString, QByteArray> ReadZipEntries(const QString &zipName, const QString &suffix) {
  QHash<QString, QByteArray> entries;
  TZipRead zip(zipName);
  zip.ReadDirectory();
  for (int i = 0; i < int(zip.Directory().size()); ++i) {
    const QString name = zip.Filename(i);
    if (!name.endsWith(suffix, Qt::CaseInsensitive)) continue;
    TMemoryStream data;
    // Of two entries with the same name, the later one replaces the earlier.
    if (zip.ExtractToStream(i, data)) entries.insert(name, data.Data());
  }
  return entries;
}

}  // namespace arcavel
