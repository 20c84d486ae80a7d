#include "net/LineChannel.h"

#include "copyengine/AnsiCodePage.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {
constexpr qsizetype kMaxLine = 64 * 1024;  // no reply line of a sane server comes near it
}

QString TNetReply::Text() const {
  QString out = QString::number(Code);
  if (!Lines.isEmpty()) out += u' ' + Lines.first();
  return out;
}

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
    if (code < 100) {
      throw ENetError(nekProtocol, _("Invalid reply from the server") + QStringLiteral(": ") + line.left(80));
    }
    reply_.Code = code;
    reply_.Lines << line.mid(4);
    multi_ = line.size() > 3 && line[3] == u'-';
    return !multi_;
  }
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
    if (parts.size() > 2) return QStringLiteral("AUTH ") + parts[1] + QStringLiteral(" xxxxxx");
  }
  return line;
}

QString TLineChannel::Decode(const QByteArray &bytes) const {
  return utf8_ ? QString::fromUtf8(bytes) : FromWindows1252(bytes);
}

QByteArray TLineChannel::Encode(const QString &text) const {
  if (utf8_) return text.toUtf8();
  QByteArray out;
  if (ToWindows1252(text, &out)) return out;
  // Characters the code page lacks become "?", one at a time.
  out.clear();
  for (QChar ch : text) {
    QByteArray one;
    out += ToWindows1252(QString(ch), &one) ? one : QByteArray("?");
  }
  return out;
}

void TLineChannel::SendLine(const QString &line, bool secret) {
  if (line.contains(u'\r') || line.contains(u'\n')) {
    throw ENetError(nekProtocol, _("A command must not contain a line break"));
  }
  if (log_) log_('S', secret ? QStringLiteral("xxxxxx") : MaskedLogLine(line));
  channel_.WriteAll(Encode(line) + "\r\n", timeoutMs_);
}

QString TLineChannel::ReadLine() {
  for (;;) {
    const qsizetype end = buffer_.indexOf('\n');
    if (end >= 0) {
      QByteArray line = buffer_.left(end);
      buffer_.remove(0, end + 1);
      if (line.endsWith('\r')) line.chop(1);
      return Decode(line);
    }
    if (buffer_.size() > kMaxLine) {
      buffer_.clear();
      throw ENetError(nekProtocol, _("Reply line too long"));
    }
    char chunk[4096];
    const size_t n = channel_.ReadSome(chunk, sizeof chunk, timeoutMs_);
    if (n == 0) throw ENetError(nekClosed, _("Connection closed gracefully."));
    buffer_.append(chunk, static_cast<qsizetype>(n));
  }
}

TNetReply TLineChannel::ReadReply() {
  TReplyParser parser;
  for (;;) {
    const QString line = ReadLine();
    if (log_) log_('R', line);
    if (parser.Feed(line)) return parser.Reply();
  }
}

}  // namespace arcavel
