#pragma once
// Command lines and numbered replies of a text protocol (FTP, SMTP) over a TTlsChannel, with
// the protocol log: user names and passwords never reach it.

#include "net/TlsChannel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace arcavel {

// One reply: its three-digit code and its text lines (the code and separator stripped from
// the first and last line).
struct TNetReply {
  int Code = 0;
  QStringList Lines;
  QString FirstLine() const { return Lines.isEmpty() ? QString() : Lines.first(); }
  // "code first-line", the form error texts show.
  QString Text() const;
  int Class() const { return Code / 100; }
};

// Collects the lines of one reply. Pure, so the parser can be tested and fuzzed alone.
class TReplyParser {
 public:
  // Feeds one received line (without its line end). Returns true when the reply is complete.
  // Throws ENetError (nekProtocol) on a line that cannot begin a reply.
  bool Feed(const QString &line);
  const TNetReply &Reply() const { return reply_; }
  void Reset() { reply_ = {}, multi_ = false; }

 private:
  TNetReply reply_;
  bool multi_ = false;
};

// The line as the protocol log shows it: arguments of USER, PASS, ACCT and of AUTH with
// credentials are replaced by "xxxxxx".
QString MaskedLogLine(const QString &line);

class TLineChannel {
 public:
  // Direction of a log line: 'S' sent, 'R' received.
  using TLogSink = std::function<void(char direction, const QString &line)>;

  explicit TLineChannel(TTlsChannel &channel) : channel_(channel) {}
  void SetLog(TLogSink sink) { log_ = std::move(sink); }
  // Wire text: UTF-8 (names that are no UTF-8 as their own bytes), or Windows-1252
  // (characters outside it become "?"; names are checked with CanEncode before they go).
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  bool Utf8() const { return utf8_; }
  void SetTimeout(int ms) { timeoutMs_ = ms; }
  int Timeout() const { return timeoutMs_; }

  // Sends Line plus CR LF; the log shows MaskedLogLine(Line), or "xxxxxx" with Secret.
  void SendLine(const QString &line, bool secret = false);
  // Reads one complete reply (multi-line replies joined), which must arrive whole within the
  // time-out and hold at most 10,000 lines of at most 64 KiB; throws ENetError.
  TNetReply ReadReply();
  // Reads one line (line end stripped), which must arrive whole within the time-out; throws
  // ENetError (nekClosed at the end of data).
  QString ReadLine();
  // Drops whatever was received and not yet read (before a new command after an error).
  void DiscardBuffered() { buffer_.clear(); }
  bool HasBuffered() const { return !buffer_.isEmpty(); }

  QString Decode(const QByteArray &bytes) const;
  QByteArray Encode(const QString &text) const;
  // True when Encode gives bytes that Decode turns back into the same text: in UTF-8 always
  // (raw bytes of a name included), in Windows-1252 only for text the code page holds.
  bool CanEncode(const QString &text) const;

 private:
  QString ReadLineBefore(std::chrono::steady_clock::time_point deadline);

  TTlsChannel &channel_;
  TLogSink log_;
  QByteArray buffer_;
  bool utf8_ = true;
  int timeoutMs_ = 60000;
};

}  // namespace arcavel
