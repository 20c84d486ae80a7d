#pragma once
// Texts and tests of system error codes. Codes are 32-bit values in the Windows layout: bits
// 0-15 the code, bits 16-26 the facility, the top bit the severity; a code is "no error" when
// its low 16 bits are 0 (the copy engine's codes share that rule).

#include <QString>

#include <cstdint>

namespace arcavel {

// Facilities that mark failures of the desktop's file operations and of opening documents or
// programs; the low 16 bits carry the code of the failed call.
inline constexpr uint32_t kFacilityFileOperation = 128;
inline constexpr uint32_t kFacilityShellExecute = 129;

// The error's text followed by " (0x%.8x)" with the whole code; "Error code = 0x%.8x" when the
// code has no text. Translated.
QString SystemErrorText(uint32_t ErrorCode);

inline bool IsNoError(uint32_t ErrorCode) { return (ErrorCode & 0xFFFF) == 0; }
inline bool IsError(uint32_t ErrorCode) { return (ErrorCode & 0xFFFF) != 0; }
// True when the low 16 bits equal Code (for example 2 = file not found).
inline bool IsErrorCode(uint32_t ErrorCode, uint32_t Code) { return (ErrorCode & 0xFFFF) == Code; }

// Every "/" replaced by "\" / every "\" by "/" (FTP and URL paths).
QString SlashToBackslash(const QString &Path);
QString BackslashToSlash(const QString &Path);

}  // namespace arcavel
