#pragma once
// Points the per-user state (archive-state store, trash, home) at a test's own folder for the
// object's lifetime, and back where it was afterwards. Header-only: the store lives in the
// platform library, which only the test executables that use this link.

#include "platform/ArchiveState.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace arcavel::test {

class TUserStateEnv {
 public:
  explicit TUserStateEnv(const QString &dir) {
    qputenv("XDG_STATE_HOME", (dir + "/state").toUtf8());
    qputenv("XDG_DATA_HOME", (dir + "/data").toUtf8());
    qputenv("HOME", dir.toUtf8());
    TArchiveStateStore::ReopenDefault();
  }
  ~TUserStateEnv() {
    qputenv("XDG_STATE_HOME", oldState_);
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("HOME", oldHome_);
    TArchiveStateStore::ReopenDefault();
  }
  TUserStateEnv(const TUserStateEnv &) = delete;
  TUserStateEnv &operator=(const TUserStateEnv &) = delete;

 private:
  QByteArray oldState_ = qgetenv("XDG_STATE_HOME"), oldData_ = qgetenv("XDG_DATA_HOME"),
             oldHome_ = qgetenv("HOME");
};

}  // namespace arcavel::test
