#include "platform/DeferredClose.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

// A removed file held by a descriptor handed over is freed by the time the wait returns, also
// when more are handed over than wait at once; nothing else is closed.
TEST(DeferredClose, EveryDescriptorIsClosedByTheWait) {
  TempDir dir;
  const QString keep = dir.file(QStringLiteral("keep"));
  WriteFile(keep, "kept");
  const int kept = ::open(QFile::encodeName(keep).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  std::vector<int> fds;
  for (int i = 0; i < 600; ++i) {
    const QByteArray name = QFile::encodeName(dir.file(QStringLiteral("f%1").arg(i)));
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(name.constData()), 0);
    fds.push_back(fd);
  }
  for (const int fd : fds) CloseLater(fd);
  CloseLater(-1);
  WaitForLaterCloses();
  int open = 0;
  for (const int fd : fds)
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  EXPECT_EQ(open, 0);
  struct stat st {};
  EXPECT_EQ(::fstat(kept, &st), 0);
  ::close(kept);
}
