// The FTP copy workers report the bytes of every transfer as they go (not only the totals),
// so the runner's display moves and its watchdog sees a long transfer alive.

#include "net/FtpCopyThreads.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace arcavel {
namespace {

using test::TempDir;

struct TProgressLog {
  std::mutex mutex;
  std::vector<std::pair<TFileAction, int64_t>> events;
  TFileProgressEvent Handler() {
    return [this](TFileAction action, int64_t count, bool) {
      std::lock_guard lock(mutex);
      events.emplace_back(action, count);
    };
  }
  // The running counts (not the announced totals, which are negative) of Action.
  std::vector<int64_t> Counts(TFileAction action) {
    std::vector<int64_t> out;
    for (const auto &[a, count] : events) {
      if (a == action && count >= 0) out.push_back(count);
    }
    return out;
  }
};

void ExpectRunningCountsUpTo(const std::vector<int64_t> &counts, int64_t size) {
  ASSERT_GE(counts.size(), 4u) << "only totals reported";
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_GT(counts.front(), 0);
  EXPECT_EQ(counts.back(), size);
}

TEST(FtpCopyProgress, UploadVerificationAndDownloadReportTheirBytesAsTheyGo) {
  TempDir root, work;
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  auto ftp = test::LoopbackClient(server.Port);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  const int64_t size = 3 * 1024 * 1024 + 17;
  const QString source = work.file(QStringLiteral("big.bin"));
  test::WriteFile(source, QByteArray(size, 'q'));

  TProgressLog up;
  {
    TWriteFtpThread thread(*ftp, source, QStringLiteral("/"), QStringLiteral("big.bin"), nullptr, CopyOption(coVerify), 65536);
    thread.SetOnProgress(up.Handler());
    thread.Run();
    ASSERT_EQ(thread.ErrorCode() & 0x0FFF, 0) << thread.SysErrorMsg().toStdString();
  }
  ExpectRunningCountsUpTo(up.Counts(acFtpWrite), size);
  ExpectRunningCountsUpTo(up.Counts(acFtpRead), size);  // the verification download

  TProgressLog down;
  {
    TReadFtpThread thread(*ftp, QStringLiteral("big.bin"), work.file(QStringLiteral("back.bin")), size, nullptr, false,
                          false, 65536);
    thread.SetOnProgress(down.Handler());
    thread.Run();
    ASSERT_EQ(thread.ErrorCode() & 0x0FFF, 0) << thread.SysErrorMsg().toStdString();
  }
  ExpectRunningCountsUpTo(down.Counts(acFtpRead), size);
  EXPECT_TRUE(down.Counts(acFtpWrite).empty());

  // A finished worker leaves no handler behind on the client.
  TMemoryStream again;
  EXPECT_EQ(ftp->Fill(QStringLiteral("big.bin"), again), kFtpOk);
}

}  // namespace
}  // namespace arcavel
