// Attributes, the directory search, the safe-write path and the staging folder on real files.

#include "platform/ArchiveState.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/SafeWrite.h"
#include "platform/StagingFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::PathBytes;

// Runs a whole search and returns each name with its attributes. firstCode gets the result of
// FindFirst alone, taken before the loop overwrites code, so a caller can tell why a listing is
// empty. Names are map keys: size() counts distinct names.
std::map<QString, uint32_t> List(const QString &pattern, uint32_t attr, uint32_t *firstCode = nullptr) {
  std::map<QString, uint32_t> out;
  TSearchRec rec;
  uint32_t code = FindFirst(pattern, attr, rec);
  if (firstCode) *firstCode = code;
  for (; code == 0; code = FindNext(rec)) out[rec.Name] = rec.Attr;
  // The loop ends only on a nonzero code. The three codes that mean nothing more was found are
  // accepted; another one is a real error and fails the test.
  EXPECT_EQ(code == 0 || code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND ||
                code == ERROR_PATH_NOT_FOUND,
            true);
  FindClose(rec);
  return out;
}

TEST(FileAttributes, MapLinuxPropertiesToTheSystemsBits) {
  TempDir dir;
  WriteFile(dir.file(QStringLiteral("plain.txt")), "x");
  WriteFile(dir.file(QStringLiteral(".hidden")), "x");
  WriteFile(dir.file(QStringLiteral("ro.txt")), "x");
  ::chmod(PathBytes(dir.file(QStringLiteral("ro.txt"))).constData(), 0444);
  QDir().mkpath(dir.file(QStringLiteral("sub")));
  ::symlink("sub", PathBytes(dir.file(QStringLiteral("dirlink"))).constData());
  ::symlink("plain.txt", PathBytes(dir.file(QStringLiteral("filelink"))).constData());
  ::symlink("missing", PathBytes(dir.file(QStringLiteral("dangling"))).constData());

  struct Case {
    const char *name;
    bool follow;
    // The same link appears with and without follow: unfollowed it carries the reparse bit, plus
    // the directory bit if its target is a folder; followed it shows the target's own bits.
    uint32_t attr;
  } cases[] = {
      {"plain.txt", true, faArchive},
      {".hidden", true, faHidden | faArchive},
      {"ro.txt", true, faReadOnly | faArchive},
      {"sub", true, faDirectory | faArchive},
      {"dirlink", false, faReparsePoint | faDirectory | faArchive},
      {"dirlink", true, faDirectory | faArchive},
      {"filelink", false, faReparsePoint | faArchive},
      {"filelink", true, faArchive},
      {"dangling", false, faReparsePoint | faArchive},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FileGetAttributes(dir.file(QString::fromUtf8(c.name)), c.follow), c.attr) << c.name << c.follow;
  uint32_t err = 0;
  // A link to nothing still has attributes of its own, but following it fails with the code of a
  // missing file.
  EXPECT_EQ(FileGetAttributes(dir.file(QStringLiteral("dangling")), true, &err), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);

  // Read-only on and off; the archive bit cleared gives "normal".
  const QString plain = dir.file(QStringLiteral("plain.txt"));
  EXPECT_EQ(FileSetAttributes(plain, faReadOnly | faArchive, true), 0u);
  struct stat st;
  ::stat(PathBytes(plain).constData(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only removes every write bit";
  // Attributes of 0 do two things at once: the owner may write again, and the archive bit is
  // cleared.
  EXPECT_EQ(FileSetAttributes(plain, 0, true), 0u);
  ::stat(PathBytes(plain).constData(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // With no bit left the result is faNormal, not 0.
  EXPECT_EQ(FileGetAttributes(plain, true), faNormal);
  TArchiveStateStore::Default().Flush();
  // Hidden and system cannot be set; asking is no error.
  EXPECT_EQ(FileSetAttributes(plain, faHidden | faSysFile | faArchive, true), 0u);
  // The archive bit in the last call took effect, while the hidden and system bits beside it were
  // dropped.
  EXPECT_EQ(FileGetAttributes(plain, true), faArchive);
}

TEST(DirectorySearch, MasksAttributesAndCodes) {
  TempDir dir;
  for (const char *n : {"a.txt", "B.TXT", "c.text", "noext", ".hid.txt"}) WriteFile(dir.file(QString::fromUtf8(n)), "1");
  QDir().mkpath(dir.file(QStringLiteral("folder.txt")));

  auto all = List(dir.file(QStringLiteral("*.*")), faAnyFile);
  EXPECT_EQ(all.size(), 8u) << "five files, a folder, . and ..";
  // The entry "." carries the directory bit alone, whereas an ordinary folder also has the archive
  // bit.
  EXPECT_EQ(all[QStringLiteral(".")], uint32_t(faDirectory));
  EXPECT_TRUE(all[QStringLiteral("folder.txt")] & faDirectory);

  // Four names match the pattern. The mask lacks the hidden and directory bits, which drops
  // .hid.txt and folder.txt and leaves a.txt and B.TXT.
  auto txt = List(dir.file(QStringLiteral("*.txt")), faReadOnly | faArchive | faNormal);
  EXPECT_EQ(txt.size(), 2u) << "case-insensitive, no hidden file, no folder";
  EXPECT_TRUE(txt.count(QStringLiteral("B.TXT")));
  // The mask admits hidden files but does not demand them: .hid.txt joins the two plain files, and
  // folder.txt stays out.
  EXPECT_EQ(List(dir.file(QStringLiteral("*.txt")), faHidden | faArchive).size(), 3u);
  EXPECT_EQ(List(dir.file(QStringLiteral("noext.*")), faArchive).size(), 1u) << "\".*\" also matches no extension";
  // Matches a.txt, B.TXT and c.text. In .hid.txt the question mark would take the dot, and the
  // next character is no dot.
  EXPECT_EQ(List(dir.file(QStringLiteral("?.t*")), faArchive).size(), 3u);

  uint32_t code;
  List(dir.file(QStringLiteral("*.zip")), faAnyFile, &code);
  // The code tells two empty results apart: here no name matched the pattern, while in the empty
  // folder below names matched but the mask refused them.
  EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
  TempDir empty;
  List(empty.file(QStringLiteral("*.*")), faArchive | faNormal, &code);
  EXPECT_EQ(code, ERROR_NO_MORE_FILES) << "only . and .. matched, both excluded";
  List(dir.file(QStringLiteral("missing/*.*")), faAnyFile, &code);
  EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);

  // A plain name is looked up without a listing.
  TSearchRec rec;
  ASSERT_EQ(FindFirst(dir.file(QStringLiteral("a.txt")), faAnyFile, rec), 0u);
  EXPECT_EQ(rec.Name, QStringLiteral("a.txt"));
  EXPECT_EQ(rec.Size, 1);
  // For a plain name, a refusal by the mask gives "file not found", not the "no more files" of a
  // pattern search.
  EXPECT_EQ(FindFirst(dir.file(QStringLiteral("folder.txt")), faArchive, rec), ERROR_FILE_NOT_FOUND);
}

TEST(DirectorySearch, ListsNamesThatAreNotUtf8AndReportsTheirArchiveState) {
  TempDir dir;
  // Neither \xe9 followed by a hyphen nor \xff is valid UTF-8, so this name can reach text form
  // only through the escape for raw bytes.
  const QByteArray raw = PathBytes(dir.path()) + "/caf\xe9-\xff.bin";
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  auto entries = List(dir.file(QStringLiteral("*")), faAnyFile);
  QString name;
  for (const auto &[n, a] : entries)
    if (n != u"." && n != u"..") name = n;
  ASSERT_FALSE(name.isEmpty());
  EXPECT_TRUE(FileNameHasRawBytes(name));
  const QString path = dir.file(name);
  EXPECT_EQ(PathBytes(path), raw) << "the name goes back to the same bytes";
  EXPECT_EQ(entries[name], uint32_t(faArchive));
  EXPECT_EQ(FileSetAttributes(path, 0, true), 0u);
  // The cleared archive state is found again by a new listing, so the record and the listing agree
  // on the bytes of the name.
  EXPECT_EQ(List(dir.file(QStringLiteral("*")), faAnyFile)[name], uint32_t(faNormal));
  TFindData fd2;
  ASSERT_EQ(FindDataOfPath(path, fd2), 0u);
  EXPECT_EQ(fd2.Size, 3);
}

TEST(SafeWrite, OldFileStaysUntilCommitAndNothingIsLeftBehind) {
  TempDir dir;
  const QString target = dir.file(QStringLiteral("doc.txt"));
  WriteFile(target, "old");
  {
    TSafeFileWriter w;
    ASSERT_EQ(w.Open(target), 0u);
    ASSERT_EQ(w.Write("new content", 11), 0u);
    EXPECT_EQ(ReadFile(target), QByteArray("old"));
    // The temporary lies in the target's own folder under a name with a leading dot; the entry
    // counts below therefore include hidden files, or a leftover would go unnoticed.
    EXPECT_TRUE(w.TempPath().startsWith(dir.path() + QStringLiteral("/.doc.txt.arcavel-")));
    // dropped without Commit
  }
  EXPECT_EQ(ReadFile(target), QByteArray("old"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

  TSafeFileWriter w;
  ASSERT_EQ(w.Open(target), 0u);
  ASSERT_EQ(w.Write("new", 3), 0u);
  // Refusing to replace leaves the old content alone. The writer can be used again afterwards, but
  // it has to be opened and written anew.
  EXPECT_EQ(w.Commit(rmNoReplace), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFile(target), QByteArray("old"));
  ASSERT_EQ(w.Open(target), 0u);
  ASSERT_EQ(w.Write("new", 3), 0u);
  EXPECT_EQ(w.Commit(), 0u);
  EXPECT_EQ(ReadFile(target), QByteArray("new"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

  TSafeFileStream s(dir.file(QStringLiteral("fresh.txt")));
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Commit(rmNoReplace), 0u);
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("fresh.txt"))), QByteArray("abc"));
  // The stream form reports failure by exception, already from its constructor, where the writer's
  // Open returns a code.
  EXPECT_THROW(TSafeFileStream(dir.file(QStringLiteral("no/such/folder/x"))), EFileStreamError);
}

// A name holds the file written only while nothing else took it: a new file made under the name
// after the written one was removed (on ext4 it gets the same inode number), a link, or nothing.
TEST(SafeWrite, ANameHoldsTheFileWrittenUntilAnotherTakesIt) {
  TempDir dir;
  const QByteArray name = "copy.tmp";
  const struct {
    const char *row;
    int change;  // 0 nothing, 1 a new file under the name, 2 a link to the file, 3 removed
    bool holds;
  } rows[] = {{"the file written", 0, true},
              {"a new file under the name", 1, false},
              {"a link in its place", 2, false},
              {"nothing", 3, false}};
  for (const auto &r : rows) {
    // An O_PATH descriptor cannot read the folder; it only anchors the calls below, so that the
    // name is looked up in this very folder.
    const int folder = ::open(PathBytes(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    // Taken from the open descriptor, the identity belongs to the file just written, whatever the
    // name comes to hold later.
    const TFileIdentity written = IdentityOfFd(fd);
    ::close(fd);
    ASSERT_TRUE(written.Known());
    // Every change starts by removing the file; row 3 stops there. O_EXCL below then proves that
    // row 1 really makes a new file.
    if (r.change != 0) ASSERT_EQ(::unlinkat(folder, name.constData(), 0), 0);
    if (r.change == 1) {
      fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    } else if (r.change == 2) {
      // The link's target does not exist, so the name holds a link and nothing else.
      ASSERT_EQ(::symlinkat("elsewhere", folder, name.constData()), 0);
    }
    EXPECT_EQ(NameHolds(folder, name.constData(), written), r.holds) << r.row;
    ::unlinkat(folder, name.constData(), 0);
    ::close(folder);
  }
}

TEST(StagingFolder, PrivateFolderWithUniqueNames) {
  TempDir dir;
  SetStagingBase(dir.path());
  // Starts nonzero so that the check for 0 proves the call wrote it.
  uint32_t code = 1;
  const QString folder = StagingFolder(&code);
  ASSERT_EQ(code, 0u);
  // The effective user id in the name gives each user a folder of their own under a shared base.
  EXPECT_EQ(folder, dir.file(QStringLiteral("arcavel-%1").arg(::geteuid())));
  struct stat st;
  ASSERT_EQ(::stat(PathBytes(folder).constData(), &st), 0);
  // The mask 07777 covers the setuid, setgid and sticky bits too, so the mode has to be exactly
  // 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  {
    // Both files ask for the same prefix, so the difference in their paths must come from the part
    // added by Create.
    TStagingFile a, b;
    ASSERT_EQ(a.Create(QStringLiteral("zip")), 0u);
    ASSERT_EQ(b.Create(QStringLiteral("zip")), 0u);
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(a.Path().startsWith(folder + QStringLiteral("/zip-")));
    EXPECT_TRUE(a.Path().endsWith(QStringLiteral(".tmp")));
    EXPECT_TRUE(QFile::exists(a.Path()));
  }
  EXPECT_TRUE(QDir(folder).isEmpty()) << "staging files are removed with their objects";

  // A link planted under the folder's name is never followed.
  TempDir other;
  const QString planted = other.file(QStringLiteral("arcavel-%1").arg(::geteuid()));
  // The link leads to a real folder, so following it would succeed; only a check of the name
  // itself can reject it.
  QDir().mkpath(other.file(QStringLiteral("elsewhere")));
  ::symlink(PathBytes(other.file(QStringLiteral("elsewhere"))).constData(), PathBytes(planted).constData());
  SetStagingBase(other.path());
  const QString used = StagingFolder(&code);
  EXPECT_EQ(code, 0u);
  // A rejected name is no error: the call reports 0 and returns a folder in another place.
  EXPECT_NE(used, planted);
  EXPECT_TRUE(used.endsWith(QStringLiteral("/arcavel/staging")));
  // The base outlives the test, so it must not go on naming a folder that is removed when the test
  // ends.
  SetStagingBase(QString());
}

}  // namespace
}  // namespace arcavel
