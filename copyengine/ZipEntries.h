#pragma once
// Small archives read whole into memory (icon sets): every entry whose name ends with a suffix,
// by its name as stored.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace arcavel {

// The entries of ZipName whose names end with Suffix (any case; empty: every entry). Raises
// EZipError (or the stream's exception) when the archive or an entry cannot be read.
QHash<QString, QByteArray> ReadZipEntries(const QString &zipName, const QString &suffix = QString());

}  // namespace arcavel
