#pragma once
// Decoding of the text files the viewer shows (logs, histories). Automatic: a byte-order mark
// decides, else valid UTF-8, else Windows-1252. A chosen code page decodes through iconv;
// Windows-1252 (the default code page of the files the system writes without a mark) has its own
// table, which maps every byte. No widgets: printing on a run's thread decodes with it too.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

// The code page of text without a mark that is not UTF-8.
inline constexpr int kAnsiCodePage = 1252;
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageUtf16LE = 1200;
inline constexpr int kCodePageUtf16BE = 1201;

// One entry of a code-page list: "name - (number)" and its number (0: automatic).
struct TCodePageItem {
  QString Text;
  int CodePage = 0;
};

// The iconv name of a code page the viewer knows (125x, 437, 850, ISO-8859-x as 28590 + x,
// UTF-8, UTF-16); empty for any other number.
QByteArray IconvCodePageName(int codePage);
// The code pages this system's iconv can decode, sorted by text; a non-empty FirstEntry comes
// first with the number 0. False when iconv offers none of them.
bool GetCodePageList(std::vector<TCodePageItem> &list, const QString &firstEntry);

struct TDecodedText {
  QString Text;
  // The code page the text was decoded with at last (0: automatic).
  int CodePage = 0;
  // The chosen code page could not decode the bytes; the text is Windows-1252.
  bool CodePageFailed = false;
  // The text does not hold the file's bytes one to one: zero bytes were dropped or invalid
  // sequences replaced. Writing it back would change more than the user did.
  bool Lossy = false;
};

// Decodes a whole file. CodePage 0: automatic; > 0: that code page (a mark of its own encoding
// at the start is skipped). Zero bytes are dropped in 8-bit encodings only (they would cut the
// text); UTF-16 keeps them, as they are half of its characters.
TDecodedText DecodeViewerText(const QByteArray &bytes, int codePage);

}  // namespace arcavel

namespace arcavel {

// What identifies the state of a file: a change of content, an append or a replacement by
// another file changes it.
struct TFileStamp {
  uint64_t Dev = 0, Ino = 0;
  int64_t Size = -1;
  int64_t MtimeNs = 0, CtimeNs = 0;
  bool operator==(const TFileStamp &) const = default;
};

// The stamp of a file now; false when it cannot be read.
bool GetFileStamp(const QString &path, TFileStamp &stamp);

// Reads a whole file, opened for reading only (a run may go on appending to it). 0, or the
// system's error code (2 missing; 8 for a file of more than 2,147,483,647 bytes, which is not
// loaded). Stamp describes the bytes read: its size is their count, so a file that grew while
// it was read counts as changed.
uint32_t ReadViewerFile(const QString &path, QByteArray &bytes, TFileStamp *stamp = nullptr);

}  // namespace arcavel
