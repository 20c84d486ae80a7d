// The pure half of the line channel: replies and the protocol log's masking (fuzzed alone).
#include "net/LineChannel.h"

#include "platform/Translate.h"

namespace arcavel {

// With Code 220 and a first line "Ready" this gives "220 Ready"; later lines of a longer reply are
// left out.
QString TNetReply::Text() const {
  QString out = QString::number(Code);
  if (!Lines.isEmpty()) out += u' ' + Lines.first();
  return out;
}

// Takes one line at a time and returns true once the reply is complete. "220-Hello" sets multi_
// and returns false; "220 Ready" then ends it. Lines are appended to reply_, which Feed itself
// does not empty.
bool TReplyParser::Feed(const QString &line) {
  auto codeOf = [](const QString &l) {
    if (l.size() < 3) return -1;
    for (int i = 0; i < 3; ++i) {
      if (l[i] < u'0' || l[i] > u'9') return -1;
    }
    if (l.size() > 3 && l[3] != u' ' && l[3] != u'-') return -1;
    return l.left(3).toInt();
  };
  const int code = codeOf(line);
  if (!multi_) {
    // Catches the -1 of a malformed line as well as codes such as "099".
    if (code < 100) {
      throw ENetError(nekProtocol, _("Invalid reply from the server") + QStringLiteral(": ") + line.left(80));
    }
    reply_.Code = code;
    reply_.Lines << line.mid(4);
    multi_ = line.size() > 3 && line[3] == u'-';
    return !multi_;
  }
  // Another code, such as "230 x" inside a 220 reply, does not end it and is kept whole below.
  if (code == reply_.Code && (line.size() == 3 || line[3] == u' ')) {
    reply_.Lines << line.mid(4);
    multi_ = false;
    return true;
  }
  // Inner lines may repeat the code with "-" or carry none.
  reply_.Lines << (code == reply_.Code ? line.mid(4) : line);
  return false;
}

QString MaskedLogLine(const QString &line) {
  const QString word = line.section(u' ', 0, 0).toUpper();
  static const QStringList secretArgs = {QStringLiteral("USER"), QStringLiteral("PASS"), QStringLiteral("ACCT")};
  if (secretArgs.contains(word)) return word + QStringLiteral(" xxxxxx");
  if (word == QLatin1String("AUTH")) {
    const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
    // "AUTH TLS" has two parts and stays readable; "AUTH PLAIN abc" becomes "AUTH PLAIN xxxxxx".
    if (parts.size() > 2) return QStringLiteral("AUTH ") + parts[1] + QStringLiteral(" xxxxxx");
  }
  return line;
}

}  // namespace arcavel
