/*
 * Turns the raw bytes of a file into a QString and reads such files whole from disk.
 * DecodeViewerText picks a path by mark, by UTF-8 check or by the chosen number: QStringDecoder,
 * iconv or the Windows-1252 table, which also takes over when iconv refuses the bytes. One static
 * table links numbers, iconv names and list texts, and both the list and the decoder read it. The
 * file half stands apart: ReadViewerFile delivers the bytes with a stamp that a later GetFileStamp
 * can be compared with. Nothing is kept between calls.
 */
#include "controls/TextDecoding.h"

#include "base/SafeFormat.h"
#include "base/TextFileEncoding.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A number without a row here has no iconv name, so DecodeViewerText falls back to Windows-1252
// for it.
struct TKnownCodePage {
  int CodePage;
  const char *Iconv;
  const char *Name;
};

// ISO-8859-x are numbered 28590 + x, as the system numbers the ones it knows.
constexpr TKnownCodePage kKnown[] = {
    {437, "CP437", "OEM United States"},
    {850, "CP850", "OEM Multilingual Latin 1"},
    {1250, "WINDOWS-1250", "Central European (Windows)"},
    {1251, "WINDOWS-1251", "Cyrillic (Windows)"},
    {1252, "WINDOWS-1252", "Western European (Windows)"},
    {1253, "WINDOWS-1253", "Greek (Windows)"},
    {1254, "WINDOWS-1254", "Turkish (Windows)"},
    {1255, "WINDOWS-1255", "Hebrew (Windows)"},
    {1256, "WINDOWS-1256", "Arabic (Windows)"},
    {1257, "WINDOWS-1257", "Baltic (Windows)"},
    {1258, "WINDOWS-1258", "Vietnamese (Windows)"},
    {28591, "ISO-8859-1", "ISO 8859-1 Latin 1"},
    {28592, "ISO-8859-2", "ISO 8859-2 Central European"},
    {28593, "ISO-8859-3", "ISO 8859-3 Latin 3"},
    {28594, "ISO-8859-4", "ISO 8859-4 Baltic"},
    {28595, "ISO-8859-5", "ISO 8859-5 Cyrillic"},
    {28596, "ISO-8859-6", "ISO 8859-6 Arabic"},
    {28597, "ISO-8859-7", "ISO 8859-7 Greek"},
    {28598, "ISO-8859-8", "ISO 8859-8 Hebrew"},
    {28599, "ISO-8859-9", "ISO 8859-9 Turkish"},
    {28600, "ISO-8859-10", "ISO 8859-10 Nordic"},
    {28601, "ISO-8859-11", "ISO 8859-11 Thai"},
    {28603, "ISO-8859-13", "ISO 8859-13 Estonian"},
    {28604, "ISO-8859-14", "ISO 8859-14 Celtic"},
    {28605, "ISO-8859-15", "ISO 8859-15 Latin 9"},
    {28606, "ISO-8859-16", "ISO 8859-16 South-Eastern European"},
    {kCodePageUtf8, "UTF-8", "UTF-8"},
    {kCodePageUtf16LE, "UTF-16LE", "UTF-16 little-endian"},
    {kCodePageUtf16BE, "UTF-16BE", "UTF-16 big-endian"},
};

bool IsWide(int codePage) { return codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE; }

// UTF-16 in the order of this machine, the layout of QString.
const char *HostUtf16() {
  // The byte order is spelled out because under the plain name "UTF-16" iconv may put a byte-order
  // mark at the start of its output.
  return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

// The bytes 41 00 42 become 41 42 with removed set to true. The flag is overwritten, not merged
// with an earlier value.
QByteArray WithoutZeros(const QByteArray &bytes, bool *removed) {
  *removed = false;
  // Without a zero the array is returned as it is; QByteArray shares its data, so no bytes are
  // copied.
  if (!std::memchr(bytes.constData(), 0, size_t(bytes.size()))) return bytes;
  *removed = true;
  QByteArray out = bytes;
  out.removeIf([](char c) { return c == 0; });
  return out;
}

// Decodes through iconv; false on an invalid or incomplete sequence.
bool IconvDecode(const QByteArray &iconvName, const char *data, qsizetype size, QString &out) {
  iconv_t cd = iconv_open(HostUtf16(), iconvName.constData());
  if (cd == iconv_t(-1)) return false;
  // No 8-bit or 16-bit encoding gives more UTF-16 units than it has bytes, plus a pair each.
  out = QString(size + 2, Qt::Uninitialized);
  char *in = const_cast<char *>(data);
  size_t inLeft = size_t(size);
  char *dst = reinterpret_cast<char *>(out.data());
  // iconv counts the room in bytes, two for each unit: 3 input bytes give 5 units and so 10 bytes.
  size_t outLeft = size_t(out.size()) * 2;
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
      ok = false;  // EILSEQ, EINVAL (cut sequence) or, never expected, E2BIG
      break;
    }
  }
  iconv_close(cd);
  // iconv moved dst past the last unit it wrote, so the distance in bytes, halved, is the length:
  // 6 bytes written leave 3 units.
  out.truncate(qsizetype((dst - reinterpret_cast<char *>(out.data())) / 2));
  return ok;
}

// Only ever raises lossy and never clears it, so a flag already set for dropped zeros survives the
// call.
QString DecodeWith(QStringConverter::Encoding enc, QByteArrayView bytes, bool *lossy) {
  QStringDecoder dec(enc, QStringConverter::Flag::Stateless);
  QString text = dec.decode(bytes);
  // A cut last character is not always reported as an error: the text must give the bytes back.
  if (dec.hasError() || QByteArray(QStringEncoder(enc, QStringConverter::Flag::Stateless).encode(text)) != bytes)
    *lossy = true;
  return text;
}

QString Decode1252(const QByteArray &bytes, qsizetype skip) {
  return DecodeWindows1252(bytes.constData() + skip, bytes.size() - skip);
}

}  // namespace

QByteArray IconvCodePageName(int codePage) {
  for (const auto &k : kKnown)
    if (k.CodePage == codePage) return QByteArray(k.Iconv);
  return {};
}

// Builds the entries aside and touches the caller's list only when at least one code page was
// found; on false it keeps its old content.
bool GetCodePageList(std::vector<TCodePageItem> &list, const QString &firstEntry) {
  std::vector<TCodePageItem> found;
  for (const auto &k : kKnown) {
    // Opening a converter is the whole test of whether this iconv has the code page, so it is
    // closed again at once.
    iconv_t cd = iconv_open(HostUtf16(), k.Iconv);
    if (cd == iconv_t(-1)) continue;
    iconv_close(cd);
    found.push_back({SafeFormat(QStringLiteral("%s - (%u)"), {QString::fromLatin1(k.Name), k.CodePage}), k.CodePage});
  }
  if (found.empty()) return false;
  std::sort(found.begin(), found.end(), [](const TCodePageItem &a, const TCodePageItem &b) {
    return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
  });
  list.clear();
  // Added after the sort, so this entry stays on top whatever its text is.
  if (!firstEntry.isEmpty()) list.push_back({firstEntry, 0});
  list.insert(list.end(), found.begin(), found.end());
  return true;
}

TDecodedText DecodeViewerText(const QByteArray &raw, int codePage) {
  TDecodedText r;
  r.CodePage = codePage;
  // The marks are looked up in the raw bytes, before any zeros are dropped.
  const bool utf8Mark = raw.startsWith("\xEF\xBB\xBF");
  const bool leMark = raw.startsWith("\xFF\xFE");
  const bool beMark = raw.startsWith("\xFE\xFF");

  if (codePage <= 0) {
    r.CodePage = 0;
    // Tested before zeros are removed, since FF FE 41 00 is the letter A in UTF-16 and needs its
    // zero byte.
    if (leMark || beMark) {
      r.Text = DecodeWith(leMark ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                          QByteArrayView(raw).sliced(2), &r.Lossy);
      return r;
    }
    bool removed = false;
    const QByteArray bytes = WithoutZeros(raw, &removed);
    r.Lossy = removed;
    // With a mark, invalid sequences are still decoded as UTF-8 and raise Lossy; without one, the
    // same bytes fail the check below and go to Windows-1252.
    if (utf8Mark) {
      // The mark contains no zero byte, so it is still the first three bytes after the removal.
      r.Text = DecodeWith(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3), &r.Lossy);
    } else if (IsValidUtf8(bytes.constData(), bytes.size())) {
      r.Text = QString::fromUtf8(bytes);
    } else {
      r.Text = Decode1252(bytes, 0);
    }
    return r;
  }

  const QByteArray name = IconvCodePageName(codePage);
  QByteArray bytes = raw;
  qsizetype skip = 0;
  if (IsWide(codePage)) {
    // Only the mark of the chosen byte order is skipped; the opposite one stays in the data.
    if ((codePage == kCodePageUtf16LE && leMark) || (codePage == kCodePageUtf16BE && beMark)) skip = 2;
  } else {
    bool removed = false;
    bytes = WithoutZeros(raw, &removed);
    r.Lossy = removed;
    if (codePage == kCodePageUtf8 && utf8Mark) skip = 3;
  }
  // Handled before iconv, which may reject bytes that Windows-1252 leaves unassigned, such as 81.
  if (codePage == kAnsiCodePage) {
    r.Text = Decode1252(bytes, 0);
    return r;
  }
  if (!name.isEmpty() && IconvDecode(name, bytes.constData() + skip, bytes.size() - skip, r.Text)) return r;
  // The code page does not fit the bytes (or is unknown here): the default code page shows
  // every byte.
  r.CodePageFailed = true;
  r.CodePage = kAnsiCodePage;
  // An 8-bit code page lost its zeros above, but UTF-16 kept them; they must go now that the data
  // is read as single bytes.
  if (IsWide(codePage)) {
    bool removed = false;
    bytes = WithoutZeros(raw, &removed);
    r.Lossy = removed;
  }
  // Starts at 0, not at skip, so a mark of the refused encoding shows up as characters: FF FE
  // becomes "ÿþ".
  r.Text = Decode1252(bytes, 0);
  return r;
}

}  // namespace arcavel

namespace arcavel {

namespace {
void StampFrom(const struct stat &st, TFileStamp &stamp) {
  stamp.Dev = uint64_t(st.st_dev);
  stamp.Ino = uint64_t(st.st_ino);
  stamp.Size = int64_t(st.st_size);
  // The seconds are widened to 64 bits before the multiplication; 1.5 seconds gives 1500000000.
  stamp.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.CtimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}
}  // namespace

bool GetFileStamp(const QString &path, TFileStamp &stamp) {
  struct stat st;
  if (sys::Stat(FileNameToBytes(path).constData(), &st) != 0) return false;
  StampFrom(st, stamp);
  return true;
}

// On each failure bytes is left empty and stamp untouched, and a descriptor that was opened is
// closed.
uint32_t ReadViewerFile(const QString &path, QByteArray &bytes, TFileStamp *stamp) {
  bytes.clear();
  const int fd = sys::Open(FileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoToError(errno);
  struct stat st;
  if (sys::FStat(fd, &st) != 0) {
    // errno is converted before Close, which may overwrite it.
    const uint32_t err = ErrnoToError(errno);
    sys::Close(fd);
    return err;
  }
  // Opening a directory for reading succeeds, so it has to be refused here.
  if (!S_ISREG(st.st_mode)) {
    sys::Close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    sys::Close(fd);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Read up to the end, which may lie beyond the size seen when a run appends meanwhile.
  bytes.resize(qsizetype(st.st_size));
  qsizetype got = 0;
  // The end is known only when a read returns 0, so a full buffer grows first. For a file of 100
  // bytes the first read fills it, the buffer grows to 65636, the second read returns 0 and the
  // truncation brings it back to 100.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= std::numeric_limits<int32_t>::max()) break;
      bytes.resize(std::min<qsizetype>(std::numeric_limits<int32_t>::max(), bytes.size() + 65536));
    }
    const ssize_t n = sys::Read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0) {
      // The interrupted call delivered nothing, so got is still right and the same read is
      // repeated.
      if (errno == EINTR) continue;
      const uint32_t err = ErrnoToError(errno);
      sys::Close(fd);
      bytes.clear();
      return err;
    }
    if (n == 0) break;
    got += n;
  }
  bytes.truncate(got);
  if (stamp) {
    struct stat after;
    if (sys::FStat(fd, &after) == 0) StampFrom(after, *stamp);
    // If 100 bytes were read and the file has 120 by now, the stamp says 100, and the next
    // GetFileStamp differs from it.
    stamp->Size = got;
  }
  sys::Close(fd);
  return 0;
}

}  // namespace arcavel
