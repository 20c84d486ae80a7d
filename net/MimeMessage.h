#pragma once
// The MIME form of a mail: header fields (non-ASCII values as RFC 2047 encoded words), the text
// parts by content type, and file attachments. Text parts go as "8bit" only where the server
// takes it (8BITMIME) and no line is longer than 998 octets; otherwise as quoted-printable.
// Addresses are checked before they reach a header or the SMTP dialogue.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace arcavel {

// How the text goes: ctAscii plain text in Latin-1, ctHtml HTML (with the plain text as an
// alternative when there is one) in Latin-1, ctUtf8 plain text in UTF-8. Named for mail: a
// device's objects have content types of their own.
enum class TMailContentType : uint8_t { ctAscii, ctHtml, ctUtf8 };
enum TMailPriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

struct TMailAddress {
  QString Name;  // display name, may be empty
  QString Address;
  bool operator==(const TMailAddress &) const = default;
};

// Empty when the address may be used; else why not (empty, or holding CR, LF, "<", ">", a blank
// or another control character).
QString CheckMailAddress(const QString &address);
// "Name <address>" or a bare address.
TMailAddress ParseMailAddress(const QString &text);
// A comma-separated list of those (empty items dropped).
std::vector<TMailAddress> ParseMailAddressList(const QString &text);

struct TMailMessage {
  TMailAddress From;
  std::vector<TMailAddress> Recipients, CCList, BCCList;
  QString Subject;
  QStringList Body;      // plain text lines
  QStringList HTMLBody;  // HTML lines
  // One file per line: a path, optionally followed by "|" and a content type ("text/plain;
  // charset=utf-8") or a subtype of "application/" ("zip"); without one the type follows the
  // file's name.
  QStringList Attachments;
  TMailContentType ContentType = TMailContentType::ctAscii;
  TMailPriority Priority = mpNormal;
  // Further header fields in order (Sender, Reply-To, User-Agent...); one value per name.
  std::vector<std::pair<QString, QString>> ExtraHeaders;
};

// The header value encoded for a header field: unchanged when plain printable ASCII, else RFC
// 2047 encoded words (UTF-8, base64) folded onto lines. Line breaks never survive.
QByteArray EncodeHeaderValue(const QString &value);
// Quoted-printable of bytes whose lines end with CR LF (a lone LF counts as a line end).
QByteArray QuotedPrintable(const QByteArray &data);

struct TMimeOptions {
  bool EightBitMime = true;  // the server announced 8BITMIME
  QDateTime Date;            // the Date field; invalid = now
};

// The whole message, lines ending with CR LF. False with Error when an address is refused or an
// attachment cannot be read. UsesEightBit tells whether any part went as "8bit".
bool BuildMimeMessage(const TMailMessage &message, const TMimeOptions &options, QByteArray &out, QString &error,
                      bool *usesEightBit = nullptr);

}  // namespace arcavel
