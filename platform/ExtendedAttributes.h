#pragma once
// Alternate data streams of a file are its extended attributes in the "user." namespace: the
// stream "Zone.Identifier" is the attribute "user.Zone.Identifier". Permissions and ACLs
// (system.* attributes) are copied with the security functions, never here.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

// The stream names of a file (without "user."); links are followed. 0 or an error code
// (ERROR_NOT_SUPPORTED (50) where the file system has no extended attributes).
uint32_t ListAlternateStreams(const QString &path, std::vector<QByteArray> &names);
uint32_t ReadAlternateStream(const QString &path, const QByteArray &name, QByteArray &data);
uint32_t WriteAlternateStream(const QString &path, const QByteArray &name, const QByteArray &data);

// Copies every stream of source to dest but the program's own marks ("arcavel.*"). A source without streams gives 0 (also where the
// destination's file system has none); the first failing stream ends the copy with its code.
uint32_t CopyAlternateStreamData(const QString &source, const QString &dest);

}  // namespace arcavel
