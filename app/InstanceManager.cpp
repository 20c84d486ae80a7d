/*
 * Carries a second start's request to the running instance: the server's receiver answers it at
 * once with 1 or 0, and the action follows after the answer.
 */
#include "app/InstanceManager.h"

#include <QDir>

namespace arcavel {

TInstanceManager::TInstanceManager(const QString &dir, QObject *parent)
    : QObject(parent), server_(dir, QStringLiteral("arcavel-instance")) {
  server_.SetReceiver([](qint32 what, const QString &file) -> qint32 {
    (void)file;
    // An unknown request number gets 0, which HandOver returns as false.
    return what == hoEdit || what == hoSelect || what == hoShow || what == hoQuit ? 1 : 0;
  });
  // Served once answered, so a window it opens keeps no other start waiting.
  server_.SetAfterAnswer([this](qint32 what, const QString &file) {
    if (receiver_) receiver_(THandOver(what), file);
  });
}

TInstanceManager::~TInstanceManager() = default;

bool TInstanceManager::BecomeFirst() { return server_.Listen(); }

bool TInstanceManager::OtherInstanceRuns() const { return server_.OtherHolds(); }

bool TInstanceManager::HandOver(THandOver what, const QString &taskFile, int timeoutMs) const {
  QString file = taskFile;
  // The running instance may have another current folder, so the name is resolved in this process.
  if (!file.isEmpty() && !file.startsWith(u'/')) file = QDir::current().absoluteFilePath(file);
  qint32 answer = 0;
  return SendLocalRequest(SocketPath(), qint32(what), file, timeoutMs, &answer) && answer == 1;
}

}  // namespace arcavel
