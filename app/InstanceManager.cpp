#include "app/InstanceManager.h"

#include <QDir>

namespace arcavel {

TInstanceManager::TInstanceManager(const QString &dir, QObject *parent)
    : QObject(parent), server_(dir, QStringLiteral("arcavel-instance")) {
  server_.SetReceiver([this](qint32 what, const QString &file) -> qint32 {
    if (what != hoEdit && what != hoSelect && what != hoShow && what != hoQuit) return 0;
    // Answered at once; the request is served from the event loop, so a window it opens keeps
    // no other start waiting.
    QMetaObject::invokeMethod(
        this, [this, what, file] { if (receiver_) receiver_(THandOver(what), file); }, Qt::QueuedConnection);
    return 1;
  });
}

TInstanceManager::~TInstanceManager() = default;

bool TInstanceManager::BecomeFirst() { return server_.Listen(); }

bool TInstanceManager::OtherInstanceRuns() const { return server_.OtherHolds(); }

bool TInstanceManager::HandOver(THandOver what, const QString &taskFile, int timeoutMs) const {
  QString file = taskFile;
  if (!file.isEmpty() && !file.startsWith(u'/')) file = QDir::current().absoluteFilePath(file);
  qint32 answer = 0;
  return SendLocalRequest(SocketPath(), qint32(what), file, timeoutMs, &answer) && answer == 1;
}

}  // namespace arcavel
