/*
 * Turns text received from an FTP server into directory entries, times, ports and folder names,
 * and does the textual work on remote names and paths. ParseListing splits a listing into lines
 * and hands each to ParseListingLine, which uses the MLSD parser or tries the Unix and then the
 * DOS form; an entry from any of them passes through Finish, where its name is checked. The
 * functions keep no state between calls. Text that does not fit gives an empty optional, an
 * invalid date, 0 or an empty string. The path helpers work on characters and do not resolve "."
 * or "..".
 */
#include "net/FtpListing.h"

#include "platform/FileName.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace arcavel {

namespace {

// The position in this list plus one is the month number, so the order matters. Entries are lower
// case because ParseUnix lowers the server's text before the lookup.
const QStringList kMonths = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Every parser returns its entry through here, so no name leaves this code unchecked. A new
// listing form must do the same.
std::optional<TFtpFileInfo> Finish(TFtpFileInfo info) {
  if (!IsSafeListedName(info.FileName)) return std::nullopt;
  info.Name = info.FileName;
  return info;
}

// The first space ends the facts, so the name may hold spaces itself: "type=file;size=12; a b"
// gives the name "a b" and the size 12.
std::optional<TFtpFileInfo> ParseMlsd(const QString &line) {
  const qsizetype space = line.indexOf(u' ');
  if (space < 0) return std::nullopt;
  TFtpFileInfo info;
  info.FileName = line.mid(space + 1);
  bool typed = false;
  for (const QString &fact : line.left(space).split(u';', Qt::SkipEmptyParts)) {
    const QString key = fact.section(u'=', 0, 0).toLower();
    // Takes everything after the first "=", because a value can hold another one:
    // "type=OS.unix=slink:/x" must keep "OS.unix=slink:/x" for the link test below.
    const QString value = fact.section(u'=', 1);
    if (key == QLatin1String("type")) {
      const QString type = value.toLower();
      // These are the listed folder itself and its parent, not entries in it.
      if (type == QLatin1String("cdir") || type == QLatin1String("pdir")) return std::nullopt;
      info.IsDir = type == QLatin1String("dir");
      info.IsLink = type.startsWith(QLatin1String("os.unix=slink")) || type.startsWith(QLatin1String("os.unix=symlink"));
      typed = true;
    } else if (key == QLatin1String("size")) {
      bool ok = false;
      const qlonglong size = value.toLongLong(&ok);
      // A malformed or negative size is ignored and the entry stays, with size 0.
      if (ok && size >= 0) info.Size = size;
    } else if (key == QLatin1String("modify")) {
      info.ModifiedDateGMT = ParseFtpTime(value);
      if (info.ModifiedDateGMT.isValid()) info.ModifiedDate = info.ModifiedDateGMT.toLocalTime();
    }
  }
  // Without a type fact a file cannot be told from a folder, so the line is dropped.
  if (!typed) return std::nullopt;
  return Finish(std::move(info));
}

std::optional<TFtpFileInfo> ParseUnix(const QString &line, const QDateTime &nowUtc) {
  // Owner and group are optional and matched lazily, so the size is the number right before the
  // month. Exactly one blank is taken before the name, which keeps leading blanks in the name.
  // "-rw-r--r-- 1 bob users 512 Mar 5 14:30 a b" gives 512 and "a b"; a "total 8" line does not
  // match.
  static const QRegularExpression re(QStringLiteral(
      R"(^([-dlbcps])\S{9}\S*\s+\d+\s+(?:.+?\s+)?(\d+)\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}:\d{2}|\d{4})\s(.*)$)"));
  const QRegularExpressionMatch m = re.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const int month = static_cast<int>(kMonths.indexOf(m.captured(3).toLower())) + 1;
  // An unknown month gives index -1 and so 0 here, which rejects the line.
  if (month < 1) return std::nullopt;
  TFtpFileInfo info;
  info.IsDir = m.captured(1) == u'd';
  info.IsLink = m.captured(1) == u'l';
  info.Size = m.captured(2).toLongLong();
  QString name = m.captured(6);
  if (info.IsLink) {
    // The target is cut off for links only: "cur -> v2" becomes "cur", while a plain file may have
    // an arrow in its name.
    const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
    if (arrow >= 0) name.truncate(arrow);
  }
  info.FileName = name;
  const int day = m.captured(4).toInt();
  const QString when = m.captured(5);
  QDate date;
  QTime time(0, 0);
  if (when.contains(u':')) {
    // No year: the most recent such date that is not more than a day ahead.
    time = QTime(when.section(u':', 0, 0).toInt(), when.section(u':', 1).toInt());
    const QDate today = nowUtc.date();
    date = QDate(today.year(), month, day);
    // Read on 3 January 2025, "Dec 31" first becomes 31 December 2025, which lies beyond 4
    // January, so 2024 is used. The day of tolerance allows for a server whose date is already
    // ahead of UTC.
    if (date.isValid() && date > today.addDays(1)) date = QDate(today.year() - 1, month, day);
  } else {
    date = QDate(when.toInt(), month, day);
  }
  // An impossible date or time leaves both stamps invalid but keeps the entry.
  if (date.isValid() && time.isValid()) {
    info.ModifiedDate = QDateTime(date, time, Qt::LocalTime);
    info.ModifiedDateGMT = info.ModifiedDate.toUTC();
  }
  return Finish(std::move(info));
}

// The date is read as month-day-year: "01-02-99 03:04PM <DIR> docs" is the folder "docs" of 2
// January 1999, 15:04.
std::optional<TFtpFileInfo> ParseDos(const QString &line) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"));
  const QRegularExpressionMatch m = re.match(line);
  if (!m.hasMatch()) return std::nullopt;
  TFtpFileInfo info;
  info.IsDir = m.captured(7) == QLatin1String("<DIR>");
  if (!info.IsDir) info.Size = m.captured(7).toLongLong();
  info.FileName = m.captured(8);
  int year = m.captured(3).toInt();
  // Two-digit years turn at 70: 69 is 2069 and 70 is 1970.
  if (m.captured(3).size() == 2) year += year < 70 ? 2000 : 1900;
  int hour = m.captured(4).toInt();
  const QString ampm = m.captured(6).toUpper();
  // 12 PM stays 12 and 12 AM becomes 0; without a suffix the hour is taken as a 24-hour value.
  if (ampm == QLatin1String("PM") && hour < 12) hour += 12;
  if (ampm == QLatin1String("AM") && hour == 12) hour = 0;
  const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
  const QTime time(hour, m.captured(5).toInt());
  if (date.isValid() && time.isValid()) {
    info.ModifiedDate = QDateTime(date, time, Qt::LocalTime);
    info.ModifiedDateGMT = info.ModifiedDate.toUTC();
  }
  return Finish(std::move(info));
}

}  // namespace

bool IsSafeListedName(const QString &name) { return IsSafeOutsideName(name); }

std::optional<TFtpFileInfo> ParseListingLine(const QString &line, TListingForm form, const QDateTime &nowUtc) {
  QString text = line;
  // ParseListing splits at LF alone, so a CR LF listing leaves a CR that would otherwise become
  // part of the name.
  if (text.endsWith(u'\r')) text.chop(1);
  if (text.isEmpty()) return std::nullopt;
  if (form == lfMlsd) return ParseMlsd(text);
  // No line can match both forms, since a Unix line starts with a letter or "-" and a DOS line
  // with a digit.
  if (auto entry = ParseUnix(text, nowUtc)) return entry;
  return ParseDos(text);
}

std::vector<TFtpFileInfo> ParseListing(const QString &text, TListingForm form, const QDateTime &nowUtc) {
  std::vector<TFtpFileInfo> out;
  for (const QString &line : text.split(u'\n')) {
    if (auto entry = ParseListingLine(line, form, nowUtc)) out.push_back(std::move(*entry));
  }
  return out;
}

QDateTime ParseFtpTime(const QString &text) {
  static const QRegularExpression re(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(?:\.(\d{1,3})\d*)?$)"));
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return {};
  int ms = 0;
  // The fraction is padded on the right, so ".5" means 500 ms rather than 5; digits after the
  // third were dropped by the pattern.
  if (!m.captured(7).isEmpty()) ms = m.captured(7).leftJustified(3, u'0').toInt();
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time, Qt::UTC);
}

QString FormatFtpTime(const QDateTime &utc) { return utc.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")); }

// Parentheses are not required; the first six numbers joined by commas count. "(10,0,0,1,19,136)"
// gives 19 * 256 + 136 = 5000. A port byte above 255 gives 0.
uint16_t ParsePasvPort(const QString &text) {
  static const QRegularExpression re(QStringLiteral(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return 0;
  const int hi = m.captured(5).toInt(), lo = m.captured(6).toInt();
  if (hi > 255 || lo > 255) return 0;
  return static_cast<uint16_t>(hi * 256 + lo);
}

uint16_t ParseEpsvPort(const QString &text) {
  // The delimiter may be any printable ASCII character, but the same one must stand in all four
  // places.
  static const QRegularExpression re(QStringLiteral(R"(\(([!-~])\1\1(\d{1,5})\1\))"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return 0;
  const int port = m.captured(2).toInt();
  // Five digits can exceed a port's range, so this is checked before narrowing: 70000 would turn
  // into 4464.
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

QString ParseQuotedPath(const QString &text) {
  const qsizetype start = text.indexOf(u'"');
  if (start < 0) return {};
  QString out;
  for (qsizetype i = start + 1; i < text.size(); ++i) {
    if (text[i] == u'"') {
      // Two quotes in a row stand for one in the path; a single one ends it, and the text behind
      // it is ignored.
      if (i + 1 < text.size() && text[i + 1] == u'"') {
        out += u'"';
        ++i;
        continue;
      }
      return out;
    }
    out += text[i];
  }
  return {};  // no closing quote
}

QString EscapeFtpChars(const QString &name, const QString &chars) {
  if (chars.isEmpty()) return name;
  QString out;
  for (QChar ch : name) {
    if (chars.contains(ch)) {
      // The first "%" is literal and "%1" is the place marker, so ":" becomes "%003A".
      out += QStringLiteral("%%1").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    } else {
      out += ch;
    }
  }
  return out;
}

QString UnescapeFtpChars(const QString &name, const QString &chars) {
  if (chars.isEmpty()) return name;
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    // A "%" needs four more characters behind it to be a sequence. With ":" as the only mapped
    // character, "%003A" is decoded and "%0041" stays as it is.
    if (name[i] == u'%' && i + 5 <= name.size()) {
      bool ok = false;
      const uint code = name.mid(i + 1, 4).toUInt(&ok, 16);
      if (ok && code > 0 && chars.contains(QChar(static_cast<char16_t>(code)))) {
        out += QChar(static_cast<char16_t>(code));
        // Skips the four digits; the loop's own step passes the "%".
        i += 4;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

QString AddFtpDelimiter(const QString &path) {
  return path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}
QString AddLeadingFtpDelimiter(const QString &path) { return path.startsWith(u'/') ? path : u'/' + path; }
// Removes one "/" at most, and turns the root "/" into an empty string.
QString RemoveFtpDelimiter(const QString &path) { return path.endsWith(u'/') ? path.chopped(1) : path; }
bool IsAbsoluteFtpPath(const QString &path) { return path.startsWith(u'/'); }
QString MakeFtpPath(const QString &path) { return QString(path).replace(u'\\', u'/'); }

QString ExtractFtpName(const QString &delimiters, const QString &path) {
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    if (delimiters.contains(path[i])) return path.mid(i + 1);
  }
  return path;
}

QString ExtractFtpParentDir(const QString &path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  // A path directly below the root, such as "/a", has no parent here and gives an empty string;
  // "/a/b" gives "/a".
  return slash <= 0 ? QString() : path.left(slash);
}

// Dir must not end in "/", or the result has two: callers strip it first.
QString JoinFtpPath(const QString &dir, const QString &name) { return dir.isEmpty() ? name : dir + u'/' + name; }

// Base "/Data/" and path "/data/x" give "/x". The base itself also gives an empty string, so the
// result alone does not tell it from a path outside.
QString ExtractRelativeFtpPath(const QString &base, const QString &path) {
  const QString b = RemoveFtpDelimiter(MakeFtpPath(base));
  const QString p = MakeFtpPath(path);
  if (!p.startsWith(b, Qt::CaseInsensitive)) return {};
  // Only at a component boundary: "/ab" is not below "/a".
  if (p.size() > b.size() && p[b.size()] != u'/' && !b.isEmpty() && !b.endsWith(u'/')) return {};
  return p.mid(b.size());
}

}  // namespace arcavel
