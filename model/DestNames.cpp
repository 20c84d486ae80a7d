#include "model/DestNames.h"

#include "base/PathUtils.h"
#include "base/StrUtils.h"

namespace arcavel {

namespace {

TTextChange CaseMode(int32_t fnMode) {
  return fnMode == 1 ? tcLower : fnMode == 2 ? tcUpper : tcNone;
}

}  // namespace

QString DestinationFileName(const QString &name, int32_t fnMode, TCharRepl replMode, QChar replChar) {
  QString n = ChangeTextCase(name, CaseMode(fnMode));
  if (replMode == cpSimple) n = ReplaceIllegalChars(n, replChar);
  return n;
}

QString DestinationDirName(const QString &name, int32_t fnMode) { return ChangeTextCase(name, CaseMode(fnMode)); }

}  // namespace arcavel
