/*
 * Turns a byte sum into a colour and a level from 0 to 10, using one scale up to 1 MiB and another
 * above it, each with a fine lower half and a coarse upper half.
 */
#include "editor/TypeGauge.h"

#include <algorithm>
#include <cmath>

namespace arcavel {

namespace {
// Quotients round to the nearest integer, halves to even.
int Steps(int64_t bytes, double unit) { return int(std::nearbyint(double(bytes) / unit)); }
}  // namespace

TTypeGauge TypeGaugeOf(int64_t bytes) {
  constexpr int64_t kMiB = 1024 * 1024;
  TTypeGauge g;
  g.Red = bytes > kMiB;
  if (!g.Red) {
    if (bytes <= 1024)
      g.Level = 0;
    else if (bytes <= 102400)
      g.Level = Steps(bytes, 20480);
    else
      g.Level = Steps(bytes, 204800) + 5;
  } else if (bytes <= 10 * kMiB) {
    g.Level = Steps(bytes, 2.0 * kMiB);
  } else {
    // 100 MiB gives 5 + 5 = 10; 200 MiB gives 15, which the clamp cuts to 10.
    g.Level = Steps(bytes, 20.0 * kMiB) + 5;
  }
  g.Level = std::clamp(g.Level, 0, 10);
  return g;
}

}  // namespace arcavel
