#pragma once
// The stored position of a window, as the preferences keep it; the window toolkit restores it.

#include <cstdint>

namespace arcavel {

// Saved position of a window.
struct TFormPos {
  int32_t xprim = 0, xmult = 0;  // left edge with one monitor and with several
  int32_t yprim = 0, ymult = 0;  // top edge, likewise
  int32_t w = 0, h = 0;          // client width and height
  int32_t wdiff = 0;             // width correction
  int32_t dpi = 0;               // pixels per inch when saved
  bool operator==(const TFormPos &) const = default;
};

}  // namespace arcavel
