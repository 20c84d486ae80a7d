/*
 * Holds the login manager's lock through a file descriptor: open while held, closed to release.
 */
#include "base/KeepAwake.h"

#include "platform/FileCalls.h"
#include "platform/Logind.h"

#include <unistd.h>

namespace arcavel {

TKeepAwake::TKeepAwake(bool displayMayTurnOff, const QString &who, const QString &why) {
  fd_ = TLogindClient().Inhibit(displayMayTurnOff ? QStringLiteral("sleep") : QStringLiteral("sleep:idle"), who, why,
                                QStringLiteral("block"));
}

TKeepAwake::~TKeepAwake() { Release(); }

void TKeepAwake::Release() {
  if (fd_ < 0) return;
  sys::Close(fd_);
  // Makes a second Release, such as the destructor's, harmless: the number may be reused by then.
  fd_ = -1;
}

}  // namespace arcavel
