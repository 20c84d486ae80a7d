// Servers that would hold a session for ever: a greeting that comes a byte at a time, a line or
// a reply that never ends, a server stopped after the login, and a folder that holds itself.
// Each ends within the reply time-out the client has (with a margin for a loaded machine),
// with an error; none is waited for again by reconnecting.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>

namespace arcavel {
namespace {

using namespace std::chrono_literals;

// Runs Work on a thread; when it has not ended after Limit the client is cancelled (so that the
// thread ends) and the result is empty.
template <class TWork>
std::optional<bool> EndsWithin(TExtFtp &ftp, std::chrono::seconds limit, TWork work) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(limit) == std::future_status::ready) return done.get();
  ftp.Cancel();
  done.wait();
  return std::nullopt;
}

TEST(FtpSilentServer, GreetingsThatNeverEndFailTheConnect) {
  for (const char *behaviour : {"greet-drip", "greet-long-line", "greet-many-lines"}) {
    SCOPED_TRACE(behaviour);
    test::TFakeFtpd server({QString::fromLatin1(behaviour)});
    ASSERT_NE(server.Port, 0) << server.Process->Output().toStdString();
    auto ftp = test::LoopbackClient(server.Port, 1000);
    const auto start = std::chrono::steady_clock::now();
    // Three attempts are allowed; a server that says nothing useful gets one.
    const auto connected = EndsWithin(*ftp, 60s, [&] { return ftp->DoConnect(3, false); });
    ASSERT_TRUE(connected.has_value()) << "still waiting after a minute";
    EXPECT_FALSE(*connected);
    // One reply time-out (1 s) and no second attempt, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
}

TEST(FtpSilentServer, AServerStoppedAfterTheLoginIsNoticedOnce) {
  test::TFakeFtpd server({});
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port, 1000);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->TakeLastError().toStdString();
  ASSERT_EQ(::kill(pid_t(server.Process->Pid()), SIGSTOP), 0);
  const auto work = [&] {
    TMemoryStream dest;
    // A download, a listing, an upload: the first waits out the time-out (and that of the one
    // new session a stalled transfer gets), the rest fail at once.
    const bool first = ftp->Fill(QStringLiteral("data.bin"), dest) != kFtpOk;
    TFileList files;
    const bool listing = !ftp->GetFileList(files);
    const bool upload = test::UploadBytes(*ftp, QStringLiteral("up.bin"), "payload") != kFtpOk;
    return first && listing && upload && !ftp->Connected();
  };
  const auto start = std::chrono::steady_clock::now();
  const auto ended = EndsWithin(*ftp, 60s, work);
  ::kill(pid_t(server.Process->Pid()), SIGCONT);
  ASSERT_TRUE(ended.has_value()) << "still waiting after a minute";
  EXPECT_TRUE(*ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(FtpSilentServer, AFolderThatHoldsItselfIsWalkedToADepthLimit) {
  test::TFakeFtpd server({QStringLiteral("list-loop")});
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port, 5000);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->TakeLastError().toStdString();
  const auto counted = EndsWithin(*ftp, 300s, [&] { return ftp->DirFiles(QString()) > 0; });
  ASSERT_TRUE(counted.has_value()) << "the walk did not end";
  EXPECT_TRUE(*counted);
  EXPECT_TRUE(ftp->TakeLastError().contains(QStringLiteral("deeper than"))) << ftp->TakeLastError().toStdString();
  int deleted = 0;
  const auto removed = EndsWithin(*ftp, 300s, [&] { return ftp->DeleteTree(QStringLiteral("loop"), true, deleted); });
  ASSERT_TRUE(removed.has_value()) << "the removal did not end";
  EXPECT_FALSE(*removed);
}

}  // namespace
}  // namespace arcavel
