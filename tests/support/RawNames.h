#pragma once
// Files named by their bytes, for names that are not UTF-8: QFile and QDir would convert them.
// The names the tests take: Latin-1 text, two bytes no UTF-8 begins with, a lone continuation
// byte, an overlong form of "/", and valid UTF-8 beside a bad byte.

#include <QByteArray>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcavel::test {

inline const std::vector<QByteArray> &UndecodableNames() {
  static const std::vector<QByteArray> names = {
      QByteArray("caf\xe9"), QByteArray("\xff\xfe"), QByteArray("\x80"), QByteArray("\xc0\xaf"),
      QByteArray("ok-\xc3\xa9-\xe9")};
  return names;
}

// Writes a file named by its bytes, its folders made first; throws on failure.
inline void WriteRaw(const QByteArray &path, const QByteArray &data) {
  for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1))
    if (::mkdir(path.left(at).constData(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + path.left(at).toStdString());
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size()) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + path.toStdString());
  }
  ::close(fd);
}

// The content of a file named by its bytes; "<missing>" when it cannot be read.
inline QByteArray ReadRaw(const QByteArray &path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  QByteArray data;
  char buf[4096];
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, r);
  ::close(fd);
  return data;
}

// Every file below a folder by its path's bytes relative to it, with its content.
inline void FilesBelowRaw(const QByteArray &root, std::map<QByteArray, QByteArray> &out, const QByteArray &rel = {}) {
  DIR *d = ::opendir((rel.isEmpty() ? root : root + '/' + rel).constData());
  if (!d) return;
  std::vector<QByteArray> names;
  while (const dirent *e = ::readdir(d)) {
    const QByteArray n(e->d_name);
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const QByteArray &n : names) {
    const QByteArray r = rel.isEmpty() ? n : rel + '/' + n;
    struct stat st {};
    if (::lstat((root + '/' + r).constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      FilesBelowRaw(root, out, r);
    else
      out[r] = ReadRaw(root + '/' + r);
  }
}
inline std::map<QByteArray, QByteArray> FilesBelowRaw(const QByteArray &root) {
  std::map<QByteArray, QByteArray> out;
  FilesBelowRaw(root, out);
  return out;
}

// A printable form of a raw path for failure messages ("\xNN" for bytes beyond ASCII).
inline std::string Printable(const QByteArray &bytes) {
  std::string s;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      s += c;
    } else {
      static const char hex[] = "0123456789abcdef";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 15];
    }
  }
  return s;
}

}  // namespace arcavel::test
