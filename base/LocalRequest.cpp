/*
 * One program instance becomes the server by taking a lock file and then listening on the socket
 * beside it; SendLocalRequest is the client side, which connects, writes one frame and blocks for
 * the answer. On the server the receiver is asked first, its answer is sent, and only then does
 * the after-answer callback run. The lock, not the socket file, decides who the server is, so it
 * has to be taken before the socket is touched.
 */
#include "base/LocalRequest.h"

#include "platform/RuntimeFolder.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>


#include <algorithm>

namespace arcavel {

QString UserRuntimeDir(QString *problem) {
  const TRuntimeFolder folder = UserRuntimeFolder();
  if (problem) *problem = folder.Problem;
  return folder.Path;
}

// Four bytes of magic, four of code, four of text length, then two per UTF-16 unit: the text "ab"
// gives 16 bytes. The order must match the reads in OnConnection.
QByteArray LocalRequestFrame(qint32 code, const QString &text) {
  QByteArray frame;
  QDataStream out(&frame, QIODevice::WriteOnly);
  out << kLocalRequestMagic << code << text;
  return frame;
}

// problem_ is declared before dir_, so it is already constructed when UserRuntimeDir writes to it
// here.
TLocalRequestServer::TLocalRequestServer(const QString &dir, const QString &name, QObject *parent)
    : QObject(parent), dir_(dir.isEmpty() ? UserRuntimeDir(&problem_) : dir), name_(name) {}

// Closes the socket while lock_ is still held; the members are destroyed after this body.
TLocalRequestServer::~TLocalRequestServer() {
  if (server_) server_->close();
}

bool TLocalRequestServer::Listen() {
  if (server_) return true;
  if (dir_.isEmpty()) return false;
  // Kept in a local until listening succeeds, so each early return gives the lock up again.
  auto lock = std::make_unique<QLockFile>(SocketPath() + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // stale means: the holder's process is gone
  if (!lock->tryLock(0)) return false;
  // We hold the lock, so a socket file left behind belongs to a dead process.
  QLocalServer::removeServer(SocketPath());
  auto *server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(SocketPath())) {
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &TLocalRequestServer::OnConnection);
  server_ = server;
  lock_ = std::move(lock);
  return true;
}

bool TLocalRequestServer::OtherHolds() const {
  // Our own lock would make the probe fail too, so a listening server answers before probing.
  if (server_ || dir_.isEmpty()) return false;
  QLockFile probe(SocketPath() + QStringLiteral(".lock"));
  probe.setStaleLockTime(0);
  if (!probe.tryLock(0)) return true;
  probe.unlock();
  return false;
}

void TLocalRequestServer::OnConnection() {
  while (QLocalSocket *sock = server_->nextPendingConnection()) {
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    const auto handle = [this, sock = QPointer<QLocalSocket>(sock)] {
      if (!sock) return;
      if (sock->bytesAvailable() > kMaxLocalRequest) {
        sock->abort();
        return;
      }
      QDataStream in(sock);
      in.startTransaction();
      quint32 magic = 0;
      qint32 code = 0;
      QString text;
      in >> magic >> code >> text;
      // A failed commit puts the bytes back, so the next readyRead parses the frame from its
      // start.
      if (!in.commitTransaction()) return;  // wait for the rest
      const qint32 answer = magic == kLocalRequestMagic && receiver_ ? receiver_(code, text) : 0;
      // A refused sender gets no bytes, only a closed connection, so its SendLocalRequest returns
      // false.
      if (answer == 0) {
        sock->abort();
        return;
      }
      QDataStream out(sock);
      out << answer;
      sock->flush();
      if (after_) after_(code, text);
    };
    connect(sock, &QLocalSocket::readyRead, this, handle);
    // The request may have arrived with the connection, before readyRead was connected.
    if (sock->bytesAvailable() > 0) QMetaObject::invokeMethod(this, handle, Qt::QueuedConnection);
  }
}

bool SendLocalRequest(const QString &socketPath, qint32 code, const QString &text, int timeoutMs, qint32 *answer) {
  QLocalSocket sock;
  QElapsedTimer clock;
  clock.start();
  // The server may still be starting: try again until the time is up.
  for (;;) {
    sock.connectToServer(socketPath);
    // At least 1 ms, because Qt takes -1 as waiting without limit.
    if (sock.waitForConnected(std::max<int>(1, timeoutMs - int(clock.elapsed())))) break;
    if (clock.elapsed() >= timeoutMs) return false;
    QThread::msleep(50);
  }
  sock.write(LocalRequestFrame(code, text));
  if (!sock.waitForBytesWritten(timeoutMs)) return false;
  while (sock.bytesAvailable() < qint64(sizeof(qint32))) {
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || !sock.waitForReadyRead(left)) return false;
  }
  QDataStream in(&sock);
  qint32 value = 0;
  in >> value;
  if (answer) *answer = value;
  return true;
}

}  // namespace arcavel
