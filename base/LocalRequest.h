#pragma once
// Requests between the programs of one user over a local socket in the user's runtime folder:
// one instance of a program holds a lock file and listens; another start (or another program)
// sends it one framed request and reads the answer. A frame is the magic number, the request's
// code and one text, in Qt's data-stream form (big-endian; the text as its byte length and
// UTF-16BE), so a client in any language can build it.

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace arcavel {

inline constexpr quint32 kLocalRequestMagic = 0x41524356;  // "ARCV"
// A request is one path or a short command: anything larger is refused.
inline constexpr qint64 kMaxLocalRequest = 64 * 1024;

// The per-user folder for the socket and lock files (see platform/RuntimeFolder.h); empty, with
// Problem set to the reason to show, when no folder is safe.
QString UserRuntimeDir(QString *problem = nullptr);

QByteArray LocalRequestFrame(qint32 code, const QString &text);

// Serves the requests of one named socket (Name: the file name of the socket; the lock file is
// Name + ".lock"). The receiver runs on the server's thread and gives the answer (0 refuses).
class TLocalRequestServer : public QObject {
  Q_OBJECT
 public:
  using TReceiver = std::function<qint32(qint32 code, const QString &text)>;
  // Dir empty: the user's runtime folder.
  TLocalRequestServer(const QString &dir, const QString &name, QObject *parent = nullptr);
  ~TLocalRequestServer() override;

  // Takes the lock and listens; false when another process holds the lock.
  bool Listen();
  bool Listening() const { return server_ != nullptr; }
  // True when another process holds the lock.
  bool OtherHolds() const;
  void SetReceiver(TReceiver r) { receiver_ = std::move(r); }
  // Called after an accepted request has been answered (so a long action keeps no sender
  // waiting).
  void SetAfterAnswer(std::function<void(qint32 code, const QString &text)> f) { after_ = std::move(f); }
  QString SocketPath() const { return dir_ + u'/' + name_; }
  // Not empty when no safe folder could be had (then nothing listens and no other holds): the
  // reason, for the user.
  const QString &FolderProblem() const { return problem_; }

 private:
  void OnConnection();
  QString problem_;
  QString dir_, name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer *server_ = nullptr;
  TReceiver receiver_;
  std::function<void(qint32, const QString &)> after_;
};

// Sends one request and waits at most TimeoutMs for the answer (tried again while the server is
// still starting). False when no answer came; Answer gets it otherwise.
bool SendLocalRequest(const QString &socketPath, qint32 code, const QString &text, int timeoutMs,
                      qint32 *answer = nullptr);

}  // namespace arcavel
