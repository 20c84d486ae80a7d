#pragma once
// File names are bytes on Linux and UTF-16 text in the system. Every file-system call converts
// through these two functions so that no name is ever lost: bytes that are not valid UTF-8 are
// kept as the lone surrogates U+DC80..U+DCFF and turned back into the same bytes.

#include <QByteArray>
#include <QString>

namespace arcavel {

// Bytes of a file name (or path) as text, lossless.
QString FileNameFromBytes(const char *data, qsizetype size);
inline QString FileNameFromBytes(const QByteArray &bytes) {
  return FileNameFromBytes(bytes.constData(), bytes.size());
}

// Text of a file name (or path) as the bytes the kernel wants; inverse of FileNameFromBytes.
QByteArray FileNameToBytes(const QString &name);

// The kernel form of a path without trailing "/" (the root stays "/"), as stat and friends
// want it for folders.
QByteArray PathToBytesNoTrailingSlash(const QString &path);

// True when the name holds bytes that were not valid UTF-8 (escaped surrogates).
bool FileNameHasRawBytes(const QString &name);

// A name from outside (an archive, a listing, a device, a server, a settings archive) that may
// become one level of a local path: not empty, not "." or "..", no "/" or "\", no NUL or other
// control character, at most 255 bytes on disk, and text that gives the same name back from
// its bytes. Raw bytes kept by FileNameFromBytes pass (a backed-up name that was no UTF-8 is
// restored as it was); a lone surrogate that stands for no byte does not.
bool IsSafeOutsideName(const QString &name);

}  // namespace arcavel
