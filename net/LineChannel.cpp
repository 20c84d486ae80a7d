#include "net/LineChannel.h"

#include "copyengine/AnsiCodePage.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {
constexpr qsizetype kMaxLine = 64 * 1024;  // no reply line of a sane server comes near it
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
