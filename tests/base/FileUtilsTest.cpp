// The file-system utilities on real files: the attribute-keeping copy, deletion of trees with
// links, attributes, counting, and the permission-denied cases run as an unprivileged user.

#include "base/FileStreams.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileName.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::RunAsNobody;
using test::TempDir;
using test::WriteFile;

using test::PathBytes;

// Uses lstat, so a symbolic link is described itself and not its target. If the call fails, the
// test is marked as failed and the zeroed struct is returned.
struct stat StatOf(const QString &p) {
  struct stat st {};
  EXPECT_EQ(::lstat(PathBytes(p).constData(), &st), 0) << p.toStdString();
  return st;
}

// Hidden brings in dot files and System dangling links, so a leftover of either kind shows up.
// Sorting by name makes the list comparable with a fixed one.
QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(CopyFileWithAttributes, KeepsDataNanosecondTimeAndAttributes) {
  TempDir dir;
  const QString src = dir.file(QStringLiteral("src.bin"));
  const QString dst = dir.file(QStringLiteral("out/dst.bin"));
  // 300000 bytes are 73 buffers of 4096 and a rest of 992, so the copy has to handle a partly
  // filled last buffer.
  QByteArray data(300000, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  WriteFile(src, data);
  // UTIME_OMIT leaves the access time alone. A copy that kept just microseconds would end in
  // 987654000 and fail the check below.
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1600000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes(src).constData(), ts, 0), 0);
  QDir().mkpath(dir.file(QStringLiteral("out")));
  WriteFile(dst, "older version");
  ::chmod(PathBytes(dst).constData(), 0444);  // a read-only destination is replaced

  // The attributes given here override the source's own: faReadOnly takes away the write bits
  // although the source is writable.
  CopyFileWithAttributes(src, dst, faReadOnly | faArchive, 4096);
  EXPECT_EQ(ReadFile(dst), data);
  const struct stat st = StatOf(dst);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Entries(dir.file(QStringLiteral("out"))), QStringList{QStringLiteral("dst.bin")});

  // The source's own attributes (-1); a time two days ahead becomes now.
  const time_t future = ::time(nullptr) + 2 * 86400;
  struct timespec ahead[2] = {{0, UTIME_OMIT}, {future, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes(src).constData(), ahead, 0), 0);
  // The destination is read-only from the first copy and has to be replaced again, now with a
  // buffer size of 0, which must not stop the copy.
  CopyFileWithAttributes(src, dst, -1, 0);
  // The 60 seconds allow for a slow run; a time kept from the source would be about 172800 off.
  EXPECT_LT(std::abs(StatOf(dst).st_mtim.tv_sec - ::time(nullptr)), 60);
  EXPECT_NE(StatOf(dst).st_mode & S_IWUSR, 0u);
  EXPECT_TRUE(FileGetAttributes(dst, true) & faArchive);
}

TEST(CopyFileWithAttributes, FailuresRaiseWithNameAndCode) {
  TempDir dir;
  const QString src = dir.file(QStringLiteral("a.txt"));
  WriteFile(src, "abc");
  CopyFileWithAttributes(src, src, -1, 1024);  // onto itself: nothing happens
  EXPECT_EQ(ReadFile(src), QByteArray("abc"));
  ::link(PathBytes(src).constData(), PathBytes(dir.file(QStringLiteral("hard.txt"))).constData());
  // The names differ, so comparing paths does not reveal that both lead to one inode. Had a new
  // file been put at hard.txt, the link count of src would have dropped from 2 to 1.
  CopyFileWithAttributes(src, dir.file(QStringLiteral("hard.txt")), -1, 1024);
  EXPECT_EQ(StatOf(src).st_nlink, 2u) << "the same file under another name is left alone";

  // Names that differ only in case are different files here.
  CopyFileWithAttributes(src, dir.file(QStringLiteral("A.TXT")), -1, 1024);
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("A.TXT"))), QByteArray("abc"));

  // Each row holds a failing call, its code and the start of its message. An empty destination
  // counts as a file not found, a folder as source as access denied, and a missing folder above
  // the destination as a path not found.
  struct Case {
    QString source, dest;
    uint32_t code;
    const char *text;
  } cases[] = {
      {dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("x")), ERROR_FILE_NOT_FOUND, "File not found: \""},
      {src, QString(), ERROR_FILE_NOT_FOUND, "File not found: \""},
      {dir.path(), dir.file(QStringLiteral("x")), ERROR_ACCESS_DENIED, "Error opening \""},
      {src, dir.file(QStringLiteral("no/folder/x")), ERROR_PATH_NOT_FOUND, "Error creating \""},
  };
  for (const Case &c : cases) {
    try {
      CopyFileWithAttributes(c.source, c.dest, -1, 1024);
      // ADD_FAILURE does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no exception for " << c.source.toStdString();
    } catch (const ECopyError &e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
      EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.text))) << e.what();
    }
  }
}

// A size-limited tmpfs, unmounted when the object goes away; skipped where mounts are refused.
class SmallTmpfs {
 public:
  // A refused mount is only recorded, so callers must ask mounted() first; otherwise their files
  // would land in the plain folder underneath, without a size limit.
  explicit SmallTmpfs(const QString &at, const char *size) : path_(at) {
    QDir().mkpath(at);
    const std::string opts = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", PathBytes(at).constData(), "tmpfs", 0, opts.c_str()) == 0;
  }
  // MNT_DETACH takes the mount out of the tree even while a file on it is open.
  ~SmallTmpfs() {
    if (mounted_) ::umount2(PathBytes(path_).constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  QString path_;
  bool mounted_ = false;
};

TEST(CopyFileWithAttributes, FullDiskLeavesOldDestinationAndNoPartialFile) {
  TempDir dir;
  // Declared after dir and so destroyed before it: the file system is unmounted before the
  // temporary folder around it goes.
  SmallTmpfs fs(dir.file(QStringLiteral("small")), "256k");
  if (!fs.mounted()) GTEST_SKIP() << "mounting tmpfs is not permitted here";
  const QString src = dir.file(QStringLiteral("big.bin"));
  // 1 MiB is four times what the file system holds, so the copy must run out of space. The source
  // lies outside and uses none of it.
  WriteFile(src, QByteArray(1024 * 1024, 'b'));
  const QString dst = dir.file(QStringLiteral("small/target.bin"));
  WriteFile(dst, "previous backup");
  try {
    CopyFileWithAttributes(src, dst, -1, 65536);
    ADD_FAILURE() << "the copy should not fit";
  } catch (const ECopyError &e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_DISK_FULL);
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error writing to \""))) << e.what();
  }
  EXPECT_EQ(ReadFile(dst), QByteArray("previous backup"));
  EXPECT_EQ(Entries(dir.file(QStringLiteral("small"))), QStringList{QStringLiteral("target.bin")});
  // CopyFileData returns the code where CopyFileWithAttributes throws, and it must not leave a
  // partial file either.
  EXPECT_EQ(CopyFileData(src, dir.file(QStringLiteral("small/other.bin")), 65536), ERROR_DISK_FULL);
  EXPECT_EQ(Entries(dir.file(QStringLiteral("small"))), QStringList{QStringLiteral("target.bin")});
}

TEST(DeleteDirectory, RemovesLinksWithoutEnteringThem) {
  TempDir dir;
  const QString outside = dir.file(QStringLiteral("outside"));
  WriteFile(outside + QStringLiteral("/keep.txt"), "precious");
  WriteFile(outside + QStringLiteral("/deeper/keep2.txt"), "precious");
  const QString tree = dir.file(QStringLiteral("tree"));
  WriteFile(tree + QStringLiteral("/a.txt"), "a");
  WriteFile(tree + QStringLiteral("/sub/b.txt"), "b");
  ::chmod(PathBytes(tree + QStringLiteral("/sub/b.txt")).constData(), 0444);
  ::chmod(PathBytes(tree + QStringLiteral("/sub")).constData(), 0555);  // read-only folder: still deleted
  ::symlink(PathBytes(outside).constData(), PathBytes(tree + QStringLiteral("/link-out")).constData());
  // Seen from loop, ".." is tree itself, so a deletion that followed links would go round in a
  // circle.
  QDir().mkpath(tree + QStringLiteral("/loop"));
  ::symlink("..", PathBytes(tree + QStringLiteral("/loop/up")).constData());
  ::symlink("nowhere", PathBytes(tree + QStringLiteral("/dangling")).constData());
  // The bytes FE and FF do not occur in UTF-8, so the name is put together as bytes and not as a
  // QString.
  const QByteArray raw = PathBytes(tree) + "/\xfe\xff-name";
  ::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600));

  // With false the contents go and the folder stays. Removing b.txt needs write permission on sub,
  // which mode 0555 denies to its owner unless that is root.
  EXPECT_TRUE(DeleteDirectory(tree, false));
  EXPECT_TRUE(QDir(tree).exists());
  EXPECT_TRUE(Entries(tree).isEmpty());
  EXPECT_EQ(ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("precious"));
  EXPECT_EQ(ReadFile(outside + QStringLiteral("/deeper/keep2.txt")), QByteArray("precious"));

  // A link given as the folder: only the link goes, and only with the root.
  const QString rootLink = dir.file(QStringLiteral("rootlink"));
  ::symlink(PathBytes(outside).constData(), PathBytes(rootLink).constData());
  // Emptying a link does nothing and still succeeds; the next call, which includes the root,
  // removes the link.
  EXPECT_TRUE(DeleteDirectory(rootLink, false));
  EXPECT_TRUE(DeleteDirectory(rootLink, true));
  EXPECT_FALSE(QFileInfo(rootLink).isSymLink());
  EXPECT_EQ(ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("precious"));

  EXPECT_TRUE(DeleteDirectory(tree, true));
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_TRUE(DeleteDirectory(dir.file(QStringLiteral("never-was")), true));
}

// As root, the folder to empty lies below a folder of another user's, who swaps that folder for
// a link to root's: nothing of root's goes, and the call fails.
TEST(DeleteDirectory, AFolderAboveSwappedByAnotherUserEmptiesNothingOfRoots) {
  SKIP_UNLESS_ROOT("another user swaps a folder above the one emptied");
  TempDir dir;
  ::chmod(PathBytes(dir.path()).constData(), 0755);
  test::FolderSwap swap;
  swap.Prepare(dir.file(QStringLiteral("victim")), dir.file(QStringLiteral("user/a")), 0, false);
  WriteFile(swap.Victim + QStringLiteral("/target/secret"), "root's");
  WriteFile(swap.Folder + QStringLiteral("/target/x"), "user's");
  swap.Names << QStringLiteral("target");
  swap.Swap();
  // The path through swap.Folder now leads by the link to root's target folder. Both modes are
  // tried because one would remove the contents and the other the folder too, hence the check of
  // swap.Victim at the end.
  for (const bool withRoot : {false, true}) {
    EXPECT_FALSE(DeleteDirectory(swap.Folder + QStringLiteral("/target"), withRoot));
    EXPECT_EQ(ReadFile(swap.Victim + QStringLiteral("/target/secret")), QByteArray("root's"));
  }
  EXPECT_EQ(Entries(swap.Victim), QStringList{QStringLiteral("target")});
}

TEST(DeleteFiles, ForceDeleteRemovesDanglingLinksAndReadOnlyFiles) {
  TempDir dir;
  const QString dangling = dir.file(QStringLiteral("dangling.lnk"));
  ::symlink("gone", PathBytes(dangling).constData());
  // An existence check that follows links finds nothing at a dangling one, so a deletion relying
  // on it would report success and leave the link.
  EXPECT_TRUE(ForceDeleteFile(dangling));
  EXPECT_FALSE(QFileInfo(dangling).isSymLink()) << "reported deleted, so it must be gone";
  EXPECT_TRUE(ForceDeleteFile(dir.file(QStringLiteral("never-was"))));

  const QString target = dir.file(QStringLiteral("target.txt"));
  WriteFile(target, "t");
  const QString link = dir.file(QStringLiteral("link.txt"));
  ::symlink("target.txt", PathBytes(link).constData());
  EXPECT_TRUE(ForceDeleteFile(link));
  EXPECT_TRUE(QFile::exists(target)) << "a link's target is never deleted";

  const QString ro = dir.file(QStringLiteral("ro.txt"));
  WriteFile(ro, "r");
  ::chmod(PathBytes(ro).constData(), 0444);
  // Unlinking depends on the folder's permissions and not the file's, so this refusal comes from
  // DeleteFileChecked itself.
  EXPECT_EQ(DeleteFileChecked(ro, false), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ForceDeleteFile(ro));
  EXPECT_FALSE(QFile::exists(ro));

  for (const char *n : {"a.log", "b.log", "c.txt", "d.LOG"}) WriteFile(dir.file(QString::fromUtf8(n)), "x");
  QDir().mkpath(dir.file(QStringLiteral("e.log")));
  // a.log, b.log and d.LOG make 3: case is ignored and the folder e.log is left out. CountFiles
  // takes a bare extension, DeleteFiles a mask.
  EXPECT_EQ(CountFiles(dir.path(), false, QStringLiteral("log")), 3);
  EXPECT_EQ(DeleteFiles(dir.path(), QStringLiteral("*.log")), 3);
  EXPECT_TRUE(QDir(dir.file(QStringLiteral("e.log"))).exists()) << "folders are not files";
  EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("c.txt"))));
}

TEST(CountFiles, RecursesWithoutFollowingLinkLoops) {
  TempDir dir;
  WriteFile(dir.file(QStringLiteral("a.txt")), "1");
  WriteFile(dir.file(QStringLiteral("a.text")), "1");
  WriteFile(dir.file(QStringLiteral("s/b.txt")), "1");
  WriteFile(dir.file(QStringLiteral("s/t/c.txt")), "1");
  ::symlink("..", PathBytes(dir.file(QStringLiteral("s/t/loop"))).constData());
  // a.txt, s/b.txt and s/t/c.txt give 3. Following loop back to s would count the last two again,
  // and a.text does not match txt.
  EXPECT_EQ(CountFiles(dir.path(), true, QStringLiteral("txt")), 3);
  EXPECT_EQ(CountFiles(dir.path(), false, QString()), 2);
  EXPECT_EQ(CountFiles(dir.path(), true, QString()), 4);
  EXPECT_FALSE(HasNoSubDirectories(dir.path()));
  // Through loop this path is s/t, which holds c.txt and the link loop. The expected false means
  // that a link to a folder counts as a subfolder, although CountFiles does not enter it.
  EXPECT_TRUE(HasNoSubDirectories(dir.file(QStringLiteral("s/t/loop/t"))) == false);
  EXPECT_FALSE(IsDirectoryEmpty(dir.path()));
  QDir().mkpath(dir.file(QStringLiteral("empty")));
  EXPECT_TRUE(IsDirectoryEmpty(dir.file(QStringLiteral("empty"))));
  EXPECT_TRUE(HasNoSubDirectories(dir.file(QStringLiteral("empty"))));
  uint32_t code = 0;
  EXPECT_TRUE(CanReadDirectoryEx(dir.file(QStringLiteral("empty")), code));
  EXPECT_FALSE(CanReadDirectoryEx(dir.file(QStringLiteral("missing")), code));
  EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
}

TEST(FileAttributeRoutines, ChangeTextsAndSizes) {
  TempDir dir;
  const QString f = dir.file(QStringLiteral("f.txt"));
  WriteFile(f, "12345");
  // 0x21 fills the places r and a. 0x427 adds 0x2, 0x4 and 0x400, which fill h and s and append an
  // L.
  EXPECT_EQ(FileAttrToStr(0x21), QStringLiteral("ra--"));
  EXPECT_EQ(FileAttrToStr(0x427), QStringLiteral("rahsL"));
  // A true third argument clears the given attributes, and false sets them.
  EXPECT_EQ(ChangeFileAttr(f, faArchive, true, true), 0u);
  EXPECT_EQ(FileAttrToStr(FileGetAttributes(f, true)), QStringLiteral("----"));
  EXPECT_EQ(ChangeFileAttr(f, faReadOnly, false, true), 0u);
  EXPECT_EQ(FileGetAttributes(f, true), uint32_t(faReadOnly)) << "archive stays clear";
  EXPECT_EQ(ChangeFileAttr(f, faReadOnly | faArchive, true, true), 0u);
  EXPECT_EQ(ChangeFileAttr(dir.file(QStringLiteral("missing")), faArchive, true, true), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileSizeByName(f), 5);
  // An absent file gives 0, so the size cannot tell it from an empty one.
  EXPECT_EQ(GetFileSizeByName(dir.file(QStringLiteral("missing"))), 0);
  TFindData fd;
  EXPECT_TRUE(GetFindData(f, fd));
  EXPECT_EQ(FindDataFileSize(fd), 5);
  EXPECT_FALSE(GetFindData(dir.path(), fd));
  EXPECT_TRUE(PathNotFound(dir.file(QStringLiteral("missing/deeper"))));
  EXPECT_FALSE(PathNotFound(f));
  ASSERT_EQ(CreateEmptyUtf8File(dir.file(QStringLiteral("bom.txt"))), 0u);
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("bom.txt"))), QByteArray("\xEF\xBB\xBF"));
}

TEST(FileStreams, CodesInsteadOfExceptionsForReadsAndWrites) {
  TempDir dir;
  const QString f = dir.file(QStringLiteral("s.bin"));
  {
    TExtFileStream s(f, fmCreate);
    int64_t n = 0;
    EXPECT_EQ(s.Write("hello", 5, n), 0u);
    EXPECT_EQ(n, 5);
  }
  TExtFileStream r(f, fmOpenRead | fmShareDenyNone);
  char buf[16];
  int64_t n = 0;
  // 16 bytes are asked for and 5 exist: a short read counts as success and n tells how many came.
  EXPECT_EQ(r.Read(buf, sizeof buf, n), 0u);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(r.Write("x", 1, n), ERROR_INVALID_HANDLE) << "opened for reading only";
  try {
    TExtFileStream missing(dir.file(QStringLiteral("nope")), fmOpenRead);
    ADD_FAILURE();
  } catch (const EExtFileStreamError &e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file \"") + dir.path())) << e.what();
  }
}

TEST(StreamsAndSecurity, AlternateStreamsAndAccessListsAreCopied) {
  TempDir dir;
  const QString a = dir.file(QStringLiteral("a"));
  const QString b = dir.file(QStringLiteral("b"));
  WriteFile(a, "a");
  WriteFile(b, "b");
  // This write doubles as a probe for stream support.
  if (WriteAlternateStream(a, "Zone.Identifier", "[ZoneTransfer]") == ERROR_NOT_SUPPORTED)
    GTEST_SKIP() << "no user extended attributes on this file system";
  EXPECT_EQ(CopyAlternateStreamData(a, b), 0u);
  QByteArray data;
  EXPECT_EQ(ReadAlternateStream(b, "Zone.Identifier", data), 0u);
  EXPECT_EQ(data, QByteArray("[ZoneTransfer]"));
  const QString c = dir.file(QStringLiteral("c"));
  WriteFile(c, "c");
  EXPECT_EQ(CopyAlternateStreamData(c, a), 0u) << "no streams: nothing to do";

  ::chmod(PathBytes(dir.path()).constData(), 0755);
  ::chmod(PathBytes(a).constData(), 0640);
  REQUIRE_TOOL("setfacl");
  // Mode 0640 alone would keep user 65534 out of a; this entry lets it read. The folder was opened
  // to 0755 so that the user can reach b as well.
  ASSERT_EQ(test::RunShell("setfacl -m u:65534:r '" + a.toStdString() + "'"), 0);
  ::chmod(PathBytes(b).constData(), 0600);
  EXPECT_EQ(CopyFileAcl(a, b), 0u);
  // b was at 0600, so equal modes show that the permission bits came over too. With an access
  // list, the group bits show its mask.
  EXPECT_EQ(StatOf(b).st_mode & 0777, StatOf(a).st_mode & 0777);
  // The copied list lets the named user read b.
  SKIP_UNLESS_ROOT("the copied access list is tried as the user it names");
  EXPECT_EQ(RunAsNobody([&] { return ::access(PathBytes(b).constData(), R_OK) == 0 ? 0 : 1; }), 0);
}

TEST(PermissionDenied, OperationsAsAnUnprivilegedUser) {
  SKIP_UNLESS_ROOT("the operations run as another user");
  TempDir dir;
  ::chmod(PathBytes(dir.path()).constData(), 0755);
  // Root passes permission checks, so root only prepares the files. dir is open and locked is
  // closed, so a refusal comes from locked itself.
  const QString locked = dir.file(QStringLiteral("locked"));
  WriteFile(locked + QStringLiteral("/secret.txt"), "s");
  ::chmod(PathBytes(locked).constData(), 0700);
  const QString src = dir.file(QStringLiteral("public.txt"));
  WriteFile(src, "p");
  ::chmod(PathBytes(src).constData(), 0644);

  // 100 stands for an unexpected success; otherwise the error code itself comes back.
  EXPECT_EQ(RunAsNobody([&] {
              uint32_t code = 0;
              return CanReadDirectoryEx(locked, code) ? 100 : int(code);
            }),
            int(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RunAsNobody([&] {
              try {
                CopyFileWithAttributes(src, locked + QStringLiteral("/copy.txt"), -1, 1024);
              } catch (const ECopyError &e) {
                // 101 marks a failure with another message, such as one about opening the source.
                return e.Message().startsWith(QStringLiteral("Error creating")) ? int(e.ErrorCode()) : 101;
              }
              return 100;
            }),
            int(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RunAsNobody([&] {
              try {
                TExtFileStream s(locked + QStringLiteral("/secret.txt"), fmOpenRead);
              } catch (const EExtFileStreamError &e) {
                return int(e.ErrorCode());
              }
              return 100;
            }),
            int(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RunAsNobody([&] { return DeleteDirectory(locked, true) ? 1 : 0; }), 0);
  EXPECT_EQ(ReadFile(locked + QStringLiteral("/secret.txt")), QByteArray("s"));
}

}  // namespace
}  // namespace arcavel
