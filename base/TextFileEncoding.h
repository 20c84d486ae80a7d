#pragma once
// Encodings of the system's text files (INI files, language lists). A byte-order mark decides;
// without one the bytes are UTF-8 when they are valid UTF-8, else Windows-1252 (the code page
// files from Windows are written in). UTF-8 goes through the lossless file-name conversion
// (platform/FileName.h), so paths with bytes that are not UTF-8 survive a UTF-8 file too.

#include <QByteArray>
#include <QString>

namespace arcavel {

enum class TTextEncoding {
  Utf8,         // no byte-order mark
  Utf8Bom,      // EF BB BF
  Utf16LE,      // FF FE
  Utf16BE,      // FE FF
  Windows1252,  // no byte-order mark, not valid UTF-8
};

// The text of a file's bytes; the encoding found is stored in *found when given.
QString DecodeTextFile(const QByteArray &bytes, TTextEncoding *found = nullptr);

// The bytes of a text in an encoding, with that encoding's byte-order mark. A text that
// Windows-1252 cannot hold is written as UTF-8 with mark instead, so no character is lost;
// *used (when given) tells which encoding was written.
QByteArray EncodeTextFile(const QString &text, TTextEncoding encoding, TTextEncoding *used = nullptr);

// True when the bytes are valid shortest-form UTF-8 without surrogates.
bool IsValidUtf8(const char *data, qsizetype size);

// Windows-1252: every byte has a character (the five bytes the code page leaves undefined
// become the control characters of the same number, as Windows converts them).
QString DecodeWindows1252(const char *data, qsizetype size);
// False when a character has no Windows-1252 byte; out then holds what could be converted.
bool EncodeWindows1252(const QString &text, QByteArray *out);

}  // namespace arcavel
