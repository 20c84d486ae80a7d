/*
 * Reads a task file as plain text and tests chosen numbers against fixed ranges. The text is
 * decoded, split into lines and walked once, and the latest section header decides which range
 * table applies to the keys below it. The first bad value ends the walk with an error; keys
 * outside the tables pass untested.
 */
#include "editor/TaskFileCheck.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "base/SysErrorText.h"
#include "platform/PathQueries.h"

#include <QStringDecoder>

#include <cstdint>
#include <limits>

namespace arcavel {

namespace {

struct TRange {
  // Both bounds are inclusive, and the key is matched without regard to case.
  const char16_t *Key;
  int64_t Lo, Hi;
};

// As an upper bound this excludes no 64-bit value, so only the lower bound still has an effect.
constexpr int64_t kAny = std::numeric_limits<int64_t>::max();

// The numbers of the main section that decide how folders are read.
constexpr TRange kGlobal[] = {{u"DirCount", 0, 100000}, {u"DestMode", 0, 7}};
// The numbers of a folder section.
constexpr TRange kFolder[] = {
    {u"Enabled", 0, 1},       {u"FileMode", 0, 2},        {u"Regular", 0, 1},     {u"FilterMode", 0, 2},
    {u"ExtRegular", 0, 1},    {u"ExtFilterMode", 0, 2},   {u"TimeMode", 0, 7},    {u"UseCreationTime", 0, 2},
    {u"Days", 0, kAny},       {u"SizeMode", 0, 3},        {u"MinSize", 0, kAny},  {u"MaxSize", 0, kAny},
    {u"Attributes", 0, 255},  {u"FileCount", -1, kAny},   {u"SyncCount", 0, kAny}, {u"BackupMode", 0, 1},
};

// The byte order mark picks the encoding and is cut off before decoding; bytes without a mark are
// taken as UTF-8.
QString DecodeFile(const QByteArray &bytes) {
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder d(QStringDecoder::Utf16LE);
    return d.decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

const TRange *RangeOf(const QString &section, const QString &key) {
  const bool global = section.compare(QLatin1String("Global"), Qt::CaseInsensitive) == 0;
  // A digit must follow the prefix: "Dir0" is a folder section, "Dirs" is not. The size test keeps
  // at(3) inside the string.
  const bool folder = section.startsWith(QLatin1String("Dir"), Qt::CaseInsensitive) && section.size() > 3 &&
                      section.at(3).isDigit();
  if (global)
    for (const TRange &r : kGlobal)
      if (key.compare(QStringView(r.Key), Qt::CaseInsensitive) == 0) return &r;
  if (folder)
    for (const TRange &r : kFolder)
      if (key.compare(QStringView(r.Key), Qt::CaseInsensitive) == 0) return &r;
  return nullptr;
}

}  // namespace

bool CheckTaskFileValues(const QString &fileName, QString *error) {
  QByteArray raw;
  if (const uint32_t rc = ReadWholeFile(fileName, raw); rc != 0) {
    if (error) *error = SystemErrorText(rc) + QStringLiteral("\r\n") + fileName;
    return false;
  }
  const QStringList lines = DecodeFile(raw).split(u'\n');
  QString section;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Splitting at the line feed leaves the carriage return of a CR LF file; trimming removes it.
    const QString line = lines[i].trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      section = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // A line without "=" or with nothing before it has no key to look up.
    if (eq <= 0) continue;
    const TRange *range = RangeOf(section, line.left(eq).trimmed());
    if (!range) continue;
    bool ok = false;
    const qlonglong v = line.mid(eq + 1).trimmed().toLongLong(&ok);
    // An empty, non-numeric or overflowing value leaves ok false, so "Days=" is refused just like
    // "DestMode=8".
    if (ok && v >= range->Lo && v <= range->Hi) continue;
    if (error)
      *error = SafeFormat(_("Invalid value in line %u of the task file\r\n\"%s\":\r\n%s"),
                          {unsigned(i + 1), fileName, line});
    return false;
  }
  return true;
}

}  // namespace arcavel
