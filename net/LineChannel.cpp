#include "net/LineChannel.h"

#include "copyengine/AnsiCodePage.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace arcavel {

namespace {
constexpr qsizetype kMaxLine = 64 * 1024;  // no reply line of a sane server comes near it
constexpr int kMaxReplyLines = 10000;      // nor a reply (a long FEAT or HELP holds some dozens)

using TClock = std::chrono::steady_clock;
}

// In UTF-8 a name is carried as its bytes: a name that is no UTF-8 goes out and comes back
// byte for byte (its raw bytes kept as FileNameFromBytes keeps them), never as "?" or U+FFFD.
QString TLineChannel::Decode(const QByteArray &bytes) const {
  return utf8_ ? FileNameFromBytes(bytes) : FromWindows1252(bytes);
}

bool TLineChannel::CanEncode(const QString &text) const {
  if (utf8_) return FileNameFromBytes(FileNameToBytes(text)) == text;
  return !FileNameHasRawBytes(text) && ToWindows1252(text);
}

QByteArray TLineChannel::Encode(const QString &text) const {
  if (utf8_) return FileNameToBytes(text);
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

QString TLineChannel::ReadLine() { return ReadLineBefore(TClock::now() + std::chrono::milliseconds(timeoutMs_)); }

QString TLineChannel::ReadLineBefore(std::chrono::steady_clock::time_point deadline) {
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
    // The whole line must come within the time, not only some byte of it: a server that sends
    // a byte now and then would otherwise hold the session for ever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) throw ENetError(nekTimeout, _("Read timed out"));
    char chunk[4096];
    const size_t n = channel_.ReadSome(chunk, sizeof chunk, int(std::min<int64_t>(left, INT32_MAX)));
    if (n == 0) throw ENetError(nekClosed, _("Connection closed gracefully."));
    buffer_.append(chunk, static_cast<qsizetype>(n));
  }
}

TNetReply TLineChannel::ReadReply() {
  // The reply time-out holds for the complete reply, however many lines it has.
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs_);
  TReplyParser parser;
  for (int lines = 1;; ++lines) {
    const QString line = ReadLineBefore(deadline);
    if (log_) log_('R', line);
    if (parser.Feed(line)) return parser.Reply();
    if (lines >= kMaxReplyLines) throw ENetError(nekProtocol, _("Reply too long"));
  }
}

}  // namespace arcavel
