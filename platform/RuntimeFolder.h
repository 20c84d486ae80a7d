#pragma once
// The per-user folder of the programs' instance files (the lock files and local sockets through
// which a second start finds the running program). Another user must never be able to hold,
// answer or redirect them, so a folder is used only when it is a real folder (not a link) of
// this user's own with mode 0700, in a folder that other users cannot rearrange:
//   1. $XDG_RUNTIME_DIR, as the session made it (never changed here);
//   2. "arcavel-<uid>" below $TMPDIR (else /tmp), made when missing; a folder of this user's own
//      there with another mode is set to 0700 through its handle;
//   3. when another user holds that name (a folder, a file or a link of theirs):
//      "$XDG_CACHE_HOME/arcavel/run-<host>" (~/.cache when unset), in the user's home, which no
//      other user can take; per host, since a home may be shared between machines.
// Every start of the same user walks the same order, so two starts meet in one folder.

#include <QString>

namespace arcavel {

struct TRuntimeFolder {
  QString Path;     // empty when no folder is safe
  QString Problem;  // then: why, naming the folders passed over and their owners
};

TRuntimeFolder UserRuntimeFolder();

}  // namespace arcavel
