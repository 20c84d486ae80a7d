#pragma once
// The small gauge before the byte sum of a file type in the type lists: green up to 1 MiB with
// a level growing from the bottom, red above it with the red part growing from the bottom.

#include <cstdint>

namespace arcavel {

struct TTypeGauge {
  bool Red = false;
  int Level = 0;  // 0 .. 10
  bool operator==(const TTypeGauge &) const = default;
};
TTypeGauge TypeGaugeOf(int64_t bytes);

}  // namespace arcavel
