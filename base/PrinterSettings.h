#pragma once
// The printer settings of the program preferences (printer, margins, font, orientation) and
// their section in the preferences file. Only the record and its storage live here; printing
// is the text viewer's.

#include "base/MemIniFile.h"

#include <QString>

#include <cstdint>

namespace arcavel {

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// Font style bits of FontStyle.
inline constexpr uint8_t kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8;

struct TPrintMargins {
  int32_t Left = 200, Top = 150, Right = 100, Bottom = 150;  // tenths of a millimetre
  bool operator==(const TPrintMargins &) const = default;
};

struct TPrinterSettings {
  QString PrtName;
  TPrintMargins Margins;
  int32_t Feed = 0;  // not stored
  QString FontName = QStringLiteral("Courier New");
  int32_t FontSize = 10;
  uint8_t FontStyle = 0;
  TPrinterOrientation Orientation = poPortrait;
  bool operator==(const TPrinterSettings &) const = default;
};

// Reads the keys Printer, TopMargin, BottomMargin, LeftMargin, RightMargin, FontName, FontSize,
// FontStyle and Orientation of Section; missing keys give the defaults of the record (Feed 0),
// an orientation outside 0..1 reads as portrait.
TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section);
// Writes the same keys (the file is written by its owner).
void WritePrinterSettings(TMemIniFile &ini, const QString &section, const TPrinterSettings &settings);

}  // namespace arcavel
