#include "backup/BackupCopyThread.h"

#include "platform/OwnTemporaries.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

// A worker the run gave up on finishes on its own, long after the run has ended; by then its
// temporary name may belong to somebody else's file, which it must not remove.
TEST(AbandonedWorker, RemovesNothingByNameAfterItsRunGaveUp) {
  TempDir dir;
  const QString source = dir.file(QStringLiteral("source.bin"));
  WriteFile(source, QByteArray(256 * 1024, 'x'));
  const QString temp = dir.file(QString::fromLatin1(NewOwnTempName()));
  const int dirFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  for (const int fd : {dirFd, -1}) {
    SCOPED_TRACE(fd >= 0 ? "in an open folder" : "by path");
    auto worker = std::make_unique<TBackupCopyThread>(source, temp, nullptr, CopyOption(coOverwrite), 64 * 1024, -1,
                                                      false, fd);
    // The pause gate holds the worker after it made its temporary file, before the first buffer.
    worker->SetPaused(true);
    worker->Start();
    for (int i = 0; i < 2000 && !QFile::exists(temp); ++i) worker->WaitFor(std::chrono::milliseconds(5));
    ASSERT_TRUE(QFile::exists(temp));
    worker->Abandon();
    // The name is somebody else's now.
    ASSERT_TRUE(QFile::remove(temp));
    WriteFile(temp, QByteArray("not the worker's"));
    worker->CancelThread();
    ASSERT_TRUE(worker->WaitFor(std::chrono::seconds(30)));
    EXPECT_NE(worker->ErrorCode(), 0);
    EXPECT_EQ(ReadFile(temp), QByteArray("not the worker's"));
    QFile::remove(temp);
  }
  ::close(dirFd);
}

// A worker that is not abandoned removes its partial temporary file when it fails.
TEST(AbandonedWorker, AWorkerStillInItsRunRemovesItsPartialCopy) {
  TempDir dir;
  const QString source = dir.file(QStringLiteral("source.bin"));
  WriteFile(source, QByteArray(256 * 1024, 'x'));
  const QString temp = dir.file(QString::fromLatin1(NewOwnTempName()));
  TBackupCopyThread worker(source, temp, nullptr, CopyOption(coOverwrite), 64 * 1024, -1, false, -1);
  worker.SetPaused(true);
  worker.Start();
  for (int i = 0; i < 2000 && !QFile::exists(temp); ++i) worker.WaitFor(std::chrono::milliseconds(5));
  ASSERT_TRUE(QFile::exists(temp));
  worker.CancelThread();
  ASSERT_TRUE(worker.WaitFor(std::chrono::seconds(30)));
  EXPECT_FALSE(QFile::exists(temp));
}
