#include "backup/TimeStampFile.h"

#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

TEST(TimeStampFile, BytesAndFileTimeOfAKnownMoment) {
  TempDir dir;
  const QDateTime t(QDate(2024, 5, 17), QTime(14, 30, 0), Qt::LocalTime);
  ASSERT_TRUE(WriteTimeStampFile(dir.path(), t));
  const QString name = dir.file(QStringLiteral("$TimeStamp.arcavelu"));
  EXPECT_EQ(ReadFile(name), QByteArray::fromHex("55555555B32EE640"));
  EXPECT_EQ(QFileInfo(name).lastModified(), t);
  EXPECT_DOUBLE_EQ(ReadTimeStampFile(dir.path()), 45429.604166666664);
  EXPECT_EQ(DaysToDateTime(ReadTimeStampFile(dir.path())), t);
  EXPECT_FALSE(QFileInfo::exists(name + QStringLiteral(".tmp")));
}

TEST(TimeStampFile, MissingAndShortFiles) {
  TempDir dir;
  EXPECT_EQ(ReadTimeStampFile(dir.path()), 0);
  WriteFile(dir.file(QStringLiteral("$TimeStamp.arcavelu")), QByteArray::fromHex("55555555"));
  // Only the low four bytes: a tiny positive number, far before any backup.
  EXPECT_LT(ReadTimeStampFile(dir.path()), 1e-300);
}

// The end of a run in a destination folder below a folder of another user's (uid 65534): the
// user swaps their folder for a link to a folder of root's, or puts a link of theirs to root's
// file under the stamp's name. Root's folder keeps its files, its stamp, its time and itself;
// without a swap the end does its work: the stamp, the time, or the empty folder removed.
TEST(TimeStampFile, TheEndOfARunActsOnlyInTheFolderItHolds) {
  const char *kStamp = "$TimeStamp.arcavelu";
  const struct {
    const char *name;
    bool onlyStamp;  // the folder holds nothing but the stamp (a folder of its own: it goes)
    bool swap;       // the user's folder becomes a link to root's
    bool stampLink;  // the stamp's name is the user's link to root's file
  } rows[] = {
      {"stamp and time, no swap", false, false, false},
      {"empty folder of its own, no swap", true, false, false},
      {"stamp and time, folder swapped", false, true, false},
      {"empty folder of its own, folder swapped", true, true, false},
      {"stamp and time, the stamp a link to root's file", false, false, true},
      {"empty folder of its own, the stamp a link to root's file", true, false, true},
  };
  test::TRootCases rootCases("a folder of uid 65534 swapped for a link to root's");
  const QDateTime start(QDate(2024, 5, 17), QTime(14, 30, 0), Qt::LocalTime);
  const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::LocalTime);
  for (const auto &r : rows) {
    if (rootCases.Leave(r.name)) continue;
    SCOPED_TRACE(r.name);
    TempDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString victim = root.file("victim"), user = root.file("user/bak");
    test::FolderSwap swap;
    swap.Prepare(victim, user, 0, false);
    // Root's folder of the run's name, with root's stamp (or file) and an old time.
    const QString rootRot = victim + "/rot", rootStamp = rootRot + u'/' + kStamp, secret = victim + "/secret";
    WriteFile(r.onlyStamp ? rootStamp : rootRot + "/kept.txt", "root's");
    WriteFile(secret, "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const auto setOld = [&](const QString &p) {
      const struct timespec ts[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), ts, AT_SYMLINK_NOFOLLOW), 0) << p.toStdString();
    };
    setOld(rootRot);
    // The run's folder of its own in the user's folder, made by root.
    const QString dest = user + "/rot";
    WriteFile(r.onlyStamp ? dest + u'/' + kStamp : dest + "/copy.txt", "copy");
    if (r.stampLink) {
      QFile::remove(dest + u'/' + kStamp);
      ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(dest + u'/' + kStamp).constData()), 0);
      ASSERT_EQ(::lchown(QFile::encodeName(dest + u'/' + kStamp).constData(), 65534, 65534), 0);
    }
    setOld(dest);
    if (r.swap) swap.Swap();

    TFolderRunEnd end;
    end.Start = start;
    end.WriteStamp = true;
    end.FolderOfItsOwn = true;
    const uint32_t rc = EndRunInFolder(dest, end);

    // Root's files stand as they were.
    EXPECT_EQ(ReadFile(secret), "root's");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(QFileInfo(rootRot).isDir());
    EXPECT_EQ(QFileInfo(rootRot).lastModified(), old);
    EXPECT_EQ(ReadFile(r.onlyStamp ? rootStamp : rootRot + "/kept.txt"), "root's");
    if (!r.onlyStamp) EXPECT_FALSE(QFileInfo::exists(rootStamp));
    if (r.swap) {
      EXPECT_NE(rc, 0u);
      const QString away = user + ".away/rot";
      EXPECT_TRUE(QFileInfo(away).isDir());
      EXPECT_EQ(QFileInfo(away).lastModified(), old);
      continue;
    }
    EXPECT_EQ(rc, 0u);
    if (r.onlyStamp) {
      // The link went, not what it led to, and the empty folder with it.
      EXPECT_FALSE(QFileInfo::exists(dest));
      continue;
    }
    // The stamp is a file of its own now, in the folder held, which got the run's start.
    const QFileInfo stamp(dest + u'/' + kStamp);
    EXPECT_TRUE(stamp.isFile() && !stamp.isSymLink());
    EXPECT_EQ(ReadTimeStampFile(dest), DateTimeToDays(start));
    EXPECT_EQ(QFileInfo(dest).lastModified(), start);
    EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{kStamp, "copy.txt"}));
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}
