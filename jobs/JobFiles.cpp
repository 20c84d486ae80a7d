/*
 * Joins path parts and collects a folder's matching archives with a directory search.
 */
#include "jobs/JobFiles.h"

#include "model/Destinations.h"
#include "platform/DirectorySearch.h"

namespace arcavel {

QString JoinPath(const QString &a, const QString &b) {
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  return a.endsWith(u'/') ? a + b : a + u'/' + b;
}

QStringList ZipArchivesIn(const QString &folder, const QString &zipName) {
  QString mask = zipName;
  // Only the last extension goes: "a.b.zip" and "a.b.old" both search for "a.b.zip", and "data"
  // for "data.zip". A dot in first place is no extension, so ".set" becomes ".set.zip".
  if (const qsizetype dot = mask.lastIndexOf(u'.'); dot > 0) mask = mask.left(dot);
  mask += QStringLiteral(".zip");
  QStringList out;
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  uint32_t rc = FindFirst(JoinPath(folder, mask), faAnyFile & ~faDirectory, rec);
  while (rc == 0) {
    if (!(rec.Attr & faDirectory) && !(rec.Attr & faReparsePoint) &&
        rec.Name.compare(QStringView(kTimeStampFileName), Qt::CaseInsensitive) != 0)
      out << rec.Name;
    rc = FindNext(rec);
  }
  FindClose(rec);
  out.sort();
  return out;
}

}  // namespace arcavel
