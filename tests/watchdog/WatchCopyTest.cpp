// The copies of a pass: names, compression, numbered versions moved by rename, failures that
// keep a file pending, and the log lines.

#include "backup/RunControl.h"
#include "platform/OwnTemporaries.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/WatchCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arcavel {
namespace {

class WatchCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() + "/src";
    dest_ = dir_.path() + "/dest";
    QDir().mkpath(src_);
    QDir().mkpath(dest_);
    job_.Id = 3;
    job_.TaskName = "t.buj";
    job_.DestDir = dest_ + "/";
    job_.BaseDir = src_;
    job_.DestMode = 1;
  }
  TWatchCopyOutcome Copy(const QStringList &files) {
    job_.Files = files;
    log_.clear();
    TRunHost host;
    host.Log = [this](const QString &s, int) { log_ << s; };
    return CopyWatchedFiles(job_, host);
  }
  QString CopyOf(const QString &rel) { return WatchCopyName(job_, src_ + "/" + rel, 0); }
  test::TempDir dir_;
  QString src_, dest_;
  TWatchCopyJob job_;
  QStringList log_;
};

TEST_F(WatchCopy, NamesFollowTheTaskLayoutAndCompression) {
  job_.Compress = 1;
  job_.NoComp = {"jpg"};
  QString sfx;
  const QString full = test::FullPathFolder(dest_, src_);
  EXPECT_EQ(WatchCopyName(job_, src_ + "/a/b.txt", 9, &sfx), full + "/a/b.txt.gz");
  EXPECT_EQ(sfx, ".gz");
  EXPECT_EQ(WatchCopyName(job_, src_ + "/c.JPG", 9), full + "/c.JPG");
  job_.Compress = 2;
  EXPECT_EQ(WatchCopyName(job_, src_ + "/c.jpg", 9), full + "/c.jpg.zip");
  job_.DestDir = dest_ + "/%hour%/";
  job_.Compress = 0;
  EXPECT_EQ(WatchCopyName(job_, src_ + "/x", 9), test::FullPathFolder(dest_ + "/09", src_) + "/x");
  EXPECT_EQ(WatchVersionName(dest_ + "/r.docx.gz", ".gz", 2), dest_ + "/r.bak-2.docx.gz");
  EXPECT_EQ(WatchVersionName(dest_ + "/noext", "", 1), dest_ + "/noext.bak-1");
}

TEST_F(WatchCopy, GzipCopiesPassGzipAndPlainOnesStayPlain) {
  job_.Compress = 1;
  job_.NoComp = {"jpg"};
  test::WriteFile(src_ + "/a.txt", QByteArray(5000, 'a'));
  test::WriteFile(src_ + "/b.jpg", "jpeg bytes");
  const TWatchCopyOutcome out = Copy({"a.txt", "b.jpg"});
  EXPECT_TRUE(out.Failed.isEmpty());
  EXPECT_EQ(out.Copied, 2);
  EXPECT_EQ(test::RunShell("gzip -t '" + CopyOf("a.txt").toStdString() + "'"), 0);
  EXPECT_EQ(test::ReadFile(CopyOf("b.jpg")), "jpeg bytes");
  ASSERT_EQ(log_.size(), 2);
  EXPECT_EQ(log_[0], "   => 03: " + src_ + "/a.txt => " + dest_ + "/ (t.buj)");
  // No temporary file is left beside the copies.
  const QStringList left = QDir(QFileInfo(CopyOf("a.txt")).path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, (QStringList{"a.txt.gz", "b.jpg"}));
}

TEST_F(WatchCopy, VersionsMoveUpByRenameAndTheOldestGoes) {
  job_.Retain = 3;
  const QString copy = CopyOf("r.txt");
  for (int round = 1; round <= 5; ++round) {
    test::WriteFile(src_ + "/r.txt", QByteArray::number(round));
    ASSERT_TRUE(Copy({"r.txt"}).Failed.isEmpty());
  }
  EXPECT_EQ(test::ReadFile(copy), "5");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 1)), "4");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 2)), "3");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 3)), "2");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(copy, "", 4)));
  EXPECT_TRUE(log_[0].endsWith(" (+3) (t.buj)")) << log_[0].toStdString();

  job_.Retain = 0;
  test::WriteFile(src_ + "/s.txt", "1");
  Copy({"s.txt"});
  test::WriteFile(src_ + "/s.txt", "2");
  Copy({"s.txt"});
  EXPECT_EQ(test::ReadFile(CopyOf("s.txt")), "2");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(CopyOf("s.txt"), "", 1)));
  EXPECT_FALSE(log_[0].contains("(+"));
}

TEST_F(WatchCopy, FailuresStayPendingAndKeepTheOldCopy) {
  job_.Retain = 2;
  test::WriteFile(src_ + "/keep.txt", "old");
  ASSERT_TRUE(Copy({"keep.txt"}).Failed.isEmpty());
  // The source cannot be read any more: the copy and its versions stay as they were.
  test::WriteFile(src_ + "/keep.txt", "new");
  const QString src = src_, dest = dest_;
  TWatchCopyJob job = job_;
  job.Files = {"keep.txt", "missing.txt"};
  ::chmod(QFile::encodeName(src + "/keep.txt").constData(), 0);
  const int rc = test::RunAsNobody([&] {
    // As another user nothing of the destination can be written either: both fail.
    const TWatchCopyOutcome out = CopyWatchedFiles(job, {});
    return out.Failed == QStringList{"keep.txt", "missing.txt"} ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(test::ReadFile(CopyOf("keep.txt")), "old");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(CopyOf("keep.txt"), "", 1)));
  const TWatchCopyOutcome out = Copy({"missing.txt"});
  EXPECT_EQ(out.Failed, QStringList{"missing.txt"});
  ASSERT_EQ(log_.size(), 1);
  EXPECT_TRUE(log_[0].contains("\n  *** ")) << log_[0].toStdString();
}

// A file rewritten in place while it is copied, on a file system whose times do not move within
// the rewrite (the seam makes them as coarse as can be): the size and times alike before and after
// prove nothing, so the source is read again and compared with what was copied. Rewritten once,
// the copy made again at once is placed and holds the new text whole; rewritten during both
// attempts, nothing takes the final name and the file stays pending. Plain, gzip and zip copies.
TEST_F(WatchCopy, ACancelOfTheHostsControlEndsThePassAfterTheCurrentFile) {
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) test::WriteFile(src_ + "/" + name, name);
  // The cancel arrives while the first file is being copied (as from the window or the end of
  // the program): that copy completes, the rest stay pending.
  TRunControl control;
  job_.Midway = [&](const QString &, int) { control.Cancel(true); };
  job_.Files = {"a.txt", "b.txt", "c.txt"};
  TRunHost host;
  host.Control = &control;
  const TWatchCopyOutcome out = CopyWatchedFiles(job_, host);
  EXPECT_EQ(out.Copied, 1);
  EXPECT_EQ(out.Failed, (QStringList{"b.txt", "c.txt"}));
  EXPECT_EQ(test::ReadFile(CopyOf("a.txt")), "a.txt");
  EXPECT_FALSE(QFileInfo::exists(CopyOf("b.txt")));
  EXPECT_FALSE(QFileInfo::exists(CopyOf("c.txt")));
}

TEST_F(WatchCopy, ARewriteWithinOneTimeTickNeverLeavesATornCopy) {
  // More than one read (and more than one kernel copy step) of the copy engine.
  constexpr int kSize = 9 << 20;
  const QByteArray a(kSize, 'a'), b(kSize, 'b');
  const QString expected = dir_.file("expected");
  test::WriteFile(expected, b);
  const auto rewrite = [&](const QByteArray &text) {
    const int fd = ::open(QFile::encodeName(src_ + "/doc.txt").constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.constData(), size_t(text.size()), 0), text.size());
    ::close(fd);
  };
  struct Case {
    int compress;
    const char *unpack;  // writes the copy's text to stdout
  } cases[] = {{0, "cat"}, {1, "gzip -dc"}, {2, "unzip -p"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.compress);
    QDir(dest_).removeRecursively();
    job_.Compress = c.compress;
    job_.TimeGrainNs = std::numeric_limits<int64_t>::max();
    const QString copy = CopyOf("doc.txt");

    test::WriteFile(src_ + "/doc.txt", a);
    int calls = 0;
    job_.Midway = [&](const QString &name, int attempt) {
      EXPECT_EQ(name, "doc.txt");
      ++calls;
      if (attempt == 0) rewrite(b);
    };
    TWatchCopyOutcome out = Copy({"doc.txt"});
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(out.Failed.isEmpty()) << log_.join('\n').toStdString();
    EXPECT_EQ(test::RunShell(std::string(c.unpack) + " '" + copy.toStdString() + "' | cmp -s - '" + expected.toStdString() + "'"), 0);

    // Still being written during the copy made again: no copy, the file stays pending.
    QDir(dest_).removeRecursively();
    test::WriteFile(src_ + "/doc.txt", a);
    job_.Midway = [&](const QString &, int attempt) { rewrite(attempt == 0 ? b : a); };
    out = Copy({"doc.txt"});
    EXPECT_EQ(out.Failed, QStringList{"doc.txt"});
    EXPECT_EQ(out.Copied, 0);
    ASSERT_EQ(log_.size(), 1);
    EXPECT_TRUE(log_[0].contains("changed while it was copied")) << log_[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

// The destination folder is made when it is missing; a killed run's marked temporary there goes
// at the first pass; a source file that is a link is not copied.
TEST_F(WatchCopy, MissingDestinationIsMadeLeftoversGoAndLinksAreNotCopied) {
  job_.DestDir = dest_ + "/new/deeper/";
  test::WriteFile(src_ + "/a.txt", "alpha");
  test::WriteFile(dir_.path() + "/secret.txt", "secret");
  ASSERT_EQ(::symlink(QFile::encodeName(dir_.path() + "/secret.txt").constData(),
                      QFile::encodeName(src_ + "/link.txt").constData()), 0);
  const QString folder = QFileInfo(CopyOf("a.txt")).path();
  const QByteArray tempName = NewOwnTempName();
  int status = 0;
  // The destination is missing as a whole: the pass makes it.
  const TWatchCopyOutcome first = Copy({"a.txt"});
  EXPECT_TRUE(first.Failed.isEmpty()) << log_.join('\n').toStdString();
  EXPECT_EQ(test::ReadFile(CopyOf("a.txt")), "alpha");
  // A temporary of a process that has ended is removed when a pass first writes in its folder.
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  const pid_t again = ::fork();
  if (again == 0) {
    const int dirFd = ::open(QFile::encodeName(folder + "/sub").constData(), O_RDONLY | O_DIRECTORY);
    _exit(dirFd >= 0 && CreateOwnTemp(dirFd, tempName.constData(), O_WRONLY, 0600) >= 0 ? 0 : 1);
  }
  ASSERT_EQ(::waitpid(again, &status, 0), again);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(QFileInfo::exists(folder + "/sub/" + tempName));
  test::WriteFile(src_ + "/sub/b.txt", "beta");
  const TWatchCopyOutcome second = Copy({"sub/b.txt", "link.txt"});
  EXPECT_EQ(second.Failed, QStringList{"link.txt"}) << log_.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + "/sub/" + tempName));
  EXPECT_EQ(test::ReadFile(CopyOf("sub/b.txt")), "beta");
  EXPECT_FALSE(QFileInfo::exists(CopyOf("link.txt")));
  EXPECT_TRUE(log_.join('\n').contains("Symbolic link")) << log_.join('\n').toStdString();
}

// A watched folder that another folder replaced is not read: one error line, every file stays
// pending, nothing is copied.
TEST_F(WatchCopy, AReplacedWatchedFolderIsAnErrorNotANewTree) {
  test::WriteFile(src_ + "/a.txt", "watched");
  ASSERT_TRUE(WatchedFolderIdentity(src_, job_.BaseDev, job_.BaseIno));
  ASSERT_TRUE(QDir().rename(src_, src_ + ".away"));
  test::WriteFile(src_ + "/a.txt", "planted");
  const TWatchCopyOutcome out = Copy({"a.txt"});
  EXPECT_EQ(out.Failed, QStringList{"a.txt"});
  EXPECT_FALSE(QFileInfo::exists(CopyOf("a.txt")));
  ASSERT_EQ(log_.size(), 1);
  EXPECT_TRUE(log_[0].contains("was replaced")) << log_[0].toStdString();
}

// As root: another user replaces a folder of the copies, or the watched folder itself (both
// theirs), with a link to a folder of root's. Nothing is written into root's folder or read
// from it, and the line names the link.
TEST_F(WatchCopy, LinksPlantedByAnotherUserAreNotFollowed) {
  SKIP_UNLESS_ROOT("the folders belong to another user, who replaces them");
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  // The destination's folder "sub" of the copies.
  const QString full = test::FullPathFolder(dest_, src_);
  test::FolderSwap copies;
  copies.Prepare(dir_.path() + "/victim", full + "/sub", 5, false);
  copies.Swap();
  for (int i = 0; i < 5; ++i) test::WriteFile(src_ + QStringLiteral("/sub/n%1.txt").arg(i), "new");
  const TWatchCopyOutcome out = Copy({"sub/n0.txt", "sub/n1.txt", "sub/n2.txt", "sub/n3.txt", "sub/n4.txt"});
  EXPECT_EQ(out.Failed.size(), 5);
  copies.ExpectVictimUntouched();
  EXPECT_TRUE(log_.join('\n').contains(QStringLiteral("Symbolic link: \"%1\"").arg(copies.Folder))) << log_.join('\n').toStdString();
  // The watched folder, replaced by a link to a folder that holds "shadow".
  test::FolderSwap watched;
  const QString userSrc = dir_.path() + "/user/watched";
  watched.Prepare(dir_.path() + "/etc", userSrc, 2);
  job_.BaseDir = userSrc;
  ASSERT_TRUE(WatchedFolderIdentity(userSrc, job_.BaseDev, job_.BaseIno));
  watched.Swap();
  const TWatchCopyOutcome second = Copy(watched.Names);
  EXPECT_EQ(second.Failed, watched.Names);
  EXPECT_TRUE(log_.join('\n').contains(QStringLiteral("Symbolic link \"%1\" of user").arg(userSrc))) << log_.join('\n').toStdString();
  for (const QString &n : watched.Names) EXPECT_FALSE(QFileInfo::exists(WatchCopyName(job_, userSrc + "/" + n, 0))) << n.toStdString();
}

// Root's pass over another user's folder: a set-ID program is copied as no set-ID file of
// root's, a link to root's file is not copied, and a link the user puts in the place of a copy
// while it is written (in a copy folder the user owns) takes nothing of the copy's values.
TEST_F(WatchCopy, AnotherUsersFilesGiveRootsFilesNothing) {
  struct TRow {
    const char *Name;
    const char *File;
    bool SwapCopy;
  };
  const TRow rows[] = {
      {"set-ID program", "tool", false},
      {"link to root's file", "key", false},
      {"copy swapped for a link while written", "tool", true},
  };
  test::TRootCases rootCases("files of another user and of root");
  for (const TRow &row : rows) {
    if (rootCases.Leave(row.Name)) continue;
    SCOPED_TRACE(row.Name);
    test::TempDir top;
    ::chmod(QFile::encodeName(top.path()).constData(), 0755);
    const QString secret = top.path() + "/victim/secret";
    test::WriteFile(secret, "root's secret");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString home = top.path() + "/home";
    test::WriteFile(home + "/tool", "the user's program");
    for (const QString &p : {home, home + "/tool"})
      ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/tool").constData(), 06777), 0);
    const QByteArray target = QFile::encodeName(secret), link = QFile::encodeName(home + "/key");
    ASSERT_EQ(test::RunAsNobody([&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
    job_.BaseDir = home;
    job_.DestDir = top.path() + "/dest/";
    job_.BaseDev = job_.BaseIno = 0;
    const QString copy = WatchCopyName(job_, home + "/" + row.File, 0);
    const QString copyFolder = QFileInfo(copy).path();
    int swaps = 0;
    if (row.SwapCopy) {
      QDir().mkpath(copyFolder);
      ASSERT_EQ(::chown(QFile::encodeName(copyFolder).constData(), 65534, 65534), 0);
      job_.Midway = [&](const QString &, int) {
        const QByteArray folder = QFile::encodeName(copyFolder);
        ++swaps;
        EXPECT_GE(test::SwapOwnTemporariesForLinks(folder, target), 1);
      };
    }
    const TWatchCopyOutcome out = Copy({row.File});
    job_.Midway = {};
    struct stat st {};
    ASSERT_EQ(::stat(target.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(test::ReadFile(secret), "root's secret");
    if (row.SwapCopy) {
      // The link keeps the temporary's name it took; the copy fails and waits for the next pass.
      EXPECT_GE(swaps, 1);
      EXPECT_EQ(out.Failed, QStringList{"tool"});
      EXPECT_FALSE(QFileInfo(copy).isSymLink() || QFileInfo::exists(copy)) << copy.toStdString();
      continue;
    }
    if (QString(row.File) == "key") {
      EXPECT_EQ(out.Failed, QStringList{"key"});
      EXPECT_FALSE(QFileInfo::exists(copy));
      continue;
    }
    EXPECT_TRUE(out.Failed.isEmpty()) << log_.join('\n').toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 06000, 0u) << std::oct << st.st_mode;
    EXPECT_EQ(test::ReadFile(copy), "the user's program");
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// As root, in a copy folder another user owns: a written copy whose temporary name the user took
// over before it was placed (a link to root's file, or a file of the user's own) is neither
// placed nor removed; the copy before it keeps its name and content, no version moves, root's
// file is untouched, and the file waits for the next pass.
TEST_F(WatchCopy, ATemporaryTakenOverBeforePlacingIsNotPlaced) {
  struct TRow {
    const char *Name;
    bool Link;
  };
  const TRow rows[] = {{"link to root's file", true}, {"the user's own file", false}};
  test::TRootCases rootCases("a copy folder of another user's");
  for (const TRow &row : rows) {
    if (rootCases.Leave(row.Name)) continue;
    SCOPED_TRACE(row.Name);
    test::TempDir top;
    ::chmod(QFile::encodeName(top.path()).constData(), 0755);
    const QString secret = top.path() + "/victim/secret";
    test::WriteFile(secret, "root's secret");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString src = top.path() + "/src";
    test::WriteFile(src + "/doc.txt", "new text");
    job_.BaseDir = src;
    job_.DestDir = top.path() + "/dest/";
    job_.BaseDev = job_.BaseIno = 0;
    job_.Retain = 1;
    const QString copy = WatchCopyName(job_, src + "/doc.txt", 0);
    const QString copyFolder = QFileInfo(copy).path();
    test::WriteFile(copy, "old copy");
    ASSERT_EQ(::chown(QFile::encodeName(copyFolder).constData(), 65534, 65534), 0);
    const QByteArray folder = QFile::encodeName(copyFolder), target = QFile::encodeName(secret);
    int taken = 0;
    job_.BeforePlacing = [&] {
      taken += test::RunAsNobody([&] {
        DIR *d = ::opendir(folder.constData());
        if (!d) return 0;
        int n = 0;
        while (const dirent *e = ::readdir(d)) {
          if (!IsOwnTempName(e->d_name)) continue;
          const QByteArray p = folder + '/' + e->d_name;
          if (::unlink(p.constData()) != 0) continue;
          if (row.Link ? ::symlink(target.constData(), p.constData()) == 0 : [&] {
                const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                const bool ok = fd >= 0 && ::write(fd, "theirs", 6) == 6;
                if (fd >= 0) ::close(fd);
                return ok;
              }())
            ++n;
        }
        ::closedir(d);
        return n;
      });
    };
    const TWatchCopyOutcome out = Copy({"doc.txt"});
    job_.BeforePlacing = {};
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(out.Copied, 0);
    EXPECT_EQ(out.Failed, QStringList{"doc.txt"});
    EXPECT_TRUE(log_.join('\n').contains("Another file took the name of the file being written")) << log_.join('\n').toStdString();
    EXPECT_EQ(test::ReadFile(copy), "old copy");
    EXPECT_FALSE(QFileInfo::exists(WatchVersionName(copy, QString(), 1)));
    struct stat st {};
    ASSERT_EQ(::stat(target.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(test::ReadFile(secret), "root's secret");
    // What the user put under the temporary's name is still there, theirs.
    int left = 0;
    for (const QString &n : QDir(copyFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
      if (!IsOwnTempName(QFile::encodeName(n).constData())) continue;
      ++left;
      ASSERT_EQ(::lstat(QFile::encodeName(copyFolder + "/" + n).constData(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(S_ISLNK(st.st_mode), row.Link);
    }
    EXPECT_EQ(left, 1);
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

}  // namespace
}  // namespace arcavel
