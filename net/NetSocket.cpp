/*
 * A TCP socket whose waits another thread can end. Connecting, accepting, reading and writing use
 * a non-blocking descriptor and wait in WaitFor, which polls it together with the eventfd of a
 * shared TNetCancel. Connect, or Listen followed by Accept, fills fd_; Close sets it back to -1,
 * the mark for "not connected" the other methods test. Failures are thrown as ENetError, whose
 * kind lets a caller tell a timeout, a cancellation or a closed connection from other socket
 * errors.
 */
#include "net/NetSocket.h"

#include "platform/Translate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace arcavel {

namespace {

QString ErrnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// The error code is a parameter because a call made in between, such as Close, may change errno.
[[noreturn]] void ThrowSocket(const QString &what, int err) {
  throw ENetError(nekSocket, what + QStringLiteral(": ") + ErrnoText(err));
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

QString AddressText(const sockaddr_storage &addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
    // An IPv4 peer on an IPv6 socket is reported in its IPv4 form.
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    }
  } else if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&addr)->sin_addr, text, sizeof text);
  }
  return QString::fromLatin1(text);
}

uint16_t AddressPort(const sockaddr_storage &addr) {
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_port);
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in *>(&addr)->sin_port);
  return 0;
}

}  // namespace

// Non-blocking, so that Reset can read without hanging when nothing was set. If no eventfd can be
// had, the flag alone still works, but does not wake a running poll.
TNetCancel::TNetCancel() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TNetCancel::~TNetCancel() {
  if (fd_ >= 0) close(fd_);
}

void TNetCancel::Set() {
  // The flag goes first, so a thread woken by the eventfd finds it set. The eventfd stays readable
  // until Reset, which wakes every socket sharing this object.
  set_.store(true, std::memory_order_release);
  if (fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
  }
}

void TNetCancel::Reset() {
  set_.store(false, std::memory_order_release);
  if (fd_ >= 0) {
    // One read empties the counter, however many times Set was called.
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
  }
}

TNetSocket::TNetSocket(std::shared_ptr<TNetCancel> cancel) : cancel_(std::move(cancel)) {}

TNetSocket::~TNetSocket() { Close(); }

void TNetSocket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second Close harmless; the system may already have given the old number to another
    // file.
    fd_ = -1;
  }
}

void TNetSocket::ThrowIfCancelled() const {
  if (cancel_ && cancel_->IsSet()) throw ENetError(nekCancelled, _("Terminated by the user"));
}

// Returns once the socket has an event, else throws. A timeoutMs of 0 or less looks once without
// waiting.
void TNetSocket::WaitFor(short events, int timeoutMs) {
  ThrowIfCancelled();
  if (fd_ < 0) throw ENetError(nekClosed, _("Not connected"));
  using Clock = std::chrono::steady_clock;
  // Fixed once, so interruptions do not lengthen the wait: of 30000 ms, a signal after 10000
  // leaves 20000.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // poll ignores a negative descriptor, so without a cancel object the second entry does
    // nothing.
    pollfd fds[2] = {{fd_, events, 0}, {cancel_ ? cancel_->Fd() : -1, POLLIN, 0}};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left < 0) left = 0;
    int n = ::poll(fds, 2, timeoutMs > 0 ? left : 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSocket(QStringLiteral("poll"), errno);
    }
    // Comes before the other two outcomes: a cancellation wins over a timeout and over data that
    // is ready.
    ThrowIfCancelled();
    if (n == 0) throw ENetError(nekTimeout, _("Read timed out"));
    if (fds[0].revents != 0) return;  // readable, writable, or an error the next call reports
  }
}

// Tries the resolved addresses in turn until one connects; each gets the full timeoutMs, so a host
// with three silent addresses can take three times that long.
void TNetSocket::Connect(const QString &host, uint16_t port, int timeoutMs, TIpFamily family) {
  Close();
  ThrowIfCancelled();
  addrinfo hints{};
  hints.ai_family = family == ipV4 ? AF_INET : family == ipV6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  QString name = host;
  // "[::1]" becomes "::1", as getaddrinfo does not take the brackets.
  if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
  addrinfo *list = nullptr;
  const QByteArray service = QByteArray::number(port);
  int rc = getaddrinfo(name.toUtf8().constData(), service.constData(), &hints, &list);
  if (rc == EAI_ADDRFAMILY || rc == EAI_NONAME) {
    // AI_ADDRCONFIG hides loopback-only families; ask again without it.
    hints.ai_flags = 0;
    rc = getaddrinfo(name.toUtf8().constData(), service.constData(), &hints, &list);
  }
  if (rc != 0 || !list) {
    throw ENetError(nekResolve, _("Host not found") + QStringLiteral(": ") + host + QStringLiteral(" (") +
                                    QString::fromLocal8Bit(gai_strerror(rc)) + u')');
  }
  // Frees the list on every way out, the exceptions included.
  std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(list, freeaddrinfo);
  int lastErr = ECONNREFUSED;
  bool timedOut = false;
  for (addrinfo *ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    SetNonBlocking(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before the connection stands, because WaitFor and Close work on fd_.
    fd_ = fd;
    ipv6_ = ai->ai_family == AF_INET6;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return;
    if (errno != EINPROGRESS) {
      lastErr = errno;
      Close();
      continue;
    }
    try {
      WaitFor(POLLOUT, timeoutMs);
    } catch (const ENetError &e) {
      Close();
      // Only a timeout moves on to the next address; a cancellation ends the whole attempt.
      if (e.Kind() != nekTimeout) throw;
      timedOut = true;
      continue;
    }
    // A socket also turns writable when connecting fails, so SO_ERROR has to tell how it ended.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) return;
    lastErr = err;
    Close();
  }
  // One timeout among the addresses outranks the other errors, even later ones.
  if (timedOut) throw ENetError(nekTimeout, _("Connection timed out") + QStringLiteral(": ") + host);
  ThrowSocket(_("Could not connect to") + u' ' + host + u':' + QString::number(port), lastErr);
}

// Takes a numeric address only. The port stays 0, so the system picks a free one, which LocalPort
// then reports.
void TNetSocket::Listen(const QString &address) {
  Close();
  sockaddr_storage addr{};
  socklen_t len = 0;
  QByteArray text = address.toLatin1();
  auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
  auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
  if (inet_pton(AF_INET, text.constData(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    len = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, text.constData(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    len = sizeof(sockaddr_in6);
  } else {
    throw ENetError(nekSocket, _("Invalid address") + QStringLiteral(": ") + address);
  }
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowSocket(QStringLiteral("socket"), errno);
  fd_ = fd;
  ipv6_ = addr.ss_family == AF_INET6;
  SetNonBlocking(fd);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 1) != 0) {
    // Kept before Close, which may overwrite errno.
    int err = errno;
    Close();
    ThrowSocket(QStringLiteral("listen"), err);
  }
}

// The accepted connection replaces the listening socket, so one Listen serves one connection, and
// the object then reads and writes like a connected one.
void TNetSocket::Accept(int timeoutMs) {
  WaitFor(POLLIN, timeoutMs);
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) ThrowSocket(QStringLiteral("accept"), errno);
  Close();
  fd_ = fd;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads first and waits only when nothing is there. For a size above 0, a result of 0 means the
// peer has ended its sending.
size_t TNetSocket::ReadSome(char *buffer, size_t size, int timeoutMs) {
  for (;;) {
    ThrowIfCancelled();
    if (fd_ < 0) throw ENetError(nekClosed, _("Not connected"));
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == ECONNRESET || errno == EPIPE) throw ENetError(nekClosed, _("Connection reset by peer"));
      ThrowSocket(QStringLiteral("recv"), errno);
    }
    WaitFor(POLLIN, timeoutMs);
  }
}

// The timeout limits each wait for room, not the whole transfer. After an exception part of the
// data may already have gone out.
void TNetSocket::WriteAll(const char *data, size_t size, int timeoutMs) {
  while (size > 0) {
    ThrowIfCancelled();
    if (fd_ < 0) throw ENetError(nekClosed, _("Not connected"));
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == ECONNRESET || errno == EPIPE) throw ENetError(nekClosed, _("Connection reset by peer"));
      ThrowSocket(QStringLiteral("send"), errno);
    }
    WaitFor(POLLOUT, timeoutMs);
  }
}

bool TNetSocket::PeerClosed() const {
  if (fd_ < 0) return true;
  pollfd fd{fd_, POLLIN, 0};
  if (::poll(&fd, 1, 0) <= 0) return false;
  char byte;
  // Peeking leaves the byte for the next ReadSome. Unread data counts as still open, even if the
  // peer closed after sending it.
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void TNetSocket::SetKeepAlive(bool on, int idleMs, int intervalMs) {
  if (fd_ < 0) return;
  const int enable = on ? 1 : 0;
  ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &enable, sizeof enable);
  if (!on) return;
  // The options take whole seconds of at least 1: 2500 ms becomes 2, and 500 ms is raised from 0
  // to 1.
  const int idle = std::max(1, idleMs / 1000), interval = std::max(1, intervalMs / 1000);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
}

// Ends only the sending side: the peer sees the end of the data, while its reply can still be
// read.
void TNetSocket::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

QString TNetSocket::PeerAddress() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Also empty when the socket is not connected, as on a listening one, where getpeername fails.
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return {};
  return AddressText(addr);
}

uint16_t TNetSocket::PeerPort() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return 0;
  return AddressPort(addr);
}

QString TNetSocket::LocalAddress() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return {};
  return AddressText(addr);
}

uint16_t TNetSocket::LocalPort() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return 0;
  return AddressPort(addr);
}

}  // namespace arcavel
