#pragma once
// Brings its own <string>.
#include <string>

inline std::string Fine() { return "fine"; }
