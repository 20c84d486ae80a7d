#pragma once
// What the FTP client reads from a server, as pure functions: listing lines (MLSD, Unix and
// DOS forms), passive-mode addresses, time stamps; and the mapping of names and "/" paths.
// Names that come from a server are checked here before anything uses them.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace arcavel {

// One remote directory entry. ModifiedDateGMT is valid only when the listing gave a time
// (MLSD gives UTC; Unix and DOS listings give the server's local time, kept as read).
struct TFtpFileInfo {
  QString FileName;    // the name as the server sent it
  QString Name;        // the local form (RetrieveName)
  int64_t Size = 0;
  QDateTime ModifiedDate;     // local time
  QDateTime ModifiedDateGMT;  // UTC
  bool IsDir = false;
  bool IsLink = false;
};
using TFileList = std::vector<TFtpFileInfo>;
using TDirectoryList = std::vector<TFtpFileInfo>;

enum TListingForm : uint8_t { lfMlsd, lfList };

// One line of a listing; nothing for a line that is no entry (totals, "." and "..", names that
// are empty or hold "/" or NUL). Now: the reference for Unix dates without a year.
std::optional<TFtpFileInfo> ParseListingLine(const QString &line, TListingForm form, const QDateTime &nowUtc);
// Every entry of a listing (lines separated by LF or CR LF).
std::vector<TFtpFileInfo> ParseListing(const QString &text, TListingForm form, const QDateTime &nowUtc);
// True for a name a server may give for an entry of the folder listed (IsSafeOutsideName).
bool IsSafeListedName(const QString &name);

// "YYYYMMDDHHMMSS[.fff]" as UTC; invalid when the text is not such a time.
QDateTime ParseFtpTime(const QString &text);
QString FormatFtpTime(const QDateTime &utc);

// The port of a 227 reply "(h1,h2,h3,h4,p1,p2)" (the address is not used: the control
// connection's peer is); 0 when there is none.
uint16_t ParsePasvPort(const QString &text);
// The port of a 229 reply "(|||port|)"; 0 when there is none.
uint16_t ParseEpsvPort(const QString &text);
// The folder of a 257 reply ("\"/a \"\"b\"\"\" is current" gives /a "b"); empty when none.
QString ParseQuotedPath(const QString &text);

// Remote form of a name: each character of Chars as "%" + 4 upper-case hex digits.
QString EscapeFtpChars(const QString &name, const QString &chars);
// Local form: only "%XXXX" sequences that stand for a character of Chars are decoded; "%"
// itself is never escaped, so every other "%" stays as it is.
QString UnescapeFtpChars(const QString &name, const QString &chars);

// "/" paths of a server.
QString AddFtpDelimiter(const QString &path);
QString AddLeadingFtpDelimiter(const QString &path);
QString RemoveFtpDelimiter(const QString &path);
bool IsAbsoluteFtpPath(const QString &path);
QString MakeFtpPath(const QString &path);
QString ExtractFtpName(const QString &delimiters, const QString &path);
QString ExtractFtpParentDir(const QString &path);
QString JoinFtpPath(const QString &dir, const QString &name);
// Path below Base (the "/" that follows Base stays); empty when Path is not Base or below it.
// Whole components are compared, letter case ignored.
QString ExtractRelativeFtpPath(const QString &base, const QString &path);

}  // namespace arcavel
