#pragma once
// Keeps one interactive instance per user. The first interactive start holds a lock file and
// listens on a per-user local socket in $XDG_RUNTIME_DIR; a second start hands its task over
// through that socket (with an absolute path) and ends.

#include "base/LocalRequest.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace arcavel {

// What a second start asks of the running instance.
enum THandOver : int {
  hoEdit = 0,      // open the task for editing
  hoSelect = 1,    // select the task in the backup list
  hoShow = 3011,   // only show the main window
  hoQuit = 3012,   // save the preferences and end, as "Quit program" (an "end" start)
};

class TInstanceManager : public QObject {
  Q_OBJECT
 public:
  using Receiver = std::function<void(THandOver what, const QString &taskFile)>;

  // dir: the per-user folder of the socket and lock (empty: the user's runtime folder, see
  // platform/RuntimeFolder.h).
  explicit TInstanceManager(const QString &dir = QString(), QObject *parent = nullptr);
  ~TInstanceManager() override;

  // Tries to become the first instance: takes the lock and starts listening. False when another
  // instance holds the lock (or the socket cannot be served).
  bool BecomeFirst();
  bool IsFirst() const { return server_.Listening(); }
  // True when another process holds the instance lock (a first instance runs).
  bool OtherInstanceRuns() const;

  // Hands a request to the running instance; waits at most timeoutMs for it to answer.
  // Relative task paths are made absolute against the current folder first.
  bool HandOver(THandOver what, const QString &taskFile, int timeoutMs = 5000) const;

  // Called in the first instance (in its thread's event loop) for every hand-over.
  void SetReceiver(Receiver r) { receiver_ = std::move(r); }

  QString SocketPath() const { return server_.SocketPath(); }
  // Not empty when no folder of the user's own could be had: why, for the user.
  const QString &FolderProblem() const { return server_.FolderProblem(); }

 private:
  TLocalRequestServer server_;
  Receiver receiver_;
};

}  // namespace arcavel
