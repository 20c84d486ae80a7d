#pragma once
// Compiles only where <string> came before it.

inline std::string Lonely() { return "lonely"; }
