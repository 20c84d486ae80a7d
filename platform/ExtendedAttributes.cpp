/*
 * Treats a file's "user." extended attributes as named streams that can be listed, read, written
 * and copied. Callers handle names without the prefix: listing cuts it off, reading and writing
 * put it back. A copy lists the source's names first, then moves the streams one by one through a
 * single buffer.
 */
#include "platform/ExtendedAttributes.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/XattrCalls.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace arcavel {

namespace {

constexpr char kPrefix[] = "user.";
constexpr qsizetype kPrefixLen = 5;

// Reads errno, so it must run before any other call can change it.
uint32_t XattrError() { return (errno == ENOTSUP) ? ERROR_NOT_SUPPORTED : LastError(); }

}  // namespace

uint32_t ListAlternateStreams(const QString &path, std::vector<QByteArray> &names) {
  names.clear();
  const QByteArray p = FileNameToBytes(path);
  QByteArray buf;
  for (;;) {
    // Size 0 asks only for the length needed. The list may change before the second call, hence
    // the loop.
    const ssize_t need = sys::ListXattr(p.constData(), nullptr, 0);
    if (need < 0) return XattrError();
    if (need == 0) return 0;
    buf.resize(need);
    const ssize_t got = sys::ListXattr(p.constData(), buf.data(), buf.size());
    if (got >= 0) {
      // The list may have shrunk since it was measured; the unused tail must not be parsed as
      // names.
      buf.resize(got);
      break;
    }
    if (errno != ERANGE) return XattrError();  // grew in between: ask again
  }
  for (qsizetype i = 0; i < buf.size();) {
    const qsizetype len = static_cast<qsizetype>(std::strlen(buf.constData() + i));
    // Names are NUL-terminated: "user.a" has len 6, yields "a" and moves i by 7. A bare "user."
    // and other namespaces are skipped.
    if (len > kPrefixLen && std::memcmp(buf.constData() + i, kPrefix, kPrefixLen) == 0)
      names.emplace_back(buf.constData() + i + kPrefixLen, len - kPrefixLen);
    i += len + 1;
  }
  return 0;
}

uint32_t ReadAlternateStream(const QString &path, const QByteArray &name, QByteArray &data) {
  const QByteArray p = FileNameToBytes(path);
  const QByteArray key = kPrefix + name;
  for (;;) {
    const ssize_t need = sys::GetXattr(p.constData(), key.constData(), nullptr, 0);
    if (need < 0) return XattrError();
    data.resize(need);
    const ssize_t got = sys::GetXattr(p.constData(), key.constData(), data.data(), data.size());
    if (got >= 0) {
      data.resize(got);
      return 0;
    }
    if (errno != ERANGE) return XattrError();
  }
}

uint32_t WriteAlternateStream(const QString &path, const QByteArray &name, const QByteArray &data) {
  const QByteArray p = FileNameToBytes(path);
  const QByteArray key = kPrefix + name;
  // Flags 0 create the attribute or replace its value.
  if (sys::SetXattr(p.constData(), key.constData(), data.constData(), data.size(), 0) != 0)
    return XattrError();
  return 0;
}

uint32_t CopyAlternateStreamData(const QString &source, const QString &dest) {
  std::vector<QByteArray> names;
  if (const uint32_t code = ListAlternateStreams(source, names)) return code;
  QByteArray data;
  for (const QByteArray &name : names) {
    // The program's own marks (a temporary, an old version) say what a file is at its place:
    // a copy of it is a file of its own.
    if (name.startsWith("arcavel.")) continue;
    if (const uint32_t code = ReadAlternateStream(source, name, data)) {
      if (code == ERROR_FILE_NOT_FOUND) continue;  // removed meanwhile
      return code;
    }
    // Nothing is rolled back: streams written before a failure stay on dest.
    if (const uint32_t code = WriteAlternateStream(dest, name, data)) return code;
  }
  return 0;
}

}  // namespace arcavel
