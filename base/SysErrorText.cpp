/*
 * Turns a 32-bit system error code into one line of translated text. The facility bits choose the
 * wording, and the whole code follows in hexadecimal, so the number survives in any language. Two
 * small helpers swap path separators on a copy of their argument.
 */
#include "base/SysErrorText.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

QString CodeSuffix(uint32_t code) { return SafeFormat(QStringLiteral(" (0x%.8x)"), {code}); }

QString UnknownCodeText(uint32_t code) {
  return _("Error code") + SafeFormat(QStringLiteral(" = 0x%.8x"), {code});
}

}  // namespace

QString SystemErrorText(uint32_t ErrorCode) {
  // The mask drops the severity and the other top bits: 0x80070005 gives 0x8007 & 0x7FF = 7, so it
  // gets the text of code 5, as plain 0x00000005 does.
  const uint32_t facility = (ErrorCode >> 16) & 0x7FF;
  switch (facility) {
    case 0:
    case 7: {  // plain system codes, alone or wrapped as a result value
      const uint32_t low = ErrorCode & 0xFFFF;
      const QString text = SystemErrorMessage(low);
      // SystemErrorMessage answers an unknown code with its own "Error code = ..." text.
      if (text == _("Error code") + QString::asprintf(" = 0x%.8x", low)) return UnknownCodeText(ErrorCode);
      return text + CodeSuffix(ErrorCode);
    }
    case kFacilityFileOperation: return _("Error in SHFileOperation") + CodeSuffix(ErrorCode);
    case kFacilityShellExecute: return _("ShellExecute error") + CodeSuffix(ErrorCode);
    default: return _("Unknown system error code") + CodeSuffix(ErrorCode);
  }
}

QString SlashToBackslash(const QString &Path) {
  QString r = Path;
  return r.replace(u'/', u'\\');
}

QString BackslashToSlash(const QString &Path) {
  QString r = Path;
  return r.replace(u'\\', u'/');
}

}  // namespace arcavel
