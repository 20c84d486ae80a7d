#pragma once
// Small trees of files for the storage tests: a gzip copy made by zlib (an independent writer
// of the format, in this process: the race check's build cannot start programs) and every file
// below a folder with its content.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QString>

#include <map>

#include <zlib.h>

namespace arcavel::test {

// Data in the gzip format as zlib writes it (the dir argument is kept for the callers).
inline QByteArray GzipOf(const TempDir &, const QByteArray &data) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(int(z.total_out));
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : QByteArray();
}

// Every file below a folder with its content, by its path below root.
inline std::map<QString, QByteArray> FilesBelow(const QString &root) {
  std::map<QString, QByteArray> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    out[f.mid(root.size() + 1)] = ReadFile(f);
  }
  return out;
}

}  // namespace arcavel::test
