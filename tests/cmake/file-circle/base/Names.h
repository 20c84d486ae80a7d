#pragma once
// A header without a source: it passes Reader on to whoever includes it.

#include "base/Reader.h"

inline constexpr int kFirstName = 1;
