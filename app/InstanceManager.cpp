#include "app/InstanceManager.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr quint32 kMagic = 0x41524356;  // "ARCV"
constexpr qint64 kMaxFrame = 64 * 1024;  // a hand-over is one path: anything larger is refused

}  // namespace

QString UserRuntimeDir() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    dir = QDir::tempPath() + QStringLiteral("/arcavel-%1").arg(::getuid());
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
  }
  return dir;
}

TInstanceManager::TInstanceManager(const QString &dir, QObject *parent)
    : QObject(parent), dir_(dir.isEmpty() ? UserRuntimeDir() : dir) {}

TInstanceManager::~TInstanceManager() {
  if (server_) server_->close();
}

QString TInstanceManager::SocketPath() const { return dir_ + QStringLiteral("/arcavel-instance"); }

bool TInstanceManager::BecomeFirst() {
  if (server_) return true;
  auto lock = std::make_unique<QLockFile>(dir_ + QStringLiteral("/arcavel-instance.lock"));
  lock->setStaleLockTime(0);  // stale means: the holder's process is gone
  if (!lock->tryLock(0)) return false;
  // We hold the lock, so a socket file left behind belongs to a dead instance.
  QLocalServer::removeServer(SocketPath());
  auto *server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(SocketPath())) {
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &TInstanceManager::OnConnection);
  server_ = server;
  lock_ = std::move(lock);
  return true;
}

bool TInstanceManager::OtherInstanceRuns() const {
  if (server_) return false;
  QLockFile probe(dir_ + QStringLiteral("/arcavel-instance.lock"));
  probe.setStaleLockTime(0);
  if (!probe.tryLock(0)) return true;
  probe.unlock();
  return false;
}

void TInstanceManager::OnConnection() {
  while (QLocalSocket *sock = server_->nextPendingConnection()) {
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    const auto handle = [this, sock = QPointer<QLocalSocket>(sock)] {
      if (!sock) return;
      if (sock->bytesAvailable() > kMaxFrame) {
        sock->abort();
        return;
      }
      QDataStream in(sock);
      in.startTransaction();
      quint32 magic = 0;
      qint32 what = 0;
      QString file;
      in >> magic >> what >> file;
      if (!in.commitTransaction()) return;  // wait for the rest
      if (magic != kMagic || (what != hoEdit && what != hoSelect && what != hoShow && what != hoQuit)) {
        sock->abort();
        return;
      }
      QDataStream out(sock);
      out << qint32(1);
      sock->flush();
      if (receiver_) receiver_(THandOver(what), file);
    };
    connect(sock, &QLocalSocket::readyRead, this, handle);
    // The request may have arrived with the connection, before readyRead was connected.
    if (sock->bytesAvailable() > 0) QMetaObject::invokeMethod(this, handle, Qt::QueuedConnection);
  }
}

bool TInstanceManager::HandOver(THandOver what, const QString &taskFile, int timeoutMs) const {
  QString file = taskFile;
  if (!file.isEmpty() && !file.startsWith(u'/')) file = QDir::current().absoluteFilePath(file);
  QLocalSocket sock;
  QElapsedTimer clock;
  clock.start();
  // The first instance may still be starting its server: try again until the time is up.
  for (;;) {
    sock.connectToServer(SocketPath());
    if (sock.waitForConnected(std::max<int>(1, timeoutMs - int(clock.elapsed())))) break;
    if (clock.elapsed() >= timeoutMs) return false;
    QThread::msleep(50);
  }
  QByteArray frame;
  {
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << kMagic << qint32(what) << file;
  }
  sock.write(frame);
  if (!sock.waitForBytesWritten(timeoutMs)) return false;
  while (sock.bytesAvailable() < qint64(sizeof(qint32))) {
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || !sock.waitForReadyRead(left)) return false;
  }
  QDataStream in(&sock);
  qint32 answer = 0;
  in >> answer;
  return answer == 1;
}

}  // namespace arcavel
