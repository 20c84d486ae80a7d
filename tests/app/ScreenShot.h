#pragma once
// The screen of an X display as its user sees it: `xwd -root` read into an image, and whether a
// window's area on it shows anything (a window left unpainted, or shown black by a reader that
// goes through the window's colormap, is one colour).

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <map>
#include <vector>

namespace arcavel::test {

// The screen's pixels, 0xRRGGBB, row by row.
struct TScreenImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  bool IsNull() const { return Pixels.empty(); }
  QRect Rect() const { return {0, 0, Width, Height}; }
};

// The image of an xwd dump (ZPixmap, 24 or 32 bits per pixel, true colour); null when the dump
// is not one.
inline TScreenImage XwdImage(const QByteArray &dump) {
  if (dump.size() < 100) return {};
  const auto field = [&](int i) { return qFromBigEndian<quint32>(dump.constData() + 4 * i); };
  const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5), byteOrder = field(7),
                bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16);
  const qint64 start = qint64(headerSize) + qint64(colours) * 12;
  if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 ||
      start + qint64(bytesPerLine) * height > dump.size() || redMask != 0xff0000 || greenMask != 0xff00 || blueMask != 0xff)
    return {};
  const int bytes = int(bitsPerPixel / 8);
  TScreenImage image;
  image.Width = int(width);
  image.Height = int(height);
  image.Pixels.resize(size_t(width) * height);
  for (quint32 y = 0; y < height; ++y) {
    const auto *row = reinterpret_cast<const uchar *>(dump.constData() + start + qint64(y) * bytesPerLine);
    for (quint32 x = 0; x < width; ++x) {
      const uchar *p = row + x * bytes;
      quint32 v = 0;
      for (int b = 0; b < bytes; ++b) v |= quint32(p[b]) << (8 * (byteOrder == 0 ? b : bytes - 1 - b));
      image.Pixels[size_t(y) * width + x] = v & 0xffffffu;
    }
  }
  return image;
}

// Whether the area shows something: at least a few colours, and none covering nearly all of it
// (a dialog's face is mostly one colour, but its text, frame and buttons are not).
inline bool ShowsSomething(const TScreenImage &screen, QRect area, QString *why = nullptr) {
  area = area.intersected(screen.Rect());
  if (area.width() < 4 || area.height() < 4) {
    if (why) *why = QStringLiteral("area off the screen");
    return false;
  }
  std::map<uint32_t, qint64> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[screen.Pixels[size_t(y) * screen.Width + x]];
  qint64 most = 0;
  uint32_t mostColour = 0;
  for (const auto &[colour, n] : counts)
    if (n > most) most = n, mostColour = colour;
  const qint64 all = qint64(area.width()) * area.height();
  if (why)
    *why = QStringLiteral("%1 colours, %2% of the area #%3")
               .arg(counts.size())
               .arg(most * 100 / all)
               .arg(mostColour, 6, 16, QLatin1Char('0'));
  return counts.size() >= 4 && most * 100 < all * 98;
}

}  // namespace arcavel::test
