#pragma once
// Small trees of files for the storage tests: a gzip copy made by the gzip program (an
// independent writer of the format) and every file below a folder with its content.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QString>

#include <map>

namespace arcavel::test {

// Data as gzip writes it, made in dir's "gz" folder.
inline QByteArray GzipOf(const TempDir &dir, const QByteArray &data) {
  const QString f = dir.file("gz/plain");
  WriteFile(f, data);
  QProcess p;
  p.start("gzip", {"-nkf", f});
  p.waitForFinished(60000);
  return ReadFile(f + ".gz");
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
