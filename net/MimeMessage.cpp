/*
 * Assembles a mail into the exact bytes to be sent. BuildMimeMessage checks the addresses first,
 * then writes the header fields, then the text, and wraps text and files in a multipart/mixed when
 * attachments are listed. The part builders return blocks that begin with their own Content-Type
 * field, so a block can follow the message head directly or sit between boundaries. Text lines and
 * text/plain files share EncodeText, which picks the transfer encoding. The usesEightBit flag
 * travels down to it and is only ever set there, so it is cleared once at the start.
 */
#include "net/MimeMessage.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace arcavel {

namespace {

const QByteArray kCrLf("\r\n");
// Counted without the CR LF, since SplitLines removes line ends before lengths are compared.
constexpr int kMaxLineOctets = 998;

// A tab or a line break fails like any non-ASCII character; an empty string passes. After it
// toLatin1 loses nothing.
bool IsPlainAscii(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() < 32 || c.unicode() > 126) return false;
  return true;
}

// Control characters (line breaks above all) become blanks: a value stays one header value.
QString OneLine(const QString &value) {
  QString v = value;
  // One character is replaced by one blank, so the result equals the input exactly when there was
  // no control character; BuildMimeMessage uses that as a test.
  for (QChar &c : v)
    if (c.unicode() < 32 || c.unicode() == 127) c = u' ';
  return v;
}

// The result is twice as long as asked for (12 bytes give 24 hex digits) and needs no quoting in a
// boundary or a Message-ID.
QByteArray RandomToken(int bytes) {
  QByteArray raw(bytes, '\0');
  for (char &c : raw) c = char(QRandomGenerator::global()->bounded(256));
  return raw.toHex();
}

// Encoded words of at most 45 octets of UTF-8 each (about 75 characters once encoded), never
// splitting a character.
QByteArray EncodedWords(const QString &value) {
  QList<QByteArray> words;
  QByteArray chunk;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A surrogate pair is taken whole, since half of one has no UTF-8 form; the loop then steps
    // over the second half.
    qsizetype n = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
    const QByteArray ch = value.mid(i, n).toUtf8();
    i += n - 1;
    // 45 octets become 60 base64 characters, plus 12 for the marks around them: 72, within the 75
    // that RFC 2047 allows for one word.
    if (chunk.size() + ch.size() > 45) {
      words << chunk;
      chunk.clear();
    }
    chunk += ch;
  }
  if (!chunk.isEmpty()) words << chunk;
  QByteArray out;
  for (const QByteArray &w : words) {
    // Readers drop the white space between adjacent encoded words, so the fold adds no blank to
    // the text.
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + w.toBase64() + "?=";
  }
  return out;
}

// Yields one of three forms: encoded words, the bare name, or a quoted string. A plain name
// holding "=?" is encoded too, or a reader might decode it. Doe, John comes out in quotes, as its
// bare comma would end the address.
QByteArray DisplayName(const QString &name) {
  const QString n = OneLine(name).trimmed();
  if (!IsPlainAscii(n) || n.contains(QStringLiteral("=?"))) return EncodedWords(n);
  static const QRegularExpression specials(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]"));
  if (!n.contains(specials)) return n.toLatin1();
  QString q = n;
  // Backslashes are doubled first; the other way round, those added before the quotes would be
  // doubled too.
  q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  return '"' + q.toLatin1() + '"';
}

// Writes the address as it stands, so it must have passed CheckMailAddress before.
QByteArray FormatAddress(const TMailAddress &a) {
  if (a.Name.trimmed().isEmpty()) return a.Address.toUtf8();
  return DisplayName(a.Name) + " <" + a.Address.toUtf8() + '>';
}

QByteArray FormatAddressList(const std::vector<TMailAddress> &list) {
  QByteArray out;
  for (const TMailAddress &a : list) {
    if (!out.isEmpty()) out += ",\r\n ";
    out += FormatAddress(a);
  }
  return out;
}

// Stops at the first refused address, the one error then describes. An empty list passes, so
// optional lists need no test.
bool CheckAll(const std::vector<TMailAddress> &list, QString &error) {
  for (const TMailAddress &a : list) {
    const QString why = CheckMailAddress(a.Address);
    if (!why.isEmpty()) {
      error = why;
      return false;
    }
  }
  return true;
}

// Splits text into lines at CR LF, CR or LF.
QList<QByteArray> SplitLines(const QByteArray &data) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      lines << data.mid(start, i - start);
      // CR LF is one line end; without the skip the LF would add an empty line.
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // A final line end opens no further line: "a\r\nb\r\n" gives two lines, as does "a\r\nb".
  if (start < data.size()) lines << data.mid(start);
  return lines;
}

// A text part: its lines in CR LF form with the transfer encoding that carries them.
struct TEncodedText {
  QByteArray Encoding;
  QByteArray Data;
};

// With 8BITMIME even pure ASCII goes as "8bit", and the flag is set for it: the server's ability
// decides, not the content. A Latin-1 octet E9 goes unchanged there, but as "=E9" where 8BITMIME
// is lacking.
TEncodedText EncodeText(const QByteArray &bytes, bool eightBitMime, bool *usesEightBit) {
  const QList<QByteArray> lines = SplitLines(bytes);
  // Neither "7bit" nor "8bit" may carry a NUL, so one is enough to force quoted-printable.
  bool ascii = true, longLines = false, nul = bytes.contains('\0');
  for (const QByteArray &l : lines) {
    if (l.size() > kMaxLineOctets) longLines = true;
    for (const char c : l)
      if (uchar(c) > 127) ascii = false;
  }
  if (longLines || nul || (!ascii && !eightBitMime)) return {"quoted-printable", QuotedPrintable(bytes)};
  QByteArray data;
  for (const QByteArray &l : lines) data += l + kCrLf;
  if (eightBitMime && usesEightBit) *usesEightBit = true;
  return {eightBitMime ? "8bit" : "7bit", data};
}

// The charset named must match the conversion of the text. The lines are joined only to be split
// again by EncodeText, so an entry with line breaks inside becomes several proper lines.
QByteArray TextPart(const QStringList &lines, const QByteArray &type, bool utf8, bool eightBitMime, bool *usesEightBit) {
  const QString text = lines.join(u'\n');
  const TEncodedText t = EncodeText(utf8 ? text.toUtf8() : text.toLatin1(), eightBitMime, usesEightBit);
  return "Content-Type: " + type + (utf8 ? "; charset=utf-8" : "; charset=iso-8859-1") + kCrLf +
         "Content-Transfer-Encoding: " + t.Encoding + kCrLf + kCrLf + t.Data;
}

QByteArray Multipart(const QByteArray &subtype, const QList<QByteArray> &parts) {
  // "=_" cannot occur in quoted-printable or base64 data, and the random digits guard the
  // unencoded parts. Each call draws its own, so an alternative nested in a mixed has a different
  // boundary.
  const QByteArray boundary = "=_arcavel_" + RandomToken(12);
  QByteArray out = "Content-Type: multipart/" + subtype + ";\r\n boundary=\"" + boundary + "\"" + kCrLf + kCrLf +
                   "This is a multi-part message in MIME format." + kCrLf;
  // The CR LF before a boundary belongs to the boundary, so a part keeps its own last line end.
  for (const QByteArray &p : parts) out += "--" + boundary + kCrLf + p + kCrLf;
  out += "--" + boundary + "--" + kCrLf;
  return out;
}

QByteArray FileNameParameter(const QString &name) {
  if (IsPlainAscii(name) && !name.contains(u'"') && !name.contains(u'\\'))
    return "filename=\"" + name.toLatin1() + '"';
  return "filename*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

bool AttachmentPart(const QString &line, bool eightBitMime, QByteArray &out, QString &error, bool *usesEightBit) {
  // The first bar separates path and type: "a.bin|zip" gives application/zip, while "a.bin|"
  // counts as having no type.
  const qsizetype bar = line.indexOf(u'|');
  const QString path = bar < 0 ? line : line.left(bar);
  const QString type = bar < 0 ? QString() : line.mid(bar + 1).trimmed();
  QString contentType;
  if (type.isEmpty())
    contentType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
  else if (type.contains(u'/'))
    contentType = type;
  else
    contentType = QStringLiteral("application/") + type;
  // The type may come from the attachment line; a line break in it would otherwise start a new
  // header field.
  contentType = OneLine(contentType);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error = SafeFormat(_("Cannot open file \"%s\". %s"), {path, f.errorString()});
    return false;
  }
  const QByteArray data = f.readAll();
  // readAll returns what it got even when reading fails, so without this test a cut-off file would
  // be sent as complete.
  if (f.error() != QFileDevice::NoError) {
    error = SafeFormat(_("Cannot read file \"%s\". %s"), {path, f.errorString()});
    return false;
  }
  out = "Content-Type: " + contentType.toLatin1() + kCrLf;
  // A prefix test, so "text/plain; charset=utf-8" matches as well. Such files get their line ends
  // turned into CR LF; all other types keep their exact bytes through base64.
  if (contentType.startsWith(QStringLiteral("text/plain"), Qt::CaseInsensitive)) {
    const TEncodedText t = EncodeText(data, eightBitMime, usesEightBit);
    out += "Content-Transfer-Encoding: " + t.Encoding + kCrLf;
    out += "Content-Disposition: attachment;\r\n " + FileNameParameter(FileNameOfPath(path)) + kCrLf + kCrLf;
    out += t.Data;
  } else {
    out += "Content-Transfer-Encoding: base64" + kCrLf;
    out += "Content-Disposition: attachment;\r\n " + FileNameParameter(FileNameOfPath(path)) + kCrLf + kCrLf;
    const QByteArray b64 = data.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + kCrLf;
  }
  return true;
}

// Values of these fields are parsed and checked as addresses. Encoded as a whole, a non-ASCII name
// would take its address into the encoded word.
bool IsAddressField(const QString &name) {
  static const QStringList fields = {QStringLiteral("Sender"), QStringLiteral("Reply-To"), QStringLiteral("From"),
                                     QStringLiteral("To"), QStringLiteral("Cc"), QStringLiteral("Bcc")};
  return fields.contains(name, Qt::CaseInsensitive);
}

}  // namespace

QString CheckMailAddress(const QString &address) {
  if (address.isEmpty()) return _("A mail address is empty");
  // Blanks fall under the limit of 33. An "@" is not required, and non-ASCII characters pass.
  for (const QChar c : address)
    if (c.unicode() < 33 || c.unicode() == 127 || c == u'<' || c == u'>')
      return SafeFormat(_("The mail address \"%s\" is not valid"), {OneLine(address)});
  return {};
}

TMailAddress ParseMailAddress(const QString &text) {
  const QString t = text.trimmed();
  // The last "<" counts, so a name may contain one. In Doe <a@b> it is at 4 of 9 characters, which
  // leaves 9 - 4 - 2 = 3 for the address.
  const qsizetype open = t.lastIndexOf(u'<');
  if (open >= 0 && t.endsWith(u'>')) {
    QString name = t.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2);
    return {name, t.mid(open + 1, t.size() - open - 2).trimmed()};
  }
  return {QString(), t};
}

std::vector<TMailAddress> ParseMailAddressList(const QString &text) {
  std::vector<TMailAddress> out;
  for (const QString &item : text.split(u',', Qt::SkipEmptyParts))
    if (!item.trimmed().isEmpty()) out.push_back(ParseMailAddress(item));
  return out;
}

QByteArray EncodeHeaderValue(const QString &value) {
  const QString v = OneLine(value);
  // 900 leaves room for the field name within the 998 octets of a line; a longer value is encoded
  // because encoded words can be folded.
  if (IsPlainAscii(v) && !v.contains(QStringLiteral("=?")) && v.size() <= 900) return v.toLatin1();
  return EncodedWords(v);
}

QByteArray QuotedPrintable(const QByteArray &data) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (const QByteArray &line : SplitLines(data)) {
    QByteArray encoded;
    int column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const uchar c = uchar(line[i]);
      const bool last = i + 1 == line.size();
      QByteArray piece;
      // A blank or tab ending a line is escaped ("a " becomes "a=20"), as mail transports may
      // strip it.
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
        piece = QByteArray(1, char(c));
      else
        piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
      // 75 leaves room for the "=" of the soft break, 76 in all. An escape is never split: at
      // column 73 a "=E9" would reach 76, so the break comes first.
      if (column + piece.size() > 75) {  // soft line break
        encoded += "=\r\n";
        column = 0;
      }
      encoded += piece;
      column += int(piece.size());
    }
    out += encoded + kCrLf;
  }
  return out;
}

// On failure out stays empty: it is cleared here and assigned only just before the successful
// returns.
bool BuildMimeMessage(const TMailMessage &message, const TMimeOptions &options, QByteArray &out, QString &error,
                      bool *usesEightBit) {
  out.clear();
  error.clear();
  if (usesEightBit) *usesEightBit = false;
  // BCCList is checked like the others but gets no header field, which would show it to every
  // recipient.
  if (!CheckAll({message.From}, error) || !CheckAll(message.Recipients, error) || !CheckAll(message.CCList, error) ||
      !CheckAll(message.BCCList, error))
    return false;

  QByteArray head = "From: " + FormatAddress(message.From) + kCrLf;
  if (!message.Recipients.empty()) head += "To: " + FormatAddressList(message.Recipients) + kCrLf;
  if (!message.CCList.empty()) head += "Cc: " + FormatAddressList(message.CCList) + kCrLf;
  head += "Subject: " + EncodeHeaderValue(message.Subject) + kCrLf;
  const QDateTime date = options.Date.isValid() ? options.Date : QDateTime::currentDateTime();
  head += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + kCrLf;
  const qsizetype at = message.From.Address.lastIndexOf(u'@');
  head += "Message-ID: <" + RandomToken(16) + '@' +
          (at >= 0 ? message.From.Address.mid(at + 1).toUtf8() : QByteArray("arcavel.localhost")) + '>' + kCrLf;
  // Indexed by TMailPriority, so the order must follow the enum; the test against mpLowest keeps
  // the index in range.
  static const char *const priorities[] = {"1 (Highest)", "2 (High)", "3 (Normal)", "4 (Low)", "5 (Lowest)"};
  if (message.Priority != mpNormal && message.Priority <= mpLowest) {
    head += QByteArray("X-Priority: ") + priorities[message.Priority] + kCrLf;
    head += QByteArray("Importance: ") + (message.Priority < mpNormal ? "high" : "low") + kCrLf;
  }
  for (const auto &[name, value] : message.ExtraHeaders) {
    // Tested before the value, so a bad name fails even when its value is empty.
    if (name.isEmpty() || !IsPlainAscii(name) || name.contains(u':') || name.contains(u' ')) {
      error = SafeFormat(_("The header field name \"%s\" is not valid"), {OneLine(name)});
      return false;
    }
    if (value.isEmpty()) continue;
    QByteArray v;
    if (IsAddressField(name)) {
      // Control characters are refused here, not blanked as in other fields.
      if (OneLine(value) != value) {
        error = SafeFormat(_("The mail address \"%s\" is not valid"), {OneLine(value)});
        return false;
      }
      const std::vector<TMailAddress> list = ParseMailAddressList(value);
      if (!CheckAll(list, error)) return false;
      v = FormatAddressList(list);
    } else {
      v = EncodeHeaderValue(value);
    }
    head += name.toLatin1() + ": " + v + kCrLf;
  }
  head += "MIME-Version: 1.0" + kCrLf;

  const bool eight = options.EightBitMime;
  QByteArray text;
  switch (message.ContentType) {
    case TMailContentType::ctUtf8: text = TextPart(message.Body, "text/plain", true, eight, usesEightBit); break;
    case TMailContentType::ctHtml:
      // The plain text goes first, as readers show the last alternative they can handle.
      if (message.Body.isEmpty())
        text = TextPart(message.HTMLBody, "text/html", false, eight, usesEightBit);
      else
        text = Multipart("alternative", {TextPart(message.Body, "text/plain", false, eight, usesEightBit),
                                         TextPart(message.HTMLBody, "text/html", false, eight, usesEightBit)});
      break;
    default: text = TextPart(message.Body, "text/plain", false, eight, usesEightBit); break;
  }
  if (message.Attachments.isEmpty()) {
    out = head + text;
    return true;
  }
  // The text is the first part. A list of nothing but blank lines still gives a multipart/mixed,
  // holding the text alone.
  QList<QByteArray> parts{text};
  for (const QString &line : message.Attachments) {
    if (line.trimmed().isEmpty()) continue;
    QByteArray part;
    if (!AttachmentPart(line, eight, part, error, usesEightBit)) return false;
    parts << part;
  }
  out = head + Multipart("mixed", parts);
  return true;
}

}  // namespace arcavel
