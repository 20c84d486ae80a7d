// TCP keep-alive probes on the control connection while a transfer runs: the control
// connection is silent then, and routers drop connections that stay idle too long.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <thread>

namespace arcavel {
namespace {

// Reads the keep-alive options of the client's control socket from outside the client, by
// searching this process's open descriptors for the one connected to the server's port. The test
// takes such a snapshot after the login, after an upload and in the middle of a stalled download,
// once with the setting on and once with it off. The download runs on its own thread, because it
// blocks until the test cancels it.
struct TKeepAliveState {
  bool found = false;
  int on = 0, idle = 0, interval = 0;
};

// The keep-alive options of this process's one socket connected to 127.0.0.1:Port.
TKeepAliveState ControlSocket(uint16_t port) {
  TKeepAliveState state;
  for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
    const int fd = name.toInt();
    struct stat st {};
    // A descriptor that was open during the listing may be closed by now, so a failing fstat just
    // skips the entry.
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // Data connections go to other ports, so matching the peer's port picks out the control
    // connection.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port) {
      continue;
    }
    EXPECT_FALSE(state.found) << "two connections to the control port";
    state.found = true;
    socklen_t size = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &state.on, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &state.idle, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &state.interval, &size);
  }
  return state;
}

TEST(FtpTransferKeepAlive, ProbesRunOnlyWhileATransferRunsWhenTheTaskAsksForThem) {
  for (const int setting : {1, 0}) {
    SCOPED_TRACE(setting);
    test::TFakeFtpd server({QStringLiteral("retr-silent")});
    ASSERT_NE(server.Port, 0);
    TFtpParams p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = server.Port;
    p.Username = QStringLiteral("anna");
    p.ConnTimeout = 5000;
    // Long enough that the stalled download is ended by Cancel and not by its own time-out.
    p.ResponseTimeOut = 60000;
    p.KeepAlive = setting;
    TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
    ftp.SetParams(p);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.TakeLastError().toStdString();
    // Checked first, because a socket that was not found also reports 0 and would pass the next
    // line.
    ASSERT_TRUE(ControlSocket(server.Port).found);
    EXPECT_EQ(ControlSocket(server.Port).on, 0);

    TMemoryStream upload;
    upload.Write("abc", 3);
    ASSERT_EQ(ftp.Flush(upload, QStringLiteral("up.bin")), kFtpOk) << ftp.TakeLastError().toStdString();
    EXPECT_EQ(ControlSocket(server.Port).on, 0) << "still on after the upload";

    // The server answers RETR and then sends nothing: the transfer waits until cancelled.
    int code = -1;
    std::thread download([&] {
      TMemoryStream into;
      code = ftp.Fill(QStringLiteral("data.bin"), into);
    });
    // Once RETR has arrived the transfer is running; an earlier snapshot could see the idle state.
    EXPECT_TRUE(server.WaitForCommand(QStringLiteral("RETR")));
    const TKeepAliveState during = ControlSocket(server.Port);
    ftp.Cancel();
    // The join also makes it valid to read code, which the thread writes without a lock.
    download.join();
    EXPECT_EQ(code, kFtpUserBreak);
    EXPECT_EQ(during.on, setting);
    if (setting) {
      EXPECT_EQ(during.idle, 30);
      EXPECT_EQ(during.interval, 10);
    }
  }
}

}  // namespace
}  // namespace arcavel
