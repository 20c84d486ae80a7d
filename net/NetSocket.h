#pragma once
// The socket layer of the network clients: one TCP connection with a time-out on every wait.
// Every wait also watches a cancel event, so a cancel from any thread ends it at once.

#include "platform/Exception.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace arcavel {

// What went wrong on a connection; the clients decide from it whether to reconnect.
enum TNetErrorKind : uint8_t {
  nekSocket,     // a socket call failed (refused, reset, unreachable)
  nekResolve,    // the host name was not found
  nekClosed,     // the peer closed the connection
  nekTimeout,    // nothing happened within the time-out
  nekCancelled,  // the cancel event was set
  nekTls,        // the TLS layer failed (handshake, protocol)
  nekCertificate,  // the server certificate was refused during the handshake
  nekProtocol    // the peer sent something the protocol does not allow
};

class ENetError : public Exception {
 public:
  ENetError(TNetErrorKind kind, QString message) : Exception(std::move(message)), kind_(kind) {}
  TNetErrorKind Kind() const { return kind_; }
  // A lost connection: the clients reconnect after these.
  bool IsConnectionLoss() const { return kind_ == nekSocket || kind_ == nekClosed; }

 private:
  TNetErrorKind kind_;
};

// A cancel flag that also wakes every wait on it (an eventfd). Set from any thread.
class TNetCancel {
 public:
  TNetCancel();
  ~TNetCancel();
  TNetCancel(const TNetCancel &) = delete;
  TNetCancel &operator=(const TNetCancel &) = delete;
  void Set();
  void Reset();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  int Fd() const { return fd_; }

 private:
  std::atomic<bool> set_{false};
  int fd_ = -1;
};

enum TIpFamily : uint8_t { ipAny, ipV4, ipV6 };

// One non-blocking TCP socket. Connects to a host name or address, or listens for one peer.
// Every call throws ENetError; nothing blocks longer than its time-out.
class TNetSocket {
 public:
  explicit TNetSocket(std::shared_ptr<TNetCancel> cancel = {});
  ~TNetSocket();
  TNetSocket(const TNetSocket &) = delete;
  TNetSocket &operator=(const TNetSocket &) = delete;

  // Tries every address of Host in turn; TimeoutMs bounds each attempt.
  void Connect(const QString &host, uint16_t port, int timeoutMs, TIpFamily family = ipAny);
  // Listens on Address (a numeric address, port chosen by the system) for one peer.
  void Listen(const QString &address);
  // Takes the one peer of a listening socket; the listening socket is closed.
  void Accept(int timeoutMs);

  // Reads at most Size bytes; 0 means the peer closed the connection in order.
  size_t ReadSome(char *buffer, size_t size, int timeoutMs);
  void WriteAll(const char *data, size_t size, int timeoutMs);
  // Waits until the socket is readable (POLLIN) or writable (POLLOUT); throws on time-out or cancel.
  void WaitFor(short events, int timeoutMs);
  // Ends the sending direction (the peer reads the end of data).
  void ShutdownSend();
  // TCP keep-alive probes: the first after IdleMs without traffic, then every IntervalMs.
  // Off again with On false. Does nothing on a closed socket.
  void SetKeepAlive(bool on, int idleMs = 30000, int intervalMs = 10000);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // True when the peer has closed or reset the connection (looks without waiting or reading).
  bool PeerClosed() const;
  int Fd() const { return fd_; }
  bool IsIPv6() const { return ipv6_; }
  QString PeerAddress() const;
  uint16_t PeerPort() const;
  QString LocalAddress() const;
  uint16_t LocalPort() const;
  const std::shared_ptr<TNetCancel> &Cancel() const { return cancel_; }
  void ThrowIfCancelled() const;

 private:
  int fd_ = -1;
  bool ipv6_ = false;
  std::shared_ptr<TNetCancel> cancel_;
};

}  // namespace arcavel
