#pragma once
// Servers the network tests start on 127.0.0.1: a test certificate authority made by openssl at
// test time, and child processes (python3 servers, tinyproxy) stopped when the test ends.

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arcavel::test {

inline std::string Quoted(const QString &path) { return "'" + path.toStdString() + "'"; }

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it,
// in a folder of their own: ca.pem, server.pem, server.key. A second, unrelated authority
// (other-ca.pem) signs nothing the servers use.
class TTestCa {
 public:
  TTestCa() {
    const std::string d = Quoted(dir_.path());
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string cmd =
        "cd " + d + " && openssl req -x509" + ec + "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Arcavel Test CA'" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
        " && openssl req -x509" + ec + "-keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Other CA'" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
        " && openssl req" + ec + "-keyout server.key -out server.csr -subj /CN=127.0.0.1" +
        " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
        " -extfile ext.cnf";
    std::string out;
    ok_ = RunShell(cmd + " 2>&1", &out) == 0;
    if (!ok_) ADD_FAILURE() << "openssl failed: " << out;
  }
  bool Ok() const { return ok_; }
  QString Dir() const { return dir_.path() + u'/'; }
  QString CaFile() const { return dir_.file(QStringLiteral("ca.pem")); }
  QString OtherCaFile() const { return dir_.file(QStringLiteral("other-ca.pem")); }
  QString CertFile() const { return dir_.file(QStringLiteral("server.pem")); }
  QString KeyFile() const { return dir_.file(QStringLiteral("server.key")); }

 private:
  TempDir dir_;
  bool ok_ = false;
};

// A free TCP port on 127.0.0.1 at the moment of the call (for servers that need a fixed one).
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool CanConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Waits until something accepts connections on the port.
inline bool WaitForPort(int port, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (CanConnect(port)) return true;
    QThread::msleep(20);
  }
  return false;
}

// A child process that is killed (and reaped) when the object goes away.
class TChildServer {
 public:
  TChildServer() = default;
  ~TChildServer() { Stop(); }
  TChildServer(const TChildServer &) = delete;
  TChildServer &operator=(const TChildServer &) = delete;

  bool Start(const QString &program, const QStringList &args) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    return process_.waitForStarted(10000);
  }
  // Waits for the child to write its port into portFile (written whole, then renamed).
  int WaitForPortFile(const QString &portFile, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
      QFile f(portFile);
      if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed().toInt();
      process_.waitForFinished(20);  // returns at once when the child ends
    }
    return 0;
  }
  bool Running() const { return process_.state() == QProcess::Running; }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
};

}  // namespace arcavel::test
