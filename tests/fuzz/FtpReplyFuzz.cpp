// Fuzzes what an FTP server sends: reply lines, listings in every form, passive-mode
// replies, quoted folders and times. The first byte chooses the parser.

#include "net/FtpListing.h"
#include "net/LineChannel.h"

#include <cstddef>
#include <cstdint>

using namespace arcavel;

// Feeds arbitrary bytes to the FTP parsers and stops the run when a listed entry has an unsafe
// name or, in the LIST form, a negative size. The remaining parsers have no result check, so for
// them a crash or a sanitizer report is the finding. An input without a first byte is dropped,
// since that byte is the selector.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  // A fixed clock makes an input give the same result on each run, even where a listing's dates
  // depend on the current time.
  const QDateTime now(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);
  switch (data[0] % 5) {
    case 0: {
      TReplyParser parser;
      try {
        for (const QString &line : text.split(u'\n')) {
          // A completed reply resets the parser, so one input can hold several replies in a row.
          if (parser.Feed(line)) parser.Reset();
        }
      } catch (const ENetError &) {
      }
      break;
    }
    case 1:
      for (const TFtpFileInfo &e : ParseListing(text, lfMlsd, now)) {
        if (!IsSafeListedName(e.FileName)) __builtin_trap();
      }
      break;
    case 2:
      for (const TFtpFileInfo &e : ParseListing(text, lfList, now)) {
        if (!IsSafeListedName(e.FileName) || e.Size < 0) __builtin_trap();
      }
      break;
    case 3:
      ParsePasvPort(text);
      ParseEpsvPort(text);
      ParseQuotedPath(text);
      break;
    default: {
      ParseFtpTime(text);
      const QString name = UnescapeFtpChars(text, QStringLiteral(":*?"));
      EscapeFtpChars(name, QStringLiteral(":*?"));
      ExtractRelativeFtpPath(text.section(u'|', 0, 0), text.section(u'|', 1));
      break;
    }
  }
  return 0;
}
