/*
 * Copies the printer settings between the record and one ini section, key by key; reading and
 * writing must use the same key names, or a saved value comes back as its default.
 */
#include "base/PrinterSettings.h"

namespace arcavel {

TPrinterSettings ReadPrinterSettings(const TMemIniFile &ini, const QString &section) {
  TPrinterSettings s;
  s.PrtName = ini.ReadString(section, QStringLiteral("Printer"), QString());
  // These defaults repeat the initialisers of TPrintMargins and must change together with them.
  s.Margins.Top = ini.ReadInteger(section, QStringLiteral("TopMargin"), 150);
  s.Margins.Bottom = ini.ReadInteger(section, QStringLiteral("BottomMargin"), 150);
  s.Margins.Left = ini.ReadInteger(section, QStringLiteral("LeftMargin"), 200);
  s.Margins.Right = ini.ReadInteger(section, QStringLiteral("RightMargin"), 100);
  s.FontName = ini.ReadString(section, QStringLiteral("FontName"), QStringLiteral("Courier New"));
  s.FontSize = ini.ReadInteger(section, QStringLiteral("FontSize"), 10);
  // Only the four style bits survive: a stored 19 (0x13) reads as 3, bold and italic.
  s.FontStyle = uint8_t(ini.ReadInteger(section, QStringLiteral("FontStyle"), 0) & 0x0F);
  const int32_t o = ini.ReadInteger(section, QStringLiteral("Orientation"), 0);
  s.Orientation = o == 1 ? poLandscape : poPortrait;
  return s;
}

void WritePrinterSettings(TMemIniFile &ini, const QString &section, const TPrinterSettings &s) {
  ini.WriteString(section, QStringLiteral("Printer"), s.PrtName);
  ini.WriteInteger(section, QStringLiteral("TopMargin"), s.Margins.Top);
  ini.WriteInteger(section, QStringLiteral("BottomMargin"), s.Margins.Bottom);
  ini.WriteInteger(section, QStringLiteral("LeftMargin"), s.Margins.Left);
  ini.WriteInteger(section, QStringLiteral("RightMargin"), s.Margins.Right);
  ini.WriteString(section, QStringLiteral("FontName"), s.FontName);
  ini.WriteInteger(section, QStringLiteral("FontSize"), s.FontSize);
  ini.WriteInteger(section, QStringLiteral("FontStyle"), s.FontStyle);
  // Stored as the enum's number, so poLandscape must stay 1 for the reader. Feed is not written: a
  // record with a non-zero Feed compares unequal after a round trip.
  ini.WriteInteger(section, QStringLiteral("Orientation"), s.Orientation);
}

}  // namespace arcavel
